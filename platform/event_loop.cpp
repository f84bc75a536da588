/*
 * Runs handlers for ready descriptors on one thread. Watch registers a descriptor with epoll under
 * a fresh id kept in the event data, and Dispatch maps each ready id back to its handler through
 * watched_, so events of an id already unwatched are dropped. Other threads hand over work with
 * Post, which queues it under a mutex and writes the eventfd so that the loop wakes and runs the
 * queue. Defer queues work to run after all handlers of a round, and Timer builds on Watch with a
 * timerfd.
 */
#include "platform/event_loop.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tarnbrook {

EventLoop::EventLoop()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The non-blocking eventfd is read until it fails, so several Posts can end in one wake-up and
    // one RunPosted.
    wakeId_ = Watch(wakeFd_.Get(), EPOLLIN, [this](std::uint32_t) {
        std::uint64_t count = 0;
        while (::read(wakeFd_.Get(), &count, sizeof count) > 0) {
        }
        RunPosted();
    });
}

EventLoop::~EventLoop() = default;

EventLoop::WatchId EventLoop::Watch(int fd, std::uint32_t events, Handler handler) {
    // Ids only grow and are not reused, so a stale event cannot match a later watch on the same
    // descriptor number; ids start at 1, and 0 means the watch failed.
    const WatchId id = nextId_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    // When epoll refuses the descriptor nothing is stored and 0 is returned.
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    // Held through shared_ptr so that Dispatch can keep the entry alive while its handler
    // unwatches itself.
    watched_.emplace(id, std::make_shared<Watched>(Watched{fd, std::move(handler)}));
    return id;
}

bool EventLoop::Modify(WatchId id, std::uint32_t events) {
    auto it = watched_.find(id);
    if (it == watched_.end()) return false;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    return ::epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, it->second->fd, &ev) == 0;
}

void EventLoop::Unwatch(WatchId id) {
    auto it = watched_.find(id);
    if (it == watched_.end()) return;
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->second->fd, nullptr);
    watched_.erase(it);
}

void EventLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(postedMutex_);
        // The queue is changed only under the lock, because Post may come from any thread.
        posted_.push_back(std::move(fn));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_.Get(), &one, sizeof one);
}

void EventLoop::Defer(std::function<void()> fn) {
    deferred_.push_back(std::move(fn));
}

void EventLoop::RunPosted() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(postedMutex_);
        // The swap takes the whole queue at once, so other threads can post while the batch runs;
        // their work waits for the next wake-up.
        batch.swap(posted_);
    }
    for (auto& fn : batch) fn();
}

void EventLoop::RunDeferred() {
    // Deferred work may defer more; run until none is left.
    while (!deferred_.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(deferred_);
        for (auto& fn : batch) fn();
    }
}

void EventLoop::Dispatch(int timeoutMs) {
    // With deferred work pending the wait does not block, so that work runs in this round.
    if (!deferred_.empty()) timeoutMs = 0;
    // At most 128 events are taken per round; the rest stay ready for the next epoll_wait.
    std::array<epoll_event, 128> events{};
    const int n =
        ::epoll_wait(epoll_.Get(), events.data(), static_cast<int>(events.size()), timeoutMs);
    // A failed epoll_wait returns -1, so no handler runs and only the deferred work does.
    for (int i = 0; i < n; ++i) {
        auto it = watched_.find(events[i].data.u64);
        if (it == watched_.end()) continue;  // removed earlier in this round
        // Hold the entry so that a handler may unwatch itself.
        std::shared_ptr<Watched> entry = it->second;
        entry->handler(events[i].events);
    }
    RunDeferred();
}

void EventLoop::RunOnce(int timeoutMs) {
    Dispatch(timeoutMs);
}

void EventLoop::Run() {
    // Stop from a handler ends the loop once the current round, including its deferred work, is
    // done.
    running_ = true;
    while (running_) Dispatch(-1);
}

Timer::Timer(EventLoop& loop, std::function<void()> onTick)
    : loop_(loop),
      fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      onTick_(std::make_shared<std::function<void()>>(std::move(onTick))) {
    watch_ = loop_.Watch(fd_.Get(), EPOLLIN, [this](std::uint32_t) {
        std::uint64_t expirations = 0;
        // A failed read, such as when nothing has expired yet, skips the tick; several expirations
        // read at once still give one tick.
        if (::read(fd_.Get(), &expirations, sizeof expirations) <= 0) return;
        // The tick may destroy this timer: nothing of it is touched afterwards.
        const auto tick = onTick_;
        (*tick)();
    });
}

Timer::~Timer() {
    loop_.Unwatch(watch_);
}

void Timer::Arm() {
    // The interval is never below 1 ms; zero would disarm the timer.
    auto ms = interval_.count() < 1 ? 1 : interval_.count();
    // For 1500 ms this gives 1 s and 500000000 ns; it_value equals the interval, so the first tick
    // comes one interval after arming.
    itimerspec spec{};
    spec.it_interval.tv_sec = ms / 1000;
    spec.it_interval.tv_nsec = (ms % 1000) * 1000000;
    spec.it_value = spec.it_interval;
    ::timerfd_settime(fd_.Get(), 0, &spec, nullptr);
}

void Timer::Start(std::chrono::milliseconds interval) {
    interval_ = interval;
    running_ = true;
    Arm();
}

void Timer::SetInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
    if (running_) Arm();
}

void Timer::Stop() {
    running_ = false;
    // An all-zero it_value disarms the timerfd, and the watch stays registered for a later Start.
    itimerspec spec{};
    ::timerfd_settime(fd_.Get(), 0, &spec, nullptr);
}

}  // namespace tarnbrook
