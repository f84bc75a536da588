/*
 * Picks and checks this user's runtime folder and finds the running program's folder.
 * RuntimeFolder reads two environment variables and the effective uid, lets ChooseRuntimeFolder
 * pick the path, and returns it only after EnsurePrivateFolder has created or accepted it.
 * RunningProgramFolder reads the /proc/self/exe link and falls back to the current directory.
 */
#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tarnbrook {
namespace {

std::string WithTrailingSlash(std::string path) {
    if (!path.ends_with('/')) path += '/';
    return path;
}

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string ChooseRuntimeFolder(std::string_view tarnbrookRuntimeDir,
                                std::string_view xdgRuntimeDir, uid_t uid) {
    if (!tarnbrookRuntimeDir.empty()) return WithTrailingSlash(std::string(tarnbrookRuntimeDir));
    // For example, XDG_RUNTIME_DIR "/run/user/1000" gives "/run/user/1000/tarnbrook/"; only that
    // last folder is made later.
    if (!xdgRuntimeDir.empty()) return WithTrailingSlash(std::string(xdgRuntimeDir)) + "tarnbrook/";
    return "/tmp/tarnbrook-" + std::to_string(uid) + "/";
}

Result<void> EnsurePrivateFolder(const std::string& path) {
    // EEXIST is accepted because an existing entry is checked below like a new one.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return LastError("mkdir");
    // lstat: a symbolic link planted by someone else is refused, not followed.
    std::string unslashed = path;
    while (unslashed.size() > 1 && unslashed.ends_with('/')) unslashed.pop_back();
    struct stat info {};
    // The trailing slash is stripped first, because lstat on "dir/" would follow a link to a
    // folder; "/tmp/tarnbrook-1000/" becomes "/tmp/tarnbrook-1000", while "/" stays "/".
    if (::lstat(unslashed.c_str(), &info) != 0) return LastError("lstat");
    if (!S_ISDIR(info.st_mode)) return SystemError{ENOTDIR, "private folder"};
    // Compared with the effective uid, the same uid that named the /tmp fallback.
    if (info.st_uid != ::geteuid()) return SystemError{EPERM, "private folder owner"};
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return SystemError{EPERM, "private folder mode"};
    return {};
}

Result<std::string> RuntimeFolder() {
    std::string folder = ChooseRuntimeFolder(Environment("TARNBROOK_RUNTIME_DIR"),
                                             Environment("XDG_RUNTIME_DIR"), ::geteuid());
    if (auto made = EnsurePrivateFolder(folder); !made) return made.Error();
    return folder;
}

std::string FolderOfProgramFile(std::string_view programPath) {
    const auto slash = programPath.rfind('/');
    // A bare name such as "prog" has no folder part, so the current directory is meant.
    if (slash == std::string_view::npos) return "./";
    // The slash is kept: "/usr/bin/prog" gives "/usr/bin/", and "/prog" gives "/".
    return std::string(programPath.substr(0, slash + 1));
}

std::string RunningProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WithTrailingSlash(std::filesystem::current_path(ec).string());
    return FolderOfProgramFile(exe.string());
}

}  // namespace tarnbrook
