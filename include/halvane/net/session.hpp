#pragma once
// The HTTP client over libcurl: sessions with ordered default headers and a shared connection cache,
// GET and form POST, responses decoded to text, and three error kinds.
//
// Rules every request follows:
//   - The address may hold no NUL or other C0 control byte (ValueError naming it, before anything is
//     sent): libcurl takes it as a C string and would cut it at a NUL.
//   - Only http and https, for redirects too; at most 5 redirects are followed. Any 3xx with a
//     Location is followed (300 and 304 too); a 3xx without one is the answer. The response is the
//     last answer's alone: its head, its charset, its trailer; nothing of a followed one is kept.
//   - TLS peer and host verification are always on.
//   - Nothing is read from the environment: no proxy (http_proxy, all_proxy, ...), no .netrc.
//   - Headers go on the wire in the order they were set; libcurl adds Host first and, where the caller
//     sets none, "Accept: */*" and the body headers of a POST. A header value holding CR or LF is
//     refused (ValueError) before anything is sent.
//   - gzip and deflate bodies are decoded. The caller's own "Accept-Encoding" header goes out as
//     written (and what it names is decoded); without one, "Accept-Encoding: gzip, deflate" is sent.
//     A response whose body is in a content encoding the request did not name is refused
//     (RequestError "Response from {url} uses content encoding br, which was not requested"); that of a
//     followed redirect is not, as libcurl decodes none of its body. One without a body (204, 304, an
//     answer to HEAD, a Content-Length of 0 without a Transfer-Encoding, which overrides the length)
//     is taken, as nothing of it is decoded.
//   - The head alone describes the response: the fields of a chunked body's trailer are kept apart
//     in Response::trailers (at most 300 KiB of them, else RequestError "Response trailer from {url}
//     is larger than 307200 bytes") and never change its headers, its charset or its decoding.
//   - A body may hold at most max_body_bytes() (64 MiB unless set), counted after content decoding, so
//     a compression bomb is bounded too: a Content-Length above it is refused before the body is read,
//     and a body that grows past it is ended there (RequestError "Response body from {url} is larger
//     than 67108864 bytes"). Its text counts against the same cap: a body whose text would be larger
//     (invalid bytes become the three bytes of U+FFFD, a Latin-1 "é" the two of UTF-8) is refused with
//     the same message, its size counted before any of it is made. A header line longer than libcurl
//     accepts (100 KiB) is a RequestError "Response header from {url} is longer than libcurl accepts".
//   - What one request may hold, with the cap C: the body (at most C bytes of buffer) and its text (at
//     most C, allocated once at its size), so 2 × C; while a body of unannounced length grows, the old
//     and the new buffer together stay under 2 × C, before any text exists. On top of that comes what
//     every request costs: libcurl's handles and buffers, a gzip or deflate window, ICU's converter
//     and the 32 KiB pivot of a charset conversion, well under 8 MiB. A caller that asks for br or
//     zstd also lets the server pick that decoder's window (up to 16 MiB for br, 128 MiB for zstd).
//   - Two bounds of time, in seconds:
//       time-out  bounds connecting and each wait for data: a silence longer than it ends the
//                 transfer. A server that sends a byte now and then never meets it;
//       deadline  bounds one attempt: connecting, redirects and every byte of the body. Session
//                 requests get transfer_deadline() when one is set, else the larger of 60 s and 12 ×
//                 their time-out; the one-off get takes its own, or the same rule without one. A
//                 session with a RetryPolicy gives each attempt a deadline of its own, so its call may
//                 last (total + 1) deadlines and the backoff sleeps between them.
//   - The body becomes text by the charset of the response's Content-Type (of the head, never of a
//     trailer); UTF-8 when none is named or the name is unknown; each maximal invalid byte sequence
//     becomes one U+FFFD.
//   - A status of 400 or more is a response like any other; raise_for_status() turns it into HTTPError.
//
// Errors (all RequestError, each carrying libcurl's error text or the transport's own):
//   Timeout         no data within the time-out, also while connecting; the deadline passed (then
//                   deadline() gives its seconds);
//   ConnectionError refused, reset, host not resolved, TLS handshake or certificate failure;
//   RequestError    any other failure (a scheme other than http/https, too many redirects, a body cut
//                   short, a body or header line over its bound, an encoding not asked for, ...);
//   HTTPError       thrown by raise_for_status() only.
// No exception crosses libcurl's frames: one thrown inside a callback (std::bad_alloc) ends the
// transfer and is thrown again, as it was, once libcurl has returned.
//
// A Session may be used from several threads at once: each request has its own easy handle, and the
// connection cache, DNS cache and TLS sessions are shared under their locks.

