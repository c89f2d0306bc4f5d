/*
 * Answers queries about one symbol by fetching pages or calling endpoint functions, then
 * narrowing, reshaping or passing on the results. The constructor stores the symbol upper-cased
 * and stripped, and the const methods work from that text alone. Board and order book lookups
 * download the whole table, wrap it in RowCodes and keep the rows matching the strictest rule that
 * finds something. fast_info and info build on the quote board, and sector builds on info.
 * Failures differ by method: most throw, while info substitutes notes and snapshot returns an
 * empty map.
 */
#include "halvane/ticker.hpp"

#include "core/detail_parse.hpp"
#include "core/detail_parsers.hpp"
#include "core/detail_tags.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/firmbasics.hpp"
#include "halvane/endpoints/pricetrail.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/csv.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace halvane::ticker {

using frame::Column;
using frame::DataFrame;
using frame::Value;
using core::parse::detail::put;

namespace {

// The second board attempt in quote_board gets the longer limit, 45 against 30, and both attempts
// pass the same TTL.
constexpr double kBoardTimeout = 30.0;
constexpr double kBoardRetryTimeout = 45.0;
constexpr double kBoardTtl = 30.0;
constexpr double kBidladderTimeout = 20.0;
constexpr double kBidladderTtl = 30.0;
constexpr double kConstituentsTimeout = 30.0;
constexpr double kConstituentsTtl = 300.0;
constexpr std::size_t kSampleLabels = 10;

// Names must match the parsed board's column names exactly: first_row_fields skips a column it
// can't find, so a misspelt name drops a key without an error.
constexpr std::string_view kFastInfoFields[] = {"Current", "Change", "Change %", "Volume", "LCP", "Open", "High", "Low"};
constexpr std::string_view kInfoFields[] = {"Sector", "Current", "Change", "Change %", "Volume",
                                            "LCP",    "Open",    "High",   "Low"};
// Copied by info() from its board map to the top level. The board fills that map from kInfoFields,
// so a name added here has to be listed there too. sector() depends on "Sector" being promoted.
constexpr std::string_view kPromotedFields[] = {"Sector", "Current", "Change", "Change %", "Volume"};
// announcements_frame uses these by position: the first two hold text, the last two are links left
// as missing cells.
constexpr std::string_view kAnnouncementColumns[] = {"TITLE", "SECTION", "IMAGE_LINK", "PDF_LINK"};

/// The text forms of a table's row labels. A one-level text index without missing labels is read in
/// place; any other index is turned into texts once.
class LabelTexts {
public:
    // The in-place path keeps a view of the index's own strings, so the index must outlive this
    // object.
    explicit LabelTexts(const frame::Index& index) {
        const std::size_t n = index.size();
        if (index.nlevels() == 1 && !index.is_range()) {
            const Column& level = index.level(0);
            if (level.dtype() == frame::Dtype::Text && level.text_state().empty()) {
                texts_ = level.text_data();
                return;
            }
        }
        owned_.reserve(n);
        is_text_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Value label = index.label(i);
            // The kind is noted before conversion because the text form loses it: a number and a
            // text label can read the same, and is_label must tell them apart.
            is_text_.push_back(label.is_text() ? 1 : 0);
            owned_.push_back(label.str());
        }
        // Set after the loop because a span fixes its pointer and length when assigned; taken
        // earlier it would not cover the labels.
        texts_ = owned_;
    }
    LabelTexts(const LabelTexts&) = delete;  // texts_ may view owned_
    LabelTexts& operator=(const LabelTexts&) = delete;

