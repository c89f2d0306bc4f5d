// Answers of a portal that misbehaves, from a raw loopback server: bodies past the cap, compression
// bombs, encodings nobody asked for, a megabyte header line, addresses with control bytes, drips.
// Caps and deadlines are set small here, so every case is bounded in bytes and well under a second.
#include "halvane/net/session.hpp"

#include "halvane/util/textforms.hpp"
#include "support/fixture_server.hpp"
#include "support/hostile_server.hpp"
#include "support/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace {

using halvane::net::Headers;
using halvane::net::RequestError;
using halvane::net::Session;
using halvane::net::Timeout;
using halvane::testing::brotli_zeros_64000_kib;
using halvane::testing::drip_body;
using halvane::testing::drip_head;
using halvane::testing::error_of;
using halvane::testing::FixtureServer;
using halvane::testing::flood_body;
using halvane::testing::HostileServer;
using halvane::testing::raw_reply;
using halvane::testing::Reply;
using halvane::testing::response_head;
using halvane::testing::ScopedBodyCap;
using halvane::testing::ScopedDeadline;
using halvane::testing::zeros_compressed;

// 65536 bytes. The cases scale from it: ten times as much for plain floods, a thousand times for
// bodies of compressed zeros.
constexpr std::size_t kCap = 64u << 10;

// The messages are compared whole, so a change of wording or of the address shown in them has to
// be made here too.
std::string too_large(const std::string& url, std::size_t cap = kCap) {
    return "Response body from " + url + " is larger than " + std::to_string(cap) + " bytes";
}

