/*
 * Runs a blocking HTTP session client against local servers and checks both what it sends and what
 * it returns or throws. Tests that inspect the raw request use a capture server, those that need
 * chosen replies register routes on a fixture server, and connection failures come from a refused
 * port or a listener that stops answering. The backoff tests install a manual clock before
 * building the session, so waits are added up and compared exactly. Each test builds its own
 * session and servers. The proxy test also changes the process environment, which must be restored
 * before other tests run.
 */
#include "halvane/net/session.hpp"

#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using halvane::net::ConnectionError;
using halvane::net::Headers;
using halvane::net::HTTPError;
using halvane::net::RequestError;
using halvane::net::Response;
using halvane::net::Session;
using halvane::net::Timeout;
using halvane::testing::bind_loopback;
using halvane::testing::delayed;
using halvane::testing::Encoding;
using halvane::testing::error_of;
using halvane::testing::FixtureServer;
using halvane::testing::loopback_url;
using halvane::testing::LoopbackSocket;
using halvane::testing::RawCapture;
using halvane::testing::RecordedRequest;
using halvane::testing::refused_url;
using halvane::testing::Reply;
using halvane::testing::serve_redirect_chain;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the order and any duplicates, so ElementsAre on the result checks the sequence and the
// exact number of headers as well as their presence.
std::vector<std::string> names_of(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.first);
    return out;
}

// --- Headers on the wire ---------------------------------------------------------------------------

TEST(NetHeaders, DefaultHeadersGoOutInTheOrderSet) {
    // Every header is compared by position, because replacing a value must not move it. A header
    // set twice keeps its first slot but takes the newest spelling, as "accept" shows.
    RawCapture capture;
    Session session;
    session.update_headers({{"User-Agent", "UA/1"},
                            {"Accept", "text/html"},
                            {"Accept-Language", "en-US,en;q=0.9"},
                            {"Accept-Encoding", "gzip, deflate"},
                            {"DNT", "1"},
                            {"Connection", "close"},
                            {"Referer", "https://portal.test/"}});
    session.set_header("accept", "text/plain");  // replaces "Accept" in its place
    // DNT overrides the session's value in its existing slot, while X-Extra has no slot and goes
    // to the end, although it comes first in this list.
    const Response r = session.get(capture.base_url() + "/page", 5.0, {{"X-Extra", "1"}, {"DNT", "0"}});
    EXPECT_EQ(r.status_code, 200);
    EXPECT_EQ(r.text, "ok");
    const auto wire = capture.headers(0);
    EXPECT_THAT(names_of(wire), ElementsAre("Host", "User-Agent", "accept", "Accept-Language", "Accept-Encoding", "DNT",
                                            "Connection", "Referer", "X-Extra"));
    // Host takes index 0 on the wire, so each session header sits one place later than in the
    // session's own list: "accept" is second there and index 2 here.
    EXPECT_EQ(wire[2].second, "text/plain");
    EXPECT_EQ(wire[4].second, "gzip, deflate");
    EXPECT_EQ(wire[5].second, "0");
    EXPECT_THAT(capture.heads()[0], ::testing::StartsWith("GET /page HTTP/1.1\r\n"));
    // The session's own list is unchanged by per-request headers.
    EXPECT_THAT(names_of(session.headers()), ElementsAre("User-Agent", "accept", "Accept-Language", "Accept-Encoding",
                                                         "DNT", "Connection", "Referer"));
}

// Defaults come right after Host and before the caller's headers, so the one User-Agent passed in
// ends up last.
TEST(NetHeaders, WithoutTheCallersAcceptEncodingGzipAndDeflateAreOffered) {
    RawCapture capture;
    (void)halvane::net::get(capture.base_url() + "/", {{"User-Agent", "UA"}}, 5.0);
    const auto wire = capture.headers(0);
    EXPECT_THAT(names_of(wire), ElementsAre("Host", "Accept", "Accept-Encoding", "User-Agent"));
    EXPECT_EQ(wire[2].second, "gzip, deflate");
}

