#pragma once
// A fixed pool of worker threads with futures, and completion-order collection of results.

#include "halvane/version.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace halvane::util {

class HALVANE_API ThreadPool {
public:
    /// Starts max_workers threads; fewer than 1 throws ValueError("max_workers must be greater than 0").
    explicit ThreadPool(int max_workers);
    /// Waits for every submitted task to finish, then stops the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// Queues a task; its result, or the exception it threw, comes through the future.
    template <class F>
    auto submit(F&& task) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto packaged = std::make_shared<std::packaged_task<R()>>(std::forward<F>(task));
        auto future = packaged->get_future();
        enqueue([packaged] { (*packaged)(); });
        return future;
    }

    /// Blocks until every task submitted so far has finished.
    void wait_idle();

    int max_workers() const { return static_cast<int>(workers_.size()); }

private:
    void enqueue(std::function<void()> job);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

/// Tasks submitted to a pool whose finished futures are taken in the order they complete.
/// Each task carries a key of the caller's (a month, a symbol) that comes back with its future.
template <class Key, class R>
class Completions {
public:
    explicit Completions(ThreadPool& pool) : pool_(pool) {}

    template <class F>
    void submit(Key key, F&& task) {
        const std::size_t id = entries_.size();
        auto state = state_;
        entries_.push_back({std::move(key), pool_.submit([state, id, task = std::forward<F>(task)]() mutable -> R {
                                struct Signal {
                                    std::shared_ptr<State> state;
                                    std::size_t id;
                                    ~Signal() {
                                        std::lock_guard lock(state->mutex);
                                        state->done.push_back(id);
                                        state->ready.notify_one();
                                    }
                                } signal{state, id};
                                return task();
                            })});
    }

    /// The next finished task as (key, ready future), or nothing once every task was taken.
    /// The future rethrows the task's exception on get().
    std::optional<std::pair<Key, std::future<R>>> next() {
        if (taken_ == entries_.size()) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->done.empty(); });
        const std::size_t id = state_->done.front();
        state_->done.pop_front();
        lock.unlock();
        ++taken_;
        auto& entry = entries_[id];
        // The signal fires just before the future is made ready; wait for the value itself.
        entry.future.wait();
        return std::make_pair(std::move(entry.key), std::move(entry.future));
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::size_t> done;
    };
    struct Entry {
        Key key;
        std::future<R> future;
    };
    ThreadPool& pool_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<Entry> entries_;
    std::size_t taken_ = 0;
};

}  // namespace halvane::util
