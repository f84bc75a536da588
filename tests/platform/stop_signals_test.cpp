#include "platform/stop_signals.h"

#include "tests/support/result_printing.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tarnbrook {
namespace {

// The signals stay blocked for the rest of this test program; nothing else in
// it relies on them.
TEST(StopSignalsTest, ATermSignalBecomesReadableInsteadOfEndingTheProgram) {
    auto blocked = BlockStopSignals();
    ASSERT_TRUE(blocked) << blocked.Error().Text();
    const UniqueFd fd = std::move(blocked).Value();
    ASSERT_TRUE(fd.Valid());

    // Nothing pending yet: the descriptor does not block on an empty read.
    signalfd_siginfo info{};
    EXPECT_EQ(::read(fd.Get(), &info, sizeof info), -1);
    EXPECT_EQ(errno, EAGAIN);

    // Sent to this very thread, so that no thread started earlier, with the
    // signals still unblocked, can take it.
    ASSERT_EQ(::raise(SIGTERM), 0);
    pollfd ready{fd.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    ASSERT_EQ(::read(fd.Get(), &info, sizeof info), static_cast<ssize_t>(sizeof info));
    EXPECT_EQ(info.ssi_signo, static_cast<std::uint32_t>(SIGTERM));
}

}  // namespace
}  // namespace tarnbrook