// Covers the three ways in: a stored header, a per-request header and a bad name. A lone line feed
// is refused just like a CR LF pair, and so is a colon in a name.
TEST(NetHeaders, LineBreaksInHeadersAreRefusedBeforeSending) {
    RawCapture capture;
    Session session;
    EXPECT_THROW(session.set_header("X-A", "v\r\nX-Injected: 1"), halvane::ValueError);
    EXPECT_THROW((void)session.get(capture.base_url(), 5.0, {{"X-B", "v\nw"}}), halvane::ValueError);
    EXPECT_THROW((void)halvane::net::get(capture.base_url(), {{"Bad:Name", "v"}}), halvane::ValueError);
    // An empty capture shows that the check runs before any request is written, not after a
    // partial send.
    EXPECT_TRUE(capture.heads().empty());
}

// --- Bodies ----------------------------------------------------------------------------------------

TEST(NetBody, GzipAndDeflateBodiesAreDecoded) {
    FixtureServer server;
    // The 2000 repeated bytes make the page compress well, which the Content-Length comparison
    // below depends on. The two-byte character at the end shows that decoding reaches the tail and
    // keeps non-ASCII text intact.
    const std::string page = "<html><body>" + std::string(2000, 'x') + "\xC3\xA9</body></html>";
    for (const Encoding enc : {Encoding::gzip, Encoding::deflate}) {
        Reply reply = Reply::html(page);
        reply.encoding = enc;
        // The same path is registered again on the second pass, and the Content-Encoding check
        // relies on the newer reply being served.
        server.route("GET", "/z", reply);
        const char* name = enc == Encoding::gzip ? "gzip" : "deflate";
        // With the caller's own Accept-Encoding and with none.
        for (const Headers& headers : {Headers{{"Accept-Encoding", "gzip, deflate"}}, Headers{}}) {
            // The body is decoded whether the caller named the encodings or left them to the
            // defaults, and the response headers still describe the compressed form.
            const Response r = halvane::net::get(server.base_url() + "/z", headers, 5.0);
            EXPECT_EQ(r.header("Content-Encoding"), name);
            EXPECT_LT(std::stoul(*r.header("Content-Length")), page.size());  // compressed on the wire
            EXPECT_EQ(r.text, page) << name;
        }
    }
}

TEST(NetBody, TextFollowsTheCharsetOfTheResponse) {
    FixtureServer server;
    // The literal is split because a hex escape takes in as many hex digits as follow: "\xA35"
    // would be read as one oversized escape instead of the byte A3 and the digit 5.
    const std::string latin1 = "caf\xE9 \xA3" "5";
    server.route("GET", "/latin1", Reply::text(latin1, "text/html; charset=ISO-8859-1"));
    server.route("GET", "/quoted", Reply::text(latin1, "text/html; Charset=\"windows-1252\""));
    server.route("GET", "/none", Reply::text(latin1, "text/html"));
    // The body here is UTF-8, unlike the other routes, because an unrecognised charset name is
    // expected to fall back to UTF-8 rather than fail.
    server.route("GET", "/unknown", Reply::text("caf\xC3\xA9", "text/html; charset=x-no-such-set"));
    Session s;
    const Response a = s.get(server.base_url() + "/latin1", 5.0);
    EXPECT_EQ(a.text, "caf\xC3\xA9 \xC2\xA3" "5");
    EXPECT_EQ(a.encoding, "ISO-8859-1");
    // content keeps the bytes as received; only text is converted to UTF-8.
    EXPECT_EQ(a.content, latin1);
    EXPECT_EQ(s.get(server.base_url() + "/quoted", 5.0).text, "caf\xC3\xA9 \xC2\xA3" "5");
    // With no charset given, E9 starts a three-byte sequence but a space follows, and A3 is a
    // continuation byte with nothing before it, so each becomes one replacement character.
    const Response n = s.get(server.base_url() + "/none", 5.0);
    EXPECT_EQ(n.text, "caf\xEF\xBF\xBD \xEF\xBF\xBD" "5");  // read as UTF-8, invalid bytes replaced
    EXPECT_EQ(n.encoding, "utf-8");
    EXPECT_EQ(s.get(server.base_url() + "/unknown", 5.0).text, "caf\xC3\xA9");
}

