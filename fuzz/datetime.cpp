// Each input line is one date-time text: parse_datetime, date_parts, the printed form read back,
// to_datetime naive and with utc, and strftime. Documented refusals: no value from parse_datetime,
// ValueError from date_parts for NaT and from to_datetime for an unreadable text (Raise) or a mix of
// naive and aware values (without utc).

#include "halvane/core/errors.hpp"
#include "halvane/frame/datetime.hpp"
#include "support.hpp"

#include <cstdint>

using halvane::fuzz::require;
namespace frame = halvane::frame;

namespace {

constexpr const char* kEveryDirective = "%Y-%m-%d %H:%M:%S.%f %y %b %B %a %A %j %p %I %z %Z %% %q";

std::int64_t floor_to_microseconds(std::int64_t ns) { return ns - ((ns % 1000) + 1000) % 1000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = halvane::fuzz::lines_of(halvane::fuzz::text_of(data, size));

    std::vector<std::optional<frame::Timestamp>> parsed;
    bool all_readable = true, naive_seen = false, aware_seen = false;
    for (const auto& line : lines) {
        const auto t = frame::parse_datetime(line);
        parsed.push_back(t);
        all_readable = all_readable && t.has_value();
        if (!t) continue;
        if (t->is_nat()) {
            bool refused = false;
            try {
                (void)frame::date_parts(*t);
            } catch (const halvane::ValueError&) {
                refused = true;
            }
            require(refused, "NaT has no calendar fields");
            continue;
        }
        require(t->zone.empty() || t->zone == "UTC", "a parsed time is naive or in UTC");
        (t->zone.empty() ? naive_seen : aware_seen) = true;
        require(frame::make_timestamp(frame::date_parts(*t), t->zone) == *t, "calendar fields give the time back");
        const auto again = frame::parse_datetime(frame::Value(*t).str());
        require(again && *again == *t, "the printed time reads back as itself");
    }

    const auto texts = frame::Column::text(lines);
    const bool mixed = naive_seen && aware_seen;
    try {
        const auto naive = frame::to_datetime(texts, {.errors = frame::Errors::Coerce});
        require(!mixed, "naive and aware values together are refused");
        require(naive.zone() == (aware_seen ? "UTC" : ""), "the column's zone is the values' zone");
    } catch (const halvane::ValueError&) {
        require(mixed, "only a mix of zones is refused under Coerce");
    }
    try {
        (void)frame::to_datetime(texts);
        require(all_readable && !mixed, "Raise refuses unreadable texts and mixed zones");
    } catch (const halvane::ValueError&) {
        require(!all_readable || mixed, "Raise refuses only unreadable texts and mixed zones");
    }

    const auto utc = frame::to_datetime(texts, {.errors = frame::Errors::Coerce, .utc = true});
    require(utc.zone() == "UTC", "utc gives UTC");
    const auto ns = utc.datetime_data();
    for (std::size_t i = 0; i < lines.size(); ++i)
        require(ns[i] == (parsed[i] ? parsed[i]->ns : frame::kNaT), "each cell is its text's instant");

    (void)frame::strftime(utc, kEveryDirective);
    const auto printed = frame::strftime(utc, "%Y-%m-%d %H:%M:%S.%f");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (ns[i] == frame::kNaT) {
            require(printed.is_missing(i), "NaT prints as None");
            continue;
        }
        const auto back = frame::parse_datetime(printed.at(i).as_text());
        // The microsecond floor of the first instants of the range lies before the range itself
        // (its first instant is one above int64's minimum, NaT's marker).
        const auto above_min = static_cast<std::uint64_t>(ns[i]) - static_cast<std::uint64_t>(INT64_MIN);
        if (above_min <= static_cast<std::uint64_t>(((ns[i] % 1000) + 1000) % 1000)) {
            require(!back, "a text before the range reads as no instant");
            continue;
        }
        require(back && back->ns == floor_to_microseconds(ns[i]), "strftime's text reads back to the microsecond");
    }
    return 0;
}
