// The session with a scripted router: answers arrive through the loop, the
// mapping is renewed while wanted and removed when not, and an answer to an
// earlier wish never overwrites the present one.
#include "reach/router_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/reach/scripted_router.h"

namespace tarnbrook {
namespace {

using testing::ScriptedRouter;

class RouterSessionTest : public ::testing::Test {
  protected:
    RouterSessionTest() {
        session_ = std::make_unique<RouterSession>(loop_, std::make_unique<ScriptedRouter>(log_),
                                                   std::chrono::seconds(2));
        session_->SetHooks({[this](const RouterLookup& l) { lookups_.push_back(l); },
                            [this](const MappingAnswer& a) { answers_.push_back(a); }});
    }

    // Runs the loop until pred holds or 5 s have passed.
    template <typename Pred>
    bool RunUntil(Pred pred) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred() && std::chrono::steady_clock::now() < deadline) loop_.RunOnce(20);
        return pred();
    }

    EventLoop loop_;
    std::shared_ptr<ScriptedRouter::Script> log_ = std::make_shared<ScriptedRouter::Script>();
    std::vector<RouterLookup> lookups_;
    std::vector<MappingAnswer> answers_;
    std::unique_ptr<RouterSession> session_;
};

TEST_F(RouterSessionTest, TheLookupRunsOffTheLoopAndItsAnswerComesBackOnIt) {
    session_->LookUp();
    EXPECT_TRUE(session_->LookingUp());
    EXPECT_TRUE(lookups_.empty());  // nothing is answered inside the call
    ASSERT_TRUE(RunUntil([&] { return !lookups_.empty(); }));
    EXPECT_EQ(lookups_[0].externalAddress, "100.64.7.7");
    EXPECT_FALSE(session_->LookingUp());
    EXPECT_NE(log_->thread, std::this_thread::get_id());
}

TEST_F(RouterSessionTest, MappedThenRenewedAtHalfTheLeaseThenRemoved) {
    session_->OpenPort(8080);
    ASSERT_TRUE(RunUntil([&] { return answers_.size() >= 2; }));  // made, then one renewal
    EXPECT_FALSE(answers_[0].renewal);
    EXPECT_TRUE(answers_[1].renewal);
    EXPECT_EQ(answers_[1].outcome, MappingAnswer::Outcome::Mapped);
    session_->ClosePort();
    ASSERT_TRUE(
        RunUntil([&] { return answers_.back().outcome == MappingAnswer::Outcome::Removed; }));
    const auto calls = log_->Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "map 8080 2");
    EXPECT_EQ(calls[1], "map 8080 2");
    EXPECT_EQ(calls.back(), "unmap");
    // No renewal after the removal.
    const auto count = log_->Calls().size();
    loop_.RunOnce(1200);
    EXPECT_EQ(log_->Calls().size(), count);
    EXPECT_FALSE(session_->WantedPort());
}

TEST_F(RouterSessionTest, AnAnswerToAnEarlierWishIsDropped) {
    log_->mapDelayMs = 200;
    session_->OpenPort(8080);
    session_->ClosePort();  // before the router has answered
    ASSERT_TRUE(RunUntil([&] { return !answers_.empty(); }));
    loop_.RunOnce(300);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].outcome, MappingAnswer::Outcome::Removed);
    EXPECT_EQ(log_->Calls(), (std::vector<std::string>{"map 8080 2", "unmap"}));
}

TEST_F(RouterSessionTest, ARefusalIsReportedAndAskedAgainWhileWanted) {
    log_->outcome = MappingAnswer::Outcome::Refused;
    session_->OpenPort(8080);
    ASSERT_TRUE(RunUntil([&] { return answers_.size() >= 2; }));
    EXPECT_EQ(answers_[0].outcome, MappingAnswer::Outcome::Refused);
    EXPECT_FALSE(answers_[1].renewal);  // nothing held, nothing renewed
    ASSERT_TRUE(session_->Mapping());
    EXPECT_EQ(session_->Mapping()->outcome, MappingAnswer::Outcome::Refused);
}

TEST_F(RouterSessionTest, EndingTheSessionRemovesTheMappingBeforeItReturns) {
    session_->OpenPort(8080);
    ASSERT_TRUE(RunUntil([&] { return !answers_.empty(); }));
    session_.reset();
    EXPECT_EQ(log_->Calls().back(), "unmap");
}

TEST_F(RouterSessionTest, AnswersPendingWhenTheSessionEndsAreNotDelivered) {
    log_->mapDelayMs = 100;
    session_->OpenPort(8080);
    session_.reset();  // waits for the worker, whose answer is posted to the loop
    loop_.RunOnce(50);
    EXPECT_TRUE(answers_.empty());
    EXPECT_EQ(log_->Calls(), (std::vector<std::string>{"map 8080 2", "unmap"}));
}

}  // namespace
}  // namespace tarnbrook
