// SIGINT and SIGTERM as events of a program's own loop: they are blocked for
// the whole process (threads started later inherit the mask) and read from a
// signalfd, so the exit sequence runs on the loop's thread like everything
// else. SIGPIPE is ignored: a vanished peer is an error code, not an end.
#pragma once

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace tarnbrook {

// Call before any thread is started. The descriptor is readable once a stop
// signal is pending; the error of sigprocmask or signalfd otherwise, and then
// the signals are left unblocked.
Result<UniqueFd> BlockStopSignals();

}  // namespace tarnbrook