    std::size_t size() const noexcept { return texts_.size(); }
    const std::string& operator[](std::size_t i) const { return texts_[i]; }
    /// Whether the row's label is the text `s` itself (not only in its text form).
    bool is_label(std::size_t i, std::string_view s) const {
        return texts_[i] == s && (is_text_.empty() || is_text_[i] != 0);
    }

private:
    std::span<const std::string> texts_;
    std::vector<std::string> owned_;
    // Stays empty on the in-place path, where the labels are known to be text; is_label reads
    // empty as "all text".
    std::vector<std::uint8_t> is_text_;
};

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// Whether `text` upper-cased (full Unicode mapping) equals `want`. An ASCII prefix is compared in
/// place: upper-casing a later character cannot change it, so a difference there decides.
bool upper_equals(std::string_view text, std::string_view want) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Starts over with the whole text, since full mapping can change the length: "ß" becomes
        // "SS", so positions in the two strings no longer line up.
        if (static_cast<unsigned char>(c) >= 0x80) return frame::upper_text(text) == want;
        // The length test comes first so that want[i] stays in range: "abcd" against "ABC" fails
        // at i = 3.
        if (i >= want.size() || ascii_upper(c) != want[i]) return false;
    }
    // Catches a text that is only a prefix: "ab" against "ABC" passes the loop, but 2 is not 3.
    return text.size() == want.size();
}

std::string_view base_label(std::string_view label) {
    return core::detail::without_trailing_tag(label, core::detail::kBoardTags);
}

/// Positions of the rows for which `match` holds, in table order.
template <class Match>
std::vector<std::size_t> positions(std::size_t n, Match match) {
    // An empty result is how the lookups learn that a rule failed and the next one should be
    // tried.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i)
        if (match(i)) out.push_back(i);
    return out;
}

using RecordedCodes = std::optional<std::vector<core::parsers::detail::RecordedCode>>;

/// A table's rows as the lookups see them: the labels, and each row's code as the reader recorded it
/// where the row agrees with its entry, else the label less its trailing tag.
class RowCodes {
public:
    explicit RowCodes(const DataFrame& table)
        : table_(table), labels_(table.index()), codes_(core::parsers::detail::recorded_codes(table)) {}

    std::size_t size() const noexcept { return labels_.size(); }
    const LabelTexts& labels() const noexcept { return labels_; }
    /// The recorded code of the row, or none where the row has no entry.
    std::optional<std::string_view> recorded(std::size_t i) const {
        // Indexed by table row, so when codes_ is present it must hold one element per row. Both
        // no record at all and a row without an entry give none.
        if (!codes_ || !(*codes_)[i].entry) return std::nullopt;
        return (*codes_)[i].symbol;
    }
    /// The row's code: the recorded one, else the label less its trailing tag.
    std::string_view code(std::size_t i) const {
        // The returned view points into codes_ or labels_, so it must not be kept longer than this
        // object.
        const auto r = recorded(i);
        return r ? *r : base_label(labels_[i]);
    }
    /// Whether the label names the row's own code (no tag joined).
    bool own_label(std::size_t i) const { return core::parsers::detail::labelled_by_own_code(codes_, i, labels_[i]); }
    /// Whether the row is labelled `s` as its own code (a code with a tag joined is not labelled by
    /// the joined text: "ABC" tagged NC is no "ABCNC").
    bool labelled(std::size_t i, std::string_view s) const { return labels_.is_label(i, s) && own_label(i); }

    /// Rows whose recorded code satisfies `match`, else rows whose code (recorded, or the label less its
    /// tag) satisfies `fallback`.
    template <class Match, class Fallback>
    std::vector<std::size_t> by_code(Match match, Fallback fallback) const {
        // The two passes are never merged. Once one recorded code matches, rows that would satisfy
        // only `fallback` are left out.
        auto found = positions(size(), [&](std::size_t i) {
            const auto r = recorded(i);
            return r && match(*r);
        });
        if (found.empty()) found = positions(size(), [&](std::size_t i) { return fallback(code(i)); });
        return found;
    }

    DataFrame take(const std::vector<std::size_t>& rows) const {
        return core::parsers::detail::take_recorded_rows(table_, rows, codes_);
    }

private:
    // A reference, and labels_ may view the table's index as well, so the table must stay alive
    // and unchanged while this object is in use.
    const DataFrame& table_;
    const LabelTexts labels_;
    const RecordedCodes codes_;
};

/// The first row's cells of the columns among `fields` that the table has, in that order.
Value::Map first_row_fields(const DataFrame& df, std::span<const std::string_view> fields) {
    // Reads row 0 of each column found, so callers must first make sure the table has a row, as
    // fast_info and info do.
    Value::Map out;
    for (const auto field : fields)
        if (df.contains(field)) put(out, std::string(field), df.column(field).at(0));
    return out;
}

