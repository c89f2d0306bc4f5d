#include "halvane/util/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

namespace halvane::util {

namespace {

std::shared_ptr<spdlog::sinks::sink> stderr_sink() {
    static const auto sink = [] {
        auto s = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        s->set_level(spdlog::level::info);
        return s;
    }();
    return sink;
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& name) {
    auto fan_out = std::make_shared<spdlog::sinks::dist_sink_mt>();
    fan_out->add_sink(stderr_sink());
    auto logger = std::make_shared<spdlog::logger>(name, fan_out);
    logger->set_level(spdlog::level::debug);
    logger->flush_on(spdlog::level::warn);
    return logger;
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

std::atomic<bool> fail_next_silence{false};

}  // namespace

std::shared_ptr<spdlog::logger> library_logger() {
    static const auto logger = make_logger("halvane");
    return logger;
}

std::shared_ptr<spdlog::logger> named_logger(const std::string& name) {
    if (name == "halvane") return library_logger();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.named[name];
    if (!slot) slot = make_logger(name);
    return slot;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_of(const spdlog::logger& logger) {
    return std::static_pointer_cast<spdlog::sinks::dist_sink_mt>(logger.sinks().front());
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> library_sinks() {
    static const auto sinks = sinks_of(*library_logger());
    return sinks;
}

void remove_library_sinks() {
    // Only the library's own default sink goes, and only once: an application's sink is never the
    // library's to remove, whether it was added before a module's first use or after.
    static std::once_flag removed;
    std::call_once(removed, [] { library_sinks()->remove_sink(stderr_sink()); });
}

void detail::fail_next_silence_for_testing() { fail_next_silence.store(true); }

Logger guarded_logger(std::string_view module_name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.guarded.find(module_name); it != r.guarded.end()) return it->second;
    Logger bound;
    try {
        if (fail_next_silence.exchange(false)) throw std::runtime_error("silencing the library logger failed");
        remove_library_sinks();
        bound = Logger(library_logger());
    } catch (const std::exception&) {
        bound = Logger::null();
    }
    r.guarded.emplace(std::string(module_name), bound);
    return bound;
}

Logger unguarded_logger() { return Logger(library_logger()); }

}  // namespace halvane::util