TEST(NetBody, FormPostSendsEncodedFieldsInOrder) {
    FixtureServer server;
    server.route("POST", "/historical", [](const RecordedRequest& r) { return Reply::html("got " + r.body); });
    Session s;
    const Response r = s.post(server.base_url() + "/historical", {{"month", "3"}, {"year", "2025"}, {"symbol", "a b&c=d/é"}}, 5.0);
    // A space becomes "+", the reserved characters "&", "=" and "/" are percent-encoded, and the
    // accented letter is encoded as its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(r.text, "got month=3&year=2025&symbol=a+b%26c%3Dd%2F%C3%A9");
    const auto req = server.requests_to("/historical").at(0);
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.param("symbol"), "a b&c=d/\xC3\xA9");
}

TEST(NetBody, ErrorStatusIsAResponseUntilRaisedForStatus) {
    FixtureServer server;
    server.route("GET", "/missing", Reply::html("gone", 404));
    server.route("GET", "/broken", Reply::html("oops", 503));
    // 399 is the highest status below the error range, so it pins the lower edge of what
    // raise_for_status rejects.
    server.route("GET", "/fine", Reply::html("yes", 399));
    Session s;
    const Response missing = s.get(server.base_url() + "/missing", 5.0);
    EXPECT_EQ(missing.status_code, 404);
    EXPECT_EQ(missing.text, "gone");
    EXPECT_FALSE(missing.ok());
    try {
        missing.raise_for_status();
        // Reached only if nothing was thrown; without it a silent return would let the test pass.
        ADD_FAILURE() << "no error for 404";
    } catch (const HTTPError& e) {
        EXPECT_EQ(std::string(e.what()), "404 Client Error: Not Found for url: " + server.base_url() + "/missing");
        EXPECT_EQ(e.status(), 404);
    }
    // Catching by RequestError shows that callers can handle status errors and transport errors
    // with one handler.
    EXPECT_THROW(s.get(server.base_url() + "/broken", 5.0).raise_for_status(), RequestError);
    EXPECT_NO_THROW(s.get(server.base_url() + "/fine", 5.0).raise_for_status());
}

// --- Failures --------------------------------------------------------------------------------------

TEST(NetErrors, SlowAnswerIsATimeout) {
    FixtureServer server;
    server.route("GET", "/slow", delayed(Reply::html("late"), 1.5));
    Session s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(error_of<Timeout>([&] { (void)s.get(server.base_url() + "/slow", 0.2); }), HasSubstr("timed out"));
    // The limit lies between the 0.2 s timeout and the 1.5 s answer, so it fails if the client
    // waits for the reply before reporting the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
}

TEST(NetErrors, ConnectingThatNeverCompletesIsATimeout) {
    // A listener whose accept queue is full: further connection attempts get no answer.
    const LoopbackSocket listener = bind_loopback();
    // The port is stored in network byte order; a non-zero value confirms that the socket really
    // was bound before the test goes on.
    ASSERT_NE(ntohs(listener.addr.sin_port), 0);
    ASSERT_EQ(::listen(listener.fd, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking sockets let connect return at once even when the handshake cannot finish.
        // Its result is ignored because some of the eight attempts are expected to stay pending.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&listener.addr), sizeof listener.addr);
        fillers.push_back(fd);
    }
    // Gives the kernel time to settle the filler connections, so that the queue is full before the
    // real request is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_THAT(error_of<Timeout>([&] { (void)halvane::net::get(loopback_url(listener), {}, 0.3); }),
                ::testing::ContainsRegex("[Tt]ime"));
    // The fillers stay open until the request has ended, since closing them earlier could free
    // room and let it connect.
    for (int fd : fillers) ::close(fd);
    ::close(listener.fd);
}

TEST(NetErrors, RefusedPortIsAConnectionFailure) {
    const std::string url = refused_url("/");
    Session s;
    // The message must name the address, so a log line shows which host refused.
    EXPECT_THAT(error_of<ConnectionError>([&] { (void)s.get(url, 2.0); }), HasSubstr("127.0.0.1"));
}

