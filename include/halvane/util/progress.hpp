#pragma once
// An optional progress bar on standard error, drawn the way the common progress bars draw it:
//
//   Fetching symbols:  67%|██████▋   | 2/3 [00:04<00:02, 2.04s/it]
//
// description, percentage, a ten-cell bar, count/total, elapsed<remaining and the rate (items per
// second, or seconds per item below one item a second). Without a total it shows the count, the
// elapsed time and the rate: "Fetching symbols: 2it [00:04, 2.04s/it]".
//
// On a terminal the line is redrawn in place (carriage return), at most ten times a second, and
// drawn a last time on close; on anything else (a log file, a pipe) one line is written on close.
// Elapsed time, rate and the redraw limit read the monotonic time of the `util::clock()` current when
// the bar is made. A bar that was not asked for (enabled false) writes nothing and reads no clock.
// The description (it often names a symbol the caller gave) is escaped as log lines are
// (util/log.hpp), so it cannot move the cursor, end the line or clear the screen.

#include "halvane/version.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace halvane::util {

class Clock;

class HALVANE_API ProgressBar {
public:
    /// How the line reaches the stream. `automatic`: redrawn in place when the stream is standard
    /// error or standard output and that is a terminal, one line on close otherwise.
    enum class Mode { automatic, terminal, plain };

    /// out defaults to standard error. A total of 0 counts as no total.
    ProgressBar(bool enabled, std::string description, std::optional<std::size_t> total = std::nullopt,
                std::ostream* out = nullptr, Mode mode = Mode::automatic);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    /// Counts n more steps done; on a terminal, redraws when the last draw is 0.1 s old. Safe from
    /// several threads.
    void update(std::size_t n = 1);
    /// Draws the final line and ends it; later updates do nothing. Called by the destructor.
    void close();

    std::size_t count() const { return count_.load(std::memory_order_relaxed); }
    bool enabled() const { return enabled_; }
    /// Whether the line is redrawn in place (the mode, `automatic` resolved).
    bool redraws() const { return redraws_; }

private:
    void draw_locked(double now);

    bool enabled_;
    bool redraws_ = false;
    std::string description_;
    std::optional<std::size_t> total_;
    std::ostream* out_;
    std::shared_ptr<Clock> clock_;
    double start_ = 0.0;
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> closed_{false};
    std::mutex mutex_;  // the stream, the last draw and the width of the line on screen
    double last_draw_ = 0.0;
    std::size_t drawn_width_ = 0;
};

}  // namespace halvane::util
