/*
 * Builds a date-indexed table of a symbol's history by posting one month-and-year form per
 * calendar month to the portal and merging the parsed HTML replies. A request flows from date
 * resolution to a list of month starts, to pool tasks that each download and parse one month, and
 * then to a merge that drops repeated dates and sorts. A month that fails is logged and becomes an
 * empty table, so the caller sees an exception only when no month yields rows. The multi-symbol
 * entry runs that path one symbol at a time and stacks the results under a Symbol index level.
 */
#include "halvane/endpoints/historical.hpp"

#include "core/detail_minus.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/concat.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/progress.hpp"
#include "halvane/util/textforms.hpp"
#include "halvane/util/thread_pool.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <numeric>

namespace halvane::endpoints::historical {

namespace {

// The function-local static is initialised once even when several pool threads make the first call
// together.
const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.historical");
    return bound;
}

unsigned month_of(Date d) { return static_cast<unsigned>(d.month()); }
int year_of(Date d) { return static_cast<int>(d.year()); }

}  // namespace

namespace detail {

namespace {

using namespace std::chrono;

// "%Y-%m-%d" as the standard date parser reads it: four-digit year, one- or two-digit month and day,
// the whole text consumed, a real calendar date.
Date parse_iso_date(const std::string& text) {
    // Builds the error without throwing it, so each failing check throws it itself and the text is
    // formatted only on failure.
    const auto mismatch = [&] {
        return ValueError("time data " + util::repr_str(text) + " does not match format '%Y-%m-%d'");
    };
    std::size_t pos = 0;
    // Reads greedily up to max digits and fails below min. With (1, 2), "2024-1-5" yields 1 and 5,
    // while "2024-123" takes 12 and then fails in dash() at the 3. The cap of four digits keeps
    // stoi from overflowing.
    const auto digits = [&](std::size_t min, std::size_t max) -> int {
        const std::size_t start = pos;
        while (pos < text.size() && pos - start < max && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
        if (pos - start < min) throw mismatch();
        return std::stoi(text.substr(start, pos - start));
    };
    const auto dash = [&] {
        if (pos >= text.size() || text[pos] != '-') throw mismatch();
        ++pos;
    };
    const int y = digits(4, 4);
    dash();
    const int m = digits(1, 2);
    dash();
    const int d = digits(1, 2);
    if (m < 1 || m > 12) throw mismatch();
    // The order of the checks decides the message: "2024-01-05x" reports the leftover "x", while
    // "2024-02-30" gets past this line and fails the calendar test below.
    if (pos != text.size()) throw ValueError("unconverted data remains: " + text.substr(pos));
    const Date date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) throw ValueError("day is out of range for month");
    return date;
}

}  // namespace

Date _today() {
    // Today is the calendar day in the process's local time zone, unlike a time_point argument,
    // which _resolve_date cuts at UTC midnight.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return Date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                day{static_cast<unsigned>(local.tm_mday)}};
}

Date _resolve_date(const DateArg& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return parse_iso_date(*text);
    // floor, not a truncating cast, keeps instants before 1970 on their own day: 1969-12-31 23:00
    // UTC stays 1969-12-31 instead of rounding towards the epoch.
    if (const auto* point = std::get_if<system_clock::time_point>(&value)) return Date{floor<days>(*point)};
    return std::get<Date>(value);
}

// Yields the first day of each month the two dates touch, both ends included. The day of the month
// plays no part: 2024-01-31 to 2024-03-01 gives January, February and March. The result is empty
// only when start lies in a later month than end.
std::vector<Date> _generate_date_range(Date start, Date end) {
    std::vector<Date> months;
    year_month current = start.year() / start.month();
    const year_month last = end.year() / end.month();
    // Stepping a year_month carries into the next year by itself, so 2024/12 is followed by
    // 2025/1, and no day exists that could overflow a short month.
    for (; current <= last; current += std::chrono::months{1}) months.push_back(current / day{1});
    return months;
}

frame::DataFrame _download_data(std::string_view symbol, Date date) {
    logger();  // the module binds its logger on its first use
    const std::string url = constants::portal_base_url() + "/historical";
    const core::fetchers::FormData post_data = {
        {"month", std::int64_t{month_of(date)}},
        {"year", std::int64_t{year_of(date)}},
        {"symbol", std::string(symbol)},
    };
    // Fetching and parsing both sit inside the try, so a failed month ends as a logged warning and
    // an empty table instead of an exception that reaches the caller through the future.
    try {
        const auto payload = core::fetchers::fetch_post(url, post_data, 30.0, std::nullopt, "text");
        // The payload stays a named local because the view passed to the parser points into its
        // text. A null text pointer is parsed as an empty page.
        const auto& text = std::get<core::fetchers::TextPtr>(payload);
        const html::Document soup = html::parse(text ? std::string_view(*text) : std::string_view());
        return _parse_html_table(soup);
    } catch (const OrlithHTTPError& e) {
        // Time-outs are a kind of OrlithHTTPError and take this wording too.
        logger().warning(fmt::format("HTTP error fetching {} for {}/{}: {}", symbol, month_of(date), year_of(date),
                                     e.what()));
    } catch (const std::exception& e) {
        logger().warning(
            fmt::format("Error fetching {} for {}/{}: {}", symbol, month_of(date), year_of(date), e.what()));
    }
    return frame::DataFrame();
}

frame::DataFrame _parse_html_table(const html::Document& soup) {
    namespace parts = html::detail;
    // Every row of the page, each read once with its own cells and their own texts: a row or table
    // nested in a cell is read on its own, not again with the cell (html/detail_parts.hpp).
    std::vector<xmlNode*> rows, cells;
    // A row is recorded and then still descended into, which is how rows of nested tables are
    // found as well.
    parts::walk(soup.root().raw(), [&](xmlNode* n) {
        if (parts::is_row(n)) rows.push_back(n);
        return n->type == XML_ELEMENT_NODE ? parts::Step::descend : parts::Step::skip;
    });
    if (rows.empty()) return frame::DataFrame();

    // Each number column is read as the numeric conversion reads texts: int64 while every value is a
    // whole number, float64 (NaN for a missing value) once one is fractional or missing.
    struct Numbers {
        std::vector<double> values;
        // Matches values in length only while all_whole holds; after the first other value it
        // stops growing and is not used.
        std::vector<std::int64_t> whole;
        bool all_whole = true;
    };
    std::vector<std::int64_t> times;
    std::array<Numbers, HEADERS.size() - 1> columns_read;
    for (xmlNode* row : rows) {
        parts::row_data_cells(row, cells);
        // Short rows are dropped before anything is stored, and cells beyond the header count are
        // ignored.
        if (cells.size() < HEADERS.size()) continue;
        // A row whose date cannot be read carries no usable history; it is left out.
        const auto time = frame::parse_datetime(parts::cell_stripped_text(cells[0]));
        if (!time || time->is_nat()) continue;
        // From here on the row is committed: one time and exactly one entry in every column's
        // values, which keeps index and columns equally long.
        times.push_back(time->ns);
        for (std::size_t i = 1; i < HEADERS.size(); ++i) {
            // Grouping commas go first, so "1,234.50" reaches the number parser as "1234.50".
            std::string text = frame::replace_all(parts::cell_stripped_text(cells[i]), ",", "");
            core::detail::fold_minus_signs(text);
            bool integral = false;
            std::int64_t as_int = 0;
            const auto number = frame::parse_number(text, &integral, &as_int);
            Numbers& column = columns_read[i - 1];
            // An unreadable cell becomes NaN and keeps its place, so one bad number does not cost
            // the whole row.
            column.values.push_back(number ? *number : std::nan(""));
            // Once false, the flag stays false. For 10, 12.5, 7 the whole list stops at 10 while
            // values holds all three, and the column comes out as float64.
            column.all_whole = column.all_whole && number && integral;
            if (column.all_whole) column.whole.push_back(as_int);
        }
    }
    if (times.empty()) return frame::DataFrame();

    frame::ColumnList columns;
    for (std::size_t i = 1; i < HEADERS.size(); ++i) {
        Numbers& column = columns_read[i - 1];
        columns.emplace_back(std::string(HEADERS[i]), column.all_whole ? frame::Column::int64(std::move(column.whole))
                                                                       : frame::Column::float64(std::move(column.values)));
    }
    frame::Index index(frame::Column::datetime(std::move(times)), std::string(HEADERS[0]));
    return frame::DataFrame::from_columns(std::move(columns), std::move(index)).sort_index();
}

// Joins the monthly tables into one with unique, sorted dates. The order of the input matters,
// since the last table holding a date wins. The pointers avoid copying tables and stay valid
// because data outlives them.
frame::DataFrame _preprocess_data(const std::vector<frame::DataFrame>& data) {
    std::vector<const frame::DataFrame*> non_empty;
    for (const auto& table : data)
        if (!table.empty()) non_empty.push_back(&table);
    if (non_empty.empty()) return frame::DataFrame();
    const frame::DataFrame combined = frame::concat(non_empty);
    // The mask marks every occurrence of a date except its last, and is then inverted into a keep
    // mask: dates 1, 2, 2, 3 give 0, 1, 0, 0 and then 1, 0, 1, 1.
    auto keep = combined.index().duplicated(frame::Index::Keep::Last);
    for (auto& flag : keep) flag = !flag;
    return combined.filter(keep).sort_index();
}

}  // namespace detail