// Both lists need the same length. With the defaults the result has no rows but still has its four
// columns, so callers can rely on the column names.
DataFrame announcements_frame(std::vector<std::string> titles = {}, std::vector<std::string> sections = {}) {
    // Taken before `titles` is moved from, after which its size can't be relied on.
    const std::size_t n = titles.size();
    frame::ColumnList columns;
    columns.emplace_back(std::string(kAnnouncementColumns[0]), Column::text(std::move(titles)));
    columns.emplace_back(std::string(kAnnouncementColumns[1]), Column::text(std::move(sections)));
    // The parallel TextCell::None entries mark the cells as missing, so they don't read as empty
    // text; the columns are text columns even when n is 0.
    for (const auto link : {kAnnouncementColumns[2], kAnnouncementColumns[3]})
        columns.emplace_back(std::string(link), Column::text(std::vector<std::string>(n),
                                                             std::vector<frame::TextCell>(n, frame::TextCell::None)));
    return DataFrame::from_columns(std::move(columns), frame::Index::range(n));
}

}  // namespace

// Inside the initialiser `symbol` means the parameter, not the member. " abc " is stored as "ABC",
// and the lookups count on this form when they compare with == or upper_equals.
OrlithTicker::OrlithTicker(std::string_view symbol) : symbol(frame::strip_text(frame::upper_text(symbol))) {}

// ---- price history ----

DataFrame OrlithTicker::history(std::string_view period, std::string_view interval,
                                const std::optional<std::string>& to_csv) const {
    // `period` matters only for "1d"; the "1m" branch ignores it. Another interval throws before
    // any endpoint is called.
    std::optional<endpoints::Output> out;
    if (interval == "1d")
        out = endpoints::pricetrail::get_history(symbol, period, "dataframe");
    else if (interval == "1m")
        out = endpoints::pricetrail::get_intraday(symbol, "dataframe");
    else
        throw OrlithScopeError("interval must be '1d' or '1m'");
    // No result, a result that isn't a table and a table without rows are all reported as the same
    // error.
    if (!out || !out->is_table() || out->table().num_rows() == 0)
        throw OrlithNotFoundError("No data returned for requested pricetrail");
    DataFrame table = std::move(*out).table();
    // Comes after the empty check, so a failed request writes no CSV. An empty path counts as no
    // path.
    if (to_csv && !to_csv->empty()) frame::to_csv(table, *to_csv);
    return table;
}

// "1d" is only the period here, which the "1m" branch doesn't read.
DataFrame OrlithTicker::intraday() const { return history("1d", "1m"); }

DataFrame OrlithTicker::get_historical(const endpoints::historical::HistoricalOptions& options) const {
    return endpoints::historical::get_historical_data(symbol, options);
}

// ---- quote board ----

DataFrame OrlithTicker::_find_symbol_in_quote_board(const DataFrame& df) const {
    // Rules run from strict to loose: exact label, exact code, label ignoring case, code ignoring
    // case. The first that finds rows decides alone, so a looser match never adds rows to a
    // stricter one. Several rows may be returned when they share a code.
    if (df.empty()) throw OrlithNotFoundError("Quote Board is empty");
    const std::string& s = symbol;
    const std::size_t n = df.num_rows();
    // Each row's code as the board reader recorded it, where the row agrees with its entry.
    const RowCodes rows(df);
    const LabelTexts& labels = rows.labels();

    // With rows labelled "ABC" and "ABCNC", symbol "ABC" takes only the first, even if the second
    // is the same code with a tag joined.
    auto found = positions(n, [&](std::size_t i) { return rows.labelled(i, s); });
    if (!found.empty()) return rows.take(found);

    // Recorded codes are compared with the symbol as given, and the normalised form is used only
    // when none matches, so normalising can't divert an exact recorded match.
    const std::string norm = core::utils::normalize_symbol(s);
    found = rows.by_code([&](std::string_view c) { return c == s; }, [&](std::string_view c) { return c == norm; });
    if (!found.empty()) return rows.take(found);

    // The symbol is already upper case, so this mainly adds labels such as "Abc" for "ABC". It
    // tests the text form only, so a label that isn't text can match too.
    found = positions(n, [&](std::size_t i) { return rows.own_label(i) && upper_equals(labels[i], s); });
    if (!found.empty()) return rows.take(found);

    found = rows.by_code([&](std::string_view c) { return upper_equals(c, s); },
                         [&](std::string_view c) { return upper_equals(c, norm); });
    if (!found.empty()) return rows.take(found);

    // Lists at most kSampleLabels labels, so the message stays short on a long board; a board of
    // three rows lists three.
    std::string message = "Symbol '" + s + "' not found in Quote Board. Available symbols (sample): ";
    for (std::size_t i = 0; i < n && i < kSampleLabels; ++i) {
        if (i > 0) message += ", ";
        message += labels[i];
    }
    throw OrlithNotFoundError(message);
}