// The first request in each redirect case is ordinary HTTP; it is the Location target that has to
// be refused. The relative /landing redirect shows that permitted hops still work and that the
// response reports the final URL.
TEST(NetErrors, OnlyHttpAndHttpsAreFollowed) {
    FixtureServer server;
    Reply to_file = Reply::html("", 302);
    to_file.headers = {{"Location", "file:///etc/passwd"}};
    server.route("GET", "/to-file", to_file);
    Reply to_ftp = Reply::html("", 301);
    to_ftp.headers = {{"Location", "ftp://127.0.0.1/x"}};
    server.route("GET", "/to-ftp", to_ftp);
    Reply hop = Reply::html("", 302);
    hop.headers = {{"Location", "/landing"}};
    server.route("GET", "/hop", hop);
    server.route("GET", "/landing", Reply::html("landed"));
    Session s;
    for (const char* path : {"/to-file", "/to-ftp"})
        EXPECT_THAT(error_of<RequestError>([&] { (void)s.get(server.base_url() + path, 5.0); }),
                    ::testing::ContainsRegex("[Pp]rotocol"))
            << path;
    // The scheme limit also covers the URL passed in directly, not just redirect targets.
    EXPECT_THROW((void)s.get("file:///etc/passwd", 5.0), RequestError);
    const Response r = s.get(server.base_url() + "/hop", 5.0);
    EXPECT_EQ(r.text, "landed");
    EXPECT_EQ(r.url, server.base_url() + "/landing");
}

// Tests both sides of the limit: the chain from /r/5 still reaches "end", while /r/6 raises
// instead of returning the last redirect as a response.
TEST(NetErrors, AtMostFiveRedirects) {
    FixtureServer server;
    serve_redirect_chain(server);
    Session s;
    EXPECT_EQ(s.get(server.base_url() + "/r/5", 5.0).text, "end");
    EXPECT_THROW((void)s.get(server.base_url() + "/r/6", 5.0), RequestError);
}

TEST(NetErrors, BodyCutShortIsARequestFailure) {
    FixtureServer server;
    Reply cut = Reply::html(std::string(10000, 'a'));
    // The server drops the connection partway through the body. The client must raise an error
    // rather than hand back the shortened text as a complete page.
    cut.close_mid_body = true;
    server.route("GET", "/cut", cut);
    EXPECT_NE(error_of<RequestError>([&] { (void)halvane::net::get(server.base_url() + "/cut", {}, 5.0); }), "");
}

TEST(NetErrors, ProxiesFromTheEnvironmentAreIgnored) {
    FixtureServer server;
    server.route("GET", "/direct", Reply::html("direct"));
    // Nothing listens at this URL, so honouring any of the variables would make the request fail
    // instead of returning "direct".
    const std::string bogus = refused_url("");
    ::setenv("http_proxy", bogus.c_str(), 1);
    ::setenv("HTTP_PROXY", bogus.c_str(), 1);
    ::setenv("all_proxy", bogus.c_str(), 1);
    // The text is stored first and checked after the variables are removed, so a mismatch does not
    // leave them set for later tests.
    const std::string text = halvane::net::get(server.base_url() + "/direct", {}, 5.0).text;
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("all_proxy");
    EXPECT_EQ(text, "direct");
}

// --- Retries ---------------------------------------------------------------------------------------

TEST(NetRetry, SharedSessionDefaultSendsEachRequestOnce) {
    // Only pool sizes are given below, so this covers the default retry policy: a 503 comes back
    // as a normal response after one request.
    FixtureServer server;
    server.route("GET", "/busy", Reply::html("busy", 503));
    Session s({.pool_connections = 10, .pool_maxsize = 10});
    EXPECT_EQ(s.get(server.base_url() + "/busy", 5.0).status_code, 503);
    EXPECT_EQ(server.request_count(), 1U);
}

