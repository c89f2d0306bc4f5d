// The fetchers' fast JSON decoding against the JSON library's parser, and the series readers' text
// forms against their forms over the decoded value. A body decodes to the library's value exactly
// (number kinds, float bits, member order) or fails with the library's message; a text form gives the
// same table, or the same ValueError or TypeError, as the value form. "Invalid JSON ..." is normal.

#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using halvane::Json;
namespace parsers = halvane::core::parsers;

void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property violated: %s\n", property);
    std::abort();
}

bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case Json::value_t::array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a[i], b[i])) return false;
            return true;
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
                if (i.key() != j.key() || !same(i.value(), j.value())) return false;
            return true;
        }
        default: return a == b;
    }
}

/// A reader's result as a comparable outcome: the table, or the text of its documented error.
template <class Read>
std::pair<std::optional<halvane::frame::DataFrame>, std::string> outcome(const Read& read) {
    try {
        return {read(), ""};
    } catch (const halvane::ValueError& e) {
        return {std::nullopt, std::string("V") + e.what()};
    } catch (const halvane::TypeError& e) {
        return {std::nullopt, std::string("T") + e.what()};
    }
}

template <class Reader>
void compare_readers(const std::string& body, const Json& value, const Reader& reader) {
    const auto from_value = outcome([&] { return reader(value); });
    const auto from_text = outcome([&] { return reader(body); });
    require(from_text.second == from_value.second, "the text form fails as the value form");
    require(from_text.first.has_value() == from_value.first.has_value(), "the text form gives a table when the value form does");
    if (from_value.first) require(from_text.first->equals(*from_value.first), "the text form gives the value form's table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::optional<Json> want;
    std::string want_error;
    try {
        want = Json::parse(body);
    } catch (const Json::exception& e) {
        want_error = e.what();
    }
    try {
        const auto got = halvane::core::fetchers::detail::decode_json(body, "http://127.0.0.1/fuzz");
        require(want.has_value(), "the decoder refuses what the JSON library refuses");
        require(want->is_null() ? !got : got && same(*got, *want), "the decoded value is the JSON library's");
    } catch (const halvane::ValueError& e) {
        const std::string what = e.what();
        // Past the depth limit the decoder refuses a text before the JSON library reads it.
        if (what.ends_with(": nesting deeper than 1024 levels")) {
            require(std::count_if(body.begin(), body.end(), [](char c) { return c == '[' || c == '{'; }) > 1024,
                    "only a text of more than 1024 brackets is too deep");
            return 0;
        }
        // The library's error keeps the JSON library's text as every error keeps a text: escaped.
        const std::string expected =
            halvane::ValueError("Invalid JSON response from http://127.0.0.1/fuzz: " + want_error).what();
        require(!want && what == expected, "the decoder's error is the JSON library's");
    }
    if (!want) return 0;
    compare_readers(body, *want, [](const auto& in) { return parsers::parse_pricetrail_intraday_json(in); });
    compare_readers(body, *want, [](const auto& in) { return parsers::parse_pricetrail_eod_json(in); });
    return 0;
}