// The coding is the one refused, not the whole header value: "gzip, br" with only gzip asked for
// gives "br".
std::string unrequested(const std::string& url, const std::string& coding) {
    return "Response from " + url + " uses content encoding " + coding + ", which was not requested";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A chunked body that would go on for `bytes`.
HostileServer::Script chunked_body(std::size_t bytes) {
    // The size is captured by value because the script runs after this function has returned.
    return [bytes](const std::string&, HostileServer::Wire& wire) {
        if (!wire.send(response_head({{"Transfer-Encoding", "chunked"}}))) return;
        // The size line of a chunk is hexadecimal: 4000 stands for the 16384 bytes that follow it.
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
        // Only the payload is counted, not the framing, and a last partial chunk is rounded up to
        // a whole one. For kCap * 10, 655360 bytes, this makes 40 chunks. A send that returns
        // false ends the script.
        for (std::size_t sent = 0; sent < bytes; sent += 0x4000)
            if (!wire.send(chunk)) return;
        wire.send("0\r\n\r\n");
    };
}

// One chunk of a chunked body.
std::string chunk(std::string_view bytes) {
    // Room for the 16 hex digits of a 64-bit size. to_chars writes no terminator, so the string
    // below is built from the two pointers; a body of 33 bytes gets the size line "21".
    char size[17];
    const auto end = std::to_chars(size, size + sizeof size, bytes.size(), 16).ptr;
    return std::string(size, end) + "\r\n" + std::string(bytes) + "\r\n";
}

// A reply whose body is `body` in the named content encoding, framed by its length.
HostileServer::Script encoded(const std::string& coding, std::string body) {
    // Content-Length counts the encoded bytes as sent, so a small length can stand before a body
    // that decodes to far more than the cap.
    return raw_reply(response_head({{"Content-Encoding", coding}, {"Content-Length", std::to_string(body.size())}}) +
                     body);
}

// 65536000 zeros in gzip form, compressed on the first call and shared by the later ones, since
// building them for each case would be repeated work.
const std::string& gzip_bomb() {
    static const std::string bytes = zeros_compressed(kCap * 1000, true);
    return bytes;
}

// --- Body cap --------------------------------------------------------------------------------------

TEST(NetBodyCap, DefaultsTo64MiBAndRefusesImpossibleValues) {
    EXPECT_EQ(halvane::net::max_body_bytes(), std::size_t{67108864});
    // The values just outside the accepted range on either side: nothing at all, and one more than
    // the limit.
    for (const std::size_t bad : {std::size_t{0}, halvane::net::MAX_BODY_BYTES_LIMIT + 1})
        EXPECT_THROW(halvane::net::set_max_body_bytes(bad), halvane::ValueError) << bad;
    // A refused value must leave the cap as it was, not half set.
    EXPECT_EQ(halvane::net::max_body_bytes(), std::size_t{67108864});
}

TEST(NetBodyCap, ABodyPastTheCapIsRefusedHoweverItIsFramed) {
    // A named local, so the small cap lasts until the end of the test; an unnamed temporary would
    // be gone at the end of this statement.
    ScopedBodyCap cap(kCap);
    const struct {
        const char* framing;
        HostileServer::Script script;
    } cases[] = {
        {"a Content-Length above the cap", flood_body(response_head({{"Content-Length", std::to_string(kCap * 10)}}), kCap * 10)},
        {"chunks without end", chunked_body(kCap * 10)},
        {"until the connection closes", flood_body(response_head({{"Connection", "close"}}), kCap * 10)},
        {"one byte past the cap, closed", flood_body(response_head({{"Connection", "close"}}), kCap + 1)},
    };
    for (const auto& c : cases) {
        // Each framing gets a server of its own, and both the session and the one-off function
        // must fail with the same text. Only the first case announces its size, so the others have
        // to be stopped by counting what arrives.
        HostileServer server(c.script);
        const std::string url = server.base_url() + "/page";
        Session session;
        EXPECT_EQ(error_of<RequestError>([&] { (void)session.get(url, 5.0); }), too_large(url)) << c.framing;
        EXPECT_EQ(error_of<RequestError>([&] { (void)halvane::net::get(url, {}, 5.0); }), too_large(url)) << c.framing;
    }
}

// The cap itself is still allowed: 65536 bytes pass here, while the case of kCap + 1 above is
// refused.
TEST(NetBodyCap, ABodyOfExactlyTheCapIsKept) {
    ScopedBodyCap cap(kCap);
    FixtureServer server;
    server.route("GET", "/full", Reply::html(std::string(kCap, 'x')));
    EXPECT_EQ(halvane::net::get(server.base_url() + "/full", {}, 5.0).text.size(), kCap);
}

// --- Content encodings -----------------------------------------------------------------------------

TEST(NetEncoding, DecodedBytesCountAgainstTheCapAndOnlyNamedEncodingsAreRead) {
    ScopedBodyCap cap(kCap);
    const std::string brotli(brotli_zeros_64000_kib());
    const struct {
        const char* what;
        std::string coding;
        std::string body;
        Headers headers;
        std::string refused;  // the coding refused, or "" for a body stopped by the cap
    } cases[] = {
        {"gzip bomb, default offer", "gzip", gzip_bomb(), {}, ""},
        {"deflate bomb, default offer", "deflate", zeros_compressed(kCap * 1000, false), {}, ""},
        {"brotli bomb, br asked for", "br", brotli, {{"Accept-Encoding", "gzip, deflate, br"}}, ""},
        {"gzip bomb, any coding asked for", "gzip", gzip_bomb(), {{"Accept-Encoding", "*"}}, ""},
        {"brotli, default offer", "br", brotli, {}, "br"},
        {"gzip, identity asked for", "gzip", gzip_bomb(), {{"Accept-Encoding", "identity"}}, "gzip"},
        {"gzip refused by q=0", "gzip", gzip_bomb(), {{"Accept-Encoding", "gzip;q=0, deflate"}}, "gzip"},
        {"br after gzip", "gzip, br", brotli, {{"Accept-Encoding", "gzip"}}, "br"},
        {"gzip refused by name though any other is taken", "gzip", gzip_bomb(), {{"Accept-Encoding", "*, gzip;q=0"}}, "gzip"},
    };
    for (const auto& c : cases) {
        HostileServer server(encoded(c.coding, c.body));
        const std::string url = server.base_url() + "/page";
        Session session;
        // Some refused codings carry a body that would also break the cap. Expecting the coding's
        // message there fixes the order: the coding is judged before decoded bytes can run into
        // the cap. In the row "br after gzip" only the header matters, as the body is never
        // decoded.
        EXPECT_EQ(error_of<RequestError>([&] { (void)session.get(url, 5.0, c.headers); }),
                  c.refused.empty() ? too_large(url) : unrequested(url, c.refused))
            << c.what;
    }
}

TEST(NetEncoding, NamedEncodingsAreDecoded) {
    // The two bytes of the last character are not ASCII, so a text that was cut or converted
    // wrongly would not compare equal. No charset is named by the reply.
    const std::string page = std::string(3000, 'a') + "\xC3\xA9";
    const struct {
        std::string coding;
        std::string asked;
    } cases[] = {{"x-gzip", "gzip"}, {"gzip", "GZIP;q=1.0"}, {"gzip", "x-gzip"}, {"identity", "gzip"}};
    // The pairs cover x-gzip and gzip standing for each other in both directions, a name in
    // capitals with a q value, and identity, which is accepted though only gzip was asked for.
    for (const auto& c : cases) {
        // The identity row has to send the page as it is; compressed bytes under that name would
        // come back undecoded.
        const std::string body = c.coding == "identity" ? page : halvane::testing::gzip_text(page);
        HostileServer server(encoded(c.coding, body));
        const auto r = halvane::net::get(server.base_url() + "/z", {{"Accept-Encoding", c.asked}}, 5.0);
        EXPECT_EQ(r.text, page) << c.coding << " for " << c.asked;
    }
}

// With no body there is nothing to decode, so naming br is no error. In the last row the coding
// belongs to the interim 100 answer and must not be carried over to the 200 that follows it.
TEST(NetEncoding, AnswersWithoutABodyAreTakenWhateverCodingTheyName) {
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"204", "HTTP/1.1 204 No Content\r\nContent-Encoding: br\r\n\r\n"},
        {"304", "HTTP/1.1 304 Not Modified\r\nContent-Encoding: br\r\n\r\n"},
        {"Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 0\r\n\r\n"},
        {"100 Continue naming br, then a plain body",
         "HTTP/1.1 100 Continue\r\nContent-Encoding: br\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
    };
    for (const auto& c : cases) {
        HostileServer server(raw_reply(c.reply));
        Session session;
        const auto r = session.get(server.base_url() + "/page", 5.0);
        EXPECT_EQ(r.text, c.reply.ends_with("ok") ? "ok" : "") << c.what;
        // rfind takes the last status line, so the row with 100 Continue expects 200. The code
        // starts 9 characters in, after "HTTP/1.1 ", and has 3 digits.
        EXPECT_EQ(r.status_code, std::stoi(c.reply.substr(c.reply.rfind("HTTP/1.1 ") + 9, 3))) << c.what;
    }
    // A body that does follow is still refused, however small, also that of a redirect libcurl does
    // not follow (a 3xx without a Location, with an empty one, or with a field libcurl does not read as one).
    for (const std::string fields : {"200 OK\r\nLocation: /next", "300 Multiple Choices", "302 Found\r\nLocation: ",
                                     "301 Moved\r\nLocation : /next"}) {
        // Each entry holds the status and any Location line without its final line end, which is
        // added here. The body is a single byte, in line with the Content-Length of 1.
        HostileServer server(raw_reply("HTTP/1.1 " + fields + "\r\nContent-Encoding: br\r\nContent-Length: 1\r\n\r\n\x3b"));
        const std::string url = server.base_url() + "/page";
        EXPECT_EQ(error_of<RequestError>([&] { (void)Session().get(url, 5.0); }), unrequested(url, "br")) << fields;
    }
}

