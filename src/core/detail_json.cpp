#include "core/detail_json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace halvane::core::detail {

namespace {

using Members = Json::object_t::Container;

/// Documents up to this size reuse their thread's parser; larger ones take a parser of their own, so
/// that no thread keeps the buffers of one large body.
constexpr std::size_t kReusedCapacity = std::size_t{1} << 20;

struct Build {
    bool zero = false;  // an integer 0 was read: it may have been written "-0"

    // Flattened: simdjson's element accessors and the JSON library's constructors are small, and
    // calling each out of line costs more than the work they do.
    [[gnu::flatten]] bool value(simdjson::dom::element e, Json& out) {
        switch (e.type()) {
            case simdjson::dom::element_type::OBJECT: return object(e.get_object().value_unsafe(), out);
            case simdjson::dom::element_type::ARRAY: {
                const simdjson::dom::array a = e.get_array().value_unsafe();
                Json::array_t items;
                items.reserve(a.size());
                const auto append = [&](auto&& v) { items.emplace_back(std::forward<decltype(v)>(v)); };
                for (const simdjson::dom::element item : a)
                    if (!scalar(item, append) && !value(item, items.emplace_back())) return false;
                out = Json(std::move(items));
                return true;
            }
            default: return scalar(e, [&](auto&& v) { out = Json(std::forward<decltype(v)>(v)); });
        }
    }

    /// Hands a scalar element's value to `put`; false for an array or object.
    template <class Put>
    bool scalar(simdjson::dom::element e, const Put& put) {
        switch (e.type()) {
            case simdjson::dom::element_type::STRING: put(std::string(e.get_string().value_unsafe())); return true;
            case simdjson::dom::element_type::INT64: {
                // The JSON library keeps non-negative integers unsigned.
                const std::int64_t v = e.get_int64().value_unsafe();
                if (v < 0)
                    put(v);
                else
                    put(static_cast<std::uint64_t>(v));
                zero |= v == 0;
                return true;
            }
            case simdjson::dom::element_type::UINT64: put(e.get_uint64().value_unsafe()); return true;
            case simdjson::dom::element_type::DOUBLE: put(e.get_double().value_unsafe()); return true;
            case simdjson::dom::element_type::BOOL: put(e.get_bool().value_unsafe()); return true;
            case simdjson::dom::element_type::NULL_VALUE: put(nullptr); return true;
            default: return false;
        }
    }

    bool object(simdjson::dom::object o, Json& out) {
        out = Json::object();
        auto& members = static_cast<Members&>(*out.get_ptr<Json::object_t*>());
        members.reserve(o.size());
        for (const auto field : o) {
            members.emplace_back(std::string(field.key), Json());
            if (!value(field.value, members.back().second)) return false;
        }
        if (has_repeats(members)) merge_repeats(members);
        return true;
    }

    static bool has_repeats(const Members& members) {
        const std::size_t n = members.size();
        if (n < 2) return false;
        if (n <= 16) {
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (members[i].first == members[j].first) return true;
            return false;
        }
        std::vector<std::string_view> keys;
        keys.reserve(n);
        for (const auto& m : members) keys.emplace_back(m.first);
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    }

    /// As the JSON library's parser assigns members: a repeated key keeps its first place and takes
    /// the last value.
    static void merge_repeats(Members& members) {
        Members merged;
        merged.reserve(members.size());
        for (auto& m : members) {
            const auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& e) { return e.first == m.first; });
            if (it != merged.end())
                it->second = std::move(m.second);
            else
                merged.emplace_back(m.first, std::move(m.second));
        }
        members.swap(merged);
    }
};

/// True when the text holds "-0" as an integer (not "-0.5" nor "-0e1"); a text cannot say which of
/// its zeros it is, so any such token sends the whole text to the JSON library.
bool has_negative_zero(std::string_view text) {
    for (std::size_t i = text.find("-0"); i != std::string_view::npos; i = text.find("-0", i + 1)) {
        const char next = i + 2 < text.size() ? text[i + 2] : ' ';
        if (next != '.' && next != 'e' && next != 'E' && !(next >= '0' && next <= '9')) return true;
    }
    return false;
}

/// The 1-based byte of the first bracket past kMaxJsonDepth levels, outside strings; 0 when there is none.
std::size_t too_deep_at(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return 0;
}

