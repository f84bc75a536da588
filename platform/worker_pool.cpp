/*
 * Runs submitted jobs on a fixed set of threads that share one queue, guarded by one mutex and
 * woken through one condition variable. Submit appends a job and wakes one worker, and each worker
 * takes jobs from the front. The destructor sets stopping and wakes every worker, and each one
 * keeps taking jobs until the queue is empty, so queued jobs finish before the joins.
 */
#include "platform/worker_pool.h"

#include <system_error>

namespace tarnbrook {

WorkerPool::WorkerPool(unsigned threads) {
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) {
        // std::thread reports a refused thread by throwing; nothing thrown
        // leaves the platform layer.
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error& e) {
            started_ = SystemError{e.code().value(), "pthread_create"};
            break;
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> job) {
    if (threads_.empty()) {
        job();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Here the queue is empty only when stopping is set, so a worker exits only after the
            // queue has drained.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace tarnbrook
