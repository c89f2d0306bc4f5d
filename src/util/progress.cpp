#include "halvane/util/progress.hpp"

#include <iostream>

namespace halvane::util {

ProgressBar::ProgressBar(bool enabled, std::string description, std::optional<std::size_t> total,
                         std::ostream* out)
    : enabled_(enabled), description_(std::move(description)), total_(total), out_(out ? out : &std::cerr) {
    if (enabled_) {
        std::lock_guard lock(mutex_);
        draw();
    }
}

ProgressBar::~ProgressBar() { close(); }

void ProgressBar::update(std::size_t n) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    count_ += n;
    draw();
}

void ProgressBar::close() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    *out_ << '\n' << std::flush;
}

std::size_t ProgressBar::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void ProgressBar::draw() {
    constexpr std::size_t width = 30;
    *out_ << '\r' << description_ << ": ";
    if (total_ && *total_ > 0) {
        const std::size_t filled = std::min(width, count_ * width / *total_);
        *out_ << count_ << '/' << *total_ << " [" << std::string(filled, '=')
              << (filled < width ? ">" : "") << std::string(width - filled - (filled < width ? 1 : 0), ' ') << ']';
    } else {
        *out_ << count_;
    }
    *out_ << std::flush;
}

}  // namespace halvane::util