// A zstd frame of the text in one raw block, whose window (8 MiB) the frame names.
std::string zstd_text(std::string_view text) {
    // A zstd block header is 24 bits, low byte first: bit 0 marks the last block, bits 1 and 2 are
    // 0 for a raw one, and the size starts at bit 3. For 33 bytes this is 1 | 264 = 265, sent as
    // 09 01 00.
    const std::uint32_t block = 1u | static_cast<std::uint32_t>(text.size()) << 3;  // last, raw, its size
    // The length is given because the fifth byte is zero; without it the string would end there.
    std::string frame("\x28\xB5\x2F\xFD\x00\x68", 6);
    for (int shift : {0, 8, 16}) frame += static_cast<char>(block >> shift & 0xFF);
    return frame + std::string(text);
}

// Chunked framing overrides a Content-Length, so the zero must not be taken for "no body". If it
// were, a coding not asked for would slip through as in the answers without a body above, or the
// page would come back empty.
TEST(NetEncoding, AStrayZeroLengthBesideChunkedFramingChangesNothing) {
    const std::string page = "a page of thirty-three bytes, ok.";
    const struct {
        const char* what;
        std::string coding;
        std::string body;
        Headers headers;
        std::string refused;  // the coding refused, or "" for the page decoded
    } cases[] = {
        {"gzip, identity asked for", "gzip", halvane::testing::gzip_text(page), {{"Accept-Encoding", "identity"}}, "gzip"},
        {"zstd, default offer", "zstd", zstd_text(page), {}, "zstd"},
        {"br, default offer", "br", "\x3b", {}, "br"},
        {"gzip, default offer", "gzip", halvane::testing::gzip_text(page), {}, ""},
        {"zstd asked for", "zstd", zstd_text(page), {{"Accept-Encoding", "zstd"}}, ""},
    };
    for (const auto& c : cases) {
        // Each row runs first without the stray length and then with it, against one expectation,
        // so any difference the field makes shows up.
        for (const bool stray : {false, true}) {
            const std::string length = stray ? "Content-Length: 0\r\n" : "";
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Encoding: " + c.coding + "\r\n" + length +
                                      "Transfer-Encoding: chunked\r\n\r\n" + chunk(c.body) + "0\r\n\r\n";
            HostileServer server(raw_reply(reply));
            const std::string url = server.base_url() + "/page";
            const std::string what = std::string(c.what) + (stray ? ", stray length" : "");
            if (!c.refused.empty()) {
                EXPECT_EQ(error_of<RequestError>([&] { (void)Session().get(url, 5.0, c.headers); }),
                          unrequested(url, c.refused))
                    << what;
                continue;
            }
            const auto r = Session().get(url, 5.0, c.headers);
            // content holds the decoded bytes, not those on the wire; the page is plain ASCII, so
            // text must be the same.
            EXPECT_EQ(r.content, page) << what;
            EXPECT_EQ(r.text, page) << what;
        }
    }
}