DataFrame OrlithTicker::quote_board() const {
    const std::string url = endpoints::constants::QUOTE_BOARD_URL();
    core::fetchers::TextPtr text;
    try {
        text = core::fetchers::fetch_html(url, kBoardTimeout, kBoardTtl);
    } catch (const std::exception& first) {
        // If the retry fails as well, the error thrown carries this first reason and the second is
        // dropped.
        const std::string first_error = first.what();
        try {
            text = core::fetchers::fetch_html(url, kBoardRetryTimeout, kBoardTtl);
        } catch (const std::exception&) {
            throw OrlithNotFoundError("Failed to fetch Quote Board: " + first_error);
        }
    }
    // Parsing sits outside the try blocks, so a parser error is neither retried nor reported as a
    // failed fetch. A null text is parsed as empty text.
    const DataFrame board = core::parsers::parse_quote_board_html(text ? std::string_view(*text) : std::string_view());
    return _find_symbol_in_quote_board(board);
}

DataFrame OrlithTicker::quoteboard() const { return quote_board(); }

Value::Map OrlithTicker::fast_info() const {
    const DataFrame rows = quoteboard();
    // Guards the reads of row 0 below. When several rows matched, only the first is reported.
    if (rows.num_rows() == 0) throw IndexError("single positional indexer is out-of-bounds");
    Value::Map out = first_row_fields(rows, kFastInfoFields);
    // This is the board's row label, which can differ from the member `symbol`, for instance when
    // it has a tag joined.
    put(out, "symbol", rows.index().label(0));
    return out;
}

// ---- order book ----

DataFrame OrlithTicker::orderbook() const {
    // Makes a single attempt, unlike quote_board: an exception from the fetch goes straight to the
    // caller.
    const auto text = core::fetchers::fetch_html(endpoints::constants::BIDLADDER_URL(), kBidladderTimeout, kBidladderTtl);
    const DataFrame book = core::parsers::parse_bidladder_html(text ? std::string_view(*text) : std::string_view());
    if (book.empty()) throw OrlithNotFoundError("Bidladder is empty");
    const std::string& s = symbol;
    // The board lookup's rules 2 and 3 over the order book's own record of codes.
    const RowCodes rows(book);
    // Only exact comparisons are made here; the passes that ignore case in the board lookup have
    // no counterpart.
    auto found = positions(book.num_rows(), [&](std::size_t i) { return rows.labelled(i, s); });
    if (found.empty()) {
        const std::string norm = core::utils::normalize_symbol(s);
        found = rows.by_code([&](std::string_view c) { return c == s; }, [&](std::string_view c) { return c == norm; });
    }
    if (found.empty()) throw OrlithNotFoundError("Symbol " + s + " not found on bidladder");
    return rows.take(found);
}

DataFrame OrlithTicker::order_book() const { return orderbook(); }

// ---- company information ----

