#pragma once
// Percent-encoding of outside text before it becomes part of an address or a form body, and the
// resolution of a link against the page address it was found on.

#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::util {

/// Encodes one path segment: every byte but A-Z a-z 0-9 - . _ ~ becomes %XX (so "/" and "?" cannot
/// change the address's shape).
HALVANE_API std::string quote_path_segment(std::string_view segment);

/// Encodes a form name or value as application/x-www-form-urlencoded does: blanks as "+", every byte
/// but A-Z a-z 0-9 * - . _ as %XX.
HALVANE_API std::string quote_form_component(std::string_view text);

/// A form body "a=1&b=2" from name/value pairs, in their order.
HALVANE_API std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields);

/// A link's href as a browser takes it before resolving it against `base`, the address of the page
/// it was found on (empty when none is known):
///   - C0 controls and blanks are trimmed at both ends, tabs and line breaks dropped wherever they
///     stand;
///   - an http or https address (by the href's own scheme, or by the base's for an href without
///     one) has its slashes read as a browser reads them: a backslash before the query or fragment
///     is a "/" ("\d\lead.pdf" reads "/d/lead.pdf", "https://cdn.x\d\a.pdf" "https://cdn.x/d/a.pdf");
///     after "http:" or "https:" any run of slashes or backslashes, none or one as well as three,
///     stands for the "//" before the host ("https:///a.pdf" reads "https://a.pdf", "https:cdn.x"
///     "https://cdn.x"), and so does a run of two or more at the start of an href without a scheme
///     ("\\cdn.x\a.pdf" and "////cdn.x/a.pdf" read "//cdn.x/a.pdf"); an href that names the base's
///     own scheme without two slashes after it is relative ("http:a.pdf" against an http base reads
///     "a.pdf"). Backslashes in the query and fragment stay, and so do those of any other href
///     ("javascript:", "file:", a reference against a base of another scheme);
///   - what an address cannot hold is percent-encoded after the host part (%XX, upper-case hex): C0
///     controls, blanks, DEL and non-ASCII bytes everywhere, `"` `<` `>` too, and `^` `` ` `` `{`
///     `}` in the path, `'` in the query, `` ` `` in the fragment. A "%" stays as written, so encoded
///     text is not encoded twice; the host part stays as written (a blank or a control character
///     there is no address).
/// Non-ASCII text is encoded as UTF-8 bytes: a page reaches its reader as decoded text, without the
/// charset it was served in, so a query on a page served in Latin-1 is encoded "?n=%C3%A9" where a
/// browser encodes it in the page's charset, "?n=%E9".
HALVANE_API std::string link_reference(std::string_view href, std::string_view base = {});

/// The reference, read by link_reference against `base`, resolved against that absolute base address
/// as RFC 3986 resolves references (libcurl's URL API): "/a.pdf" and "a.pdf" against "http://host"
/// give "http://host/a.pdf", "../x" loses its dot segments, "//other/x" takes the base's scheme, an
/// absolute reference stands on its own (any scheme): " /Annual Report.pdf" gives
/// "http://host/Annual%20Report.pdf", "https:///a.pdf" gives "https://a.pdf/" (as in a browser), and
/// an empty reference gives the base address. No value when the base is no absolute address or the reference
/// cannot be resolved: an http(s) address whose host is empty once its slashes are read ("https://",
/// "https:///?q=1", "https://user@/a.pdf", "//" against an http base), a blank or a control
/// character in the host, a scheme without "//" such as "javascript:" or "data:". Addresses of other
/// schemes are taken as libcurl's URL API takes them ("foo:///x" gives "foo://x/").
HALVANE_API std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace halvane::util
