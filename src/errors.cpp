#include "halvane/errors.hpp"

#include "detail/escape.hpp"

namespace halvane::detail {

std::string message_text(std::string_view message) {
    if (!needs_escape(message)) return std::string(message);
    return escape_text(message);
}

}  // namespace halvane::detail
