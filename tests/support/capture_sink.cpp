/*
 * Captures log lines in memory for tests and swaps logger sinks for the length of a scope.
 * ScopedCapture adds a CaptureSink to a logger's sinks, messages then arrive in sink_it_ and are
 * stored as level and text, and readers get copies. QuietEndpoints does the reverse: it empties
 * the sinks of a fixed list of named loggers and puts them back on destruction.
 */
#include "support/capture_sink.hpp"

namespace halvane::testing {

std::vector<LogLine> CaptureSink::lines() const {
    std::lock_guard lock(lines_mutex_);
    return lines_;
}

std::vector<std::string> CaptureSink::messages(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    // lines() hands back a copy, so the filtering runs without holding the mutex.
    for (const auto& line : lines())
        if (line.level == level) out.push_back(line.message);
    return out;
}

void CaptureSink::clear() {
    std::lock_guard lock(lines_mutex_);
    lines_.clear();
}

void CaptureSink::sink_it_(const spdlog::details::log_msg& msg) {
    std::lock_guard lock(lines_mutex_);
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
}

ScopedCapture::ScopedCapture(std::shared_ptr<spdlog::logger> logger)
    : logger_(std::move(logger)), sink_(std::make_shared<CaptureSink>()) {
    util::sinks_of(*logger_)->add_sink(sink_);
}

ScopedCapture::~ScopedCapture() { util::sinks_of(*logger_)->remove_sink(sink_); }

QuietEndpoints::QuietEndpoints() {
    for (const char* name : {"halvane.endpoints.company", "halvane.endpoints.snapshot", "halvane.endpoints.announcements",
                             "halvane.endpoints.reports", "halvane.endpoints.sectors", "halvane.endpoints.historical",
                             "halvane.endpoints.bidladder", "halvane.endpoints.indices", "halvane.endpoints.benchglance",
                             "halvane.endpoints.benchdossier", "halvane.endpoints.performers"}) {
        auto sinks = util::sinks_of(*util::named_logger(name));
        // The sink list must be copied before set_sinks empties it, as the destructor restores
        // from this copy.
        saved_.emplace_back(sinks, sinks->sinks());
        sinks->set_sinks({});
    }
}

QuietEndpoints::~QuietEndpoints() {
    for (auto& [sinks, kept] : saved_) sinks->set_sinks(kept);
}

}  // namespace halvane::testing