/// The thread's reused parser for a text up to kReusedCapacity, else `own`. The readers here never
/// nest, so one parser a thread serves them all.
simdjson::dom::parser& parser_for(const std::string& text, simdjson::dom::parser& own) {
    thread_local simdjson::dom::parser reused;
    return text.size() <= kReusedCapacity ? reused : own;
}

}  // namespace

std::optional<Json> fast_parse(const std::string& text) {
    simdjson::dom::parser own;
    simdjson::dom::parser& parser = parser_for(text, own);
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS) return std::nullopt;
    Json out;
    Build build;
    if (!build.value(root, out)) return std::nullopt;
    if (build.zero && has_negative_zero(text)) return std::nullopt;
    return out;
}

std::optional<std::vector<NumberColumn>> fast_series_rows(const std::string& text, std::size_t required,
                                                          std::size_t wanted) {
    simdjson::dom::parser own;
    simdjson::dom::parser& parser = parser_for(text, own);
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS || !root.is_object()) return std::nullopt;
    // A repeated key holds its last value, as in the decoded value.
    simdjson::dom::element data;
    bool found = false;
    const simdjson::dom::object members = root.get_object().value_unsafe();
    for (const auto field : members)
        if (field.key == "data") {
            data = field.value;
            found = true;
        }
    if (!found || !data.is_array()) return std::nullopt;
    const simdjson::dom::array rows = data.get_array().value_unsafe();
    const std::size_t n = rows.size();
    if (n == 0) return std::nullopt;
    std::vector<NumberColumn> out(wanted);
    for (auto& c : out) {
        c.values.resize(n);
        c.ints.resize(n);
    }
    std::size_t i = 0;
    for (const simdjson::dom::element row : rows) {
        if (!row.is_array()) return std::nullopt;
        const simdjson::dom::array values = row.get_array().value_unsafe();
        if (values.size() < required) return std::nullopt;
        std::size_t k = 0;
        for (const simdjson::dom::element v : values) {
            if (k == wanted) break;
            NumberColumn& c = out[k];
            switch (v.type()) {
                case simdjson::dom::element_type::INT64:
                    c.ints[i] = v.get_int64().value_unsafe();
                    c.values[i] = static_cast<double>(c.ints[i]);
                    break;
                case simdjson::dom::element_type::UINT64:  // past int64: a float, as the value reads it
                    c.values[i] = static_cast<double>(v.get_uint64().value_unsafe());
                    c.all_int = false;
                    break;
                case simdjson::dom::element_type::DOUBLE:
                    c.values[i] = v.get_double().value_unsafe();
                    c.all_int = false;
                    break;
                case simdjson::dom::element_type::BOOL:
                    if (k == 0) return std::nullopt;  // a time that is no number
                    c.ints[i] = v.get_bool().value_unsafe() ? 1 : 0;
                    c.values[i] = static_cast<double>(c.ints[i]);
                    break;
                case simdjson::dom::element_type::NULL_VALUE:
                    if (k == 0) return std::nullopt;
                    c.values[i] = std::numeric_limits<double>::quiet_NaN();
                    c.all_int = false;
                    break;
                default: return std::nullopt;  // texts, lists, objects: the table facility's reading
            }
            ++k;
        }
        for (; k < wanted; ++k) {
            out[k].values[i] = std::numeric_limits<double>::quiet_NaN();
            out[k].all_int = false;
        }
        ++i;
    }
    return out;
}

namespace {

void dismantle_at(Json& value, std::size_t depth) noexcept {
    if (depth > kMaxJsonDepth) return;
    if (auto* items = value.get_ptr<Json::array_t*>()) {
        for (Json& item : *items)
            if (item.is_structured()) dismantle_at(item, depth + 1);
        items->clear();
    } else if (auto* members = value.get_ptr<Json::object_t*>()) {
        for (auto& member : *members)
            if (member.second.is_structured()) dismantle_at(member.second, depth + 1);
        members->clear();
    }
}

}  // namespace

void dismantle(Json& value) noexcept { dismantle_at(value, 0); }

Json parse_json(const std::string& text) {
    if (auto fast = fast_parse(text)) return std::move(*fast);
    if (const std::size_t at = too_deep_at(text))
        throw Json::parse_error::create(101, at, fmt::format("nesting deeper than {} levels", kMaxJsonDepth), nullptr);
    return Json::parse(text);
}

}  // namespace halvane::core::detail
