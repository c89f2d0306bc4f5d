#pragma once
// The page and payload rules that core/parsers shares with the endpoint modules' own readers, so each
// layout is read by one implementation: the board's label of a symbol cell, numbers from cell text,
// the shaping of the sector summary, the cleaning of a performers table and the table of a JSON
// payload.

#include "halvane/core/codepick.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::core::parsers::detail {

/// The board's label of a symbol cell: the code, then its first board status tag (XD, XR, NC) unless
/// the code already ends in it: "ABC" tagged XD is "ABCXD", "DC" never joins the label.
std::string board_label(const codepick::SymbolCell& cell);

/// A digest of each row's cells, every column in order (frame::detail::row_digests, the table
/// facility's grouping hash): texts by their bytes, numbers by value (an integer and the same float
/// agree, -0.0 is 0.0), every missing cell (NaN, NA, a missing text) one value apart from any text.
/// The board and order-book readers record it beside each row's code, so that a row moved, taken or
/// changed after reading can be told from the row the code was recorded for. The same cells give the
/// same digest in every process.
std::vector<std::uint64_t> row_digests(const frame::DataFrame& table);

/// The key of a recorded entry's row digest.
inline constexpr std::string_view kDigestKey = "digest";

/// Stores the reader's record in the table's attrs "symbol_codes": `codes` holds one {"symbol",
/// "tags"} per row, in row order; each entry gains its row's digest.
void record_codes(frame::DataFrame& table, Json codes);

/// One row's code as the reader recorded it: the clean code and the entry the row agrees with (the
/// views point into the table's attrs), or no entry (empty code) where the row agrees with none.
struct RecordedCode {
    std::string_view symbol;
    const Json* entry = nullptr;
};

/// Each row's own entry of the codes a reader recorded (attrs "symbol_codes"), found where the entry
/// agrees with the row: the row's label is the board label of the entry's code and tags, and its
/// cells give the entry's digest. The entries pair with the rows by position while every row agrees
/// with the entry at its place; rows moved, taken or repeated after reading (row operations copy
/// attrs unchanged) take the entry they agree with, however many rows agree with one entry. A row
/// that agrees with no entry (rows relabelled or cells changed after reading, a row from another
/// table), or with entries of two securities alike in label and every cell, has no entry: its label
/// stands for its code. An entry without a digest (a record made by hand) is trusted only where every
/// row agrees with the entry at its place, by its label. None without a record (no array, labels that
/// are not one level of texts): the labels stand for every row.
std::optional<std::vector<RecordedCode>> recorded_codes(const frame::DataFrame& table);

/// Whether a row's label names its own code: always for a row without its entry (its label stands
/// for its code); for a recorded row only where no tag joined its code, so "ABC" tagged NC, labelled
/// "ABCNC", is no row labelled "ABCNC".
inline bool labelled_by_own_code(const std::optional<std::vector<RecordedCode>>& codes, std::size_t row,
                                 std::string_view label) {
    return !codes || !(*codes)[row].entry || (*codes)[row].symbol == label;
}

/// The rows at `rows`, in that order, with the table's attrs; the record becomes the taken rows' own
/// entries (`codes` of the same table, where rows have them; without `codes`, the entries at the same
/// places when there is one per row), so a 1,000-entry array is not copied for one row. Whoever reads
/// them checks again that they agree with the rows.
frame::DataFrame take_recorded_rows(const frame::DataFrame& table, const std::vector<std::size_t>& rows,
                                    const std::optional<std::vector<RecordedCode>>& codes);

/// Numbers from cells as the portal writes them: each present cell's text form with every character
/// of `removed` taken out, typographic minus signs read as "-", surrounding white space stripped,
/// then read as a plain number; a missing or unreadable cell is missing. int64 when every cell is a
/// whole number and none is missing, float64 otherwise.
frame::Column numbers_from_text(const frame::Column& cells, std::string_view removed);

/// TypeError unless the table read by frame::read_html has one header row of texts; `what` names
/// the table in the message.
void require_text_labels(const frame::DataFrame& table, std::string_view what);

/// The sector summary as read from the page's first table (keep-text): labels stripped, upper-cased
/// and renamed by SECTOR_SUMMARY_COLUMNS, SECTOR_CODE the index when present. TypeError for labels
/// that are not texts.
frame::DataFrame shaped_sector_summary(frame::DataFrame read);

/// Performers status tags: a row whose label is one of them carries no security.
inline constexpr std::string_view PERFORMER_MARKER_TAGS[] = {"XD", "EX", "XR", "XRD", "EXD", "NC"};

/// A performers table as read from the page (keep-text) cleaned as the top of parsers.hpp describes.
frame::DataFrame clean_performers_table(frame::DataFrame read);

/// The columns a performers payload requires, in order.
inline constexpr std::string_view PERFORMER_PAYLOAD_COLUMNS[] = {"SYMBOL", "PRICE", "CHANGE", "VOLUME"};

/// What a JSON payload's rows become: the table and the required columns that no row carried.
struct PayloadTable {
    frame::DataFrame table;
    std::vector<std::string> missing;
};

/// The rows of a payload as a table: the table facility's constructor over `rows` (records, rows or
/// columns; its errors pass), then each `before` column set on every row, each required column the
/// table lacks added at the end as None (and listed), each `after` column set on every row, and
/// `index` made the row index when present.
PayloadTable payload_table(const Json& rows, std::span<const std::string_view> required, std::string_view index,
                           const std::vector<std::pair<std::string, frame::Value>>& before = {},
                           const std::vector<std::pair<std::string, frame::Value>>& after = {});

}  // namespace halvane::core::parsers::detail
