#include "shell/loop_driver.h"

namespace tarnbrook {

LoopDriver::LoopDriver(EventLoop& loop, QObject* parent)
    : QObject(parent), loop_(loop), notifier_(loop.PollFd(), QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] {
        // Never re-entered from a nested Qt loop inside one of its own handlers.
        if (dispatching_) return;
        dispatching_ = true;
        loop_.RunOnce(0);
        dispatching_ = false;
    });
}

}  // namespace tarnbrook
