/*
 * Runs the password command: ParsePasswordArguments reads only --home, and RunPassword finds the
 * program folder, reads one line from standard input with echo off on a terminal, and hands it to
 * StoreSharePassword. StoreSharePassword loads fileshare.ini, lets ChangeSharePassword turn the
 * text into a hash or clear it, and writes the file only when Set or Removed came back.
 * PasswordChangeLine then turns the outcome into the single line printed, with exit code 1 only
 * for Failed.
 */
#include "shell/password_command.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "server/password/access_guard.h"
#include "shell/command_tables.h"
#include "shell/serve_command.h"

#ifndef TARNBROOK_SITE_ADDRESS
#define TARNBROOK_SITE_ADDRESS "http://tarnbrook.example"
#endif

namespace tarnbrook {
namespace {

// Turns the terminal's echo off while the password is typed, and back on
// however the reading ends.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        // When tcgetattr fails, for instance on a pipe, active_ stays false and the destructor
        // leaves the terminal alone.
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key, so the output that follows starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also drops input typed before echo went off, so it cannot end up in the
        // password.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

std::optional<PasswordArguments> ParsePasswordArguments(const std::vector<std::string>& args,
                                                        std::string* error) {
    const CommandLine line = ReadCommandLine(PasswordCommand(), args);
    if (line.request != CommandLine::Request::Run) {
        // A help or version request carries no problem text, so a fixed one is given; error may be
        // null.
        if (error) *error = line.problem.empty() ? "asks for help or the version" : line.problem;
        return std::nullopt;
    }
    PasswordArguments parsed;
    // Only --home is read; if it is given twice, the later value wins.
    for (const auto& [name, value] : line.given) {
        if (name == "--home") parsed.home = value;
    }
    return parsed;
}

PasswordChange ChangeSharePassword(ServerSettings& settings, std::string_view password) {
    if (password.empty()) {
        // An empty password with no hash set leaves the settings untouched.
        if (settings.PasswordHash.empty()) return PasswordChange::NothingToRemove;
        settings.PasswordHash.clear();
        return PasswordChange::Removed;
    }
    auto hash = HashSharePassword(password);
    // When hashing fails, the old hash stays in place.
    if (!hash) return PasswordChange::Failed;
    settings.PasswordHash = std::move(*hash);
    return PasswordChange::Set;
}

std::string PasswordChangeLine(PasswordChange change) {
    switch (change) {
        case PasswordChange::Set:
            return "Password set: visitors now need it to open the share.";
        case PasswordChange::Removed:
            return "Password removed: the share is open to everyone.";
        case PasswordChange::NothingToRemove:
            return "No password was set: the share stays open to everyone.";
        case PasswordChange::Failed:
            // Failed falls through to the closing line, which also answers any value outside the
            // enum.
            break;
    }
    return "tarnbrook: the password could not be stored; nothing was changed.";
}

std::string PasswordFromLine(std::string_view line) {
    // Example: "abc\r\ndef" keeps "abc\r" here, then loses the CR below to give "abc"; only one
    // trailing CR is dropped.
    if (const auto end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

PasswordChange StoreSharePassword(const std::string& programFolder, std::string_view siteAddress,
                                  std::string_view password) {
    ServerSettings settings = LoadServerSettings(programFolder, siteAddress);
    const PasswordChange change = ChangeSharePassword(settings, password);
    // NothingToRemove and Failed skip the write; a failed write turns Set or Removed into Failed.
    if (change == PasswordChange::Set || change == PasswordChange::Removed) {
        if (!SaveServerSettings(settings, programFolder)) return PasswordChange::Failed;
    }
    return change;
}

int RunPassword(const PasswordArguments& args) {
    std::string folderError;
    const auto programFolder = ChosenProgramFolder(args.home, &folderError);
    if (!programFolder) {
        std::cerr << "tarnbrook: " << folderError << std::endl;
        return 1;
    }
    std::string line;
    {
        // The prompt appears only on a terminal and goes to stderr, so stdout holds just the
        // result line.
        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        if (terminal) std::cerr << "New share password (empty to remove): " << std::flush;
        // Scoped to this block so echo is back on before anything is stored or printed.
        EchoOff quiet(STDIN_FILENO);
        std::getline(std::cin, line);
    }
    const PasswordChange change =
        StoreSharePassword(*programFolder, TARNBROOK_SITE_ADDRESS, PasswordFromLine(line));
    // Clear text is not kept longer than needed.
    std::fill(line.begin(), line.end(), '\0');
    if (change == PasswordChange::Failed) {
        std::cerr << PasswordChangeLine(change) << std::endl;
        return 1;
    }
    std::cout << PasswordChangeLine(change) << std::endl;
    return 0;
}

}  // namespace tarnbrook
