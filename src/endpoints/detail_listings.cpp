/*
 * Turns a listing page into a cleaned, cached table and gives queries their text patterns, case
 * folding and group summaries. A load asks the cache first, then fetches the page, reads its table
 * as text, cleans it, indexes it by SYMBOL and stores it. The cleaning steps depend on their
 * order: the renames give the columns that later steps look up, and share counts must be numbers
 * before percentages and market-cap classes are derived from them. A failing step ends the
 * cleaning with a step count and an error text, which the load turns into an exception. The
 * summary needs the derived columns.
 */
#include "endpoints/detail_listings.hpp"

#include "core/detail_minus.hpp"
#include "detail/ascii.hpp"
#include "endpoints/detail_direct_get.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/benchdossier.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/groupby.hpp"
#include "halvane/util/textforms.hpp"

// Must stand before the include: pcre2.h maps its generic names to the 8-bit functions by this
// width.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace halvane::endpoints::detail {

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::TextCell;
using frame::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// One UTF-8 character at `at`: its code point (negative for a byte that begins no valid sequence)
/// and its length in bytes (1 for such a byte).
std::pair<UChar32, std::size_t> char_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    auto k = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(text.data(), k, static_cast<int32_t>(text.size()), c);
    return {c, static_cast<std::size_t>(k) - at};
}

/// Length of the white-space character at `at`, or 0.
std::size_t space_at(std::string_view text, std::size_t at) {
    const auto [c, len] = char_at(text, at);
    // The sign test comes first because a negative result, cast to char32_t, would become a huge
    // code point.
    return c >= 0 && util::is_space(static_cast<char32_t>(c)) ? len : 0;
}

bool is_ascii_letter(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A negative code point takes the ASCII branch and fails there, so an invalid byte ends a run of
// letters.
bool is_letter(UChar32 c) { return c < 0x80 ? is_ascii_letter(c) : c > 0 && u_isalpha(c); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
using halvane::detail::ascii_lower;

/// Each run of letters with its first letter in title case and the others in lower case.
std::string title_cased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // Each pass takes either a whole run of letters, [i, j), or one other character copied
    // unchanged. "FOOD&DRINK" becomes "Food&Drink", because the ampersand splits it into two runs.
    while (i < text.size()) {
        std::size_t j = i;
        bool ascii = true;
        while (j < text.size()) {
            const auto [c, len] = char_at(text, j);
            if (!is_letter(c)) break;
            ascii = ascii && c < 0x80;
            j += len;
        }
        if (j == i) {
            const std::size_t len = char_at(text, i).second;
            out.append(text.substr(i, len));
            i += len;
            continue;
        }
        const std::string_view run = text.substr(i, j - i);
        if (ascii) {
            out += ascii_upper(run[0]);
            for (std::size_t k = 1; k < run.size(); ++k) out += ascii_lower(run[k]);
        } else {
            auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
            // The options make ICU treat the run as one word and title-case exactly its first
            // character, without looking for word breaks of its own. The root locale keeps the
            // result independent of the machine's language settings.
            u.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
            u.toUTF8String(out);
        }
        i = j;
    }
    return out;
}

/// Every `mark` with one or more white-space characters on each side, together with that white
/// space, replaced, scanning from the left as a pattern search does.
std::string spaced_mark_replaced(std::string_view text, char mark, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run_end = i;
        for (std::size_t n; run_end < text.size() && (n = space_at(text, run_end)) > 0;) run_end += n;
        if (run_end == i) {
            // Copying a single byte is enough even inside a multibyte character: a continuation
            // byte decodes as negative, so it is not taken for white space on the next pass.
            out += text[i++];
            continue;
        }
        // A run of white space: a match can only begin at its start, and only when the mark and more
        // white space follow it.
        if (run_end < text.size() && text[run_end] == mark) {
            std::size_t after = run_end + 1;
            for (std::size_t n; after < text.size() && (n = space_at(text, after)) > 0;) after += n;
            // White space after the mark is required, so "A &B" stays as it is while "A & B"
            // becomes "A and B" for the replacement " and ". The white space used up here cannot
            // serve a second mark: "A & & B" gives "A and & B".
            if (after > run_end + 1) {
                out += replacement;
                i = after;
                continue;
            }
        }
        // No match: the run is kept as written, and a mark that ends it is copied by the next pass
        // as an ordinary character.
        out.append(text.substr(i, run_end - i));
        i = run_end;
    }
    return out;
}