// A malformed date text throws ValueError to the caller. An empty month range returns an empty
// table with a warning, whereas a range whose months all come back empty throws
// OrlithNotFoundError.
frame::DataFrame get_historical_data(std::string_view symbol, const HistoricalOptions& options) {
    logger();  // the module binds its logger on its first use
    using namespace std::chrono;
    const Date end = options.end_date ? detail::_resolve_date(*options.end_date) : detail::_today();
    // Day arithmetic needs sys_days, as a calendar date has none. An end of 2024-03-15 gives a
    // start of 2024-02-14, so two months are requested by default.
    const Date start = options.start_date ? detail::_resolve_date(*options.start_date) : Date{sys_days{end} - days{30}};

    const std::vector<Date> date_range = detail::_generate_date_range(start, end);
    if (date_range.empty()) {
        logger().warning(fmt::format("No date range generated for {}", symbol));
        return frame::DataFrame();
    }
    logger().info(fmt::format("Fetching historical data for {} ({} months)", symbol, date_range.size()));

    // One slot per month, in calendar order: the merge then keeps the later month's row of a date two
    // months share, the same on every run whatever order the downloads finished in.
    std::vector<frame::DataFrame> monthly_data(date_range.size());
    {
        util::ThreadPool pool(options.max_workers);
        util::Completions<std::size_t, frame::DataFrame> future_to_date(pool);
        const std::string owned_symbol(symbol);
        for (std::size_t slot = 0; slot < date_range.size(); ++slot)
            future_to_date.submit(slot, [&owned_symbol, month = date_range[slot]] {
                return detail::_download_data(owned_symbol, month);
            });
        util::ProgressBar bar(options.show_progress, fmt::format("{} months", symbol), future_to_date.size());
        while (auto done = future_to_date.next()) {
            // The slot submitted as the key puts each table in its month's place, and get()
            // rethrows whatever escaped the task.
            monthly_data[done->first] = done->second.get();
            bar.update();
        }
    }

    frame::DataFrame result = detail::_preprocess_data(monthly_data);
    if (result.empty()) throw OrlithNotFoundError(fmt::format("No historical data found for {}", symbol));
    logger().info(fmt::format("Successfully fetched {} rows for {}", result.num_rows(), symbol));
    return result;
}

