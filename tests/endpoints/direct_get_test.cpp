/*
 * Tests direct_get, which fetches a URL with the given headers under a time limit in seconds,
 * against servers on the loopback interface. DripServer writes its reply by hand on a raw socket,
 * so that a transfer can be slow as a whole without a long pause. The remaining cases use the
 * fixture server for decoding, redirects and error statuses.
 */
#include "endpoints/detail_direct_get.hpp"

#include "support/fixture_server.hpp"
#include "support/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using halvane::endpoints::detail::direct_get;
using halvane::net::HTTPError;
using halvane::net::RequestError;
using halvane::net::Timeout;
using halvane::testing::Encoding;
using halvane::testing::error_of;
using halvane::testing::FixtureServer;
using halvane::testing::RecordedRequest;
using halvane::testing::Reply;
using halvane::testing::serve_redirect_chain;

/// Answers every connection with a 200 whose body comes one byte at a time, `every` apart, so no wait
/// for data is ever long while the whole transfer is.
class DripServer {
public:
    DripServer(int bytes, std::chrono::milliseconds every) : socket_(halvane::testing::bind_loopback()) {
        ::listen(socket_.fd, 4);
        // Started after listen, so a client can connect as soon as the constructor returns; its
        // connection waits in the queue until the thread accepts it.
        thread_ = std::thread([this, bytes, every] { serve(bytes, every); });
    }
    ~DripServer() {
        // The order matters: the thread uses the socket until it is joined, so the descriptor is
        // closed last. The loops look at the flag between short waits, so the join does not take
        // long.
        stop_ = true;
        thread_.join();
        ::close(socket_.fd);
    }
    std::string url() const { return halvane::testing::loopback_url(socket_); }

private:
    void serve(int bytes, std::chrono::milliseconds every) {
        while (!stop_) {
            // Waiting 50 ms at a time, and not blocking in accept, lets the loop notice the stop
            // flag when no client comes.
            pollfd p{socket_.fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(socket_.fd, nullptr, nullptr);
            if (fd < 0) continue;
            std::string head;
            char buf[512];
            // The request may arrive in pieces, so they are gathered until the blank line that
            // ends the headers.
            while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
                pollfd c{fd, POLLIN, 0};
                if (::poll(&c, 1, 50) <= 0) continue;
                const auto n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(bytes) + "\r\nConnection: close\r\n\r\n";
            // A failed send means the client has left, as it does when its deadline passes.
            // MSG_NOSIGNAL makes that a return value, where SIGPIPE would end the test process.
            bool open = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) > 0;
            for (int i = 0; i < bytes && open && !stop_; ++i) {
                std::this_thread::sleep_for(every);
                open = ::send(fd, "x", 1, MSG_NOSIGNAL) == 1;
            }
            ::close(fd);
        }
    }

    halvane::testing::LoopbackSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(DirectGet, ADripIsEndedByTheDeadline) {
    DripServer drip(60, std::chrono::milliseconds(100));  // six seconds in all, never 0.1 s quiet
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(error_of<Timeout>([&] { (void)direct_get(drip.url(), {}, 1.0); }), ::testing::HasSubstr("timed out"));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the transfer ran up to the one-second limit and did not fail at
    // once; the upper one leaves slack but stays well below the six seconds of the full body.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 2.5);
}

TEST(DirectGet, BodiesAreDecodedAndReadAsUtf8WithoutACharset) {
    FixtureServer server;
    Reply zipped = Reply::html("<p>gz \u2014 ok</p>");
    zipped.encoding = Encoding::gzip;
    server.route("GET", "/gz", zipped);
    // No charset is declared. Read as Latin-1, the three UTF-8 bytes of the dash would become
    // three characters.
    server.route("GET", "/plain", Reply::text("90.00 \u2014 110.00", "text/html"));
    EXPECT_EQ(direct_get(server.base_url() + "/gz", {{"Accept-Encoding", "gzip, deflate"}}, 1.0).text, "<p>gz \u2014 ok</p>");
    const auto plain = direct_get(server.base_url() + "/plain", {}, 1.0);
    EXPECT_EQ(plain.text, "90.00 \u2014 110.00");
    EXPECT_EQ(plain.encoding, "utf-8");
}

TEST(DirectGet, RedirectsAreCappedAndStayOnHttp) {
    FixtureServer server;
    serve_redirect_chain(server);
    Reply to_file = Reply::html("", 302);
    to_file.headers = {{"Location", "file:///etc/passwd"}};
    server.route("GET", "/to-file", to_file);
    EXPECT_EQ(direct_get(server.base_url() + "/r/5", {}, 1.0).text, "end");
    EXPECT_THROW((void)direct_get(server.base_url() + "/r/6", {}, 1.0), RequestError);
    // A redirect must not leave HTTP, or a reply could make the client read a local file.
    EXPECT_THROW((void)direct_get(server.base_url() + "/to-file", {}, 1.0), RequestError);
}

TEST(DirectGet, AnErrorStatusIsRaised) {
    FixtureServer server;
    server.route("GET", "/down", Reply::html("down", 500));
    try {
        (void)direct_get(server.base_url() + "/down", {}, 1.0);
        // Without this line, a call that raises nothing would pass.
        ADD_FAILURE() << "no error";
    } catch (const HTTPError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(std::string(e.what()), "500 Server Error: Internal Server Error for url: " + server.base_url() + "/down");
    }
}

}  // namespace
