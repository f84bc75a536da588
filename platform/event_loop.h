// The single-threaded event loop: descriptors watched with epoll, timers on
// timerfd, and a wake-up (eventfd) through which worker threads post results.
// Its one pollable descriptor lets another loop (a GUI) drive it.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"

namespace tarnbrook {

class EventLoop {
  public:
    using Handler = std::function<void(std::uint32_t events)>;
    using WatchId = std::uint64_t;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    // Readable when events are waiting: for embedding into another loop.
    int PollFd() const { return epoll_.Get(); }

    // Watches fd for the epoll events; the handler runs on the loop thread.
    // An event of a watch removed earlier in the same round is never delivered,
    // even when the descriptor number was reused meanwhile.
    WatchId Watch(int fd, std::uint32_t events, Handler handler);
    bool Modify(WatchId id, std::uint32_t events);
    void Unwatch(WatchId id);

    // Runs fn on the loop thread; callable from any thread.
    void Post(std::function<void()> fn);
    // Runs fn on the loop thread after the handlers of the current round: a safe
    // point to free objects whose handlers may still be on the stack.
    void Defer(std::function<void()> fn);
    // Runs the deferred work now: only from a handler that holds nothing the
    // work may free (a listener's, before it counts the connections).
    void RunDeferred();

    // Waits up to timeout (negative: forever) and dispatches what is ready.
    void RunOnce(int timeoutMs);
    // Dispatches until Stop().
    void Run();
    void Stop() { running_ = false; }

  private:
    struct Watched {
        int fd;
        Handler handler;
    };
    void Dispatch(int timeoutMs);
    void RunPosted();

    UniqueFd epoll_;
    UniqueFd wakeFd_;
    WatchId nextId_ = 1;
    WatchId wakeId_ = 0;
    std::unordered_map<WatchId, std::shared_ptr<Watched>> watched_;
    std::vector<std::function<void()>> deferred_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    bool running_ = false;
};

// A periodic timer on the loop. Destroying it, also from its own tick, stops it.
class Timer {
  public:
    Timer(EventLoop& loop, std::function<void()> onTick);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void Start(std::chrono::milliseconds interval);
    // Changes the interval; a running timer restarts with it.
    void SetInterval(std::chrono::milliseconds interval);
    void Stop();
    bool Running() const { return running_; }
    std::chrono::milliseconds Interval() const { return interval_; }

  private:
    void Arm();

    EventLoop& loop_;
    UniqueFd fd_;
    EventLoop::WatchId watch_ = 0;
    // Shared so that a tick that destroys its timer still runs to its end.
    std::shared_ptr<std::function<void()>> onTick_;
    std::chrono::milliseconds interval_{0};
    bool running_ = false;
};

}  // namespace tarnbrook
