/*
 * Shows progress as one line of text, redrawn in place on a terminal and otherwise written once,
 * on closing. Updates add to an atomic count without the lock and take the mutex only when a
 * redraw may be due; the mutex covers drawing and the time and width of the last draw. Closing
 * draws the final state whatever the redraw interval, so counts skipped by the throttle still
 * show.
 */
#include "halvane/util/progress.hpp"

#include "halvane/util/clock.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include <unistd.h>

namespace halvane::util {

namespace {

constexpr std::size_t bar_cells = 10;
constexpr double min_redraw_interval = 0.1;  // ten redraws a second at most

// Left blocks from one eighth to seven eighths of a cell, then the full block.
constexpr const char* eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr const char* full_cell = "█";

// "MM:SS", or "H:MM:SS" from one hour on; seconds are cut, not rounded.
void append_interval(std::string& out, double seconds) {
    // Negative time counts as zero. For example, 3725.9 seconds gives h = 1, m = 2, s = 5, shown
    // as "1:02:05".
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    if (h > 0)
        fmt::format_to(std::back_inserter(out), "{}:{:02}:{:02}", h, m, s);
    else
        fmt::format_to(std::back_inserter(out), "{:02}:{:02}", m, s);
}

void append_rate(std::string& out, double rate) {
    // Written as a negation so that NaN lands here too. Below one item a second the rate is
    // inverted: 0.25 shows as "4.00s/it".
    if (!(rate > 0) || !std::isfinite(rate))
        out += "?it/s";
    else if (rate < 1.0)
        fmt::format_to(std::back_inserter(out), "{:.2f}s/it", 1.0 / rate);
    else
        fmt::format_to(std::back_inserter(out), "{:.2f}it/s", rate);
}

// Needs a total above zero when there is one, since it divides by it; the constructor turns zero
// into no total.
std::string format_line(const std::string& description, std::size_t count, std::optional<std::size_t> total,
                        double elapsed) {
    std::string line;
    if (!description.empty()) line += description + ": ";
    const double rate = count > 0 && elapsed > 0 ? static_cast<double>(count) / elapsed : 0.0;
    if (!total) {
        fmt::format_to(std::back_inserter(line), "{}it [", count);
        append_interval(line, elapsed);
        line += ", ";
        append_rate(line, rate);
        line += ']';
        return line;
    }
    const double fraction = static_cast<double>(count) / static_cast<double>(*total);
    fmt::format_to(std::back_inserter(line), "{:3.0f}%|", fraction * 100.0);
    // Counts in eighths of a cell: 3 of 8 gives 30, so three full cells, the six-eighths block and
    // six blanks. The clamp keeps a count past the total from overflowing the bar and wrapping the
    // unsigned blank count; the percentage is left to pass 100.
    const auto filled = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * bar_cells * 8);
    for (std::size_t i = 0; i < filled / 8; ++i) line += full_cell;
    line += eighths[filled % 8];
    line.append(bar_cells - filled / 8 - (filled % 8 ? 1 : 0), ' ');
    fmt::format_to(std::back_inserter(line), "| {}/{} [", count, *total);
    append_interval(line, elapsed);
    line += '<';
    // Tested before the subtraction, which would wrap for a count past the total. With 3 of 8 done
    // in 6 seconds the rate is 0.5, leaving "00:10".
    if (count >= *total)
        append_interval(line, 0.0);
    else if (rate > 0)
        append_interval(line, static_cast<double>(*total - count) / rate);
    else
        line += '?';
    line += ", ";
    append_rate(line, rate);
    line += ']';
    return line;
}

// Columns the line takes on screen: one per code point (the bar's blocks are one column wide).
std::size_t columns(const std::string& text) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so a three-byte block counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Streams are recognised by address; any other stream counts as no terminal.
bool is_terminal(const std::ostream* out) {
    if (out == &std::cerr || out == &std::clog) return ::isatty(STDERR_FILENO) == 1;
    if (out == &std::cout) return ::isatty(STDOUT_FILENO) == 1;
    return false;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled, std::string description, std::optional<std::size_t> total,
                         std::ostream* out, Mode mode)
    : enabled_(enabled),
      description_(has_controls(description) ? escape_controls(description) : std::move(description)),
      total_(total && *total > 0 ? total : std::nullopt),
      out_(out ? out : &std::cerr) {
    // A disabled bar has no clock, so update() and close() must test enabled_ before anything
    // else.
    if (!enabled_) return;
    redraws_ = mode == Mode::terminal || (mode == Mode::automatic && is_terminal(out_));
    // Kept for the bar's whole life, so start and later readings come from the same clock even if
    // the global one is replaced.
    clock_ = util::clock();
    start_ = clock_->monotonic();
    if (redraws_) {
        std::lock_guard lock(mutex_);
        draw_locked(start_);
    }
}

ProgressBar::~ProgressBar() {
    try {
        close();
    } catch (...) {
        // A stream that throws on write must not take the program down from a destructor.
    }
}

void ProgressBar::update(std::size_t n) {
    if (!enabled_ || closed_.load(std::memory_order_relaxed)) return;
    count_.fetch_add(n, std::memory_order_relaxed);
    if (!redraws_) return;
    const double now = clock_->monotonic();
    std::lock_guard lock(mutex_);
    // Checked again under the lock, as close() may have finished since the first test; drawing
    // then would land after the final newline.
    if (closed_.load(std::memory_order_relaxed) || now - last_draw_ < min_redraw_interval) return;
    draw_locked(now);
}

void ProgressBar::close() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    // Marked closed before drawing, so a second call, such as the destructor's, writes nothing,
    // even if the first one threw.
    if (closed_.exchange(true)) return;
    draw_locked(clock_->monotonic());
    *out_ << '\n' << std::flush;
}

// The caller holds mutex_. Without redraws only close() gets here, so no carriage return or
// padding is needed.
void ProgressBar::draw_locked(double now) {
    const std::string line = format_line(description_, count(), total_, now - start_);
    last_draw_ = now;
    if (!redraws_) {
        *out_ << line;
        return;
    }
    // Blanks over whatever a longer earlier line left on screen.
    const std::size_t width = columns(line);
    *out_ << '\r' << line << std::string(drawn_width_ > width ? drawn_width_ - width : 0, ' ') << std::flush;
    // The width without the padding: after 40 columns, a line of 37 gets three blanks and the next
    // compares with 37.
    drawn_width_ = width;
}

}  // namespace halvane::util
