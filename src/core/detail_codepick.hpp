#pragma once
// The cell reader of core/codepick over a cell's own content, for the readers that take every row of
// a table at any depth: a table nested in the cell is read with its own rows, not again with the cell.

#include "halvane/core/codepick.hpp"

#include <libxml/tree.h>

namespace halvane::core::detail {

/// parse_symbol_from_td over the cell's own content (html/detail_parts.hpp): the links, markers and
/// text of a table nested in the cell play no part.
codepick::SymbolCell symbol_of_own_cell(xmlNode* cell);

}  // namespace halvane::core::detail
