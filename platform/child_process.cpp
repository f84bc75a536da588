#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3  // waitid on a pidfd, Linux 5.4 on
#endif

namespace tarnbrook {
namespace {

int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

Result<ChildProcess> ChildProcess::Start(const std::string& program,
                                         const std::vector<std::string>& args) {
    return Spawn(program, args, environ);
}

Result<ChildProcess> ChildProcess::Start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::vector<std::string>& environment) {
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    return Spawn(program, args, envp.data());
}

Result<ChildProcess> ChildProcess::Spawn(const std::string& program,
                                         const std::vector<std::string>& args, char* const* envp) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // The server blocks and ignores signals for its own loop; the child
    // starts with the defaults, in a session of its own.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn reports its error as its result, not in errno.
    if (rc != 0) return SystemError{rc, "posix_spawn"};
    // The child is not reaped yet, so its number cannot have been reused.
    UniqueFd pidfd(PidfdOpen(pid));
    if (!pidfd) {
        const SystemError error = LastError("pidfd_open");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return error;
    }
    return ChildProcess(pid, std::move(pidfd));
}

Result<void> ChildProcess::Signal(int signal) {
    if (ended_ || !pidfd_) return SystemError{ESRCH, "pidfd_send_signal"};
    // Until it is reaped, the process holds its number and so its group's.
    // The group may be gone while the process lives on, so only the process's
    // own signal decides the result.
    ::kill(-pid_, signal);
    if (PidfdSendSignal(pidfd_.Get(), signal) != 0) return LastError("pidfd_send_signal");
    return {};
}

bool ChildProcess::Reap() {
    if (ended_) return true;
    if (!pidfd_) return false;
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.Get()), &info,
                 WEXITED | WNOHANG) != 0) {
        if (errno == ECHILD) ended_ = true;
        return ended_;
    }
    if (info.si_pid != 0) {
        ended_ = true;
        if (info.si_code == CLD_EXITED)
            exit_ = ProcessExit{info.si_status, 0};
        else
            exit_ = ProcessExit{-1, info.si_status};
    }
    return ended_;
}

}  // namespace tarnbrook
