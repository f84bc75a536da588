#include "platform/sigpipe_block.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace tarnbrook {
namespace {

// Read once: the choice is made at the program's start, before any
// connection.
bool BrokenPipeIgnored() {
    static const bool ignored = [] {
        struct sigaction current {};
        return ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    }();
    return ignored;
}

}  // namespace

SigpipeBlock::SigpipeBlock() {
    if (BrokenPipeIgnored()) {
        active_ = false;
        return;
    }
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeBlock::~SigpipeBlock() {
    if (!active_) return;
    // The caller reads errno after the write: taking the signal off must not
    // change it.
    const int saved = errno;
    if (!wasPending_) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = saved;
}

}  // namespace tarnbrook