/// Each white-space run made one blank, ends kept.
std::string space_runs_collapsed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = space_at(text, i); n > 0) {
            if (!in_space) out += ' ';
            in_space = true;
            i += n;
        } else {
            out += text[i++];
            in_space = false;
        }
    }
    return out;
}

// Scans once from the left, taking the longest code at each position and jumping past it, so a
// code inside a longer one is not reported: "BRV100PR" yields no BRV100, and "BRVALLCAP" yields no
// ALLCAP.
std::vector<std::string> memberships_of(std::string_view text) {
    bool found[std::size(index_codes)] = {};
    std::size_t i = 0;
    while (i < text.size()) {
        // The longest code written at i, reported or not; other characters are skipped.
        std::size_t best = 0;
        std::ptrdiff_t which = -1;
        for (std::size_t k = 0; k < std::size(index_codes); ++k) {
            const auto code = index_codes[k];
            if (code.size() > best && text.substr(i, code.size()) == code) {
                best = code.size();
                which = static_cast<std::ptrdiff_t>(k);
            }
        }
        // A longer unreported code overrides a reported one found above; -1 then makes the scan
        // skip its letters without marking anything.
        for (const auto code : unreported_index_codes)
            if (code.size() > best && text.substr(i, code.size()) == code) {
                best = code.size();
                which = -1;
            }
        if (best == 0) {
            ++i;
            continue;
        }
        if (which >= 0) found[which] = true;
        i += best;
    }
    // Reading the flags in table order removes duplicates and fixes the order: "HLM30 BRV100
    // HLM30" gives BRV100, HLM30.
    std::vector<std::string> out;
    for (std::size_t k = 0; k < std::size(index_codes); ++k)
        if (found[k]) out.emplace_back(index_codes[k]);
    return out;
}

// Relies on the classes being sorted from the highest threshold down: 250,000,000 misses
// 1,000,000,000, reaches 100,000,000 and is "Mid Cap". Zero and negative counts fall through to
// "Micro Cap".
std::string_view market_cap_of(double shares) {
    // NaN compares false with every threshold, so without this test it would end up as "Micro
    // Cap".
    if (std::isnan(shares)) return "Unknown";
    for (const auto& [threshold, label] : market_cap_classes)
        if (shares >= threshold) return label;
    return "Micro Cap";
}

// Both tests are needed so that a missing value is caught whatever its truth value is.
bool falsy_or_missing(const Value& v) { return !v.truthy() || v.is_missing(); }

// ---- cleaning steps: each builds its columns first and changes the table only at its end, so a
// step that fails leaves the table as the step before left it ----

void sectors_normalized(DataFrame& t, const ListingRules& rules) {
    const Column& sectors = t.column("SECTOR");
    std::vector<std::string> out(sectors.size());
    if (sectors.dtype() == Dtype::Text) {
        const auto texts = sectors.text_data();
        const auto state = sectors.text_state();
        // The keys are views into the column's own texts, which stay valid because the table is
        // not changed until the set at the end.
        std::unordered_map<std::string_view, std::string> done;  // labels repeat down a listing
        for (std::size_t i = 0; i < out.size(); ++i) {
            // An empty state means that every cell is present. Missing cells go to the rule as
            // values, so that it sees them as missing and not as the text stored in their place.
            if (!state.empty() && state[i] != TextCell::Present) {
                out[i] = rules.normalize_sector(sectors.at(i));
                continue;
            }
            auto [it, fresh] = done.try_emplace(texts[i]);
            // The rule runs once per distinct label; repeated labels copy the stored result.
            if (fresh) it->second = rules.normalize_sector(Value(texts[i]));
            out[i] = it->second;
        }
    } else {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = rules.normalize_sector(sectors.at(i));
    }
    t.set("SECTOR", Column::text(std::move(out)));
}