TEST(NetRetry, ListedStatusesAreRetriedWithBackoff) {
    struct Case {
        halvane::net::RetryPolicy policy;
        // The value 9 is more than the four requests any case can send, so in those rows the
        // server never recovers.
        int failures;           // 503 answers before a 200
        const char* method;
        std::size_t requests;   // expected requests sent
        int status;             // expected final status, 0 = RequestError
        double slept;
    };
    // The first retry is immediate; later ones wait the factor times 2, then times 4. Two retries
    // at factor 1.0 therefore sleep 0 + 2 = 2.0, and three at 0.5 sleep 0 + 1 + 2 = 3.0. The total
    // counts retries, so 3 allows four requests. When they run out, raise_on_status chooses
    // between an error and the last 503. POST is not retried on status unless listed, and an
    // unlisted status comes back after one request.
    const std::vector<Case> cases = {
        {{.total = 3, .backoff_factor = 1.0, .status_forcelist = {503}}, 2, "GET", 3, 200, 2.0},
        {{.total = 3, .backoff_factor = 0.5, .status_forcelist = {503}, .raise_on_status = false}, 9, "GET", 4, 503, 3.0},
        {{.total = 2, .backoff_factor = 1.0, .status_forcelist = {503}}, 9, "GET", 3, 0, 2.0},
        {{.total = 3, .backoff_factor = 1.0, .status_forcelist = {503}}, 9, "POST", 1, 503, 0.0},
        {{.total = 3, .backoff_factor = 1.0, .status_forcelist = {503}, .allowed_methods = {"GET", "POST"},
          .raise_on_status = false},
         1, "POST", 2, 200, 0.0},
        {{.total = 3, .backoff_factor = 1.0, .status_forcelist = {500}}, 9, "GET", 1, 503, 0.0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // A fresh clock per case starts the slept total at zero, and it is installed before the
        // session is used so the backoff is recorded there.
        auto clock = std::make_shared<halvane::util::ManualClock>();
        halvane::util::ScopedClock scoped(clock);
        FixtureServer server;
        // Both routes hold copies of the handler, so the counter is shared through a pointer
        // rather than copied with each one.
        auto count = std::make_shared<std::atomic<int>>(0);
        const auto handler = [count, c](const RecordedRequest&) {
            // The increment happens before the comparison: with failures = 2, requests 1 and 2 get
            // 503 and request 3 gets 200.
            return ++*count <= c.failures ? Reply::html("busy", 503) : Reply::html("fine");
        };
        server.route("GET", "/x", handler);
        server.route("POST", "/x", handler);
        Session s({.retry = c.policy});
        const std::string url = server.base_url() + "/x";
        // Stays 0 if the call throws, which is how the table marks a case that must end in
        // RequestError.
        int status = 0;
        try {
            status = std::string(c.method) == "GET" ? s.get(url, 5.0).status_code : s.post(url, {{"a", "1"}}, 5.0).status_code;
        } catch (const RequestError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Max retries exceeded")) << i;
        }
        EXPECT_EQ(status, c.status) << "case " << i;
        EXPECT_EQ(server.request_count(), c.requests) << "case " << i;
        EXPECT_DOUBLE_EQ(clock->slept(), c.slept) << "case " << i;
    }
}

TEST(NetRetry, FailedConnectionsAreRetriedThenReported) {
    auto clock = std::make_shared<halvane::util::ManualClock>();
    halvane::util::ScopedClock scoped(clock);
    Session s({.retry = {.total = 2, .backoff_factor = 1.0}});
    // This is a POST, which the table above shows is not retried on a 503 by default. A refused
    // connection is retried anyway, as nothing had been sent.
    EXPECT_THROW((void)s.post(refused_url("/"), {}, 2.0), ConnectionError);
    EXPECT_DOUBLE_EQ(clock->slept(), 2.0);  // retry 1 at once, retry 2 after 2 s
}

// --- Threads and connections -----------------------------------------------------------------------

TEST(NetThreads, OneSessionServesManyThreadsAtOnce) {
    FixtureServer server;
    server.route_prefix("GET", "/n/", [](const RecordedRequest& r) { return Reply::html("page " + r.path.substr(3)); });
    Session s;
    s.set_header("Connection", "keep-alive");
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and stays alive because the threads are joined before the scope
        // ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Ids are unique across threads (0 to 24, 100 to 124, up to 700 to 724), so a
                // response handed to the wrong thread shows up as a text mismatch.
                const std::string id = std::to_string(t * 100 + i);
                try {
                    if (s.get(server.base_url() + "/n/" + id, 5.0).text == "page " + id) ++good;
                } catch (const std::exception& e) {
                    // Exceptions must be caught here, since one that escapes a thread function
                    // ends the whole process.
                    ADD_FAILURE() << "request " << id << ": " << e.what();
                }
                if (t == 0 && i == 10) s.close();  // dropping the cache mid-flight is safe
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 200);
    // 8 threads times 25 requests is 200. An equal count on the server shows that closing mid-run
    // neither lost nor repeated a request.
    EXPECT_EQ(server.request_count(), 200U);
}

