// Page text through the reader of the monthly history page, and its months merged: the five number
// columns in order over an ascending "TIME" index of naive date-times, or the empty table.

#include "halvane/endpoints/historical.hpp"
#include "halvane/html/document.hpp"
#include "support.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

using halvane::fuzz::require;
namespace frame = halvane::frame;
namespace historical = halvane::endpoints::historical;

namespace {

void check_month_table(const frame::DataFrame& t) {
    if (t.empty() && t.num_columns() == 0) return;
    require(t.num_columns() == historical::HEADERS.size() - 1, "five number columns");
    for (std::size_t j = 0; j < t.num_columns(); ++j) {
        require(t.columns()[j] == historical::HEADERS[j + 1], "the columns in order");
        const auto dtype = t.column_at(j).dtype();
        require(dtype == frame::Dtype::Int64 || dtype == frame::Dtype::Float64, "number columns");
    }
    const auto& name = t.index().name();
    require(t.index().nlevels() == 1 && name && *name == historical::HEADERS[0], "the index is TIME");
    const frame::Column& time = t.index().level(0);
    require(time.dtype() == frame::Dtype::Datetime && time.zone().empty(), "TIME holds naive date-times");
    const auto ns = time.datetime_data();
    for (std::size_t i = 0; i < ns.size(); ++i) {
        require(ns[i] != frame::kNaT, "every row has its date");
        require(i == 0 || ns[i - 1] <= ns[i], "rows in ascending order");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = halvane::fuzz::text_of(data, size);
    const halvane::html::Document soup = halvane::html::parse(text);
    const frame::DataFrame month = historical::detail::_parse_html_table(soup);
    check_month_table(month);

    // The same month twice merges to its rows with each date once.
    const frame::DataFrame merged = historical::detail::_preprocess_data({month, frame::DataFrame(), month});
    check_month_table(merged);
    if (!month.empty()) {
        const auto ns = merged.index().level(0).datetime_data();
        for (std::size_t i = 1; i < ns.size(); ++i) require(ns[i - 1] < ns[i], "each date once after the merge");
        require(merged.num_rows() <= month.num_rows(), "the merge adds no row");
    }
    return 0;
}
