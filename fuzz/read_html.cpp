// Page text through the HTML-table reader, typed and keeping texts. The reader documents no error:
// both reads must give the same tables in the same shape (labels, rows, attrs, missing cells), the
// kept read only texts, and every table must convert to JSON (by records when its labels are texts,
// which the reader makes distinct).

#include "halvane/frame/json.hpp"
#include "halvane/frame/read_html.hpp"
#include "support.hpp"

#include <nlohmann/json.hpp>

#include <set>

using halvane::fuzz::require;
namespace frame = halvane::frame;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view markup = halvane::fuzz::text_of(data, size);
    const auto typed = frame::read_html(markup);
    const auto kept = frame::read_html(markup, {.keep_text = true});
    require(typed.size() == kept.size(), "both reads find the same tables");

    for (std::size_t t = 0; t < typed.size(); ++t) {
        const auto& a = typed[t];
        const auto& b = kept[t];
        require(a.columns() == b.columns(), "both reads give the same labels");
        require(a.num_rows() == b.num_rows(), "both reads give the same rows");
        require(a.attrs() == b.attrs(), "both reads give the same attrs");
        require(a.index().is_range(), "the row index is the positions");
        for (std::size_t c = 0; c < a.num_columns(); ++c) {
            const auto& typed_column = a.column_at(c);
            const auto& kept_column = b.column_at(c);
            require(kept_column.dtype() == frame::Dtype::Text, "keep_text gives text columns only");
            // A kept text may still read as a number that is missing ("NAN"), so only one way holds.
            for (std::size_t r = 0; r < a.num_rows(); ++r)
                require(!kept_column.is_missing(r) || typed_column.is_missing(r), "a missing text is a missing cell");
        }
        if (frame::labels_are_text(a)) {
            const std::set<std::string> distinct(a.columns().begin(), a.columns().end());
            require(distinct.size() == a.columns().size(), "text labels are distinct");
            (void)frame::to_json(a).dump();
            (void)frame::to_json(b).dump();
        } else {
            (void)frame::to_json(a, "split").dump();
            (void)frame::to_json(b, "split").dump();
        }
    }
    return 0;
}
