#include "halvane/core/fetchers.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <random>

namespace halvane::core::fetchers {

namespace detail {

std::string _html_key(std::string_view url) { return fmt::format("GET::text::{}", url); }

std::string _json_key(std::string_view url) { return fmt::format("GET::json::{}", url); }

std::string _form_text(const FormData& data) {
    std::vector<std::pair<std::string, util::ReprScalar>> pairs;
    pairs.reserve(data.size());
    for (const auto& [name, value] : data) {
        if (const auto* number = std::get_if<std::int64_t>(&value))
            pairs.emplace_back(name, *number);
        else
            pairs.emplace_back(name, std::get<std::string>(value));
    }
    // std::string compares bytes as unsigned, which for UTF-8 is code-point order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return util::repr_pairs(pairs);
}

std::string _post_key(std::string_view url, const FormData& data, std::string_view kind) {
    return fmt::format("POST::{}::{}::{}", kind, url, _form_text(data));
}

namespace {

struct Throttle {
    std::mutex mutex;
    std::optional<double> last_start;  // monotonic seconds
    std::mt19937_64 random{std::random_device{}()};
    std::uniform_real_distribution<double> jitter{0.0, MAX_JITTER};
};

Throttle& throttle() {
    static Throttle t;
    return t;
}

}  // namespace

void _throttle_request() {
    const auto clock = util::clock();
    double wait = 0.0;
    {
        auto& t = throttle();
        std::lock_guard lock(t.mutex);
        const double now = clock->monotonic();
        double start = now;
        if (t.last_start) {
            const double elapsed = now - *t.last_start;
            if (elapsed < MIN_REQUEST_INTERVAL) {
                wait = MIN_REQUEST_INTERVAL - elapsed + t.jitter(t.random);
                start = now + wait;
            }
        }
        t.last_start = start;
    }
    if (wait > 0) clock->sleep(wait);
}

std::optional<double> _last_request_time() {
    auto& t = throttle();
    std::lock_guard lock(t.mutex);
    return t.last_start;
}

void _reset_throttle() {
    auto& t = throttle();
    std::lock_guard lock(t.mutex);
    t.last_start.reset();
}

}  // namespace detail

}  // namespace halvane::core::fetchers
