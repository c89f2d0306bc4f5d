/*
 * Fetches a symbol's intraday or daily price series and returns it as a shaped table, or nothing
 * when any step fails. Both getters take the same path: validate the symbol, fetch JSON, hand it
 * to a core parser, then beautify and shape the result, with the history getter trimming the table
 * to the requested period in between. Two further parsers in the detail namespace, which the
 * getters do not call, build a table straight from a "data" member, given either as lists of cells
 * or in another JSON form. Exceptions stop here: getters and parsers turn them into an empty
 * optional, and a failed period cut lets the series through uncut.
 */
#include "halvane/endpoints/pricetrail.hpp"

#include "endpoints/detail_output.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/util/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace halvane::endpoints::pricetrail {

using endpoints::detail::add_missing;
using endpoints::detail::shaped;

namespace {

// Built on the first call and then shared; initialisation of a function-local static is
// thread-safe in C++.
const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.pricetrail");
    return bound;
}

// Turns a null fetch result into a JSON null, so the parsers are never given a dangling reference.
// Otherwise the result refers into the fetched document, and the caller has to keep its pointer
// alive while parsing.
const Json& fetched(const core::fetchers::JsonPtr& data) {
    static const Json null_value;
    return data ? *data : null_value;
}

// Rows whose index lies in [lo, hi]; an index that is not date-times, or of the other zone kind,
// cannot be compared with the window.
std::vector<std::uint8_t> within(const frame::Index& index, const frame::Timestamp& lo, const frame::Timestamp& hi) {
    // Both throws here end in the catch of _cut_to_period, so an index that cannot be compared
    // leaves the series uncut.
    if (!index.is_datetime()) throw TypeError("Index must be DatetimeIndex");
    const frame::Column& level = index.level(0);
    if (level.zone() != lo.zone || level.zone() != hi.zone)
        throw TypeError("Cannot compare tz-naive and tz-aware datetime-like objects");
    const auto times = level.datetime_data();
    std::vector<std::uint8_t> mask(times.size());
    // Both bounds are inclusive: with lo = 100 and hi = 200, the times 100 and 200 stay and 201
    // goes. Missing times are tested for by themselves, so they never count as inside the window.
    for (std::size_t i = 0; i < times.size(); ++i)
        mask[i] = times[i] != frame::kNaT && lo.ns <= times[i] && times[i] <= hi.ns;
    return mask;
}

bool any(const std::vector<std::uint8_t>& mask) {
    return std::any_of(mask.begin(), mask.end(), [](std::uint8_t m) { return m != 0; });
}

}  // namespace

namespace detail {

// Narrows df in place, trying three cuts in turn: the period's own window, a window of the same
// length ending at the newest row, then a plain number of rows. If a later step throws, a DATE
// column already made the index stays the index.
void _cut_to_period(frame::DataFrame& df, std::string_view period) {
    try {
        const auto [start, end] = core::utils::format_period(period);
        if (!df.index().is_datetime() && df.contains("DATE")) {
            df.set("DATE", frame::to_datetime(df.column("DATE")));
            df = df.set_index("DATE");
        }
        auto mask = within(df.index(), start, end);
        if (any(mask)) {
            df = df.filter(mask);
            return;
        }
        // No row lies in the requested window, as when the series ends before the window starts.
        // The window keeps its length and moves to the last time held: 30 days against data ending
        // on 31 March covers 1 March to 31 March.
        const frame::Timedelta duration = end - start;
        const frame::Value last = df.index().max();
        if (last.is_timestamp()) {
            const frame::Timestamp data_end = last.as_timestamp();
            mask = within(df.index(), data_end - duration, data_end);
            if (any(mask)) {
                df = df.filter(mask);
                return;
            }
        }
        // Here days stand in for rows. A duration under one day counts as 1, and the count is
        // capped at the rows there are, so 30 days on a 12-row table keeps all 12.
        const auto approx_days = static_cast<std::size_t>(std::max<std::int64_t>(duration.days(), 1));
        df = df.tail(static_cast<std::ptrdiff_t>(std::min(approx_days, df.num_rows())));
    } catch (const std::exception&) {
        // The series goes on uncut.
    }
}

}  // namespace detail

namespace {

// Epoch seconds (UTC) as naive wall-clock times of the exchange's zone.
frame::Column exchange_times(const frame::Column& seconds) {
    // Dropping the zone at the end keeps the local clock reading: in a zone five hours ahead,
    // 04:30 UTC becomes a plain 09:30. The trading-hours filter in _parse_intraday_data depends on
    // this, since it must see exchange time.
    const frame::Column utc = frame::to_datetime(seconds, {.unit = "s", .utc = true});
    return frame::tz_localize(frame::tz_convert(utc, constants::exchange_timezone()), std::nullopt);
}

// "argument of type 'X' is not iterable" for values that cannot hold members.
std::string_view json_kind(const Json& j) {
    if (j.is_null()) return "NoneType";
    if (j.is_boolean()) return "bool";
    // Integers are tested first because is_number() is true for them as well.
    if (j.is_number_integer()) return "int";
    if (j.is_number()) return "float";
    return "str";
}

std::vector<std::vector<frame::Value>> row_values(const Json& rows) {
    std::vector<std::vector<frame::Value>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        // One row that is not a list fails the whole series. The callers check only the first row,
        // so this is where later ones are caught.
        if (!row.is_array()) throw ValueError("a row of the series is not a list");
        std::vector<frame::Value> cells;
        cells.reserve(row.size());
        for (const auto& cell : row) cells.push_back(frame::Value::from_json(cell));
        out.push_back(std::move(cells));
    }
    return out;
}