frame::DataFrame get_multiple_symbols(const std::vector<std::string>& symbols, const HistoricalOptions& options) {
    logger();  // the module binds its logger on its first use
    std::vector<frame::DataFrame> results;
    std::vector<std::string> failed_symbols;
    HistoricalOptions per_symbol = options;
    // Only the outer bar, which counts symbols, is shown; the per-month bars would otherwise be
    // drawn inside it.
    per_symbol.show_progress = false;
    {
        util::ProgressBar bar(options.show_progress, "Fetching symbols", symbols.size());
        for (const auto& symbol : symbols) {
            try {
                frame::DataFrame df = get_historical_data(symbol, per_symbol);
                // Empty here means the month range was empty, since a symbol without rows throws
                // instead; such a symbol is skipped without being counted as failed.
                if (!df.empty()) {
                    df.set("Symbol", frame::Value(symbol));
                    // Appending makes the index (date, Symbol), and the swap turns it into
                    // (Symbol, date), so the final sort groups rows by symbol first.
                    results.push_back(df.set_index("Symbol", /*append=*/true).swaplevel());
                }
            } catch (const std::exception& e) {
                // A failure costs only its own symbol. An unreadable date in the shared options
                // therefore lists every symbol as failed, and the call returns an empty table
                // rather than throwing.
                failed_symbols.push_back(symbol);
                logger().warning(fmt::format("Error fetching data for {}: {}", symbol, e.what()));
            }
            bar.update();
        }
    }
    if (!failed_symbols.empty())
        logger().warning(fmt::format("{} symbol(s) failed: {}", failed_symbols.size(), util::repr_list(failed_symbols)));
    if (results.empty()) return frame::DataFrame();
    return frame::concat(results).sort_index();
}

}  // namespace halvane::endpoints::historical

