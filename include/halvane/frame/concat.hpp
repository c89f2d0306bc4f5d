#pragma once
// Concatenation of tables by rows.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/version.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace halvane::frame {

struct HALVANE_API ConcatOptions {
    /// Renumber the rows 0..n-1 instead of keeping the tables' indexes (default: keep).
    bool ignore_index = false;
    /// One key per table: the keys become a new outer index level (empty: no new level). The number of
    /// keys must equal the number of tables (ValueError).
    std::vector<Value> keys = {};
    /// Name of the keys level (default unnamed).
    Name keys_name = std::nullopt;
};

/// Rows of every table, in order. Columns are aligned by label: the result has the union of the
/// labels in order of first appearance, and a table without a column gives missing cells there (NaN;
/// NaT for date-times; NA for "Int64"); column types are unified as Column::concat does (int64 with
/// missing cells becomes float64). Tables whose labels all agree (same order) are joined position by
/// position, duplicates included; otherwise a repeated label in any table is ValueError "Reindexing
/// only valid with uniquely valued Index objects". The indexes are joined level by level (their names
/// kept where every table agrees); tables without rows and columns add nothing. No table at all is
/// ValueError "No objects to concatenate". attrs come from the first table.
HALVANE_API [[nodiscard]] DataFrame concat(const std::vector<const DataFrame*>& frames,
                                           const ConcatOptions& options = {});
/// concat({&a, &b}) without copies.
HALVANE_API [[nodiscard]] DataFrame concat(std::initializer_list<const DataFrame*> frames,
                                           const ConcatOptions& options = {});
HALVANE_API [[nodiscard]] DataFrame concat(const std::vector<DataFrame>& frames, const ConcatOptions& options = {});

/// Series one after another (the indexes joined; the name kept when every series has it).
HALVANE_API [[nodiscard]] Series concat(const std::vector<Series>& parts, bool ignore_index = false);

}  // namespace halvane::frame
