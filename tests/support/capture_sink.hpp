#pragma once
// A log sink for tests: keeps (level, message) of every line it receives, thread-safe.

#include "halvane/util/log.hpp"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing {

struct LogLine {
    spdlog::level::level_enum level;
    std::string message;
    bool operator==(const LogLine&) const = default;
};

/// Prints a line as `info "message"` in failure messages.
inline void PrintTo(const LogLine& line, std::ostream* os) {
    *os << spdlog::level::to_string_view(line.level).data() << " \"" << line.message << "\"";
}

inline LogLine info(std::string m) { return {spdlog::level::info, std::move(m)}; }
inline LogLine warning(std::string m) { return {spdlog::level::warn, std::move(m)}; }
inline LogLine error(std::string m) { return {spdlog::level::err, std::move(m)}; }

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines() const;
    std::vector<std::string> messages(spdlog::level::level_enum level) const;
    void clear();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    mutable std::mutex lines_mutex_;
    std::vector<LogLine> lines_;
};

/// Adds a capture sink to a logger's sinks (the library logger by default) for a scope.
class ScopedCapture {
public:
    explicit ScopedCapture(std::shared_ptr<spdlog::logger> logger = util::library_logger());
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    CaptureSink& sink() { return *sink_; }
    std::vector<LogLine> lines() const { return sink_->lines(); }
    std::vector<std::string> messages(spdlog::level::level_enum level) const { return sink_->messages(level); }
    /// Lines logged so far; clears them.
    std::vector<LogLine> take() {
        auto out = sink_->lines();
        sink_->clear();
        return out;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<CaptureSink> sink_;
};

/// The endpoint modules' named loggers without their own sinks for a scope: readers fed odd pages in
/// bulk would flood the output with their warnings.
class QuietEndpoints {
public:
    QuietEndpoints();
    ~QuietEndpoints();
    QuietEndpoints(const QuietEndpoints&) = delete;
    QuietEndpoints& operator=(const QuietEndpoints&) = delete;

private:
    std::vector<std::pair<std::shared_ptr<spdlog::sinks::dist_sink_mt>, std::vector<spdlog::sink_ptr>>> saved_;
};

}  // namespace halvane::testing
