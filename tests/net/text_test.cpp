// A body's text: it counts against the body cap, a conversion in pieces gives what the whole would,
// and one request holds at most its body and its text, whatever the bytes and the charset.
#include "halvane/net/session.hpp"

#include "net/detail_text.hpp"
#include "net/heap_meter.hpp"
#include "net/text_bodies.hpp"
#include "support/hostile_server.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using halvane::net::RequestError;
using halvane::net::Session;
using halvane::testing::error_of;
using halvane::testing::HostileServer;
using halvane::testing::kOneByteCharsets;
using halvane::testing::OneByteCharset;
using halvane::testing::one_byte_body;
using halvane::testing::ScopedBodyCap;

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const auto piece : pieces) out.append(piece);
    return out;
}

// --- The cap -----------------------------------------------------------------------------------------

TEST(NetTextCap, ATextLargerThanTheCapIsRefusedWithTheCapsMessage) {
    constexpr std::size_t cap = 60u << 10;  // a multiple of 2 and 3: a text can end exactly on it
    ScopedBodyCap scoped(cap);
    for (const OneByteCharset& c : kOneByteCharsets) {
        const std::size_t fits = cap / c.utf8.size();  // bytes whose text is exactly the cap
        for (const std::size_t count : {fits, fits + 1}) {
            if (count > cap) continue;  // ASCII past the cap is the body's own refusal
            HostileServer server(one_byte_body(c.byte, count, c.content_type, true));
            const std::string url = server.base_url() + "/page";
            for (const bool one_off : {false, true}) {
                const auto get = [&] { return one_off ? halvane::net::get(url, {}, 5.0) : Session().get(url, 5.0); };
                if (count == fits) {
                    const auto r = get();
                    EXPECT_EQ(r.content.size(), count) << c.name;
                    EXPECT_EQ(r.text.size(), cap) << c.name;
                    EXPECT_EQ(r.text, repeat(c.utf8, count)) << c.name;
                } else {
                    EXPECT_EQ(error_of<RequestError>([&] { (void)get(); }),
                              "Response body from " + url + " is larger than 61440 bytes")
                        << c.name << " " << count;
                }
            }
        }
    }
}

// --- Conversion in pieces --------------------------------------------------------------------------

// Bodies far longer than the conversion's pivot (and pivots far shorter than a body), whose
// characters cross its pieces' edges: a
// surrogate pair split by an edge, a double-byte character, a stateful charset's shifts.
TEST(NetCharset, APieceAtATimeGivesTheTextOfTheWhole) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: a surrogate pair in UTF-16
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    const struct {
        const char* charset;
        std::string bytes;
        std::string text;
    } cases[] = {
        // One unit first, so that pairs straddle the pivot's edges.
        {"UTF-16LE", join({std::string_view("a\0", 2), repeat(std::string("\x3D\xD8\x00\xDE", 4), 50000)}),
         join({"a", repeat(emoji, 50000)})},
        {"UTF-16BE", join({std::string_view("\0a", 2), repeat(std::string("\xD8\x3D\xDE\x00", 4), 50000)}),
         join({"a", repeat(emoji, 50000)})},
        {"Shift_JIS", join({"a", repeat("\x93\xFA\x96\x7B", 50000)}), join({"a", repeat(nihon, 50000)})},
        {"ISO-2022-JP", join({"a\x1b$B", repeat("F|K\\", 50000), "\x1b(Bz"}), join({"a", repeat(nihon, 50000), "z"})},
        {"windows-1252", repeat("\x80\xE9x", 50000), repeat("\xE2\x82\xAC\xC3\xA9x", 50000)},
        // A lone lead surrogate at the very end, and one before a non-trail: one U+FFFD each.
        {"UTF-16LE", join({repeat(std::string("\x3D\xD8\x00\xDE", 4), 20000), std::string_view("\x3D\xD8" "b\0\x3D\xD8", 6)}),
         join({repeat(emoji, 20000), "\xEF\xBF\xBD" "b\xEF\xBF\xBD"})},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> charset = c.charset;
        EXPECT_EQ(halvane::net::decode_text(c.bytes, charset), c.text) << c.charset;
        // The limit is exact: the text at its own size, none a byte below.
        EXPECT_EQ(halvane::net::decode_text_within(c.bytes, charset, c.text.size()), c.text) << c.charset;
        EXPECT_EQ(halvane::net::decode_text_within(c.bytes, charset, c.text.size() - 1), std::nullopt) << c.charset;
        // Pivots of a few units put an edge inside nearly every character.
        for (const std::size_t units : {2, 3, 5, 64})
            EXPECT_EQ(halvane::net::detail::decode_text_within(c.bytes, charset, c.text.size(), units), c.text)
                << c.charset << " through " << units << " units";
    }
    EXPECT_THROW((void)halvane::net::detail::decode_text_within("a", std::string("latin1"), 1, 1), halvane::ValueError);
}

TEST(NetCharset, RepairedUtf8IsMeasuredBeforeItIsMade) {
    const std::string body = repeat("\xFF" "a\xE2\x82" "b\xF0\x9F\x98", 1000) + "\xC0";
    const std::string text = repeat("\xEF\xBF\xBD" "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", 1000) + "\xEF\xBF\xBD";
    for (const auto& charset : {std::optional<std::string>{}, std::optional<std::string>{"utf-8"},
                                std::optional<std::string>{"x-no-such-set"}}) {
        EXPECT_EQ(halvane::net::decode_text_within(body, charset, text.size()), text);
        EXPECT_EQ(halvane::net::decode_text_within(body, charset, text.size() - 1), std::nullopt);
    }
}

// --- What one request holds ----------------------------------------------------------------------------

// Each charset's body at a 16 MiB cap, announced and not: the heap's peak over the request stays
// within the body and its text (twice the cap) and what every request costs (8 MiB).
TEST(NetTextMemory, OneRequestHoldsAtMostItsBodyAndItsText) {
    if (!halvane::testing::heap::available()) GTEST_SKIP() << "the sanitizer's runtime owns malloc";
    constexpr std::size_t cap = 16u << 20;
    constexpr std::size_t bound = 2 * cap + (8u << 20);
    ScopedBodyCap scoped(cap);
    Session session;
    {
        HostileServer warm(one_byte_body('a', 10, "text/html", true));  // the process's first request
        (void)session.get(warm.base_url() + "/", 5.0);
    }
    for (const OneByteCharset& c : kOneByteCharsets) {
        for (const std::size_t count : c.counts_at(cap)) {
            for (const bool announced : {true, false}) {
                HostileServer server(one_byte_body(c.byte, count, c.content_type, announced));
                const std::string url = server.base_url() + "/page";
                std::size_t text = 0;
                bool refused = false;
                halvane::testing::heap::PeakGrowth growth;
                try {
                    text = session.get(url, 5.0).text.size();
                } catch (const RequestError&) {
                    refused = true;
                }
                const double mib = growth.mib();
                EXPECT_EQ(refused, count * c.utf8.size() > cap) << c.name;
                EXPECT_LE(growth.bytes(), bound) << c.name << ", " << count << " bytes, " << mib << " MiB";
                std::printf("%-20s %9zu bytes %-11s %-8s peak growth %6.1f MiB (text %zu)\n", c.name, count,
                            announced ? "announced" : "unannounced", refused ? "refused" : "taken", mib, text);
            }
        }
    }
}

}  // namespace