// The member test of the series object: None without "data", an error for values without members.
const Json* series_rows(const Json& data) {
    // The pointer refers into data and lives no longer than it does. A "data" member that is
    // itself null still gives a non-null pointer, so callers go on to parse it.
    if (data.is_object()) return data.contains("data") ? &data["data"] : nullptr;
    if (data.is_array()) return nullptr;
    if (data.is_string() && data.get_ref<const std::string&>().find("data") != std::string::npos)
        throw TypeError("string indices must be integers");
    if (data.is_string()) return nullptr;
    throw TypeError(fmt::format("argument of type '{}' is not iterable", json_kind(data)));
}

}  // namespace

std::optional<Output> get_intraday(std::string_view symbol, std::string_view format, bool /*show_progress*/) {
    logger();  // the module binds its logger on its first use
    try {
        const std::string normalized_symbol = core::utils::validate_symbol(symbol);
        const auto data =
            core::fetchers::fetch_json(constants::get_pricetrail_intraday_url(normalized_symbol), 10.0, 60.0);
        auto df = core::parsers::parse_pricetrail_intraday_json(fetched(data));
        if (!df || df->empty()) return std::nullopt;
        return shaped(core::utils::beautify_dataframe(*df), format);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Output> get_history(std::string_view symbol, std::string_view period, std::string_view format,
                                  bool /*show_progress*/) {
    logger();  // the module binds its logger on its first use
    try {
        const std::string normalized_symbol = core::utils::validate_symbol(symbol);
        const auto data = core::fetchers::fetch_json(constants::get_pricetrail_eod_url(normalized_symbol), 10.0, 3600.0);
        auto df = core::parsers::parse_pricetrail_eod_json(fetched(data));
        if (!df || df->empty()) return std::nullopt;
        detail::_cut_to_period(*df, period);
        return shaped(core::utils::beautify_dataframe(*df), format);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace detail {

std::optional<frame::DataFrame> _parse_intraday_data(const Json& data, std::string_view symbol) {
    logger();  // the module binds its logger on its first use
    frame::DataFrame df;
    try {
        const Json* rows = series_rows(data);
        if (!rows) return std::nullopt;
        // An empty list also takes the else branch, where add_missing supplies the expected
        // columns before they are read.
        if (rows->is_array() && !rows->empty()) {
            const Json& first = (*rows)[0];
            if (!first.is_array() || first.size() < 3) return std::nullopt;
            df = frame::DataFrame::from_rows(row_values(*rows), {"TIMESTAMP", "PRICE", "VOLUME"});
            df.set("DATETIME", exchange_times(df.column("TIMESTAMP")));
            df = df.set_index("DATETIME").select({"PRICE", "VOLUME"});
        } else {
            df = frame::DataFrame::from_json(*rows);
            add_missing(df, {"TIMESTAMP", "PRICE", "VOLUME"});
            df.set("DATETIME", exchange_times(df.column("TIMESTAMP")));
            df = df.set_index("DATETIME");
        }
        df.set("SYMBOL", frame::Value(symbol));
        // Sorting comes before the hours filter, so a failure there still returns an ordered
        // series.
        df = df.sort_index();
    } catch (const std::exception& e) {
        logger().error(fmt::format("Error parsing intraday data: {}", e.what()));
        return std::nullopt;
    }
    try {
        df = frame::between_time(df, "09:15", "16:00");
    } catch (const std::exception&) {
        // The sorted series goes on unfiltered.
    }
    return df;
}

std::optional<frame::DataFrame> _parse_historical_data(const Json& data, std::string_view symbol,
                                                       std::string_view /*period*/) {
    logger();  // the module binds its logger on its first use
    try {
        const Json* rows = series_rows(data);
        if (!rows) return std::nullopt;
        frame::DataFrame df;
        if (rows->is_array() && !rows->empty()) {
            const Json& first = (*rows)[0];
            if (!first.is_array() || first.size() < 3) return std::nullopt;
            df = frame::DataFrame::from_rows(row_values(*rows), {"TIMESTAMP", "CLOSE", "VOLUME", "OPEN"});
            std::string unit = "s";
            try {
                // The first row's time sets the unit for the whole column: 1700000000 is read as
                // seconds, 1700000000000 is above 1e12 and read as milliseconds.
                if (first[0].is_number() && first[0].get<double>() > 1e12) unit = "ms";
            } catch (const std::exception&) {
            }
            df.set("DATE", frame::to_datetime(df.column("TIMESTAMP"), {.unit = unit}));
            df = df.set_index("DATE");
            // The row form has no high or low: they stay missing rather than copies of other prices.
            for (const auto* name : {"HIGH", "LOW"})
                df.set(name, frame::Column::float64(std::vector<double>(df.num_rows(), std::nan(""))));
            df = df.select({"OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"});
        } else {
            df = frame::DataFrame::from_json(*rows);
            add_missing(df, {"DATE", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"});
            df.set("DATE", frame::to_datetime(df.column("DATE")));
            df = df.set_index("DATE");
        }
        df.set("SYMBOL", frame::Value(symbol));
        return df.sort_index();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace detail

}  // namespace halvane::endpoints::pricetrail
