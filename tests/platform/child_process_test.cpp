/*
 * Checks starting a child program and signalling it through its pidfd. A program that cannot start
 * reports posix_spawn together with the errno of the cause. Once the child has been reaped,
 * signalling it fails instead of reaching any process.
 */
#include "platform/child_process.h"

#include "tests/support/result_printing.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace tarnbrook {
namespace {

// Waits up to a few seconds for the process to end, then collects it.
bool AwaitEnd(ChildProcess& process) {
    // The pidfd becomes readable when the child exits; the wait is limited to 5000 ms.
    pollfd ready{process.PidFd(), POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) return false;
    return process.Reap();
}

TEST(ChildProcessTest, AProgramThatCannotStartNamesTheCause) {
    testing::TempFolder temp;
    struct Case {
        std::string program;
        int code;
    };
    const std::string notExecutable = temp.Write("script", "#!/bin/sh\n");
    ::chmod(notExecutable.c_str(), 0644);
    // A missing path gives ENOENT, a folder gives EACCES, and a path under a regular file gives
    // ENOTDIR.
    const Case cases[] = {
        {temp.PathOf("missing"), ENOENT},
        {temp.Path(), EACCES},  // a folder
        {temp.PathOf("script/inside"), ENOTDIR},
    };
    for (const auto& c : cases) {
        const auto started = ChildProcess::Start(c.program, {});
        ASSERT_FALSE(started) << c.program;
        EXPECT_EQ(started.Error(), (SystemError{c.code, "posix_spawn"})) << c.program;
    }
}

TEST(ChildProcessTest, SignalsReachALiveProcessAndFailOnceItHasEnded) {
    auto started = ChildProcess::Start("/bin/sleep", {"30"});
    ASSERT_TRUE(started) << started.Error().Text();
    ChildProcess& process = *started;
    // While the child still runs, Reap returns false instead of blocking.
    EXPECT_FALSE(process.Reap());
    EXPECT_TRUE(process.Signal(SIGTERM));
    ASSERT_TRUE(AwaitEnd(process));
    // After reaping, pidfd_send_signal fails with ESRCH, and that error is returned as is.
    EXPECT_EQ(process.Signal(SIGTERM), (SystemError{ESRCH, "pidfd_send_signal"}));
}

}  // namespace
}  // namespace tarnbrook
