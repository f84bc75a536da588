/*
 * Tests SystemError, an errno code paired with the name of the call that failed, and Result, which
 * holds either a value or a SystemError. The SystemError tests cover the readable text, comparison
 * of call names by their characters, and LastError taking the current errno. The Result tests
 * cover every way of reading the value, comparisons against plain values, errors and other
 * Results, and taking a value that cannot be copied out of an rvalue Result. Result<void> stands
 * for a step that succeeds with no value.
 */
#include "platform/result.h"

#include "tests/support/result_printing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace tarnbrook {
namespace {

// The messages are the C library's texts for each code, including its wording for 0 and for a code
// it does not know. A null or empty call name drops the "call: " prefix.
TEST(SystemErrorTest, TextNamesTheCallAndTheCause) {
    struct Case {
        SystemError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{ENOENT, "open"}, "open: No such file or directory"},
        {{EACCES, "mkdir"}, "mkdir: Permission denied"},
        // Without a call name there is only the cause.
        {{EPIPE, ""}, "Broken pipe"},
        {{EPIPE, nullptr}, "Broken pipe"},
        {{0, "close"}, "close: Success"},
        {{123456, "read"}, "read: Unknown error 123456"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.Text(), c.text) << c.text;
}

TEST(SystemErrorTest, CallsCompareByTheirTextNotTheirAddress) {
    const char stored[] = "open";  // same text, another address than the literal
    EXPECT_EQ((SystemError{ENOENT, stored}), (SystemError{ENOENT, "open"}));
    EXPECT_NE((SystemError{ENOENT, "open"}), (SystemError{EACCES, "open"}));
    EXPECT_NE((SystemError{ENOENT, "open"}), (SystemError{ENOENT, "openat"}));
    // A null call name differs from any named call but equals another null one.
    EXPECT_NE((SystemError{ENOENT, "open"}), (SystemError{ENOENT, nullptr}));
    EXPECT_EQ((SystemError{ENOENT, nullptr}), (SystemError{ENOENT, nullptr}));
}

TEST(SystemErrorTest, LastErrorTakesErrnoAsItStands) {
    // errno is set just before the call so that LastError sees exactly this value; any library
    // call in between could change it.
    errno = EBADF;
    const SystemError error = LastError("fsync");
    EXPECT_EQ(error, (SystemError{EBADF, "fsync"}));
}

TEST(ResultTest, HoldsAValueOrAnError) {
    // A plain value converts implicitly into a successful Result.
    Result<int> value = 7;
    ASSERT_TRUE(value.HasValue());
    EXPECT_TRUE(static_cast<bool>(value));
    EXPECT_EQ(value.Value(), 7);
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(value.ValueOr(1), 7);
    *value = 8;
    // Writing through operator* changes the value held inside the Result.
    EXPECT_EQ(value.Value(), 8);

    // A SystemError converts implicitly into a failed Result of any value type.
    const Result<int> error = SystemError{ENOENT, "open"};
    ASSERT_FALSE(error.HasValue());
    EXPECT_FALSE(static_cast<bool>(error));
    EXPECT_EQ(error.Error(), (SystemError{ENOENT, "open"}));
    // ValueOr hands back the fallback only when there is no value; above, the held 7 won over the
    // same fallback.
    EXPECT_EQ(error.ValueOr(1), 1);
}

TEST(ResultTest, AZeroOrEmptyValueIsStillSuccess) {
    // Success is the presence of a value, never the value's own truth.
    const Result<bool> no = false;
    const Result<int> zero = 0;
    const Result<std::string> empty = std::string();
    EXPECT_TRUE(no.HasValue());
    EXPECT_TRUE(zero.HasValue());
    EXPECT_TRUE(empty.HasValue());
    EXPECT_EQ(no, false);
    EXPECT_EQ(empty, "");
}

TEST(ResultTest, ComparesLikeAnExpectedValue) {
    const Result<std::string> text = std::string("abc");
    const Result<std::string> failed = SystemError{EISDIR, "read"};
    // Comparing with a plain value is true only when a value is held and equal to it.
    EXPECT_TRUE(text == "abc");
    EXPECT_FALSE(text == "abd");
    EXPECT_TRUE(text != "abd");
    // An error equals no value, not even the fallback one would use.
    EXPECT_FALSE(failed == "");
    EXPECT_TRUE(failed == (SystemError{EISDIR, "read"}));
    EXPECT_FALSE(failed == (SystemError{EISDIR, "open"}));
    // A held value never equals an error, whatever the error is.
    EXPECT_FALSE(text == (SystemError{EISDIR, "read"}));
    EXPECT_TRUE(text == Result<std::string>(std::string("abc")));
    EXPECT_FALSE(text == failed);
    EXPECT_TRUE(failed == Result<std::string>(SystemError{EISDIR, "read"}));
}

TEST(ResultTest, MovesOutValuesThatCannotBeCopied) {
    Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
    ASSERT_TRUE(owned);
    EXPECT_EQ(**owned, 5);
    // Value on an rvalue Result moves the unique_ptr out, so a type that cannot be copied can
    // still be taken.
    std::unique_ptr<int> taken = std::move(owned).Value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 5);

    Result<std::unique_ptr<int>> fallbackTaken = SystemError{ENOMEM, "mmap"};
    // On an error, the rvalue ValueOr returns the fallback, moved in, since the unique_ptr cannot
    // be copied.
    const auto fallback = std::move(fallbackTaken).ValueOr(std::make_unique<int>(9));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(*fallback, 9);

    Result<std::string> text = std::string(100, 'x');
    EXPECT_EQ(text->size(), 100u);
    // With a value held, the rvalue ValueOr moves the 100-character string out and ignores the ""
    // fallback.
    const std::string moved = std::move(text).ValueOr("");
    EXPECT_EQ(moved, std::string(100, 'x'));
}

TEST(ResultTest, AStepWithoutValueIsSuccessOrItsError) {
    // A default-constructed Result<void> counts as success.
    const Result<void> done;
    EXPECT_TRUE(done.HasValue());
    EXPECT_TRUE(static_cast<bool>(done));

    const Result<void> failed = SystemError{EEXIST, "mkdir"};
    EXPECT_FALSE(failed.HasValue());
    EXPECT_EQ(failed.Error(), (SystemError{EEXIST, "mkdir"}));
    EXPECT_EQ(failed, (SystemError{EEXIST, "mkdir"}));
    EXPECT_FALSE(done == (SystemError{EEXIST, "mkdir"}));
    // Two successes compare equal. Two failures compare by their SystemErrors, so a different call
    // name makes them unequal.
    EXPECT_EQ(done, Result<void>());
    EXPECT_FALSE(done == failed);
    EXPECT_EQ(failed, Result<void>(SystemError{EEXIST, "mkdir"}));
    EXPECT_FALSE(failed == Result<void>(SystemError{EEXIST, "open"}));
}

}  // namespace
}  // namespace tarnbrook
