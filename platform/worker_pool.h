// A few threads for blocking disk work (folder scans), so that the event
// thread never waits on a large folder. Results go back through
// EventLoop::Post.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace tarnbrook {

class WorkerPool {
  public:
    // Starts up to threads threads (at least one); a thread the system refuses
    // is left out, and Started() tells why.
    explicit WorkerPool(unsigned threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Finishes the jobs already queued, then joins the threads.
    ~WorkerPool();

    // Runs the job on a worker; with no worker at all, on the calling thread
    // at once, so that the work is still done.
    void Submit(std::function<void()> job);
    // The error that kept a thread from starting, if any.
    const Result<void>& Started() const { return started_; }

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    Result<void> started_;
};

}  // namespace tarnbrook
