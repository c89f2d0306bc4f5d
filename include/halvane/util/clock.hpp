#pragma once
// The one replaceable clock of the library. The caches read wall time from it and the throttle reads
// monotonic time and sleeps through it, so tests move time instead of waiting.

#include "halvane/version.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace halvane::util {

class HALVANE_API Clock {
public:
    virtual ~Clock() = default;
    /// Wall-clock seconds since the Unix epoch, with a fractional part.
    virtual double now() const = 0;
    /// Seconds on a clock that never goes back (any origin).
    virtual double monotonic() const = 0;
    /// Blocks the calling thread for the given seconds (nothing for 0 or less).
    virtual void sleep(double seconds) = 0;
};

/// The system's clocks and a real sleep.
class HALVANE_API SystemClock final : public Clock {
public:
    double now() const override;
    double monotonic() const override;
    void sleep(double seconds) override;
};

/// A clock that stands still until moved; sleep moves it by the time slept, without waiting. Safe
/// to use from several threads.
class HALVANE_API ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1'700'000'000.0) : wall_(start), mono_(1000.0) {}
    double now() const override;
    double monotonic() const override;
    void sleep(double seconds) override;
    /// Moves both the wall and the monotonic time forward.
    void advance(double seconds);
    /// Sets the wall time (the monotonic time is not changed).
    void set(double wall_seconds);
    /// The sum of every sleep asked for so far.
    double slept() const;

private:
    mutable std::mutex mutex_;
    double wall_;
    double mono_;
    double slept_ = 0.0;
};

/// The clock the library reads now.
HALVANE_API std::shared_ptr<Clock> clock();
/// Replaces the clock (nullptr restores the system clock).
HALVANE_API void set_clock(std::shared_ptr<Clock> replacement);
/// Moves on at every replacement of the clock, the end of a ScopedClock included. Times read from one
/// clock say nothing on the next one's time line, so whoever keeps a time across calls keeps the epoch
/// beside it and forgets the time when the epoch has moved. The epoch moves just after the new clock
/// is in place, so a read of it and a read of clock() can still pair the last epoch with the new
/// clock: a keeper holds the clock (or a weak_ptr to it) beside the time as well, and takes the time
/// as its own only while both are unchanged.
HALVANE_API std::uint64_t clock_epoch();
/// clock()->now() without taking a share of the clock: each thread keeps the current clock until it is
/// replaced, so hot paths read the time from many threads without meeting on one reference count.
HALVANE_API double wall_now();

/// Installs a clock for the life of a scope, then restores the previous one.
class HALVANE_API ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> replacement);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace halvane::util
