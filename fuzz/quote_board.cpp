// Page text through the quote-board reader: the ten columns over "Symbol", every row labelled, or one
// of the library's own errors.

#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "support.hpp"

#include <algorithm>
#include <iterator>

using halvane::fuzz::require;
namespace frame = halvane::frame;
namespace parsers = halvane::core::parsers;

// Parses the input once and checks the resulting table from the outside in: columns, index, cell
// types, then row labels. A failed check aborts through require, and an exception of a type not
// caught here escapes, so either one ends the run as a finding, while the four caught types count
// as normal refusals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Declared outside the try so that the checks below run beyond the reach of its handlers.
    frame::DataFrame board;
    try {
        board = parsers::parse_quote_board_html(halvane::fuzz::text_of(data, size));
    } catch (const halvane::Error&) {
        return 0;
    } catch (const halvane::ValueError&) {
        return 0;
    } catch (const halvane::TypeError&) {
        return 0;
    } catch (const halvane::KeyError&) {
        return 0;
    }
    // With both end iterators given, std::equal also compares lengths, so a missing or extra
    // column fails too.
    require(std::equal(board.columns().begin(), board.columns().end(), std::begin(parsers::QUOTE_BOARD_COLUMNS),
                       std::end(parsers::QUOTE_BOARD_COLUMNS)),
            "the ten board columns in order");
    require(board.index().nlevels() == 1 && board.index().name() == std::string(parsers::QUOTE_BOARD_INDEX),
            "the index is Symbol");
    // Types go by position, which the order check above makes meaningful: of ten columns, 0 and 1
    // are text, 2 to 8 floats and 9 the volume.
    for (std::size_t c = 0; c < board.num_columns(); ++c) {
        const auto dtype = board.column_at(c).dtype();
        if (c < 2)
            require(dtype == frame::Dtype::Text, "Sector and Listed In are texts");
        else if (c + 1 < board.num_columns())
            require(dtype == frame::Dtype::Float64, "prices and changes are floats");
        else
            require(dtype == frame::Dtype::Int64 || dtype == frame::Dtype::Float64, "Volume is a number");
    }
    const auto& symbols = board.index().level(0);
    require(symbols.dtype() == frame::Dtype::Text, "symbols are texts");
    // A board without rows passes; is_missing comes first, so only a present label's text is read.
    for (std::size_t r = 0; r < board.num_rows(); ++r)
        require(!symbols.is_missing(r) && !symbols.text_data()[r].empty(), "every row has its symbol");
    return 0;
}