// --- Trailers --------------------------------------------------------------------------------------

// "café" in UTF-8 as one chunk, then the trailer's lines.
std::string chunked_cafe(const std::string& trailer) {
    // The chunk is 5 bytes long because the last letter takes two. The caller ends each trailer
    // line with its own line end; the one added here closes the trailer, so an empty argument
    // gives a body without one.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\ncaf\xC3\xA9\r\n0\r\n" +
           trailer + "\r\n";
}

// The trailer arrives after the body, yet names a charset, a coding and a length that would change
// how that body is read. Read as iso-8859-1, the last letter would turn into two characters, which
// the check of the text would catch.
TEST(NetTrailer, TrailerFieldsAreKeptApartAndNeverSteerTheResponse) {
    const struct {
        const char* what;
        std::string trailer;
        Headers trailers;
    } cases[] = {
        {"another charset", "Content-Type: text/plain; charset=iso-8859-1\r\n",
         {{"Content-Type", "text/plain; charset=iso-8859-1"}}},
        {"a coding and a length", "Content-Encoding: br\r\nContent-Length: 1\r\n",
         {{"Content-Encoding", "br"}, {"Content-Length", "1"}}},
        // libcurl refuses a trailer line without a colon; one with a colon may begin as a status line.
        {"what looks like a new response", "HTTP/1.1 200 OK:\r\nContent-Type: text/plain; charset=iso-8859-1\r\n",
         {{"HTTP/1.1 200 OK", ""}, {"Content-Type", "text/plain; charset=iso-8859-1"}}},
        {"none", "", {}},
    };
    for (const auto& c : cases) {
        HostileServer server(raw_reply(chunked_cafe(c.trailer)));
        for (const bool one_off : {false, true}) {
            const std::string url = server.base_url() + "/page";
            const auto r = one_off ? halvane::net::get(url, {}, 5.0) : Session().get(url, 5.0);
            EXPECT_EQ(r.text, "caf\xC3\xA9") << c.what;
            EXPECT_EQ(r.encoding, "utf-8") << c.what;
            EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.what;
            EXPECT_EQ(r.header("Content-Encoding"), std::nullopt) << c.what;
            // The whole list is compared, so a trailer field added to the headers fails here even
            // if no check above names it.
            EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"}, {"Transfer-Encoding", "chunked"}}))
                << c.what;
            EXPECT_EQ(r.trailers, c.trailers) << c.what;
        }
    }
}

