#pragma once
// The library's logging. Lines go through the library's own spdlog logger "halvane" (never spdlog's
// default logger), or through a logger named after a module ("halvane.endpoints.faultroster").
// Messages are passed as data, never as format strings.
//
// The library logger starts without any sink, so the library writes nothing until the application
// adds one; the logger itself passes every level from debug up, so a sink an application adds sees
// debug lines too. A sink added to the library logger receives every line from then on: nothing of
// the library removes it, whatever is called and in which order. A named logger starts with its own
// standard-error sink at warning level, so its warnings and errors show without any set-up.
//
// The loggers' fan-out sink writes a message with everything a terminal or a log viewer would act on
// escaped, so a text from a caller or a page stays on its one line and cannot drive the terminal:
//   C0 controls and DEL        \n, \r, \t, else \x00 ... \x1f, \x7f  ("\x1b[2J", "E\x00F")
//   C1 controls (U+0080-009F)  \u0080 ... \u009f  ("\u0085" for NEL, "\u009b" for CSI)
//   U+2028, U+2029             \u2028, \u2029
//   a byte of no valid UTF-8   \x80 ... \xff
// The backslash itself is not escaped: "C:\path" is written as it is, so a typed "\n" reads like an
// escape but can never break a line. No fixed text of a message holds any of these, so only the texts
// a message names are changed, and a message without one is passed on as it is. Error messages hold
// the same escapes already (halvane/errors.hpp), so a NUL in a caller's text does not end what()
// early: the line of "Invalid category: E\0F" shows "E\x00F".

#include "halvane/version.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <memory>
#include <string>
#include <string_view>

namespace halvane::util {

/// The library's process-wide logger "halvane", created on first use, without any sink.
HALVANE_API std::shared_ptr<spdlog::logger> library_logger();

/// The library logger's sinks. The logger writes into this one thread-safe fan-out sink, so sinks
/// can be added and removed while other threads log: add_sink, remove_sink, set_sinks.
HALVANE_API std::shared_ptr<spdlog::sinks::dist_sink_mt> library_sinks();

/// The fan-out sink of any logger made by this module (library or named).
HALVANE_API std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_of(const spdlog::logger& logger);

/// A logger named after a module, e.g. "halvane.endpoints.faultroster", with sinks of its own: a
/// standard-error sink at warning level to begin with. Created on first use, then the same object.
HALVANE_API std::shared_ptr<spdlog::logger> named_logger(const std::string& name);

/// A handle modules log through: the library logger, a named logger, or nothing at all (the no-op
/// logger that stands in when logging cannot be set up). Every call on a no-op handle does nothing and
/// never evaluates its message.
class HALVANE_API Logger {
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

/// The guarded set-up of a module's logger: on the module's first call it binds the library logger,
/// or, when logging cannot be set up, the no-op logger, for the rest of the process. Later calls
/// return the same handle. It removes no sink. Call it from a function-local static of the module so
/// it runs once, on first use.
HALVANE_API Logger guarded_logger(std::string_view module_name);

/// The library logger, bound without the guard.
HALVANE_API Logger unguarded_logger();

}  // namespace halvane::util
