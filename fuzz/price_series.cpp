// A response body through the fetch layer's JSON decoding, then through the intraday and the
// end-of-day readers. Documented results: "Invalid JSON response from …" (ValueError) for a body
// that is not JSON, ValueError or TypeError from a reader for rows it cannot read, no table without
// "data"; a table comes back with its columns and sorted by time, missing times last.

#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "support.hpp"

#include <nlohmann/json.hpp>

#include <span>

using halvane::fuzz::require;
namespace frame = halvane::frame;
namespace parsers = halvane::core::parsers;

namespace {

void require_time_order(std::span<const std::int64_t> ns) {
    std::size_t i = 0;
    for (; i < ns.size() && ns[i] != frame::kNaT; ++i)
        require(i == 0 || ns[i - 1] <= ns[i], "times ascend");
    for (; i < ns.size(); ++i) require(ns[i] == frame::kNaT, "missing times come last");
}

template <class Read>
std::optional<frame::DataFrame> read_or_refuse(Read&& read, const halvane::Json& json) {
    try {
        return read(json);
    } catch (const halvane::ValueError&) {
    } catch (const halvane::TypeError&) {
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    halvane::core::fetchers::JsonPtr json;
    try {
        json = halvane::core::fetchers::detail::decode_json(std::string(halvane::fuzz::text_of(data, size)),
                                                           "http://127.0.0.1/series");
    } catch (const halvane::ValueError&) {
        return 0;
    }
    if (!json) return 0;

    // The value forms of the overloaded readers.
    const auto read_intraday = [](const halvane::Json& j) { return parsers::parse_pricetrail_intraday_json(j); };
    const auto read_eod = [](const halvane::Json& j) { return parsers::parse_pricetrail_eod_json(j); };
    if (const auto intraday = read_or_refuse(read_intraday, *json)) {
        for (const char* name : {"TIMESTAMP", "PRICE", "VOLUME"}) require(intraday->contains(name), "intraday columns");
        const auto& times = intraday->column("TIMESTAMP");
        require(times.is_datetime() && times.zone() == halvane::endpoints::constants::exchange_timezone(),
                "intraday times are in the exchange's zone");
        // Rows are numbered in the row form; the column form keeps the labels its columns map from.
        if (json->at("data").is_array()) require(intraday->index().is_range(), "intraday rows are numbered");
        require_time_order(times.datetime_data());
    }
    if (const auto eod = read_or_refuse(read_eod, *json)) {
        for (const char* name : {"CLOSE", "VOLUME", "OPEN"}) require(eod->contains(name), "end-of-day columns");
        require(eod->index().is_datetime() && eod->index().name() == std::string("DATE"), "end-of-day index DATE");
        require_time_order(eod->index().level(0).datetime_data());
    }
    return 0;
}
