// The window directory: how this user's programs find each other's windows
// by title. A program that owns a titled window (or runs windowless in its
// place) binds a Unix socket named after the title in <runtime>/windows/;
// finding a window is connecting to it, and "show", "raise" and "flash" are
// commands sent over it, one per line. A lock file held for the registration's
// lifetime makes one title belong to one process at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace tarnbrook {

enum class WindowCommand { Show, Raise, Flash };

std::string_view WindowCommandText(WindowCommand command);
// "show", "raise" or "flash", exactly; a line end is not part of the text.
std::optional<WindowCommand> ParseWindowCommand(std::string_view text);

// The file name that stands for a title: percent-encoding of every byte
// outside [A-Za-z0-9._-]; a long result is cut and ends with "~" and a hash of
// the whole title, so that the socket path stays within its limit.
std::string WindowSocketName(std::string_view title);

class WindowDirectory {
  public:
    // folder: an existing private folder, ending in "/".
    explicit WindowDirectory(std::string folder) : folder_(std::move(folder)) {}

    // "windows/" inside the runtime folder, made when missing; the error that
    // refused either folder otherwise.
    static Result<WindowDirectory> Open();
    static Result<WindowDirectory> OpenIn(const std::string& runtimeFolder);

    const std::string& Folder() const { return folder_; }

    // True when a program holds the title and takes connections.
    bool Find(std::string_view title) const;
    // Sends commands to the window, one line each, over one connection, so
    // they arrive in order; the error of connect (ENOENT or ECONNREFUSED when
    // no window has the title) or of send otherwise.
    Result<void> Send(std::string_view title, const std::vector<WindowCommand>& commands) const;

  private:
    // EAGAIN: the owner is there but its queue of callers is full.
    Result<UniqueFd> Connect(std::string_view title) const;

    std::string folder_;
};

// Holds a title for this process from construction to destruction and hands
// the commands that arrive to onCommand, on the loop's thread.
class WindowRegistration {
  public:
    enum class Outcome { Registered, TitleTaken, Failed };
    using CommandHandler = std::function<void(WindowCommand)>;

    WindowRegistration(EventLoop& loop, const WindowDirectory& directory, std::string title,
                       CommandHandler onCommand);
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;
    // Gives the title up: the socket and lock files go, unless they are no
    // longer this registration's own.
    ~WindowRegistration();

    Outcome outcome() const { return outcome_; }
    // Why the registration failed, when outcome() is Failed.
    const SystemError& failure() const { return failure_; }

  private:
    struct Caller {
        UniqueFd fd;
        EventLoop::WatchId watch = 0;
        std::string input;
    };

    // Registered or TitleTaken, or the error that made it fail.
    Result<Outcome> Register(const WindowDirectory& directory);
    void AcceptCallers();
    void ReadCaller(std::uint64_t id);

    EventLoop& loop_;
    std::string title_;
    std::string socketName_;
    std::string lockName_;
    CommandHandler onCommand_;
    UniqueFd folder_;  // the directory, for the *at calls
    UniqueFd lock_;
    UniqueFd listener_;
    ino_t socketInode_ = 0;
    dev_t socketDevice_ = 0;
    EventLoop::WatchId listenWatch_ = 0;
    std::uint64_t nextCaller_ = 1;
    std::map<std::uint64_t, Caller> callers_;
    Outcome outcome_ = Outcome::Failed;
    SystemError failure_;
};

}  // namespace tarnbrook
