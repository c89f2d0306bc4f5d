#pragma once
// An optional progress bar on standard error: "desc: 3/12 [=====>     ]". A bar that was not asked
// for (enabled false) does nothing at all.

#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace halvane::util {

class ProgressBar {
public:
    /// out defaults to standard error.
    ProgressBar(bool enabled, std::string description, std::optional<std::size_t> total = std::nullopt,
                std::ostream* out = nullptr);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    /// Counts n more steps done and redraws the line. Safe from several threads.
    void update(std::size_t n = 1);
    /// Ends the line; later updates do nothing.
    void close();

    std::size_t count() const;
    bool enabled() const { return enabled_; }

private:
    void draw();
    bool enabled_;
    std::string description_;
    std::optional<std::size_t> total_;
    std::ostream* out_;
    mutable std::mutex mutex_;
    std::size_t count_ = 0;
    bool closed_ = false;
};

}  // namespace halvane::util
