#pragma once
// Pieces the company-page endpoints share: page addresses from a validated symbol, the document
// links they hand back, and text columns with gaps.

#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/util/url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::endpoints::detail {

/// The portal's company page of a validated symbol, percent-encoded as one path segment.
inline std::string company_page_url(std::string_view validated_symbol) {
    return constants::portal_base_url() + "/company/" + util::quote_path_segment(validated_symbol);
}

/// The absolute address of a link found on a portal page, kept only when it is a web address. The
/// href is read as a browser reads it against `base`, the portal's base address
/// (util::link_reference: trimmed, the slashes and backslashes of a web address read as "/", what an
/// address cannot hold percent-encoded); one that then begins "http://" or "https://" stays as it
/// reads once it resolves ("https://cdn.x\d\a.pdf" gives "https://cdn.x/d/a.pdf", "https:///a.pdf"
/// gives "https://a.pdf"); anything else is resolved against `base` (util::resolve_url: "\d\a.pdf"
/// gives base + "/d/a.pdf"). An href of nothing but blanks, a reference that does not resolve (a web
/// address whose host is empty: "https://", "https:///?q=1"), or one that resolves to another scheme
/// ("javascript:", "data:", "file:") gives no link: callers open these addresses.
inline std::optional<std::string> document_link(const std::string& base, std::string_view href) {
    std::string reference = util::link_reference(href, base);
    if (reference.empty()) return std::nullopt;
    auto resolved = util::resolve_url(base, href);
    if (!resolved) return std::nullopt;
    // The resolver writes the scheme in lower case.
    if (!resolved->starts_with("http://") && !resolved->starts_with("https://")) return std::nullopt;
    if (reference.starts_with("http://") || reference.starts_with("https://")) return reference;
    return resolved;
}

/// A text column of cells that may be None.
inline frame::Column optional_texts(std::vector<std::optional<std::string>> cells) {
    std::vector<std::string> texts(cells.size());
    std::vector<frame::TextCell> state;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i]) {
            texts[i] = std::move(*cells[i]);
        } else {
            if (state.empty()) state.assign(cells.size(), frame::TextCell::Present);
            state[i] = frame::TextCell::None;
        }
    }
    return frame::Column::text(std::move(texts), std::move(state));
}

}  // namespace halvane::endpoints::detail
