#pragma once
// The library's error classes, defined below every layer so that each layer raises the same ones.
// Each is built from one message text, which what() returns with the characters that would cut it
// short or act on a terminal escaped (a NUL as \x00, C0 and C1 controls, DEL, U+2028/U+2029 and
// bytes of no valid UTF-8, in the forms util/log.hpp lists), so a caller's or a page's text inside a
// message is kept whole, on one line. Every other text, the library's own wording, comes back as given.

#include "halvane/version.hpp"

#include <stdexcept>
#include <string>

namespace halvane {

/// Base of the package's own errors (transport, facade).
class HALVANE_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
};

/// An HTTP failure: a status of 400 or more, a connection error or another failed request.
class HALVANE_API OrlithHTTPError : public Error {
public:
    explicit OrlithHTTPError(const std::string& message) : Error(message) {}
};

/// A request that ran out of time. It is a kind of OrlithHTTPError, so a caller that handles
/// transport failures as one kind catches time-outs as well.
class HALVANE_API OrlithTimeoutError : public OrlithHTTPError {
public:
    explicit OrlithTimeoutError(const std::string& message) : OrlithHTTPError(message) {}
};

/// No data for the subject asked for (symbol, index code, period).
class HALVANE_API OrlithNotFoundError : public Error {
public:
    explicit OrlithNotFoundError(const std::string& message) : Error(message) {}
};

/// A request outside what the portal offers (interval, scope of a query).
class HALVANE_API OrlithScopeError : public Error {
public:
    explicit OrlithScopeError(const std::string& message) : Error(message) {}
};

/// Bad argument value.
class HALVANE_API ValueError : public std::invalid_argument {
public:
    explicit ValueError(const std::string& message);
};

/// Argument of the wrong kind, where a dynamic value can still be wrong.
class HALVANE_API TypeError : public std::invalid_argument {
public:
    explicit TypeError(const std::string& message);
};

/// A key that is not there.
class HALVANE_API KeyError : public std::out_of_range {
public:
    explicit KeyError(const std::string& message);
};

/// The last element of an empty series was asked for.
class HALVANE_API IndexError : public std::out_of_range {
public:
    explicit IndexError(const std::string& message);
};

}  // namespace halvane
