#pragma once
// Portal column captions brought to one snake_case vocabulary, numeric text made numbers, and
// missing values filled with defaults. Nothing here logs; the caller's table is never changed.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::core::normalize {

/// Caption (compared exactly, case and blanks included) -> normalised name, in this order.
inline constexpr std::pair<std::string_view, std::string_view> FIELD_NAME_MAPPING[] = {
    {"LCP", "last_close"},
    {"CURRENT", "current_price"},
    {"OPEN", "open"},
    {"HIGH", "high"},
    {"LOW", "low"},
    {"CLOSE", "close"},
    {"CHANGE", "change"},
    {"CHANGE %", "change_pct"},
    {"CHANGE (%)", "change_pct"},
    {"%CHANGE", "change_pct"},
    {"Percent Change", "change_pct"},
    {"VOLUME", "volume"},
    {"Vol", "volume"},
    {"IDX WTG %", "index_weight_pct"},
    {"IDX WTG (%)", "index_weight_pct"},
    {"IDX WTG", "index_weight_pct"},
    {"IDX Point", "index_point"},
    {"IDX POINT", "index_point"},
    {"Market Cap (B)", "market_cap_b"},
    {"Market Cap (M)", "market_cap_m"},
    {"MARKET CAP (B)", "market_cap_b"},
    {"MARKET CAP (M)", "market_cap_m"},
    {"Freefloat (M)", "freefloat_m"},
    {"FREEFLOAT (M)", "freefloat_m"},
    {"Free Float", "free_float"},
    {"Sector Code", "sector_code"},
    {"Sector Name", "sector_name"},
    {"SECTOR", "sector"},
    {"Sector", "sector"},
    {"Bid Volume", "bid_volume"},
    {"Bid Price", "bid_price"},
    {"Offer Volume", "offer_volume"},
    {"Offer Price", "offer_price"},
    {"Clearing Type", "clearing_type"},
    {"CLEARING TYPE", "clearing_type"},
    {"Shares", "shares"},
    {"Listed In", "listed_in"},
    {"LISTED IN", "listed_in"},
    {"Symbol", "symbol"},
    {"SYMBOL", "symbol"},
    {"Name", "name"},
    {"NAME", "name"},
    {"Price", "price"},
    {"PRICE", "price"},
};

/// Column name -> default value, in the order they are filled.
using DefaultValues = std::vector<std::pair<std::string, frame::Value>>;

/// The defaults of ensure_no_nulls: "volume" 0 (an integer) and 0.0 for "change", "change_pct",
/// "current_price", "last_close", "open", "high" and "low". "close" has none.
HALVANE_API [[nodiscard]] DefaultValues default_fill_values();

/// The table with every column whose label is a caption of FIELD_NAME_MAPPING renamed to its name.
/// `inplace` only drops the protective copy; the caller's table is never changed either way.
HALVANE_API [[nodiscard]] frame::DataFrame normalize_field_names(const frame::DataFrame& df, bool inplace = false);

/// A copy in which each text (or mixed) column whose every value reads as a number or is missing
/// holds those numbers. Each value is read after every "," is removed, typographic minus signs are
/// written "-" ("−6.80" -> -6.8) and surrounding white space is stripped; a value containing "%"
/// loses its "%" signs and is divided by 100 ("12.5%" -> 0.125), each value on its own. Missing are
/// missing cells and the texts that are empty, blank or a lone "-", so a column of gaps or dashes is
/// converted too. Columns with any other value that is no number (names, symbols, sectors), and
/// columns without rows, are left as they are. With `fill_na` a converted column's missing values
/// become 0. Columns of other types (numbers, truth values, date-times) are never touched.
HALVANE_API [[nodiscard]] frame::DataFrame normalize_numeric_values(const frame::DataFrame& df, bool fill_na = true);

/// A copy with the missing values of the named columns filled with their defaults (default_fill_values()
/// when none are given; a given map replaces it whole). Names that are not columns are passed over;
/// every column carrying a name is filled.
HALVANE_API [[nodiscard]] frame::DataFrame ensure_no_nulls(
    const frame::DataFrame& df, const std::optional<DefaultValues>& default_values = std::nullopt);

}  // namespace halvane::core::normalize
