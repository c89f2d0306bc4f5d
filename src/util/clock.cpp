#include "halvane/util/clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace halvane::util {

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

double ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

void ManualClock::sleep(double seconds) {
    if (seconds <= 0) return;
    std::lock_guard lock(mutex_);
    wall_ += seconds;
    mono_ += seconds;
    slept_ += seconds;
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    wall_ += seconds;
    mono_ += seconds;
}

void ManualClock::set(double wall_seconds) {
    std::lock_guard lock(mutex_);
    wall_ = wall_seconds;
}

double ManualClock::slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

namespace {
// A plain lock, not std::atomic<std::shared_ptr>: libstdc++ 12 gives that one's internal lock back
// with a relaxed operation after a load, so a replacement is not ordered after the reads it overwrites.
// Hot paths read through wall_now(), which takes the lock only after a replacement.
class Slot {
public:
    std::shared_ptr<Clock> load() const {
        std::lock_guard lock(mutex_);
        return clock_;
    }
    void store(std::shared_ptr<Clock> clock) {
        std::lock_guard lock(mutex_);
        clock_.swap(clock);  // the old clock is released outside the lock
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Clock> clock_ = std::make_shared<SystemClock>();
};

Slot& current() {
    static Slot slot;
    return slot;
}
// Moves after every replacement, so a thread's copy of the clock knows when it is out of date.
std::atomic<std::uint64_t> generation{0};
}  // namespace

std::shared_ptr<Clock> clock() { return current().load(); }

std::uint64_t clock_epoch() { return generation.load(std::memory_order_acquire); }

void set_clock(std::shared_ptr<Clock> replacement) {
    current().store(replacement ? std::move(replacement) : std::make_shared<SystemClock>());
    generation.fetch_add(1, std::memory_order_release);
}

double wall_now() {
    struct Cached {
        std::uint64_t generation = ~std::uint64_t{0};
        std::shared_ptr<Clock> clock;
    };
    thread_local Cached cached;
    const auto now_generation = generation.load(std::memory_order_acquire);
    if (cached.generation != now_generation) {
        cached.clock = current().load();
        cached.generation = now_generation;
    }
    return cached.clock->now();
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> replacement) : previous_(current().load()) {
    set_clock(std::move(replacement));
}

ScopedClock::~ScopedClock() { set_clock(previous_); }

}  // namespace halvane::util
