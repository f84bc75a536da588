/*
 * Turns SIGINT and SIGTERM into a readable descriptor. Both are blocked for the process and read
 * through a non-blocking signalfd, and SIGPIPE is set to be ignored.
 */
#include "platform/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>

namespace tarnbrook {

Result<UniqueFd> BlockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (::sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return LastError("sigprocmask");
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE stays ignored even if signalfd fails below.
    UniqueFd fd(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd) {
        // Nothing would read them: the default action ends the program instead.
        const SystemError error = LastError("signalfd");
        ::sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return error;
    }
    return fd;
}

}  // namespace tarnbrook
