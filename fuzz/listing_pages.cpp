// The listing readers over arbitrary page text: the listing table of a page, both cleaners on it, the
// loaders' indexing, beautifying and JSON, the per-value rules on every cell, and the input's first
// line as a query pattern searched in every cell.

#include "endpoints/detail_listings.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "halvane/format/wirekit.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"
#include "support.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace cr = halvane::endpoints::clearroster;
namespace fr = halvane::endpoints::faultroster;
namespace ld = halvane::endpoints::detail;
using halvane::frame::DataFrame;
using halvane::frame::Value;
using halvane::fuzz::require;

namespace {

bool known_class(const Value& v) {
    if (!v.is_text()) return false;
    const auto& t = v.as_text();
    return t == "Large Cap" || t == "Mid Cap" || t == "Small Cap" || t == "Micro Cap" || t == "Unknown";
}

/// Codes among the reported ones, each once, in their fixed order.
bool in_code_order(const Value& v) {
    if (!v.is_list()) return false;
    std::size_t next = 0;
    for (const auto& code : v.as_list()) {
        if (!code.is_text()) return false;
        // The search resumes just past the last match, so one pass catches unknown, repeated and
        // out-of-order codes alike. Codes at positions 0 and 2 move next from 0 to 1 to 3; a
        // second code from position 2 is then looked for from 3 on and not found. An empty list
        // passes.
        const auto* at = std::find(std::begin(ld::index_codes) + next, std::end(ld::index_codes), code.as_text());
        if (at == std::end(ld::index_codes)) return false;
        next = static_cast<std::size_t>(at - std::begin(ld::index_codes)) + 1;
    }
    return true;
}

/// Every white-space run is one blank already (collapse_space also strips the ends, which the
/// fallback keeps).
bool no_space_runs(std::string_view text) { return halvane::util::collapse_space(text) == halvane::util::strip(text); }

void check_cleaned(const ld::CleanedListing& cleaned, const ld::ListingRules& rules, std::size_t rows) {
    const DataFrame& t = cleaned.table;
    require(cleaned.steps_completed >= 1 && cleaned.steps_completed <= ld::cleaning_steps(rules), "step count in range");
    require(t.num_rows() == rows, "cleaning keeps every row");
    // Cleaning may stop early and still hand back a table, which then owes only its row count; the
    // columns looked up below are expected only after the last step.
    if (cleaned.steps_completed < ld::cleaning_steps(rules)) return;
    const auto& members = t.column("INDEX_MEMBERSHIPS");
    const auto& classes = t.column("MARKET_CAP_CATEGORY");
    const auto pct = t.column("FREE_FLOAT_PERCENTAGE").to_float64();
    for (std::size_t i = 0; i < rows; ++i) {
        require(in_code_order(members.at(i)), "memberships are known codes in order, once each");
        require(known_class(classes.at(i)), "a known market-cap class");
        // NaN passes, so a row may lack a percentage, but an infinity, such as a division by zero
        // gives, does not.
        require(!std::isinf(pct[i]), "no infinite free-float percentage");
    }
    if (rules.non_compliant)
        for (std::size_t i = 0; i < rows; ++i)
            require(t.column("COMPLIANCE_STATUS").at(i) == Value("Non-Compliant"), "every row non-compliant");
}

// Takes a fully cleaned listing through indexing by SYMBOL, beautifying and JSON records, in that
// order. Captions and labels depend on the page, so the exceptions caught below are ordinary
// outcomes; other types escape and fail the run.
void load_like_the_loaders(const ld::CleanedListing& cleaned, const ld::ListingRules& rules) {
    if (cleaned.steps_completed < ld::cleaning_steps(rules)) return;
    try {
        const DataFrame indexed = cleaned.table.set_index("SYMBOL");
        const DataFrame table = halvane::core::utils::beautify_dataframe(indexed);
        const auto records = halvane::format::wirekit::records_with_index_or_throw(table);
        require(records.size() == table.num_rows(), "one record per row");
    } catch (const halvane::KeyError&) {     // no Symbol caption
    } catch (const halvane::ValueError&) {   // a repeated caption
    } catch (const std::runtime_error&) {    // JSON of repeated labels
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser runs once, on the first input, and the emptied sinks stay in place for the
    // inputs that follow. The faultroster logger is cleared by name in addition to the library's
    // shared sinks.
    static const bool quiet = [] {
        halvane::util::library_sinks()->set_sinks({});
        halvane::util::sinks_of(*halvane::util::named_logger("halvane.endpoints.faultroster"))->set_sinks({});
        return true;
    }();
    (void)quiet;
    const std::string_view text = halvane::fuzz::text_of(data, size);
    const auto doc = halvane::html::parse(text);

    DataFrame raw;
    try {
        raw = ld::read_listing_table(doc);
    } catch (const halvane::ValueError&) {
        return 0;
    }
    for (std::size_t c = 0; c < raw.num_columns(); ++c)
        for (std::size_t r = 0; r < raw.num_rows(); ++r) {
            const Value cell = raw.column_at(c).at(r);
            // The cell loop near the end relies on this: a cell that is not missing is read
            // straight from text_data() there.
            require(cell.is_text() || cell.is_none(), "raw cells are texts or None");
        }

    const ld::ListingRules compliant{cr::detail::column_mapping, &cr::detail::_normalize_sector_name, false};
    const ld::ListingRules non_compliant{fr::detail::column_mapping, &fr::detail::_normalize_sector_name, true};
    // Both rule sets clean the same raw table, whichever kind of page it came from. Only the
    // second turns on the COMPLIANCE_STATUS check.
    for (const auto* rules : {&compliant, &non_compliant}) {
        const auto cleaned = ld::clean_listing(raw, *rules);
        check_cleaned(cleaned, *rules, raw.num_rows());
        load_like_the_loaders(cleaned, *rules);
    }

    std::optional<ld::Pattern> pattern;
    try {
        // emplace leaves pattern empty when the constructor throws, so a line that is no valid
        // pattern skips the search but not the per-cell checks. front() counts on lines_of giving
        // at least one line, for empty input too.
        pattern.emplace(halvane::fuzz::lines_of(text).front());
    } catch (const halvane::ValueError&) {
    }
    for (std::size_t c = 0; c < raw.num_columns(); ++c) {
        const auto& column = raw.column_at(c);
        for (std::size_t r = 0; r < raw.num_rows(); ++r) {
            if (column.is_missing(r)) continue;
            const std::string& cell = column.text_data()[r];
            // Blanks at the ends are allowed, runs inside are not: " a b " passes, "a  b" fails.
            require(no_space_runs(ld::title_fallback(cell)), "the fallback leaves no white-space run");
            (void)ld::case_folded(cell);
            (void)cr::detail::_parse_index_memberships(Value(cell));
        }
        if (!pattern) continue;
        // The try sits inside the column loop, so hitting the limit in one column still lets the
        // next ones be searched.
        try {
            (void)ld::text_matches(column, *pattern);
        } catch (const std::runtime_error&) {  // the match limit
        }
    }
    return 0;
}
