/*
 * Runs queued jobs on a fixed number of threads, started in order of arrival. One mutex guards the
 * queue, the busy count and the stop flag; wake_ rouses workers, and idle_ those waiting for the
 * pool to drain.
 */
#include "halvane/util/thread_pool.hpp"

#include "halvane/errors.hpp"

namespace halvane::util {

ThreadPool::ThreadPool(int max_workers) {
    if (max_workers < 1) throw ValueError("max_workers must be greater than 0");
    workers_.reserve(static_cast<std::size_t>(max_workers));
    for (int i = 0; i < max_workers; ++i) workers_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool() {
    {
        std::unique_lock lock(mutex_);
        // Queued jobs are finished, not dropped, before the workers are told to stop.
        idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
}

void ThreadPool::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
}

void ThreadPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping and nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Counted under the same lock as the pop, or a waiter could see an empty queue and no
            // busy worker with this job still to run.
            ++busy_;
        }
        job();  // packaged tasks keep their exceptions in the future
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        idle_.notify_all();
    }
}

}  // namespace halvane::util
