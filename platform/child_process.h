// Programs the server starts: no shell, the arguments passed as they are,
// detached in a session (and process group) of their own, with a pidfd so
// that a signal only ever reaches this very process, never a later one that
// got the same number.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace tarnbrook {

// How a process that was reaped ended.
struct ProcessExit {
    int code = -1;   // its exit code; -1 when a signal ended it
    int signal = 0;  // the signal that ended it; 0 when it exited
    bool Succeeded() const { return signal == 0 && code == 0; }
    bool operator==(const ProcessExit&) const = default;
};

class ChildProcess {
  public:
    // Starts program with argv[1..] = args; standard input and output go to
    // /dev/null, signals to their defaults. The error of posix_spawn or
    // pidfd_open when it cannot start.
    static Result<ChildProcess> Start(const std::string& program,
                                      const std::vector<std::string>& args);
    // The same with the given environment ("NAME=value" entries) in place of
    // this process's own.
    static Result<ChildProcess> Start(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::string>& environment);

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    // Does not end the process; an unreaped one is left to run on.
    ~ChildProcess() = default;

    pid_t Pid() const { return pid_; }
    // Readable once the process has ended.
    int PidFd() const { return pidfd_.Get(); }
    bool Ended() const { return ended_; }

    // Sends the signal to the process, and to its whole group while the
    // process has not been reaped. ESRCH once it has ended.
    Result<void> Signal(int signal);
    // Collects the exit without waiting; true once the process has ended.
    bool Reap();
    // How it ended, once reaped here; nothing before, or when another waiter
    // took its status.
    const std::optional<ProcessExit>& Exit() const { return exit_; }

  private:
    static Result<ChildProcess> Spawn(const std::string& program,
                                      const std::vector<std::string>& args, char* const* envp);
    ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    pid_t pid_ = -1;
    UniqueFd pidfd_;
    bool ended_ = false;
    std::optional<ProcessExit> exit_;
};

}  // namespace tarnbrook
