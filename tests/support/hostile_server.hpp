#pragma once
// A raw HTTP server on 127.0.0.1 for answers no well-behaved server gives: a drip of one byte at a
// time, a header line of a megabyte, a compression bomb, a body without end. Each connection runs on
// a thread of its own: its request (head, and a body of up to 1 MiB that the head announces) is read
// and recorded, and the test's script answers through a Wire. Everything stays bounded: a script's
// sends and pauses fail once the client has gone or the server is stopping, and the destructor ends
// every connection and joins its thread.

#include "halvane/net/session.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::testing {

class HostileServer {
public:
    class Wire {
    public:
        /// Sends every byte; false once the client has gone or the server is stopping.
        bool send(std::string_view bytes);
        /// Waits, unless the server stops first (false then).
        bool pause(double seconds);

    private:
        friend class HostileServer;
        Wire(HostileServer& server, int fd) : server_(server), fd_(fd) {}
        HostileServer& server_;
        int fd_;
    };
    /// Answers one request; `head` is the request line and header lines as they arrived.
    using Script = std::function<void(const std::string& head, Wire& wire)>;

    explicit HostileServer(Script script);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    /// "http://127.0.0.1:<port>"
    std::string base_url() const;
    /// The request heads, in arrival order.
    std::vector<std::string> heads() const;
    /// Bytes that went out, over every connection so far.
    std::size_t bytes_sent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A status line and header lines ("HTTP/1.1 200 OK\r\n" + each "Name: value\r\n" + "\r\n").
std::string response_head(const std::vector<std::pair<std::string, std::string>>& headers, int status = 200);

/// Sends `head`, then the body one byte each `interval` seconds, up to `bytes` of it.
HostileServer::Script drip_body(std::string head, std::size_t bytes, double interval);
/// Sends a status line, then one header line each `interval` seconds, up to `lines` of them.
HostileServer::Script drip_head(std::size_t lines, double interval);
/// Sends `head`, then `bytes` copies of `byte` as fast as the client takes them (from one small buffer,
/// so that the server holds none of the body), then closes.
HostileServer::Script flood_body(std::string head, std::size_t bytes, char byte = 'x');
/// Sends exactly these bytes, then closes.
HostileServer::Script raw_reply(std::string bytes);

/// A gzip (or, with gzip false, zlib "deflate") stream of `n` zero bytes, compressed piece by piece so
/// that no more than the stream itself is ever held.
std::string zeros_compressed(std::size_t n, bool gzip);
/// A gzip stream of the text.
std::string gzip_text(std::string_view text);
/// A brotli stream of 64,000 KiB (65,536,000 bytes) of zeros, 106 bytes long.
std::string_view brotli_zeros_64000_kib();

/// The transport's body cap, set for a test's duration.
class ScopedBodyCap {
public:
    explicit ScopedBodyCap(std::size_t bytes) : old_(net::max_body_bytes()) { net::set_max_body_bytes(bytes); }
    ~ScopedBodyCap() { net::set_max_body_bytes(old_); }
    ScopedBodyCap(const ScopedBodyCap&) = delete;
    ScopedBodyCap& operator=(const ScopedBodyCap&) = delete;

private:
    std::size_t old_;
};

/// The session requests' transfer deadline, set for a test's duration.
class ScopedDeadline {
public:
    explicit ScopedDeadline(double seconds) : old_(net::transfer_deadline()) { net::set_transfer_deadline(seconds); }
    ~ScopedDeadline() { net::set_transfer_deadline(old_); }
    ScopedDeadline(const ScopedDeadline&) = delete;
    ScopedDeadline& operator=(const ScopedDeadline&) = delete;

private:
    std::optional<double> old_;
};

}  // namespace halvane::testing
