/*
 * Builds the library's exception types, passing each message through message_text before the
 * standard base stores it; ValueError and TypeError are caught as std::invalid_argument, KeyError
 * and IndexError as std::out_of_range.
 */
#include "halvane/errors.hpp"

#include "detail/escape.hpp"

namespace halvane {

using detail::message_text;

Error::Error(const std::string& message) : std::runtime_error(message_text(message)) {}
ValueError::ValueError(const std::string& message) : std::invalid_argument(message_text(message)) {}
TypeError::TypeError(const std::string& message) : std::invalid_argument(message_text(message)) {}
KeyError::KeyError(const std::string& message) : std::out_of_range(message_text(message)) {}
IndexError::IndexError(const std::string& message) : std::out_of_range(message_text(message)) {}

}  // namespace halvane
