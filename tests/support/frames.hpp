#pragma once
// Shorthands for tests that look into tables: the row labels and a column's cells as plain vectors,
// and values printed in their repr form in failure messages.

#include "halvane/frame/dataframe.hpp"

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::testing {

/// The row labels in their text form.
inline std::vector<std::string> labels(const frame::DataFrame& df) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < df.num_rows(); ++i) out.push_back(df.index().label(i).str());
    return out;
}

/// A column's cells as floats.
inline std::vector<double> floats(const frame::DataFrame& df, std::string_view column) {
    return df.column(column).to_float64();
}

/// A column's cells in their text form.
inline std::vector<std::string> texts(const frame::DataFrame& df, std::string_view column) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < df.num_rows(); ++i) out.push_back(df.column(column).at(i).str());
    return out;
}

}  // namespace halvane::testing

namespace halvane::frame {
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.repr(); }
}  // namespace halvane::frame