/// Commas taken out of every text cell and minus signs folded, then read as numbers (NaN where a cell
/// does not read as one; whole numbers when every cell does).
Column numbers_of(const Column& values) {
    if (values.dtype() == Dtype::Text) {
        const auto texts = values.text_data();
        std::vector<std::string> cleaned(texts.begin(), texts.end());
        for (auto& text : cleaned) {
            // Thousands separators would keep the cell from reading as a number: "1,250,000"
            // becomes "1250000".
            std::erase(text, ',');
            if (core::detail::may_hold_minus_sign(text)) core::detail::fold_minus_signs(text);
        }
        // The cell states travel with the cleaned texts, so a missing cell stays missing instead
        // of being read from its placeholder text.
        const auto state = values.text_state();
        return frame::to_numeric(Column::text(std::move(cleaned), std::vector<TextCell>(state.begin(), state.end())),
                                 frame::Errors::Coerce);
    }
    if (values.dtype() == Dtype::Object) {
        // Object columns may mix kinds; only the text cells are rewritten, and the others reach
        // the conversion as they are.
        std::vector<Value> cells = values.to_values();
        for (auto& cell : cells)
            if (cell.is_text()) {
                std::string text = cell.as_text();
                std::erase(text, ',');
                cell = Value(core::detail::minus_folded(text));
            }
        return frame::to_numeric(Column::object(std::move(cells)), frame::Errors::Coerce);
    }
    return frame::to_numeric(values, frame::Errors::Coerce);
}

// Converts every column present before setting the first one, so an error in FREE_FLOAT leaves
// SHARES unconverted too. An absent column is skipped here.
void numbers_read(DataFrame& t) {
    std::vector<std::pair<std::string_view, Column>> converted;
    for (const auto name : numeric_columns)
        if (t.contains(name)) converted.emplace_back(name, numbers_of(t.column(name)));
    for (auto& [name, column] : converted) t.set(name, std::move(column));
}

// Trims each name; a cell that is missing or holds something other than text becomes NaN instead
// of raising an error.
void names_stripped(DataFrame& t) {
    const Column& names = t.column("NAME");
    std::vector<std::string> out(names.size());
    std::vector<TextCell> state(names.size(), TextCell::Present);
    bool any_missing = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool text = names.dtype() == Dtype::Text ? !names.is_missing(i) : names.at(i).is_text();
        if (!text) {
            state[i] = TextCell::NaN;
            any_missing = true;
            continue;
        }
        out[i] = names.dtype() == Dtype::Text ? frame::strip_text(names.text_data()[i])
                                              : frame::strip_text(names.at(i).as_text());
    }
    // A column without gaps is handed over with an empty state, which stands for all cells
    // present.
    if (!any_missing) state.clear();
    t.set("NAME", Column::text(std::move(out), std::move(state)));
}

// Gives every row a list, empty when no code is found. Text cells are scanned in place; other
// cells go through parse_index_memberships, whose TypeError for a value of the wrong kind ends the
// step.
void memberships_added(DataFrame& t) {
    const Column& listed = t.column("LISTED_IN");
    std::vector<Value> out(listed.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::vector<std::string> codes;
        if (listed.dtype() == Dtype::Text && !listed.is_missing(i))
            codes = memberships_of(listed.text_data()[i]);
        else
            codes = parse_index_memberships(listed.at(i));
        Value::List list;
        list.reserve(codes.size());
        for (auto& code : codes) list.emplace_back(std::move(code));
        out[i] = Value(std::move(list));
    }
    t.set("INDEX_MEMBERSHIPS", Column::object(std::move(out)));
}

