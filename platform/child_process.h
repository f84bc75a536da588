// Programs the server starts: no shell, the arguments passed as they are,
// detached in a session (and process group) of their own, with a pidfd so
// that a signal only ever reaches this very process, never a later one that
// got the same number.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace tarnbrook {

class ChildProcess {
  public:
    // Starts program with argv[1..] = args; standard input and output go to
    // /dev/null, signals to their defaults. Nothing (errno set) when it cannot start.
    static std::optional<ChildProcess> Start(const std::string& program,
                                             const std::vector<std::string>& args);

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    // Does not end the process; an unreaped one is left to run on.
    ~ChildProcess() = default;

    pid_t Pid() const { return pid_; }
    // Readable once the process has ended.
    int PidFd() const { return pidfd_.Get(); }
    bool Ended() const { return ended_; }

    // Sends the signal to the process, and to its whole group while the
    // process has not been reaped. False once it has ended.
    bool Signal(int signal);
    // Collects the exit without waiting; true once the process has ended.
    bool Reap();

  private:
    ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    pid_t pid_ = -1;
    UniqueFd pidfd_;
    bool ended_ = false;
};

}  // namespace tarnbrook
