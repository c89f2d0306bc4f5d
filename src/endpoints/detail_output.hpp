#pragma once
// Pieces the endpoint modules share when they hand back a table.

#include "halvane/core/cache.hpp"
#include "halvane/endpoints/output.hpp"
#include "halvane/format/wirekit.hpp"
#include "halvane/frame/dataframe.hpp"

#include <initializer_list>
#include <string_view>

namespace halvane::endpoints::detail {

/// The table as asked: its JSON records (named index levels first) for the format "json", else itself.
/// A failed conversion logs "Error converting DataFrame to JSON: ..." and gives [].
inline Output shaped(frame::DataFrame table, std::string_view format) {
    if (format == "json") return Output(format::wirekit::records_with_index(table));
    return Output(std::move(table));
}

/// shaped, with a failed conversion thrown as std::runtime_error (records_with_index_or_throw), for
/// endpoints that report it through their own error line before any success line.
inline Output shaped_or_throw(frame::DataFrame table, std::string_view format) {
    if (format == "json") return Output(format::wirekit::records_with_index_or_throw(table));
    return Output(std::move(table));
}

/// A table the dataset cache holds, as asked: its JSON records for the format "json" (the catching
/// form above), else the shared table itself, not a copy.
inline Output shaped(const core::cache::TablePtr& table, std::string_view format) {
    if (format == "json") return Output(format::wirekit::records_with_index(*table));
    return Output(table);
}

/// shaped of a cached table, with a failed conversion thrown (as shaped_or_throw).
inline Output shaped_or_throw(const core::cache::TablePtr& table, std::string_view format) {
    if (format == "json") return Output(format::wirekit::records_with_index_or_throw(*table));
    return Output(table);
}

/// A column of None for every name the table lacks.
inline void add_missing(frame::DataFrame& df, std::initializer_list<std::string_view> names) {
    for (const auto name : names)
        if (!df.contains(name)) df.set(name, frame::Value());
}

}  // namespace halvane::endpoints::detail