// Needs both columns already read as numbers. A free float of 30,000,000 out of 80,000,000 shares
// gives 37.5; a NaN share count fails the > 0 test and gives NaN.
void free_float_percentage_added(DataFrame& t) {
    const std::vector<double> free_float = t.column("FREE_FLOAT").to_float64();
    const std::vector<double> shares = t.column("SHARES").to_float64();
    std::vector<double> out(shares.size());
    // No share count above 0 has no percentage: an infinity would poison every average over it.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = shares[i] > 0 ? frame::round_half_even(free_float[i] / shares[i] * 100.0, 2) : kNaN;
    t.set("FREE_FLOAT_PERCENTAGE", Column::float64(std::move(out)));
}

void market_cap_added(DataFrame& t) {
    const Column& shares = t.column("SHARES");
    std::vector<std::string> out(shares.size());
    // Numeric columns are classed directly from doubles. Any other column goes cell by cell
    // through the checked function, which throws on a present cell that is neither a number nor a
    // boolean.
    if (shares.is_numeric()) {
        const std::vector<double> values = shares.to_float64();
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = market_cap_of(values[i]);
    } else {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = categorize_market_cap(shares.at(i));
    }
    t.set("MARKET_CAP_CATEGORY", Column::text(std::move(out)));
}

// Shared by all listing loads; atomic because a test may set it while another thread starts a
// load.
std::atomic<double>& listing_deadline() {
    static std::atomic<double> seconds{DIRECT_GET_DEADLINE};
    return seconds;
}

std::string cell_text(const html::Node& cell) { return util::collapse_space(cell.spaced_text()); }

}  // namespace

// Stores views, not copies, so the characters behind `entries` must outlive this object. When a
// key occurs twice, emplace keeps the first label.
SectorLabels::SectorLabels(std::span<const Mapping> entries) {
    labels_.reserve(entries.size());
    for (const auto& [key, label] : entries) labels_.emplace(key, label);
}

// The pointer leads into the map and stays valid while this object lives, since nothing changes
// the map after construction.
const std::string_view* SectorLabels::find(std::string_view key) const {
    const auto it = labels_.find(key);
    return it == labels_.end() ? nullptr : &it->second;
}

// Casing must come before the replacement, or the inserted word would be capitalised: "OIL & GAS"
// becomes "Oil & Gas", then "Oil and Gas". Collapsing comes last so that it also covers the white
// space left by the earlier passes.
std::string title_fallback(std::string_view text) {
    std::string out = title_cased(text);
    out = spaced_mark_replaced(out, '&', " and ");
    out = spaced_mark_replaced(out, '/', " / ");
    return space_runs_collapsed(out);
}

std::string normalize_sector_name(const Value& sector, const SectorLabels& labels) {
    if (falsy_or_missing(sector)) return "Unknown";
    if (!sector.is_text())
        throw TypeError(fmt::format("A sector label must be text, not {}", sector.kind_name()));
    const std::string& text = sector.as_text();
    // The key must match exactly, including case and blanks, because the text is neither trimmed
    // nor folded before the lookup.
    if (const auto* label = labels.find(text)) return std::string(*label);
    return title_fallback(text);
}

std::vector<std::string> parse_index_memberships(const Value& listed_in) {
    // Tested before the kind, so a missing or falsy cell that is not text gives an empty list and
    // not a TypeError.
    if (falsy_or_missing(listed_in)) return {};
    if (!listed_in.is_text())
        throw TypeError(fmt::format("LISTED_IN must be text, not {}", listed_in.kind_name()));
    return memberships_of(listed_in.as_text());
}