TEST(NetTrailer, ARedirectsTrailerIsDroppedWithIt) {
    // The script sees the request's head and chooses by its path; the blank after "/from" makes
    // the match exact. Both answers have a trailer that begins like a status line, so the two must
    // be told apart by more than that line.
    HostileServer server([](const std::string& head, HostileServer::Wire& wire) {
        if (head.starts_with("GET /from "))
            wire.send("HTTP/1.1 302 Found\r\nLocation: /to\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "1\r\nx\r\n0\r\nHTTP/1.1 200 OK:\r\nX-From: redirect\r\n\r\n");
        else
            wire.send(chunked_cafe("HTTP/1.1 200 OK:\r\nX-Final: kept\r\n"));
    });
    const auto r = Session().get(server.base_url() + "/from", 5.0);
    EXPECT_EQ(r.text, "caf\xC3\xA9");
    EXPECT_EQ(r.header("X-From"), std::nullopt);
    // The final answer's own trailer, what looks like a status line in it too, is its trailer.
    EXPECT_EQ(r.trailers, (Headers{{"HTTP/1.1 200 OK", ""}, {"X-Final", "kept"}}));
}

TEST(NetTrailer, ATrailerPastItsBoundEndsTheTransfer) {
    HostileServer server([](const std::string&, HostileServer::Wire& wire) {
        if (!wire.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n")) return;
        // A line is 1009 bytes with its name and line end, so the bound of 307200 bytes is passed
        // after about 305 of the 50000 lines.
        const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
        for (int i = 0; i < 50000; ++i)  // 50 MB
            if (!wire.send(line)) return;
        wire.send("\r\n");
    });
    const std::string url = server.base_url() + "/page";
    EXPECT_EQ(error_of<RequestError>([&] { (void)Session().get(url, 5.0); }),
              "Response trailer from " + url + " is larger than 307200 bytes");
    // 12 MiB is far above the bound to leave room for bytes already sent into socket buffers, and
    // far below the 50 MB of the whole trailer.
    EXPECT_LT(server.bytes_sent(), std::size_t{12} << 20);  // ended early, not read to its end
}

// --- Redirects -------------------------------------------------------------------------------------

// "/final" answers "café!" in Latin-1; any other path gets `first`.
HostileServer::Script then_final(std::string first) {
    // The reply is moved into the script, which keeps it for as many requests as come.
    return [first = std::move(first)](const std::string& head, HostileServer::Wire& wire) {
        // Any path but "/final" gets the first reply, so a client that resolved the Location
        // wrongly would meet the redirect again and not the final page.
        if (head.starts_with("GET /final "))
            wire.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Length: 5\r\n\r\n"
                      "caf\xE9!");
        else
            wire.send(first);
    };
}

// The same small body in br that is refused above when no usable Location comes with it is dropped
// here, because the redirect is followed. Even a 304 counts as a redirect once it has a Location.
TEST(NetRedirect, EveryThreeHundredWithALocationGivesTheFinalAnswerAlone) {
    // Each redirect names a charset, a field and a coding of its own, which must all go with it.
    const std::string own = "Location: /final\r\nContent-Type: text/plain; charset=utf-8\r\nX-From: redirect\r\n";
    const struct {
        const char* what;
        std::string redirect;
    } cases[] = {
        {"300, a small body in a coding not asked for",
         "HTTP/1.1 300 Multiple Choices\r\n" + own + "Content-Encoding: br\r\nContent-Length: 1\r\n\r\n\x3b"},
        {"301", "HTTP/1.1 301 Moved Permanently\r\n" + own + "Content-Length: 0\r\n\r\n"},
        {"304", "HTTP/1.1 304 Not Modified\r\n" + own + "\r\n"},
        {"399, a chunked body with a trailer",
         "HTTP/1.1 399 Whatever\r\n" + own + "Content-Encoding: br\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunk("\x3b") + "0\r\nX-Trailer: redirect\r\n\r\n"},
        {"302, a bare lower-case location", "HTTP/1.1 302 Found\r\nlocation:/final\r\nContent-Length: 0\r\n\r\n"},
        {"307, a Location after an empty one",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: \r\n" + own + "Content-Length: 2\r\n\r\nno"},
    };
    for (const auto& c : cases) {
        HostileServer server(then_final(c.redirect));
        for (const bool one_off : {false, true}) {
            const std::string url = server.base_url() + "/from";
            const auto r = one_off ? halvane::net::get(url, {}, 5.0) : Session().get(url, 5.0);
            EXPECT_EQ(r.status_code, 200) << c.what;
            EXPECT_EQ(r.reason, "OK") << c.what;
            EXPECT_EQ(r.url, server.base_url() + "/final") << c.what;
            // An exact comparison: a leftover X-From, Location or utf-8 charset from the redirect
            // would make the lists differ.
            EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain; charset=iso-8859-1"}, {"Content-Length", "5"}}))
                << c.what;
            EXPECT_TRUE(r.trailers.empty()) << c.what;
            EXPECT_EQ(r.encoding, "iso-8859-1") << c.what;
            EXPECT_EQ(r.content, "caf\xE9!") << c.what;
            // The single byte E9 becomes the two bytes C3 A9. This only comes out right if the
            // charset of the final answer is used and not the utf-8 named by the redirect.
            EXPECT_EQ(r.text, "caf\xC3\xA9!") << c.what;
        }
    }
}

// Without a Location that libcurl follows, the 3xx is itself the result, with its own status,
// fields and body. In the third row the field is still listed under "Location", its blank removed,
// though it is not followed.
TEST(NetRedirect, AThreeHundredWithoutALocationIsTheFinalAnswer) {
    const struct {
        const char* what;
        std::string reply;
        int status;
        Headers headers;
    } cases[] = {
        {"300 without a Location",
         "HTTP/1.1 300 Multiple Choices\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Length: 5\r\n\r\n"
         "caf\xE9!",
         300,
         {{"Content-Type", "text/plain; charset=iso-8859-1"}, {"Content-Length", "5"}}},
        {"399 with an empty Location",
         "HTTP/1.1 399 Whatever\r\nLocation:\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             chunk("caf\xE9!") + "0\r\n\r\n",
         399,
         {{"Location", ""}, {"Content-Type", "text/plain; charset=iso-8859-1"}, {"Transfer-Encoding", "chunked"}}},
        {"301 whose Location has a blank before its colon",
         "HTTP/1.1 301 Moved\r\nLocation : /final\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
         "Content-Length: 5\r\n\r\ncaf\xE9!",
         301,
         {{"Location", "/final"}, {"Content-Type", "text/plain; charset=iso-8859-1"}, {"Content-Length", "5"}}},
    };
    for (const auto& c : cases) {
        HostileServer server(then_final(c.reply));
        const std::string url = server.base_url() + "/from";
        const auto r = Session().get(url, 5.0);
        EXPECT_EQ(r.status_code, c.status) << c.what;
        EXPECT_EQ(r.url, url) << c.what;
        EXPECT_EQ(r.headers, c.headers) << c.what;
        EXPECT_EQ(r.text, "caf\xC3\xA9!") << c.what;
        // One request head proves that "/final" was not asked for, which the unchanged address
        // alone would not show.
        EXPECT_EQ(server.heads().size(), 1u) << c.what;
    }
}

// --- Header lines ----------------------------------------------------------------------------------

TEST(NetHeaderLine, ALineLongerThanLibcurlAcceptsIsNamed) {
    // The line has a value of 1 MiB, while the answer around it is well formed, so its length is
    // the only reason to fail.
    HostileServer server(
        raw_reply("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1u << 20, 'a') + "\r\nContent-Length: 2\r\n\r\nok"));
    const std::string url = server.base_url() + "/page";
    Session session;
    EXPECT_EQ(error_of<RequestError>([&] { (void)session.get(url, 5.0); }),
              "Response header from " + url + " is longer than libcurl accepts");
}

// --- Addresses -------------------------------------------------------------------------------------

TEST(NetAddress, ControlBytesAreRefusedBeforeAnythingIsSent) {
    FixtureServer server;
    server.route_prefix("GET", "/company/", [](const auto&) { return Reply::html("page"); });
    server.route_prefix("POST", "/company/", [](const auto&) { return Reply::html("page"); });
    Session session;
    for (const char c : {'\0', '\r', '\n', '\t', '\x1b', '\x1f'}) {
        // The byte is added as a string of length 1, since a zero byte passed as a C string would
        // add nothing.
        const std::string url = server.base_url() + "/company/ABC" + std::string(1, c) + "/x";
        const std::string expected = "Invalid URL " + halvane::util::repr_str(url) + ": control characters are not allowed";
        EXPECT_EQ(error_of<halvane::ValueError>([&] { (void)session.get(url, 5.0); }), expected);
        EXPECT_EQ(error_of<halvane::ValueError>([&] { (void)session.post(url, {{"a", "b"}}, 5.0); }), expected);
        EXPECT_EQ(error_of<halvane::ValueError>([&] { (void)halvane::net::get(url, {}, 5.0); }), expected);
    }
    // 6 bytes with 3 calls each make 18 refusals, and none of them may reach the server.
    EXPECT_EQ(server.request_count(), 0u);
    // The same server and session then answer, so the count of 0 above does not come from a server
    // that could not be reached.
    EXPECT_EQ(session.get(server.base_url() + "/company/ABC/x", 5.0).text, "page");  // the address without them
}

// Puts each of the 256 byte values at each of the 31 places, 7936 addresses in all. Only bytes
// below 0x20 may be refused: the check is not one of form, so a damaged scheme or host passes.
TEST(NetAddress, EveryC0ByteAnywhereIsRefusedAndNothingElse) {
    const std::string base = "http://h.example/abcdefghijklmn";  // 31 bytes: whole words and a tail
    for (std::size_t at = 0; at < base.size(); ++at) {
        // An int, because an unsigned char would wrap from 255 to 0 and never reach 256.
        for (int byte = 0; byte < 256; ++byte) {
            std::string url = base;
            // Where char is signed, values from 0x80 up turn negative here. A check that compares
            // plain chars with 0x20 would refuse them, and the expectation below would catch it.
            url[at] = static_cast<char>(byte);
            if (byte < 0x20)
                EXPECT_THROW(halvane::net::check_url(url), halvane::ValueError) << at << " " << byte;
            else
                EXPECT_NO_THROW(halvane::net::check_url(url)) << at << " " << byte;
        }
    }
}

// --- Whole-transfer deadline -----------------------------------------------------------------------

TEST(NetDeadline, SessionRequestsGetTheSetDeadlineElseSixtySecondsOrTwelveTimeOuts) {
    using halvane::net::deadline_for;
    EXPECT_EQ(halvane::net::transfer_deadline(), std::nullopt);
    // The rule is the larger of 60 and twelve times the time-out: 5.0 gives 60 and stays there,
    // 10.0 gives 120, 30.0 gives 360. With no time-out, 60 remains.
    EXPECT_EQ(deadline_for(std::nullopt), 60.0);
    EXPECT_EQ(deadline_for(5.0), 60.0);
    EXPECT_EQ(deadline_for(10.0), 120.0);
    EXPECT_EQ(deadline_for(30.0), 360.0);
    {
        // A deadline that has been set replaces the rule altogether, even where it is shorter than
        // the time-out of the request.
        ScopedDeadline set(0.5);
        EXPECT_EQ(deadline_for(30.0), 0.5);
        EXPECT_EQ(deadline_for(std::nullopt), 0.5);
    }
    EXPECT_EQ(halvane::net::transfer_deadline(), std::nullopt);
    // NaN is in the list because it compares false with every number, so a test for "0 or less"
    // alone would let it pass.
    for (const double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(halvane::net::set_transfer_deadline(bad), halvane::ValueError) << bad;
}

// At the pace given, 0.05 s a piece, 1000 pieces would take about 50 s, and no single wait comes
// near the 5.0 s time-out. Only a bound on the whole transfer can stop this, in the header as well
// as in the body.
TEST(NetDeadline, ADripEndsAtTheDeadlineThoughNoWaitReachesTheTimeOut) {
    ScopedDeadline deadline(0.5);
    const struct {
        const char* what;
        HostileServer::Script script;
    } cases[] = {
        {"body bytes", drip_body(response_head({{"Content-Length", "1000"}}), 1000, 0.05)},
        {"header lines", drip_head(1000, 0.05)},
    };
    for (const auto& c : cases) {
        HostileServer server(c.script);
        Session session;
        for (const bool one_off : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            // Caught by hand and not through error_of, which hands back only the message, because
            // the deadline held by the exception is checked too.
            try {
                if (one_off)
                    (void)halvane::net::get(server.base_url() + "/x", {}, 5.0);
                else
                    (void)session.get(server.base_url() + "/x", 5.0);
                ADD_FAILURE() << c.what << ": no time-out";
            } catch (const Timeout& e) {
                EXPECT_EQ(e.deadline(), 0.5) << c.what;
                EXPECT_THAT(e.what(), ::testing::HasSubstr("timed out")) << c.what;
            }
            // Three times the deadline of 0.5 s, to allow for a busy machine; waiting for the
            // time-out would take at least 5.0 s.
            EXPECT_LT(seconds_since(start), 1.5) << c.what;
        }
    }
}

TEST(NetDeadline, ASilenceIsStillTheTimeOutsAndNamesNoDeadline) {
    // The gaps of 2.0 s are ten times the time-out of 0.2 s, and the default deadline of 60 s is
    // far off, so the time-out has to end the call.
    HostileServer server(drip_body(response_head({{"Content-Length", "10"}}), 10, 2.0));
    Session session;
    try {
        (void)session.get(server.base_url() + "/x", 0.2);
        ADD_FAILURE() << "no time-out";
    } catch (const Timeout& e) {
        // An empty deadline lets a caller tell a silent server from a transfer that took too long
        // overall, though both raise the same type.
        EXPECT_EQ(e.deadline(), std::nullopt);
    }
}

// --- Exceptions inside libcurl's callbacks -----------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Fetches a body of 200 MiB with room for the process as it stands and a little more, so the body's
// buffer runs out of address space inside libcurl's write callback. Exits 0 when the failure arrived
// as std::bad_alloc.
[[noreturn]] void fetch_under_address_limit() {
    // Started before the size of the process is read below, so the memory the server already holds
    // is part of the measured base.
    HostileServer server(flood_body(response_head({{"Connection", "close"}}), 200u << 20));
    // The cap is raised as far as it goes, so that memory and not the cap ends the transfer.
    halvane::net::set_max_body_bytes(halvane::net::MAX_BODY_BYTES_LIMIT);
    std::size_t vm_kib = 0;
    std::ifstream status("/proc/self/status");
    // Reads the file word by word; the number after "VmSize:" is in KiB. Units and other fields
    // are read as keys and match nothing.
    for (std::string key; status >> key;)
        if (key == "VmSize:") status >> vm_kib;
    // The base is turned into bytes and 48 MiB are added, well short of the 200 MiB body. A base
    // of 100000 KiB gives 102400000 + 50331648 = 152731648 bytes.
    const rlim_t limit = (vm_kib << 10) + (48u << 20);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_AS, &rl);
    try {
        (void)halvane::net::get(server.base_url() + "/x", {}, 5.0);
    } catch (const std::bad_alloc&) {
        // _Exit runs no destructors, so the process need not stop the server or free anything
        // while short of memory. The codes tell the outcomes apart: 0 for bad_alloc, 2 for another
        // exception, 1 for none.
        std::_Exit(0);
    } catch (...) {
        std::_Exit(2);
    }
    std::_Exit(1);
}
#endif

// An exception cannot be counted on to unwind through libcurl's C frames, so it has to be carried
// around them. The caller must see bad_alloc itself and not a general request error.
TEST(NetCallbacks, AnAllocationFailureInsideLibcurlReachesTheCallerAsItself) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space past any limit the test could set";
#else
    // In this style the child runs the test program anew and does not go on from a bare fork,
    // which matters because threads of the parent could hold locks at that moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The address limit is set in the child only, so the tests that follow keep their memory. The
    // empty pattern accepts whatever the child prints.
    EXPECT_EXIT(fetch_under_address_limit(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
