#pragma once
// The fixture portal: an HTTP server on 127.0.0.1 (ephemeral port) that answers the routes a test
// registers and records every request. It can answer with any status, after a delay, with gzip- or
// deflate-encoded bodies, with bodies that are not JSON, or close the connection in the middle of the
// body. The same server, with the page builders of pages.hpp, runs the demo's sample portal.

// PortalTest needs GoogleTest, which the tests' builds link (halvane_testsupport defines
// HALVANE_TESTSUPPORT_GTEST); the sample portal's build has the server alone.
#ifdef HALVANE_TESTSUPPORT_GTEST
#include <gtest/gtest.h>
#endif

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;                                        // raw query text, without "?"
    std::multimap<std::string, std::string> params;           // query and form parameters
    std::vector<std::pair<std::string, std::string>> headers;  // as parsed (names in the server's order)
    std::string body;
    double arrival = 0.0;  // monotonic seconds

    /// The value of a header (case-insensitive name), or "" when absent.
    std::string header(const std::string& name) const;
    /// The value of a query or form parameter, or "" when absent.
    std::string param(const std::string& name) const;
};

enum class Encoding { identity, gzip, deflate };

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    double delay = 0.0;                  // seconds to wait before answering
    Encoding encoding = Encoding::identity;
    bool close_mid_body = false;         // announce the whole length, send half, close

    static Reply html(std::string body, int status = 200);
    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, std::string content_type, int status = 200);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class FixtureServer {
public:
    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const;
    /// "http://127.0.0.1:<port>"
    std::string base_url() const;

    /// Registers (or replaces) the answer of one method and path ("GET", "/market-watch").
    void route(const std::string& method, const std::string& path, Handler handler);
    void route(const std::string& method, const std::string& path, Reply reply);
    /// Answers every path that starts with the prefix and has no route of its own.
    void route_prefix(const std::string& method, const std::string& prefix, Handler handler);

    std::vector<RecordedRequest> requests() const;
    /// Requests whose path equals the given path.
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    std::size_t request_count() const;
    void clear_requests();

    /// Blocks, serving, until stop() (for the sample portal).
    void wait() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Accepts connections on 127.0.0.1 and keeps each request's head exactly as it arrived (header
/// order and case), answering "200 OK" with a fixed body. For checking what goes on the wire.
class RawCapture {
public:
    explicit RawCapture(std::string body = "ok", std::string content_type = "text/plain");
    ~RawCapture();
    int port() const;
    std::string base_url() const;
    /// Raw request heads (request line plus header lines, without the blank line), in arrival order.
    std::vector<std::string> heads() const;
    /// Header (name, value) pairs of the n-th request, in wire order.
    std::vector<std::pair<std::string, std::string>> headers(std::size_t n = 0) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

#ifdef HALVANE_TESTSUPPORT_GTEST
/// A test fixture that runs a fixture server and points the portal and quote-site base addresses
/// at it for the test's duration.
class PortalTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    FixtureServer& server() { return *server_; }

private:
    std::unique_ptr<FixtureServer> server_;
};
#endif

}  // namespace halvane::testing
