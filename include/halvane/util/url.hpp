#pragma once
// Percent-encoding of outside text before it becomes part of an address or a form body.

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

}  // namespace halvane::util