Value::Map OrlithTicker::info() const {
    const std::string& s = symbol;
    // The symbol goes in first and is the only entry at this point, which the size test further
    // down relies on. Each source has its own try block, so one failing doesn't lose the other's
    // data.
    Value::Map result{{"symbol", Value(s)}};

    try {
        const DataFrame rows = quote_board();
        if (!rows.empty()) {
            Value::Map fields = first_row_fields(rows, kInfoFields);
            // An empty field map is not stored, so a board with none of the wanted columns still
            // counts as having given nothing.
            if (!fields.empty()) put(result, "Quote Board", Value(std::move(fields)));
        }
    } catch (const std::exception&) {
        // The note is a map without any promoted field, so the copying loop at the end takes
        // nothing from it.
        put(result, "Quote Board", Value(Value::Map{{"Note", Value("Quote board data unavailable for " + s)}}));
    }

    try {
        const auto out = endpoints::firmbasics::get_firmbasics(s, "dataframe");
        if (out) {
            const DataFrame& fundamentals = out->table();
            if (!fundamentals.empty()) detail::_fold_fundamentals(fundamentals, result);
        }
    } catch (const std::exception&) {
        // _fold_fundamentals writes into `result` as it goes, so the exception may come after
        // "Profile" was filled; in that case the real data is kept.
        if (!frame::find(result, "Profile"))
            put(result, "Profile",
                Value(Value::Map{
                    {"Business Description", Value("No business description available for " + s + " on Orlith website.")},
                    {"Website", Value("No website available for " + s + " on Orlith website.")}}));
    }

    // A size of 1 means both sources finished without an exception and added nothing, since each
    // catch block leaves an entry behind.
    if (result.size() == 1)
        put(result, "Profile", Value(Value::Map{{"Note", Value("Limited data available for " + s + " on Orlith website.")}}));

    if (const Value* board = frame::find(result, "Quote Board"); board && board->is_map()) {
        // Copied because `board` points into `result`, and adding entries to `result` may move or
        // invalidate what it points to.
        const Value::Map fields = board->as_map();
        for (const auto field : kPromotedFields)
            if (const Value* v = frame::find(fields, field)) put(result, std::string(field), *v);
    }
    return result;
}

Value::Map OrlithTicker::snapshot() const {
    // An exception, a missing result and a result that isn't a map all end as an empty map, so
    // callers can't tell them apart.
    try {
        auto out = endpoints::snapshot::get_snapshot(symbol, "dict");
        if (out) {
            if (auto* map = std::get_if<Value::Map>(&*out)) return std::move(*map);
        }
    } catch (const std::exception&) {
    }
    return {};
}

DataFrame OrlithTicker::announcements() const {
    // No result or a non-table gives an empty table with the usual columns, while a table without
    // rows gives one row saying so. A row count of 1 therefore doesn't prove that an announcement
    // exists.
    auto out = endpoints::announcements::get_announcements(symbol, "dataframe");
    if (!out || !out->is_table()) return announcements_frame();
    if (out->table().num_rows() == 0)
        return announcements_frame({"No announcements available for " + symbol + " on Orlith website."}, {"N/A"});
    return std::move(*out).table();
}

DataFrame OrlithTicker::sector() const {
    // Runs the whole of info(), so both the quote board and the fundamentals are requested just to
    // learn the sector name.
    const Value::Map company = info();
    const Value* found = frame::find(company, "Sector");
    const Value name = found ? *found : Value("");
    // Stops before the sector summary is requested when there is no name to look for.
    if (!name.truthy()) return DataFrame();
    const auto out = endpoints::sectors::get_sector_summary(std::nullopt, "dataframe");
    if (!out || !out->is_table()) return DataFrame();
    const DataFrame& summary = out->table();
    if (summary.num_rows() == 0 || !summary.contains("SECTOR_NAME")) return DataFrame();
    // The name comes from a different source than the summary, so rows are found only if both
    // write the sector the same way.
    return summary.where_equal("SECTOR_NAME", name);
}

std::optional<DataFrame> OrlithTicker::dividends() const {
    try {
        // nullopt means no result at all, while a table without rows is returned as it is. The try
        // covers reshaping too, so errors there also surface as OrlithNotFoundError with their
        // text appended.
        auto out = endpoints::dividends::get_dividend_info(symbol);
        if (!out) return std::nullopt;
        DataFrame table = std::move(*out).table();
        if (table.num_rows() > 0) return detail::_drop_symbol_column(table);
        return table;
    } catch (const std::exception& e) {
        throw OrlithNotFoundError(std::string("Dividends not available: ") + e.what());
    }
}