std::string categorize_market_cap(const Value& shares) {
    // Only missing values are "Unknown" here, unlike the falsy test used for labels: a count of 0
    // is a real number and gives "Micro Cap".
    if (shares.is_missing()) return "Unknown";
    if (!shares.is_number() && !shares.is_bool())
        throw TypeError(fmt::format("A share count must be a number, not {}", shares.kind_name()));
    return std::string(market_cap_of(shares.as_float()));
}

// Must agree with the last number clean_listing sets. Too high a figure would make load_listing
// reject complete tables; too low a figure would let an interrupted cleaning pass.
int cleaning_steps(const ListingRules& rules) { return rules.non_compliant ? 8 : 7; }

// Does not throw when a step fails with a std::exception: the caller has to compare
// steps_completed with cleaning_steps to learn whether the table is complete.
CleanedListing clean_listing(DataFrame raw, const ListingRules& rules) {
    CleanedListing result{std::move(raw), 0};
    DataFrame& t = result.table;
    try {
        std::vector<std::pair<std::string, std::string>> renames;
        for (const auto& [caption, name] : rules.column_mapping) renames.emplace_back(caption, name);
        t.rename(renames);
        // Each count is set only after its step has returned. If the memberships step throws, the
        // count stays at 4 and the table is as the name step left it.
        result.steps_completed = 1;
        sectors_normalized(t, rules);
        result.steps_completed = 2;
        numbers_read(t);
        result.steps_completed = 3;
        names_stripped(t);
        result.steps_completed = 4;
        memberships_added(t);
        result.steps_completed = 5;
        free_float_percentage_added(t);
        result.steps_completed = 6;
        market_cap_added(t);
        result.steps_completed = 7;
        if (rules.non_compliant) {
            t.set("COMPLIANCE_STATUS", Value("Non-Compliant"));
            result.steps_completed = 8;
        }
    } catch (const std::exception& e) {
        result.stop_reason = e.what();
    }
    return result;
}

DataFrame read_listing_table(const html::Document& page) {
    const auto table = page.find("table", {.class_name = "tbl"});
    if (!table) throw ValueError("The page has no table of class tbl");
    std::optional<html::Node> head, body;
    // Only direct children are considered and the first of each kind wins, so the sections of a
    // table nested in a cell are not mistaken for this table's own.
    for (const auto& child : table->children()) {
        const std::string name = child.name();
        if (name == "thead" && !head) head = child;
        if (name == "tbody" && !body) body = child;
    }
    if (!head) throw ValueError("The listing table has no thead");
    if (!body) throw ValueError("The listing table has no tbody");

    std::vector<std::string> captions;
    // Captions from all header rows go into one list, so a second header row with th cells adds to
    // the count checked below.
    for (const auto& row : head->children()) {
        if (row.name() != "tr") continue;
        for (const auto& cell : row.children())
            if (cell.name() == "th") captions.push_back(cell_text(cell));
    }
    std::vector<std::vector<std::string>> rows;
    std::size_t widest = 0;
    for (const auto& row : body->children()) {
        if (row.name() != "tr") continue;
        // A tr without cells still counts as a row and is later filled with None in every column.
        auto& cells = rows.emplace_back();
        for (const auto& cell : row.children()) {
            const std::string name = cell.name();
            if (name == "td" || name == "th") cells.push_back(cell_text(cell));
        }
        widest = std::max(widest, cells.size());
    }
    if (rows.empty()) throw ValueError("The listing table has no rows");
    // Only the widest row is compared. With 5 captions, rows of 5 and 3 cells pass and the short
    // one is padded; a row of 6 cells, or a table whose longest row has 4, throws.
    if (widest != captions.size())
        throw ValueError(fmt::format("The listing table has {} captions and rows of {} cells", captions.size(), widest));

    frame::ColumnList columns;
    columns.reserve(captions.size());
    for (std::size_t c = 0; c < captions.size(); ++c) {
        std::vector<std::string> values(rows.size());
        std::vector<TextCell> state;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (c < rows[r].size()) {
                values[r] = std::move(rows[r][c]);
                continue;
            }
            // The state is allocated at a column's first gap, so a column without gaps keeps the
            // empty state.
            if (state.empty()) state.assign(rows.size(), TextCell::Present);
            state[r] = TextCell::None;
        }
        columns.emplace_back(std::move(captions[c]), Column::text(std::move(values), std::move(state)));
    }
    return DataFrame::from_columns(std::move(columns), frame::Index::range(rows.size()));
}

