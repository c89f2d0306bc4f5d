#pragma once
// Ordering rows by the values of columns.
//
// Defaults: ascending; a stable sort (rows with equal keys keep their order); missing cells last in
// either direction; several columns compare left to right. nlargest / nsmallest leave out the rows
// with a missing cell in a key column and keep the earlier row of a tie. Inputs are never changed.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <vector>

namespace halvane::frame {

/// KeyError for an absent column, ValueError for a repeated one; TypeError when an object column holds
/// cells that do not compare.
HALVANE_API [[nodiscard]] DataFrame sort_values(const DataFrame& df, const Labels& by, bool ascending = true);
/// One direction per column (ValueError when the counts differ).
HALVANE_API [[nodiscard]] DataFrame sort_values(const DataFrame& df, const Labels& by,
                                                const std::vector<bool>& ascending);
HALVANE_API [[nodiscard]] Series sort_values(const Series& s, bool ascending = true);

/// The n rows with the largest (smallest) values, in that order; fewer when fewer rows qualify; none
/// for n <= 0.
HALVANE_API [[nodiscard]] DataFrame nlargest(const DataFrame& df, std::int64_t n, const Labels& columns);
HALVANE_API [[nodiscard]] DataFrame nsmallest(const DataFrame& df, std::int64_t n, const Labels& columns);
HALVANE_API [[nodiscard]] Series nlargest(const Series& s, std::int64_t n);
HALVANE_API [[nodiscard]] Series nsmallest(const Series& s, std::int64_t n);

}  // namespace halvane::frame
