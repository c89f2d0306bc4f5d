#pragma once
// The HTML-table reader: every table element of some markup as a DataFrame, in page order.
//
// Rules:
//   - Tables: every `table` element in document order; a table nested in another is a further entry of
//     its own, and its rows and cells do not belong to the outer table (the outer cell's text still
//     includes the nested table's text).
//   - Rows: those of the table's `thead`, `tbody` and `tfoot` sections and those written directly in
//     the table. Cells: the row's `td` and `th` elements.
//   - Header: the `thead` rows; without a thead, the leading rows made only of `th` cells.
//       no header row:   position labels "0", "1", ... (attrs "column_labels": "positions");
//       one header row:  its texts (attrs "column_labels": "text"); an empty one becomes
//                        "Unnamed: <i>"; a repeated label gets ".1", ".2", ... on its later copies;
//       two or more:     label tuples written "('Level 1', 'Level 2')" (attrs "column_labels": "tuples",
//                        "column_levels": the level texts of each column); an empty level becomes
//                        "Unnamed: <i>_level_<j>".
//     The library's page readers treat only "text" labels as text: labels_are_text() tells them apart.
//   - Body: the other rows in document order, `tfoot` rows last. Rows without any cell are dropped.
//   - Cell text: the cell's plain text with every run of white space made one blank, stripped.
//   - colspan and rowspan repeat the cell's text over the places it covers (values that are not
//     positive whole numbers count as 1; at most 1000 columns and 65534 rows). A span stays in its
//     row group (the header rows, the body rows, the tfoot rows): a rowspan that runs past the
//     group's last row adds rows to that group holding the spanned cells alone. So a one-row thead
//     whose cell has rowspan="2" gives two header rows and tuple labels, and a span past the last
//     body row adds data rows (before the tfoot rows).
//   - Limits of one call, so that no page can exhaust memory (ValueError naming the position, in the
//     returned list, of the table that passes one): at most 2,000,000 cells — colspan × rowspan of
//     every cell, counted before anything is built, then the laid-out tables with the places that
//     short rows leave empty — and at most 100,000,000 bytes of cell text, a nested table's text
//     counted in every cell around it and a spanned text once per place it fills. Cell text costs
//     the page plus the text made: each piece of text is read once.
//   - Rows shorter than the widest row get missing cells at the end.
//   - Missing values: the texts "", "N/A", "NA", "nan", "NaN", "None", "null", "-nan", "n/a" (exactly).
//   - Types per column, unless `keep_text`: when every present cell reads as a number once "," between
//     digits is removed ("5,233,000" → 5233000), the column is numeric: int64 when all are whole and
//     none is missing, float64 otherwise (missing → NaN); a column with only missing cells is float64
//     (NaN). Any other column is text, missing cells as NaN.
//   - `keep_text`: every column is text ("0801" stays "0801"); missing values stay missing.
//   - Row index: positions 0..n-1.
//   - Markup without any table gives an empty list (no error).

#include "halvane/frame/dataframe.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <string_view>
#include <vector>

namespace halvane::frame {

struct HALVANE_API ReadHtmlOptions {
    bool keep_text = false;
};

HALVANE_API [[nodiscard]] std::vector<DataFrame> read_html(std::string_view markup,
                                                           const ReadHtmlOptions& options = {});
/// The tables of an element of a parsed page (the element itself when it is a table).
HALVANE_API [[nodiscard]] std::vector<DataFrame> read_html(const html::Node& node, const ReadHtmlOptions& options = {});

/// Whether a table's column labels are texts (one header row) rather than positions or tuples.
HALVANE_API [[nodiscard]] bool labels_are_text(const DataFrame& table);

}  // namespace halvane::frame