net::Headers listing_headers() {
    net::Headers headers;
    for (const auto& [name, value] : benchdossier::SNAPSHOT_HEADERS) headers.emplace_back(name, value);
    return headers;
}

// Takes effect for loads that read the deadline afterwards; a transfer already started keeps the
// value it was given.
void set_listing_deadline_for_testing(std::optional<double> seconds) {
    listing_deadline().store(seconds.value_or(DIRECT_GET_DEADLINE));
}

core::cache::TablePtr load_listing(const ListingSource& source) {
    auto& cache = core::cache::HalvaneCache::instance();
    if (auto hit = cache.get<DataFrame>(source.slot)) return hit;
    // Read any later, the generation could already belong to a new address while the page came
    // from the old one, and the stale table would be stored as current.
    const auto generation = cache.generation();  // before the address is read
    const net::Response response =
        direct_get(constants::portal_base_url() + std::string(source.path), listing_headers(), listing_deadline().load());
    const html::Document page = html::parse(response.text);
    CleanedListing cleaned = clean_listing(read_listing_table(page), source.rules);
    // clean_listing reports a failed step in its result, so this check is what keeps a
    // half-cleaned table from being cached or returned.
    if (const int steps = cleaning_steps(source.rules); cleaned.steps_completed < steps)
        throw ValueError(fmt::format("Cleaning stopped after step {} of {}: {}", cleaned.steps_completed, steps,
                                     cleaned.stop_reason));
    auto table = std::make_shared<const DataFrame>(core::utils::beautify_dataframe(cleaned.table.set_index("SYMBOL")));
    cache.set_if_generation(std::string(source.slot), table, generation);
    return table;
}

std::optional<Output> shaped_listing(const core::cache::TablePtr& table, std::string_view format, const util::Logger& log) {
    try {
        return shaped_or_throw(table, format);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error converting DataFrame to JSON: {}", e.what()));
        return std::nullopt;
    }
}

// This overload owns its table and moves it into the conversion, where the one above passes on a
// shared table.
std::optional<Output> shaped_listing(DataFrame table, std::string_view format, const util::Logger& log) {
    try {
        return shaped_or_throw(std::move(table), format);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error converting DataFrame to JSON: {}", e.what()));
        return std::nullopt;
    }
}

// ---- patterns ----

