#pragma once
// Percent-encoding of outside text before it becomes part of an address or a form body, and the
// resolution of a link against the page address it was found on.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::util {

/// Encodes one path segment: every byte but A-Z a-z 0-9 - . _ ~ becomes %XX (so "/" and "?" cannot
/// change the address's shape).
std::string quote_path_segment(std::string_view segment);

/// Encodes a form name or value as application/x-www-form-urlencoded does: blanks as "+", every byte
/// but A-Z a-z 0-9 * - . _ as %XX.
std::string quote_form_component(std::string_view text);

/// A form body "a=1&b=2" from name/value pairs, in their order.
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields);

/// A link's href as a browser takes it before resolving: C0 controls and blanks trimmed at both
/// ends, tabs and line breaks dropped wherever they stand, and what an address cannot hold
/// percent-encoded after the host part (%XX, upper-case hex): C0 controls, blanks, DEL and non-ASCII
/// bytes everywhere, `"` `<` `>` too, and `^` `` ` `` `{` `}` in the path, `'` in the query, `` ` `` in
/// the fragment. A "%" stays as written, so encoded text is not encoded twice; the host part stays as
/// written (a blank or a control character there is no address).
std::string link_reference(std::string_view href);

/// The URL reference (prepared by link_reference) resolved against an absolute base address as
/// RFC 3986 resolves references (libcurl's URL API): "/a.pdf" and "a.pdf" against "http://host" give
/// "http://host/a.pdf", "../x" loses its dot segments, "//other/x" takes the base's scheme, an
/// absolute reference stands on its own (any scheme): " /Annual Report.pdf" gives
/// "http://host/Annual%20Report.pdf". No value when the base is no absolute address or the reference
/// cannot be resolved (an empty or blank host, a scheme without "//" such as "javascript:" or
/// "data:").
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace halvane::util
