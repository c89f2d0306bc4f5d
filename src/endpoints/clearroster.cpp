/*
 * Answers queries over one cleaned listing table: the whole listing, its rows for a sector, an
 * index or the large-cap class, and a summary by sector. get_clearroster loads the table through
 * the shared loader, giving it a path, a cache slot and the cleaning rules; the other queries
 * reach it through listing(). The row queries fill a byte mask with one entry per row, then shape
 * the kept rows into the caller's format. A caught exception, an empty listing and a query that
 * keeps no row all give those callers no value.
 */
#include "halvane/endpoints/clearroster.hpp"

#include "endpoints/detail_listings.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/sort.hpp"
#include "halvane/util/log.hpp"

#include <fmt/format.h>

#include <unordered_map>

namespace halvane::endpoints::clearroster {

using endpoints::detail::shaped_listing;
using frame::Column;
using frame::DataFrame;
using frame::Value;

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.clearroster");
    return bound;
}

const endpoints::detail::SectorLabels& labels() {
    // Built from sector_mappings on the first call and kept until the program ends, so the
    // returned reference stays valid.
    static const endpoints::detail::SectorLabels table(detail::sector_mappings);
    return table;
}

const endpoints::detail::ListingRules& rules() {
    // Stores only the address of _normalize_sector_name, which fetches labels() when it runs;
    // building the rules does not build the label table.
    static const endpoints::detail::ListingRules r{detail::column_mapping, &detail::_normalize_sector_name, false};
    return r;
}

/// The listing the queries read: the cached table, or null when it cannot be had or has no rows.
core::cache::TablePtr listing() {
    // Asks for the "dataframe" form whatever the query's caller wants, because the row check and
    // shared_table() need a table; each query applies the caller's format at its end.
    const auto loaded = get_clearroster("dataframe");
    if (!loaded || loaded->table().num_rows() == 0) return nullptr;
    return loaded->shared_table();
}

/// The rows of the mask as a new table in the asked form; no value when none is kept.
std::optional<Output> kept(const DataFrame& table, const std::vector<std::uint8_t>& mask, std::string_view format) {
    // A mask of zeros, or one of length zero, gives no value instead of a table without rows.
    if (std::find(mask.begin(), mask.end(), 1) == mask.end()) return std::nullopt;
    return shaped_listing(table.filter(mask), format, logger());
}

}  // namespace

namespace detail {

// Used on both sides of a sector match: rules() hands it to the listing cleaner, and
// get_symbols_by_sector runs it on the caller's text. A change here must suit both.
std::string _normalize_sector_name(const Value& sector) {
    logger();  // the module binds its logger on its first use
    return endpoints::detail::normalize_sector_name(sector, labels());
}

std::vector<std::string> _parse_index_memberships(const Value& listed_in) {
    logger();
    return endpoints::detail::parse_index_memberships(listed_in);
}

std::string _categorize_market_cap(const Value& shares) {
    logger();
    return endpoints::detail::categorize_market_cap(shares);
}

// Applies the same rules() that get_clearroster gives the loader, and passes on only the table
// from the cleaning result.
DataFrame _clean_clearroster_data(const DataFrame& df) {
    logger();
    return endpoints::detail::clean_listing(df, rules()).table;
}

}  // namespace detail

std::optional<Output> get_clearroster(std::string_view format) {
    const auto& log = logger();
    core::cache::TablePtr table;
    try {
        table = endpoints::detail::load_listing({"/listings-table/main/nc", core::cache::detail::kClearrosterSlot, rules()});
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error loading clearroster: {}", e.what()));
        return std::nullopt;
    }
    return shaped_listing(table, format, log);
}

