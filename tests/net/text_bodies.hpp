#pragma once
// Bodies of one byte repeated, in each kind of charset, for the tests of what a body's text costs:
// its size against the cap and the heap a request holds for it.

#include "support/hostile_server.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing {

// A 200 of `count` bytes each `byte`, sent from one small buffer; framed by its length, or by the
// connection's end (so the client's buffer grows as the bytes come).
inline HostileServer::Script one_byte_body(char byte, std::size_t count, const std::string& content_type,
                                           bool announced) {
    const auto framing = announced ? std::pair<std::string, std::string>{"Content-Length", std::to_string(count)}
                                   : std::pair<std::string, std::string>{"Connection", "close"};
    return flood_body(response_head({{"Content-Type", content_type}, framing}), count, byte);
}

// One byte of a charset and the UTF-8 it becomes (its size: the bytes of text per byte of body).
struct OneByteCharset {
    const char* name;
    char byte;
    const char* content_type;
    std::string utf8;

    // At the cap, and the most bytes whose text fits (the same for ASCII).
    std::vector<std::size_t> counts_at(std::size_t cap) const {
        return utf8.size() == 1 ? std::vector<std::size_t>{cap} : std::vector<std::size_t>{cap, cap / utf8.size()};
    }
};

inline const OneByteCharset kOneByteCharsets[] = {
    {"ASCII", 'a', "text/html", "a"},
    {"0xFF as UTF-8", '\xFF', "text/html", "\xEF\xBF\xBD"},
    {"0xE9 as ISO-8859-1", '\xE9', "text/html; charset=ISO-8859-1", "\xC3\xA9"},
    {"0xA1 as windows-874", '\xA1', "text/html; charset=windows-874", "\xE0\xB8\x81"},
};

}  // namespace halvane::testing
