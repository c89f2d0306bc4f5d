#pragma once
// The library's logging. Lines go through the library's own spdlog logger "halvane" (never spdlog's
// default logger), or through a logger named after a module ("halvane.endpoints.faultroster").
// Messages are passed as data, never as format strings.
//
// The library logger starts with one sink writing to standard error at info level; the logger itself
// passes every level from debug up, so a sink an application adds sees debug lines too. Guarded
// modules silence the library logger on their first use: the first such use in the process removes
// the library's own standard-error sink; later ones find nothing left to remove. A sink the
// application adds to the library logger is never removed by the library, whenever it was added, and
// no sink of the application's own loggers is ever touched.

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <memory>
#include <string>
#include <string_view>

namespace halvane::util {

/// The library's process-wide logger "halvane", created on first use.
std::shared_ptr<spdlog::logger> library_logger();

/// The library logger's sinks. The logger writes into this one thread-safe fan-out sink, so sinks
/// can be added and removed while other threads log: add_sink, remove_sink, set_sinks.
std::shared_ptr<spdlog::sinks::dist_sink_mt> library_sinks();

/// The fan-out sink of any logger made by this module (library or named).
std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_of(const spdlog::logger& logger);

/// A logger named after a module, e.g. "halvane.endpoints.faultroster"; its sinks are its own, so
/// the guarded modules' sink removal does not reach it. Created on first use, then the same object.
std::shared_ptr<spdlog::logger> named_logger(const std::string& name);

/// A handle modules log through: the library logger, a named logger, or nothing at all (the no-op
/// logger that stands in when logging cannot be set up). Every call on a no-op handle does nothing and
/// never evaluates its message.
class Logger {
public:
    Logger() = default;  // no-op
    explicit Logger(std::shared_ptr<spdlog::logger> target) : target_(std::move(target)) {}

    static Logger null() { return Logger(); }
    bool is_null() const { return target_ == nullptr; }
    const std::shared_ptr<spdlog::logger>& target() const { return target_; }

    void debug(std::string_view message) const { write(spdlog::level::debug, message); }
    void info(std::string_view message) const { write(spdlog::level::info, message); }
    void warning(std::string_view message) const { write(spdlog::level::warn, message); }
    void error(std::string_view message) const { write(spdlog::level::err, message); }

private:
    void write(spdlog::level::level_enum level, std::string_view message) const {
        if (target_) target_->log(level, spdlog::string_view_t(message.data(), message.size()));
    }
    std::shared_ptr<spdlog::logger> target_;
};

/// Removes the library's own default standard-error sink from the library logger, once per process;
/// sinks an application added stay.
void remove_library_sinks();

/// The guarded set-up of a module that silences the library logger: on the module's first call the
/// library logger is silenced (remove_library_sinks) and returned; when silencing fails, the no-op
/// logger is returned instead, for the rest of the process. Later calls return the same handle.
/// Call it from a function-local static of the module so it runs once, on first use.
Logger guarded_logger(std::string_view module_name);

namespace detail {
/// Test seam: the next silencing step (of the next guarded module's first use) throws.
void fail_next_silence_for_testing();
}  // namespace detail

/// The library logger, bound without the guard: nothing is removed.
Logger unguarded_logger();

}  // namespace halvane::util
