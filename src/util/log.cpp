/*
 * Builds the spdlog loggers, each with an escaping fan-out as its first sink, to which outputs are
 * attached. The library logger starts with no output, so its lines go nowhere until a sink is
 * added to that fan-out, while other named loggers start with standard error. One registry, under
 * one mutex, keeps the named loggers and the Logger bound to each module, so repeated requests get
 * the same one.
 */
#include "halvane/util/log.hpp"

#include "halvane/util/textforms.hpp"
#include "util/detail_log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

namespace halvane::util {

namespace {

// Hands every line to the sinks added to it, escaped as util/log.hpp lists, so that a symbol, a
// pattern or a page text cannot end a line early, start one that looks like the library's or send
// the terminal a command.
class FanOutSink final : public spdlog::sinks::dist_sink_mt {
    using Base = spdlog::sinks::dist_sink_mt;

protected:
    // The payload is only a view, so `escaped` has to outlive the base call that passes the line
    // on. Lines without controls skip the copy.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view payload(msg.payload.data(), msg.payload.size());
        if (!has_controls(payload)) return Base::sink_it_(msg);
        const std::string escaped = escape_controls(payload);
        spdlog::details::log_msg line = msg;
        line.payload = spdlog::string_view_t(escaped.data(), escaped.size());
        Base::sink_it_(line);
    }
};

std::shared_ptr<spdlog::logger> make_logger(const std::string& name, std::shared_ptr<spdlog::sinks::sink> first) {
    auto fan_out = std::make_shared<FanOutSink>();
    if (first) fan_out->add_sink(std::move(first));
    auto logger = std::make_shared<spdlog::logger>(name, fan_out);
    // Drops trace lines before any sink sees them; a sink's own level can only narrow this
    // further.
    logger->set_level(spdlog::level::debug);
    logger->flush_on(spdlog::level::warn);
    return logger;
}

// What an unconfigured named logger shows: warnings and errors, on standard error.
std::shared_ptr<spdlog::sinks::sink> warnings_to_stderr() {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    sink->set_level(spdlog::level::warn);
    return sink;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> named;
    std::map<std::string, Logger, std::less<>> guarded;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::atomic<bool> fail_next_setup{false};

}  // namespace

std::shared_ptr<spdlog::logger> library_logger() {
    static const auto logger = make_logger("halvane", nullptr);
    return logger;
}

std::shared_ptr<spdlog::logger> named_logger(const std::string& name) {
    if (name == "halvane") return library_logger();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A new name gets a null slot first. If make_logger throws, the null stays and the next call
    // tries again.
    auto& slot = r.named[name];
    if (!slot) slot = make_logger(name, warnings_to_stderr());
    return slot;
}

// Holds only for loggers from make_logger, whose first sink is the fan-out: the cast is unchecked.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_of(const spdlog::logger& logger) {
    return std::static_pointer_cast<spdlog::sinks::dist_sink_mt>(logger.sinks().front());
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> library_sinks() {
    static const auto sinks = sinks_of(*library_logger());
    return sinks;
}

void detail::fail_next_setup_for_testing() { fail_next_setup.store(true); }

// The first outcome for a module is final: a null Logger bound after a failure is returned from
// then on, with no second try.
Logger guarded_logger(std::string_view module_name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.guarded.find(module_name); it != r.guarded.end()) return it->second;
    Logger bound;
    try {
        // The exchange clears the flag, so one request fails one set-up; modules already bound
        // return earlier and leave it set.
        if (fail_next_setup.exchange(false)) throw std::runtime_error("setting up the library logger failed");
        bound = Logger(library_logger());
    } catch (const std::exception&) {
        bound = Logger::null();
    }
    r.guarded.emplace(std::string(module_name), bound);
    return bound;
}

Logger unguarded_logger() { return Logger(library_logger()); }

}  // namespace halvane::util
