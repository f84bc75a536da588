/*
 * Checks the event loop and the worker pool. Watches run handlers for readable descriptors, Post
 * from other threads wakes the loop and runs on its thread, Defer runs after the handlers of a
 * round, and timers tick on the loop. The helpers turn the loop a fixed number of times or until a
 * condition holds, using nonblocking pipes as event sources.
 */
#include "platform/event_loop.h"

#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnbrook {
namespace {

using namespace std::chrono_literals;

// Turns the loop until done() holds; false when the time runs out first.
bool RunUntil(EventLoop& loop, const std::function<bool()>& done, int turnMs = 20,
              std::chrono::milliseconds limit = 5s) {
    // The limit keeps a broken loop from hanging the test: the function gives up after 5 s, and
    // each turn waits at most turnMs.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.RunOnce(turnMs);
    }
    return true;
}

void Turns(EventLoop& loop, int count, int turnMs = 10) {
    for (int i = 0; i < count; ++i) loop.RunOnce(turnMs);
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe MakePipe() {
    int fds[2];
    // The pipe is nonblocking, so Drain stops when it is empty instead of blocking. On failure
    // both ends of the returned Pipe are empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void Fill(const Pipe& p) {
    ASSERT_EQ(::write(p.write.Get(), "x", 1), 1);
}

void Drain(const Pipe& p) {
    char buffer[64];
    while (::read(p.read.Get(), buffer, sizeof buffer) > 0) {
    }
}

TEST(EventLoopTest, WatchedPipeRunsItsHandlerUntilUnwatched) {
    EventLoop loop;
    // A descriptor of -1 is refused with id 0, which is never returned for a live watch.
    EXPECT_EQ(loop.Watch(-1, EPOLLIN, [](std::uint32_t) {}), 0u);

    Pipe p = MakePipe();
    std::vector<std::uint32_t> seen;
    const auto id =
        loop.Watch(p.read.Get(), EPOLLIN, [&](std::uint32_t ev) { seen.push_back(ev); });
    ASSERT_NE(id, 0u);
    loop.RunOnce(0);
    EXPECT_TRUE(seen.empty()) << "nothing was written yet";

    Fill(p);
    ASSERT_TRUE(RunUntil(loop, [&] { return !seen.empty(); }));
    // The handler receives the epoll event mask.
    EXPECT_TRUE(seen.front() & EPOLLIN);

    // The pipe stays readable, but is no longer watched.
    loop.Unwatch(id);
    const auto count = seen.size();
    Turns(loop, 3);
    EXPECT_EQ(seen.size(), count);
}

TEST(EventLoopTest, PostFromAnotherThreadWakesTheLoopAndRunsOnIt) {
    EventLoop loop;
    constexpr std::size_t kPosts = 500;
    std::vector<std::thread::id> ranOn;  // touched on the loop thread only
    std::thread poster([&] {
        for (std::size_t i = 0; i < kPosts; ++i) {
            // ranOn is not locked, because only the loop thread ever appends to it.
            loop.Post([&] { ranOn.push_back(std::this_thread::get_id()); });
        }
    });
    // Long turns: only the wake-up can make this quick.
    const bool all = RunUntil(
        loop, [&] { return ranOn.size() == kPosts; }, 10000);
    poster.join();
    ASSERT_TRUE(all);
    for (const auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

// Both pipes are made readable before the single turn, so both events come in one epoll round. The
// work deferred in the first handler must wait until after the second handler.
TEST(EventLoopTest, DeferredWorkRunsAfterEveryHandlerOfTheRound) {
    EventLoop loop;
    Pipe a = MakePipe();
    Pipe b = MakePipe();
    std::vector<std::string> log;
    const auto handler = [&](std::uint32_t) {
        log.push_back("handler");
        if (log.size() == 1) loop.Defer([&] { log.push_back("deferred"); });
    };
    loop.Watch(a.read.Get(), EPOLLIN, handler);
    loop.Watch(b.read.Get(), EPOLLIN, handler);
    Fill(a);
    Fill(b);
    loop.RunOnce(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"handler", "handler", "deferred"}));
}

TEST(EventLoopTest, DeferredWorkDoesNotWaitForEvents) {
    EventLoop loop;
    bool ran = false;
    loop.Defer([&] { ran = true; });
    const auto start = std::chrono::steady_clock::now();
    // Pending deferred work keeps this turn from waiting out its full 10 s timeout.
    loop.RunOnce(10000);
    EXPECT_TRUE(ran);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Both events are collected in one round. Whichever handler runs first removes the other's watch
// and puts a fresh pipe on the same descriptor number with a new handler. The loop must drop the
// event it already collected for the removed watch, instead of delivering it to whatever watch now
// holds that number.
TEST(EventLoopTest, EventOfAWatchRemovedInTheRoundNeverReachesTheReusedDescriptor) {
    EventLoop loop;
    Pipe pipes[2] = {MakePipe(), MakePipe()};
    EventLoop::WatchId ids[2] = {};
    int calls[2] = {};
    int reusedCalls = 0;
    std::optional<Pipe> reused;
    for (int i = 0; i < 2; ++i) {
        ids[i] = loop.Watch(pipes[i].read.Get(), EPOLLIN, [&, i](std::uint32_t) {
            ++calls[i];
            Drain(pipes[i]);
            if (reused) return;
            // The first to run drops the other, whose event is already in this round,
            // and puts a fresh, empty pipe on its descriptor number.
            Pipe& other = pipes[1 - i];
            const int number = other.read.Get();
            loop.Unwatch(ids[1 - i]);
            other = Pipe{};
            reused = MakePipe();
            if (reused->read.Get() != number) {
                // When the kernel gives the new pipe a different number, its read end is
                // duplicated onto the freed number and adopted, so the descriptor number really is
                // reused.
                ASSERT_EQ(::dup3(reused->read.Get(), number, O_CLOEXEC), number);
                reused->read.Reset(number);
            }
            loop.Watch(number, EPOLLIN, [&](std::uint32_t) { ++reusedCalls; });
        });
    }
    Fill(pipes[0]);
    Fill(pipes[1]);
    // Waiting until the loop's own descriptor is readable makes sure that RunOnce(0) picks up both
    // events in the same round.
    ASSERT_TRUE(Readable(loop.PollFd(), 1000));
    loop.RunOnce(0);
    Turns(loop, 3);
    ASSERT_TRUE(reused.has_value());
    EXPECT_EQ(calls[0] + calls[1], 1) << "the dropped watch got its stale event";
    EXPECT_EQ(reusedCalls, 0) << "the stale event reached the new watch";

    // The new watch on the reused number is live.
    Fill(*reused);
    ASSERT_TRUE(RunUntil(loop, [&] { return reusedCalls > 0; }));
    EXPECT_EQ(calls[0] + calls[1], 1);
}

TEST(EventLoopTest, HandlerMayUnwatchItself) {
    EventLoop loop;
    Pipe p = MakePipe();
    Fill(p);
    auto state = std::make_shared<int>(7);
    const std::weak_ptr<int> handlerState = state;
    EventLoop::WatchId id = 0;
    int calls = 0;
    bool stateLivedOn = false;
    // The handler owns the only shared_ptr to the state. Unwatching itself removes the handler
    // while it is running, yet its captures must stay valid until it returns.
    id = loop.Watch(p.read.Get(), EPOLLIN, [&, state = std::move(state)](std::uint32_t) {
        ++calls;
        loop.Unwatch(id);
        // The running handler's own captures must outlive its removal.
        stateLivedOn = !handlerState.expired() && *state == 7;
    });
    Turns(loop, 3);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stateLivedOn);
    EXPECT_TRUE(handlerState.expired()) << "the removed handler is freed after its call";
}

TEST(TimerTest, TicksAtItsIntervalUntilStoppedFromItsTick) {
    EventLoop loop;
    int ticks = 0;
    std::optional<Timer> timer;
    timer.emplace(loop, [&] {
        if (++ticks == 3) timer->Stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // Three ticks at 20 ms make about 60 ms, and the 50 ms lower bound allows for slack.
    timer->Start(20ms);
    EXPECT_TRUE(timer->Running());
    EXPECT_EQ(timer->Interval(), 20ms);
    ASSERT_TRUE(RunUntil(loop, [&] { return ticks == 3; }));
    // Three ticks of 20 ms each, give or take a little timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_FALSE(timer->Running());
    Turns(loop, 5, 20);
    EXPECT_EQ(ticks, 3);
}

TEST(TimerTest, StopDiscardsAnExpiryAlreadyWaitingAndStartResumes) {
    EventLoop loop;
    int ticks = 0;
    Timer timer(loop, [&] { ++ticks; });
    timer.Start(1ms);
    // Waiting until the loop's descriptor is readable means an expiry is already pending. Stop
    // must discard it, so no tick follows.
    ASSERT_TRUE(Readable(loop.PollFd(), 1000)) << "the expiry waits in the loop";
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    Turns(loop, 5);
    EXPECT_EQ(ticks, 0);

    timer.Start(1ms);
    EXPECT_TRUE(RunUntil(loop, [&] { return ticks >= 2; }));
}

TEST(TimerTest, SetIntervalRestartsARunningTimerButDoesNotStartAStoppedOne) {
    EventLoop loop;
    int ticks = 0;
    int idleTicks = 0;
    Timer running(loop, [&] { ++ticks; });
    Timer idle(loop, [&] { ++idleTicks; });
    // SetInterval on a running timer restarts it with the new interval; otherwise the first tick
    // would still be an hour away. On a stopped timer it only stores the interval.
    running.Start(1h);
    running.SetInterval(5ms);
    idle.SetInterval(1ms);
    EXPECT_EQ(running.Interval(), 5ms);
    EXPECT_EQ(idle.Interval(), 1ms);
    ASSERT_TRUE(RunUntil(loop, [&] { return ticks >= 3; })) << "still on the hour";
    EXPECT_EQ(idleTicks, 0);
    EXPECT_FALSE(idle.Running());

    // Longer again: no tick comes within the old interval's reach.
    running.SetInterval(1h);
    const int before = ticks;
    Turns(loop, 5);
    EXPECT_EQ(ticks, before);
}

TEST(TimerTest, TimerDestroyedByItsOwnTickNeverTicksAgain) {
    EventLoop loop;
    int ticks = 0;
    std::unique_ptr<Timer> timer;
    // The timer is destroyed inside its own tick, so after the callback the loop must not touch
    // the timer again.
    timer = std::make_unique<Timer>(loop, [&] {
        ++ticks;
        timer.reset();  // the last thing the tick does: its own state goes with the timer
    });
    timer->Start(1ms);
    ASSERT_TRUE(RunUntil(loop, [&] { return ticks > 0; }));
    EXPECT_EQ(timer, nullptr);
    Turns(loop, 5);
    EXPECT_EQ(ticks, 1);
}

TEST(WorkerPoolTest, JobsRunOffTheCallingThreadAndPostResultsBack) {
    EventLoop loop;
    // Started reports whether the two worker threads could be created, and carries the error when
    // they could not.
    WorkerPool pool(2);
    ASSERT_TRUE(pool.Started()) << pool.Started().Error().Text();
    // Job thread and result thread of each job; touched on the loop thread only.
    std::vector<std::pair<std::thread::id, std::thread::id>> results;
    constexpr std::size_t kJobs = 8;
    for (std::size_t i = 0; i < kJobs; ++i) {
        pool.Submit([&] {
            const auto worker = std::this_thread::get_id();
            // Each job captures its worker's thread id and posts the result back, so the pair
            // shows where the job ran and where its result ran.
            loop.Post([&, worker] { results.emplace_back(worker, std::this_thread::get_id()); });
        });
    }
    ASSERT_TRUE(RunUntil(loop, [&] { return results.size() == kJobs; }));
    for (const auto& [worker, back] : results) {
        EXPECT_NE(worker, std::this_thread::get_id());
        EXPECT_EQ(back, std::this_thread::get_id());
    }
}

TEST(WorkerPoolTest, DestructorFinishesQueuedJobs) {
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> done{0};
    {
        WorkerPool pool(2);
        // Both threads wait at the gate, so every later job is still queued.
        for (int i = 0; i < 2; ++i) pool.Submit([opened] { opened.wait(); });
        for (int i = 0; i < 100; ++i) pool.Submit([&done] { done.fetch_add(1); });
        gate.set_value();
    }
    EXPECT_EQ(done.load(), 100);
}

}  // namespace
}  // namespace tarnbrook
