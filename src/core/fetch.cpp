/*
 * Wraps the fetchers so that a std::exception, from the request or the parsing, reaches the caller
 * as an empty result.
 */
#include "halvane/core/fetch.hpp"

#include <exception>

namespace halvane::core::fetch {

std::optional<html::Document> get_html(std::string_view url) {
    try {
        const auto text = fetchers::fetch_html(url);
        if (text->empty()) return std::nullopt;
        return html::Document::parse(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A null pointer can also mean the body was JSON null.
fetchers::JsonPtr get_json(std::string_view url) {
    try {
        return fetchers::fetch_json(url);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace halvane::core::fetch