// The constructor itself rejects these values, so a session with an unusable pool or a negative
// retry count never exists.
TEST(NetSession, RejectsImpossibleSettings) {
    EXPECT_THROW(Session({.pool_connections = 0}), halvane::ValueError);
    EXPECT_THROW(Session({.retry = {.total = -1}}), halvane::ValueError);
}

TEST(NetCharset, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A cut-off sequence that began correctly gives one replacement, as with E2 82 or F0 9F 98.
    // Bytes that cannot start or continue a sequence give one each: C0 is never valid, and ED may
    // not be followed by A0, so ED A0 80 gives three. The s suffix keeps the length, without which
    // the NUL row would end at "a".
    const std::vector<Case> cases = {
        {"caf\xE2\x82"s, "caf\xEF\xBF\xBD"s},
        {"\xF0\x9F\x98!"s, "\xEF\xBF\xBD!"s},
        {"\xC0\xAF"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},
        {"\xED\xA0\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
        {"\xE2\x82\xE2\x82\xAC"s, "\xEF\xBF\xBD\xE2\x82\xAC"s},
        {"a\0b"s, "a\0b"s},  // NUL is valid UTF-8 and stays
    };
    // A missing charset and an explicit UTF-8 must decode alike.
    for (const auto& c : cases)
        for (const auto& charset : {std::optional<std::string>{}, std::optional<std::string>{"UTF-8"}})
            EXPECT_EQ(halvane::net::decode_text(c.bytes, charset), c.text) << c.text.size();
}

// The value keeps its case but loses its quotes, surrounding blanks and later parameters. An empty
// value counts as no charset, the same as a missing one.
TEST(NetCharset, ContentTypeParameters) {
    EXPECT_EQ(halvane::net::charset_of("text/html; charset=UTF-8"), "UTF-8");
    EXPECT_EQ(halvane::net::charset_of("text/html;charset='latin1' ; q=1"), "latin1");
    EXPECT_EQ(halvane::net::charset_of("text/html"), std::nullopt);
    EXPECT_EQ(halvane::net::charset_of("text/html; charset="), std::nullopt);
}


TEST(NetErrors, SlowAnswerOnAReusedConnectionIsATimeout) {
    FixtureServer server;
    server.route("GET", "/fast", Reply::html("fast"));
    server.route("GET", "/slow", delayed(Reply::html("late"), 1.5));
    Session s;
    s.set_header("Connection", "keep-alive");
    // This first request leaves a kept-alive connection for the next one to reuse, so the timeout
    // is hit waiting for an answer rather than while connecting.
    EXPECT_EQ(s.get(server.base_url() + "/fast", 5.0).text, "fast");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)s.get(server.base_url() + "/slow", 0.2), Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
}


// A request that timed out after being sent may already have been acted on, so only allowed
// methods are repeated. With one retry the GET reaches the server twice and the POST once.
TEST(NetRetry, TimeoutsAfterSendingAreRetriedOnlyForAllowedMethods) {
    auto clock = std::make_shared<halvane::util::ManualClock>();
    halvane::util::ScopedClock scoped(clock);
    FixtureServer server;
    // The reply delay and the 0.1 s timeouts run in real time; the manual clock stands in only for
    // the retry backoff.
    const Reply slow = delayed(Reply::html("late"), 0.4);
    server.route("GET", "/slow", slow);
    server.route("POST", "/slow", slow);
    Session s({.retry = {.total = 1}});
    EXPECT_THROW((void)s.get(server.base_url() + "/slow", 0.1), Timeout);
    EXPECT_EQ(server.requests_to("/slow").size(), 2U);
    // Cleared so that the POST count below starts from zero instead of including the two GET
    // requests to the same path.
    server.clear_requests();
    EXPECT_THROW((void)s.post(server.base_url() + "/slow", {{"a", "1"}}, 0.1), Timeout);
    EXPECT_EQ(server.requests_to("/slow").size(), 1U);
}

}  // namespace