struct Pattern::Impl {
    // The handles start as null so that the destructor can run after a constructor that failed
    // halfway; the PCRE2 free functions accept null.
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    ~Impl() {
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
};

namespace {
std::string pcre2_message(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    // A negative result means an unknown code or a message too long for the buffer; the bare
    // number is reported then.
    return n < 0 ? fmt::format("pattern error {}", code) : std::string(reinterpret_cast<const char*>(buffer));
}
}  // namespace

Pattern::Pattern(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Subjects may hold invalid UTF-8 (cells handed to the cleaners directly): such bytes never
    // match and never make the search fail.
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    // Throwing here leaks nothing: impl_ is already constructed and frees what it holds. The
    // offset counts bytes, not characters.
    if (!impl_->code) throw ValueError(fmt::format("{} at position {}", pcre2_message(error), offset));
    impl_->data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    impl_->context = pcre2_match_context_create(nullptr);
    if (!impl_->data || !impl_->context) throw std::bad_alloc();
    // Bounds patterns that backtrack heavily, such as nested repeats, by ending the search with an
    // error instead of letting it run on.
    pcre2_set_match_limit(impl_->context, kPatternMatchLimit);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Pattern::~Pattern() = default;

// Although const, a search writes into the match data held by impl_, so one Pattern must not be
// searched by two threads at the same time.
bool Pattern::search(std::string_view subject) const {
    const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               impl_->data, impl_->context);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    // Errors such as the match limit are thrown, since counting them as "no match" would silently
    // drop rows from a query.
    throw std::runtime_error(pcre2_message(rc));
}

std::vector<std::uint8_t> text_matches(const Column& column, const Pattern& pattern) {
    std::vector<std::uint8_t> mask(column.size(), 0);
    if (column.dtype() == Dtype::Text) {
        const auto texts = column.text_data();
        // Missing cells are ruled out before the search, because a pattern that matches empty
        // text, such as "a*", could otherwise select them.
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = !column.is_missing(i) && pattern.search(texts[i]);
        return mask;
    }
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const Value cell = column.at(i);
        // Numbers and other kinds are not turned into text, so the pattern "1" does not select a
        // cell holding the number 1.
        mask[i] = cell.is_text() && pattern.search(cell.as_text());
    }
    return mask;
}

std::string case_folded(std::string_view text) {
    // For pure ASCII, folding is the same as lower-casing, which avoids the round trip through
    // UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (auto& c : out) c = ascii_lower(c);
        return out;
    }
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Folding can change the length: "Straße" and "STRASSE" both become "strasse", so positions in
    // the result do not map back to the input.
    u.foldCase();
    std::string out;
    u.toUTF8String(out);
    return out;
}

// ---- summaries ----

DataFrame listing_summary(const DataFrame& listing, std::string_view key) {
    const frame::GroupBy groups(listing, std::string(key));
    DataFrame summary = groups.agg({
        {"NAME", frame::Agg::Count, "COMPANIES_COUNT"},
        {"SHARES", frame::Agg::Sum, "TOTAL_SHARES"},
        {"SHARES", frame::Agg::Mean, "AVG_SHARES"},
        {"FREE_FLOAT", frame::Agg::Sum, "TOTAL_FREE_FLOAT"},
        {"FREE_FLOAT", frame::Agg::Mean, "AVG_FREE_FLOAT"},
        {"FREE_FLOAT_PERCENTAGE", frame::Agg::Mean, "AVG_FREE_FLOAT_PCT"},
    });
    const Column& classes = listing.column("MARKET_CAP_CATEGORY");
    std::vector<Value> distributions;
    distributions.reserve(groups.ngroups());
    // Builds one map per group in group order, because the finished column is attached to the
    // summary by position.
    for (std::size_t g = 0; g < groups.ngroups(); ++g) {
        // Counts in order of first appearance; the stable sort keeps that order among equal counts.
        std::vector<std::pair<std::string, std::int64_t>> counts;
        for (const std::size_t row : groups.rows(g)) {
            // Rows without a class are left out, so a distribution may add up to less than the
            // group's row count.
            if (classes.is_missing(row)) continue;
            const std::string label = classes.at(row).str();
            const auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == label; });
            if (it == counts.end())
                counts.emplace_back(label, 1);
            else
                ++it->second;
        }
        // Rows classed Small, Large, Large, Mid give Large 2, Small 1, Mid 1: Small stays ahead of
        // Mid because it appeared first.
        std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        Value::Map map;
        for (auto& [label, n] : counts) map.emplace_back(std::move(label), Value(n));
        distributions.emplace_back(std::move(map));
    }
    // Rounding comes before the distributions are added, so it sees only the aggregated figures
    // and not the column of maps.
    summary = frame::round(summary, 2);
    summary.set("MARKET_CAP_DISTRIBUTION", Column::object(std::move(distributions)));
    return summary;
}

}  // namespace halvane::endpoints::detail
