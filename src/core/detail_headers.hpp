#pragma once
// The browser-like request headers of the portal sessions. The fetchers' session and the older
// interface's one send the same set in the same order; only their encodings and connection modes differ.

#include "halvane/core/settings.hpp"

#include <string>
#include <utility>
#include <vector>

namespace halvane::core::detail {

inline std::vector<std::pair<std::string, std::string>> browser_headers(std::string accept_encoding,
                                                                        std::string connection) {
    return {
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", std::move(accept_encoding)},
        {"DNT", "1"},
        {"Connection", std::move(connection)},
        {"Upgrade-Insecure-Requests", "1"},
        {"Referer", settings::portal_base_url() + "/"},
        {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Site", "same-origin"},
    };
}

}  // namespace halvane::core::detail
