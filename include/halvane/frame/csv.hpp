#pragma once
// The CSV writer of tables.

#include "halvane/frame/dataframe.hpp"
#include "halvane/version.hpp"

#include <string>

namespace halvane::frame {

struct HALVANE_API CsvOptions {
    char sep = ',';              // field separator
    std::string na_rep = "";     // text of a missing cell
    bool header = true;          // write the header row
    bool index = true;           // write the row index as the leading column(s)
    std::string line_terminator = "\n";
};

/// The table as CSV text. Defaults: a header row (the index level names, empty for an unnamed level,
/// then the column labels); the row index as the first column(s); "," between fields; missing cells
/// (NaN, None, NA, NaT) as an empty field; minimal quoting: a field holding the separator, a quote, a
/// carriage return (a bare one too, which some readers take for a line end) or a line feed is quoted
/// with '"' and its quotes doubled, and a row of one empty field is written "" (not a blank line);
/// "\n" after every row.
/// Floats in shortest round-trip form (5.0, 0.1, 1e-05, inf); integers as digits; truth values True /
/// False; date-times "YYYY-MM-DD HH:MM:SS": a naive column or index adds the finest fraction one of its
/// values needs (".fff", ".ffffff" or ".fffffffff", the same digits on every row: "23:59:59.500" beside
/// "02:30:00.000"), or is written "YYYY-MM-DD" when its times are all midnight; an aware one writes
/// each value on its own (".ffffff" or ".fffffffff" only where that value has a fraction) with its
/// "+HH:MM"; lists and maps in their printed form (['A', 'B']).
HALVANE_API [[nodiscard]] std::string to_csv_text(const DataFrame& df, const CsvOptions& options = {});

/// Writes to_csv_text to `path` with util::write_file_atomically: a file is replaced through a
/// temporary beside it that is renamed into place, so a failure never leaves a half-written file; a
/// FIFO, a device node or one of this process's descriptors ("/dev/stdout") is written into instead.
/// std::system_error naming the path when the file cannot be written, or may not be (another user's
/// file in a shared folder such as /tmp).
HALVANE_API void to_csv(const DataFrame& df, const std::string& path, const CsvOptions& options = {});

}  // namespace halvane::frame
