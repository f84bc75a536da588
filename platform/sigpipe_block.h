// Writes that cannot say MSG_NOSIGNAL (sendfile, and OpenSSL's own writes to
// its socket) would raise SIGPIPE on a vanished peer and end the process.
// While a SigpipeBlock lives, that signal is held back for this thread and
// one it raised is taken off again, so the write fails with EPIPE like any
// other. Nothing is done when the program ignores SIGPIPE anyway (servers set
// that at their start).
#pragma once

#include <csignal>

namespace tarnbrook {

class SigpipeBlock {
  public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool wasPending_ = false;
    bool active_ = true;
};

}  // namespace tarnbrook
