#pragma once
// The library's error classes, defined below every layer so that each layer raises the same ones.
// Each is built from one message text, which what() returns with the characters that would cut it
// short or act on a terminal escaped (a NUL as \x00, C0 and C1 controls, DEL, U+2028/U+2029 and
// bytes of no valid UTF-8, in the forms util/log.hpp lists), so a caller's or a page's text inside a
// message is kept whole, on one line. Every other text, the library's own wording, comes back as given.

#include <stdexcept>
#include <string>
#include <string_view>

namespace halvane {

namespace detail {
/// The message as the error classes keep it: `message` with the escapes above.
std::string message_text(std::string_view message);
}  // namespace detail

/// Base of the package's own errors (transport, facade).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(detail::message_text(message)) {}
};

/// An HTTP failure: a status of 400 or more, a connection error or another failed request.
class OrlithHTTPError : public Error {
public:
    explicit OrlithHTTPError(const std::string& message) : Error(message) {}
};

/// A request that ran out of time. It is a kind of OrlithHTTPError, so a caller that handles
/// transport failures as one kind catches time-outs as well.
class OrlithTimeoutError : public OrlithHTTPError {
public:
    explicit OrlithTimeoutError(const std::string& message) : OrlithHTTPError(message) {}
};

/// No data for the subject asked for (symbol, index code, period).
class OrlithNotFoundError : public Error {
public:
    explicit OrlithNotFoundError(const std::string& message) : Error(message) {}
};

/// A request outside what the portal offers (interval, scope of a query).
class OrlithScopeError : public Error {
public:
    explicit OrlithScopeError(const std::string& message) : Error(message) {}
};

/// Bad argument value.
class ValueError : public std::invalid_argument {
public:
    explicit ValueError(const std::string& message) : std::invalid_argument(detail::message_text(message)) {}
};

/// Argument of the wrong kind, where a dynamic value can still be wrong.
class TypeError : public std::invalid_argument {
public:
    explicit TypeError(const std::string& message) : std::invalid_argument(detail::message_text(message)) {}
};

/// A key that is not there.
class KeyError : public std::out_of_range {
public:
    explicit KeyError(const std::string& message) : std::out_of_range(detail::message_text(message)) {}
};

/// The last element of an empty series was asked for.
class IndexError : public std::out_of_range {
public:
    explicit IndexError(const std::string& message) : std::out_of_range(detail::message_text(message)) {}
};

}  // namespace halvane