std::optional<Output> get_symbols_by_sector(std::string_view sector, std::string_view format) {
    const auto& log = logger();
    try {
        const auto table = listing();
        if (!table) return std::nullopt;
        const std::string normalized = detail::_normalize_sector_name(Value(frame::upper_text(sector)));
        const std::string wanted = endpoints::detail::case_folded(frame::strip_text(normalized));
        // Both the normalized name and the caller's own text are searched for, so text that
        // normalization rewrites can still match a label as it was typed.
        const endpoints::detail::Pattern normalized_pattern(normalized), raw_pattern(sector);
        const Column& sectors = table->column("SECTOR");
        std::vector<std::uint8_t> mask(sectors.size(), 0);
        std::unordered_map<std::string, bool> decided;  // labels repeat down a listing
        for (std::size_t i = 0; i < mask.size(); ++i) {
            // A row without a sector keeps its 0 and is left out.
            if (sectors.is_missing(i)) continue;
            const Value cell = sectors.at(i);
            const std::string text = frame::strip_text(cell.is_text() ? cell.as_text() : cell.str());
            // The entry starts as false and fresh is true only for a label not met before, so the
            // tests below run once per distinct stripped label: 500 rows over 20 labels take 20
            // rounds.
            auto [it, fresh] = decided.try_emplace(text);
            if (fresh)
                it->second = endpoints::detail::case_folded(text) == wanted || normalized_pattern.search(text) ||
                             raw_pattern.search(text);
            mask[i] = it->second;
        }
        return kept(*table, mask, format);
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error in get_symbols_by_sector: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_symbols_by_index(std::string_view index_name, std::string_view format) {
    const auto& log = logger();
    try {
        const auto table = listing();
        // Without a listing the query ends here; the live lookup below is tried only when a
        // listing has rows but none of them names the index.
        if (!table) return std::nullopt;
        // Both sides are trimmed and upper-cased, then compared whole: " abc30 " becomes "ABC30",
        // which matches a member "Abc30" but not "ABC300".
        const std::string target = frame::upper_text(frame::strip_text(index_name));
        const auto _has_index = [&target](const Value& members) {
            if (!members.is_list()) return false;
            for (const Value& member : members.as_list())
                if (frame::upper_text(frame::strip_text(member.is_text() ? member.as_text() : member.str())) == target)
                    return true;
            return false;
        };
        const Column& memberships = table->column("INDEX_MEMBERSHIPS");
        std::vector<std::uint8_t> mask(memberships.size(), 0);
        bool any = false;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            mask[i] = memberships.dtype() == frame::Dtype::Object ? _has_index(memberships.object_data()[i])
                                                                  : _has_index(memberships.at(i));
            any = any || mask[i];
        }
        if (any) return shaped_listing(table->filter(mask), format, log);

        log.debug(fmt::format("No listing row holds {}, trying live constituents", target));
        std::optional<Output> live;
        try {
            // Fetched as a table so its rows can be counted below; the caller's format is applied
            // on return.
            live = indices::get_index(target, "dataframe");
        } catch (const std::exception&) {
            // Caught here, a failed live lookup gives no value without reaching the outer handler,
            // so the line above is the only one this function logs for it.
            return std::nullopt;
        }
        if (!live || !live->is_table() || live->table().num_rows() == 0) return std::nullopt;
        return shaped_listing(std::move(*live).table(), format, log);
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error in get_symbols_by_index: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_large_cap_stocks(std::string_view format) {
    const auto& log = logger();
    try {
        const auto table = listing();
        if (!table) return std::nullopt;
        const Column& classes = table->column("MARKET_CAP_CATEGORY");
        std::vector<std::uint8_t> mask(classes.size(), 0);
        if (classes.dtype() == frame::Dtype::Text) {
            const auto texts = classes.text_data();
            // The missing flag is tested before the text, so a missing cell is left out whatever
            // its text slot holds. The match is exact, including case.
            for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = !classes.is_missing(i) && texts[i] == "Large Cap";
        } else {
            for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = classes.at(i) == Value("Large Cap");
        }
        return kept(*table, mask, format);
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error in get_large_cap_stocks: {}", e.what()));
        return std::nullopt;
    }
}

// Largest count first: sectors A, B and C with 4, 9 and 4 companies come out as B, A, C.
std::optional<Output> get_sector_summary_from_listings(std::string_view format) {
    const auto& log = logger();
    try {
        const auto table = listing();
        if (!table) return std::nullopt;
        // Groups come in label order; the stable sort keeps it among equal counts.
        DataFrame summary =
            frame::sort_values(endpoints::detail::listing_summary(*table, "SECTOR"), "COMPANIES_COUNT", false);
        return shaped_listing(std::move(summary), format, log);
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error in get_sector_summary_from_listings: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::clearroster