DataFrame OrlithTicker::constituents() const {
    const std::string url = endpoints::constants::get_index_url(symbol);
    const auto text = core::fetchers::fetch_html(url, kConstituentsTimeout, kConstituentsTtl);
    DataFrame table = core::parsers::parse_benchroster_html(text ? std::string_view(*text) : std::string_view());
    // The symbol isn't checked here before the fetch; a roster without rows is taken as the sign
    // that it is no index.
    if (table.num_rows() == 0) throw OrlithScopeError("Constituents available only for index symbols");
    return table;
}

namespace detail {

DataFrame _drop_symbol_column(const DataFrame& df) {
    const frame::Index& index = df.index();
    for (const char* name : {"SYMBOL", "Symbol"}) {
        // The column goes only when the single index level bears the same name. Otherwise the
        // column may be the sole place holding the symbols, so it is kept. The input is left
        // untouched, as the drop is done on a copy.
        if (df.contains(name) && index.nlevels() == 1 && index.name() == frame::Name(name)) {
            DataFrame out = df;
            out.drop(name);
            return out;
        }
    }
    return df;
}

// Accepts two layouts. In the long one, rows (Profile, Website, x) and (Ratios, EPS, 5) become
// info["Profile"] = {Website: x} and info["Ratios"] = {EPS: 5}. In the other, each column becomes
// a map from row label to cell.
void _fold_fundamentals(const DataFrame& fundamentals, Value::Map& info) {
    // Turns index levels into columns, so CATEGORY and METRIC are found whether they were index
    // levels or columns.
    const DataFrame long_form = fundamentals.reset_index();
    if (long_form.contains("CATEGORY") && long_form.contains("METRIC") && long_form.contains("VALUE")) {
        const Column& category = long_form.column("CATEGORY");
        const Column& metric = long_form.column("METRIC");
        const Column& value = long_form.column("VALUE");
        const std::size_t n = long_form.num_rows();
        // Categories in order of first appearance, each with its rows.
        std::vector<std::pair<Value, std::vector<std::size_t>>> groups;
        for (std::size_t i = 0; i < n; ++i) {
            Value c = category.at(i);
            if (c.is_missing()) continue;
            // A linear search over a vector keeps the order of first appearance and groups rows of
            // one category even when they aren't adjacent.
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == c; });
            if (it == groups.end()) {
                groups.emplace_back(std::move(c), std::vector<std::size_t>{});
                // emplace_back may reallocate and invalidates `it`, so it is set again to the new
                // last group.
                it = std::prev(groups.end());
            }
            it->second.push_back(i);
        }
        for (const auto& [c, rows] : groups) {
            Value::Map entries;
            for (const std::size_t i : rows) {
                const Value m = metric.at(i);
                Value v = value.at(i);
                if (!v.truthy()) continue;
                const std::string trimmed = frame::strip_text(v.str());
                // Trimming serves this test only; the value is stored with its spaces. The "nan"
                // comparison is case-sensitive.
                if (trimmed.empty() || trimmed == "nan") continue;
                // Rows without a metric name share the empty key within their category.
                put(entries, m.is_missing() ? std::string() : m.str(), std::move(v));
            }
            // A category whose values were all skipped adds no key, so info() can still notice
            // that nothing useful arrived.
            if (!entries.empty()) put(info, c.str(), Value(std::move(entries)));
        }
        return;
    }
    // Goes back to the table as passed in, because its row labels become the inner keys and
    // reset_index has turned them into a column in long_form.
    const frame::Index& index = fundamentals.index();
    for (std::size_t j = 0; j < fundamentals.num_columns(); ++j) {
        const std::string& label = fundamentals.columns()[j];
        // A "symbol" column would otherwise collide with the entry info() has already stored under
        // that key.
        if (label == "SYMBOL" || label == "symbol") continue;
        const Column& column = fundamentals.column_at(j);
        Value::Map cells;
        // Cells are stored unfiltered here, so missing or blank values that the long layout would
        // skip are kept.
        for (std::size_t i = 0; i < fundamentals.num_rows(); ++i) put(cells, index.label(i).str(), column.at(i));
        put(info, label, Value(std::move(cells)));
    }
}

}  // namespace detail

}  // namespace halvane::ticker