#include "halvane/errors.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::net {

/// Header or form fields, in order.
using Headers = std::vector<std::pair<std::string, std::string>>;
using Form = std::vector<std::pair<std::string, std::string>>;

class HALVANE_API RequestError : public std::runtime_error {
public:
    explicit RequestError(const std::string& message);
};

class HALVANE_API ConnectionError : public RequestError {
public:
    explicit ConnectionError(const std::string& message) : RequestError(message) {}
};

class HALVANE_API Timeout : public RequestError {
public:
    explicit Timeout(const std::string& message, std::optional<double> deadline = std::nullopt)
        : RequestError(message), deadline_(deadline) {}
    /// The whole-transfer deadline in seconds when that is what ran out; none for a silence.
    std::optional<double> deadline() const { return deadline_; }

private:
    std::optional<double> deadline_;
};

class HALVANE_API HTTPError : public RequestError {
public:
    HTTPError(const std::string& message, int status) : RequestError(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

struct HALVANE_API Response {
    int status_code = 0;
    std::string reason;   // the status line's reason phrase ("Not Found")
    std::string url;      // the address that answered, after redirects
    Headers headers;      // of the final response's head, in wire order
    Headers trailers;     // a chunked body's trailer fields, in wire order; the transport reads none
    std::string content;  // the body's bytes after content decoding
    std::string text;     // the body as UTF-8 text
    std::string encoding; // the charset used for text ("utf-8" when none was named)

    /// A header's value from the head (case-insensitive name; the last one when repeated), or none.
    std::optional<std::string> header(std::string_view name) const;
    bool ok() const { return status_code < 400; }
    /// Throws HTTPError "404 Client Error: Not Found for url: <url>" (Server Error from 500) for a
    /// status of 400 or more; nothing otherwise.
    void raise_for_status() const;
};

/// When a request is sent again. The default sends every request once.
///   total            retries at most (0: none);
///   backoff_factor   sleep before retry n (n >= 2) of factor * 2^(n-1) seconds, at most 120 s; the
///                    first retry follows at once;
///   status_forcelist statuses answered by a retry;
///   allowed_methods  methods that are retried on a status or after the request went out (a failure
///                    to connect is retried for every method);
///   raise_on_status  when retries run out on a listed status: throw RequestError (true) or return
///                    the last response (false).
/// Sleeps go through util::clock().
struct HALVANE_API RetryPolicy {
    int total = 0;
    double backoff_factor = 0.0;
    std::vector<int> status_forcelist = {};
    std::vector<std::string> allowed_methods = {"HEAD", "GET", "PUT", "DELETE", "OPTIONS", "TRACE"};
    bool raise_on_status = true;
};

/// pool_connections × pool_maxsize is the number of idle connections the cache keeps for reuse;
/// requests beyond it still go out on connections of their own.
struct HALVANE_API SessionOptions {
    int pool_connections = 10;
    int pool_maxsize = 10;
    RetryPolicy retry = {};
};

class HALVANE_API Session {
public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Sets a default header. A header of the same name (case-insensitive) already set takes the new
    /// name and value in its place; a new one goes last.
    void set_header(std::string name, std::string value);
    /// set_header for each pair, in order.
    void update_headers(const Headers& headers);
    Headers headers() const;
    const SessionOptions& options() const { return options_; }

    /// GET; `headers` go over the defaults (same rule as set_header). Without a time-out no silence ends
    /// the transfer; the deadline (deadline_for) bounds it either way.
    Response get(const std::string& url, std::optional<double> timeout = std::nullopt, const Headers& headers = {});
    /// POST of a form body, application/x-www-form-urlencoded, fields percent-encoded in their order.
    Response post(const std::string& url, const Form& form, std::optional<double> timeout = std::nullopt,
                  const Headers& headers = {});

    /// Drops the idle connections; requests in flight finish on theirs. The session stays usable.
    void close();

    struct Shared;

private:
    std::shared_ptr<Shared> shared();

    SessionOptions options_;
    mutable std::mutex mutex_;  // guards headers_ and shared_
    Headers headers_;
    std::shared_ptr<Shared> shared_;
};

/// One GET outside any session: its own connection, nothing kept afterwards, no retry. `deadline`
/// (seconds; none, 0 or less: the sessions' rule) ends the whole transfer with Timeout however the server paces it.
HALVANE_API Response get(const std::string& url, const Headers& headers = {},
                         std::optional<double> timeout = std::nullopt, std::optional<double> deadline = std::nullopt);

// --- Limits: library settings, safe to read and change from any thread --------------------------------

/// The most bytes a response body may hold after content decoding, unless set otherwise.
inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = std::size_t{64} << 20;
/// The largest value max_body_bytes can take (a request may hold twice the cap).
inline constexpr std::size_t MAX_BODY_BYTES_LIMIT = std::size_t{256} << 20;
/// The cap on every response body (the sessions' and the one-off get's), read when a request starts.
HALVANE_API std::size_t max_body_bytes();
/// ValueError for 0 or more than MAX_BODY_BYTES_LIMIT.
HALVANE_API void set_max_body_bytes(std::size_t bytes);

/// The deadline of a session request without a set one: the larger of this and the time-out × the
/// factor, so no page that arrives at the pace its time-out allows is cut.
inline constexpr double DEFAULT_TRANSFER_DEADLINE = 60.0;
inline constexpr double DEADLINE_PER_TIMEOUT = 12.0;
/// The whole-transfer deadline set for session requests, or none for the default rule.
HALVANE_API std::optional<double> transfer_deadline();
/// Sets the deadline in seconds (ValueError unless finite and above 0); none restores the default rule.
HALVANE_API void set_transfer_deadline(std::optional<double> seconds);
/// The deadline a session request with this time-out gets.
HALVANE_API double deadline_for(std::optional<double> timeout);

/// ValueError("Invalid URL '…': control characters are not allowed") for an address holding NUL or
/// another C0 control byte (written escaped in the message); nothing otherwise.
HALVANE_API void check_url(std::string_view url);

/// Replaces or appends a header (case-insensitive name), keeping the order of the others.
HALVANE_API void set_header(Headers& headers, std::string name, std::string value);

/// The charset named by a Content-Type value ("text/html; charset=ISO-8859-1" → "ISO-8859-1"), or none.
HALVANE_API std::optional<std::string> charset_of(std::string_view content_type);
/// Bytes in the named charset as UTF-8 (UTF-8 for none or an unknown name; each maximal invalid
/// sequence → one U+FFFD; NUL bytes stay). Another charset is converted through a fixed 32 KiB pivot,
/// a piece at a time, never through a copy of the whole text in UTF-16.
HALVANE_API std::string decode_text(std::string_view bytes, const std::optional<std::string>& charset);
/// decode_text, or none when the text would hold more than max_bytes bytes. Its size is counted in
/// a first pass that makes nothing, so a refused text costs no more than the pivot, and an accepted
/// one is allocated once, at its size.
HALVANE_API std::optional<std::string> decode_text_within(std::string_view bytes,
                                                          const std::optional<std::string>& charset,
                                                          std::size_t max_bytes);

}  // namespace halvane::net
