#include "halvane/frame/value.hpp"

#include "detail/rounding.hpp"
#include "frame/detail_column.hpp"
#include "frame/detail_names.hpp"
#include "frame/detail_time.hpp"
#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace halvane::frame {

namespace {

using detail::overloaded;

[[noreturn]] void wrong_kind(const Value& v, std::string_view wanted) {
    throw TypeError(fmt::format("expected a {} cell, got {}", wanted, v.kind_name()));
}

std::string whole_or_float(double d) { return util::format_float(d); }

}  // namespace

bool Value::is_missing() const noexcept {
    switch (kind()) {
        case Kind::None:
        case Kind::NA: return true;
        case Kind::Float: return std::isnan(std::get<double>(v_));
        case Kind::Timestamp: return std::get<Timestamp>(v_).is_nat();
        default: return false;
    }
}

bool Value::as_bool() const {
    if (!is_bool()) wrong_kind(*this, "bool");
    return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
    if (is_int()) return std::get<std::int64_t>(v_);
    if (is_bool()) return std::get<bool>(v_) ? 1 : 0;
    wrong_kind(*this, "int");
}

double Value::as_float() const {
    switch (kind()) {
        case Kind::Float: return std::get<double>(v_);
        case Kind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
        default: wrong_kind(*this, "float");
    }
}

const std::string& Value::as_text() const {
    if (!is_text()) wrong_kind(*this, "str");
    return std::get<std::string>(v_);
}

const Timestamp& Value::as_timestamp() const {
    if (!is_timestamp()) wrong_kind(*this, "Timestamp");
    return std::get<Timestamp>(v_);
}

const Value::List& Value::as_list() const {
    if (!is_list()) wrong_kind(*this, "list");
    return std::get<List>(v_);
}

const Value::Map& Value::as_map() const {
    if (!is_map()) wrong_kind(*this, "dict");
    return std::get<Map>(v_);
}

std::string_view Value::kind_name() const noexcept {
    switch (kind()) {
        case Kind::None: return "NoneType";
        case Kind::NA: return "NAType";
        case Kind::Bool: return "bool";
        case Kind::Int: return "int";
        case Kind::Float: return "float";
        case Kind::Text: return "str";
        case Kind::Timestamp: return "Timestamp";
        case Kind::List: return "list";
        case Kind::Map: return "dict";
    }
    return "?";
}

std::string Value::str() const {
    return std::visit(overloaded{
                          [](std::monostate) -> std::string { return std::string(util::kNone); },
                          [](NAType) -> std::string { return std::string(util::kNA); },
                          [](bool b) -> std::string { return std::string(util::format_bool(b)); },
                          [](std::int64_t i) -> std::string { return fmt::format("{}", i); },
                          [](double d) -> std::string { return whole_or_float(d); },
                          [](const std::string& s) -> std::string { return s; },
                          [](const Timestamp& t) -> std::string { return detail::format_timestamp(t); },
                          [](const List& l) -> std::string {
                              std::string out = "[";
                              for (std::size_t i = 0; i < l.size(); ++i) {
                                  if (i) out += ", ";
                                  out += l[i].repr();
                              }
                              return out + "]";
                          },
                          [](const Map& m) -> std::string {
                              std::string out = "{";
                              for (std::size_t i = 0; i < m.size(); ++i) {
                                  if (i) out += ", ";
                                  out += util::repr_str(m[i].first) + ": " + m[i].second.repr();
                              }
                              return out + "}";
                          },
                      },
                      v_);
}

std::string Value::repr() const {
    if (is_text()) return util::repr_str(std::get<std::string>(v_));
    if (is_timestamp()) {
        const auto& t = std::get<Timestamp>(v_);
        if (t.is_nat()) return "NaT";
        if (t.zone.empty()) return fmt::format("Timestamp('{}')", detail::format_timestamp(t));
        return fmt::format("Timestamp('{}', tz='{}')", detail::format_timestamp(t), t.zone);
    }
    return str();
}

Json Value::to_json() const {
    return std::visit(overloaded{
                          [](std::monostate) -> Json { return nullptr; },
                          [](NAType) -> Json { return nullptr; },
                          [](bool b) -> Json { return b; },
                          [](std::int64_t i) -> Json { return i; },
                          [](double d) -> Json {
                              if (!std::isfinite(d)) return nullptr;
                              return d;
                          },
                          [](const std::string& s) -> Json { return s; },
                          [](const Timestamp& t) -> Json {
                              if (t.is_nat()) return nullptr;
                              return detail::format_iso_ms(t);
                          },
                          [](const List& l) -> Json {
                              Json a = Json::array();
                              for (const auto& v : l) a.push_back(v.to_json());
                              return a;
                          },
                          [](const Map& m) -> Json {
                              Json o = Json::object();
                              for (const auto& [k, v] : m) o[k] = v.to_json();
                              return o;
                          },
                      },
                      v_);
}

Value Value::from_json(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return Value();
        case Json::value_t::boolean: return Value(j.get<bool>());
        case Json::value_t::number_integer: return Value(j.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<std::int64_t>(u));
            return Value(static_cast<double>(u));
        }
        case Json::value_t::number_float: return Value(j.get<double>());
        case Json::value_t::string: return Value(j.get<std::string>());
        case Json::value_t::array: {
            List l;
            l.reserve(j.size());
            for (const auto& e : j) l.push_back(from_json(e));
            return Value(std::move(l));
        }
        case Json::value_t::object: {
            Map m;
            m.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) m.emplace_back(it.key(), from_json(it.value()));
            return Value(std::move(m));
        }
        default: return Value();
    }
}

bool operator==(const Value& a, const Value& b) {
    using K = Value::Kind;
    const K ka = a.kind(), kb = b.kind();
    const auto numeric = [](K k) { return k == K::Int || k == K::Float || k == K::Bool; };
    if (numeric(ka) && numeric(kb)) {
        if (ka != K::Float && kb != K::Float) return a.as_int() == b.as_int();
        return a.as_float() == b.as_float();
    }
    if (ka != kb) return false;
    switch (ka) {
        case K::None: return true;
        case K::NA: return false;
        case K::Text: return a.as_text() == b.as_text();
        case K::Timestamp: {
            const auto& x = a.as_timestamp();
            const auto& y = b.as_timestamp();
            return !x.is_nat() && !y.is_nat() && x.ns == y.ns && x.zone.empty() == y.zone.empty();
        }
        case K::List: return a.as_list() == b.as_list();
        case K::Map: return a.as_map() == b.as_map();
        default: return false;
    }
}

bool Value::same_key(const Value& a, const Value& b) {
    if (a.is_missing() || b.is_missing()) return a.is_missing() && b.is_missing();
    return a == b;
}

std::size_t Value::key_hash(const Value& v) {
    if (v.is_missing()) return 0x9e3779b97f4a7c15ULL;
    switch (v.kind()) {
        case Kind::Bool:
        case Kind::Int: return std::hash<double>{}(static_cast<double>(v.as_int()));
        case Kind::Float: return std::hash<double>{}(v.as_float());
        case Kind::Text: return std::hash<std::string>{}(v.as_text());
        case Kind::Timestamp: return std::hash<std::int64_t>{}(v.as_timestamp().ns);
        case Kind::List: {
            std::size_t h = 7;
            for (const auto& e : v.as_list()) h = h * 31 + key_hash(e);
            return h;
        }
        case Kind::Map: {
            std::size_t h = 11;
            for (const auto& [k, e] : v.as_map()) h = h * 31 + std::hash<std::string>{}(k) + key_hash(e);
            return h;
        }
        default: return 0;
    }
}

bool Value::truthy() const noexcept {
    switch (kind()) {
        case Kind::None:
        case Kind::NA: return false;
        case Kind::Bool: return std::get<bool>(v_);
        case Kind::Int: return std::get<std::int64_t>(v_) != 0;
        case Kind::Float: return std::get<double>(v_) != 0.0;
        case Kind::Text: return !std::get<std::string>(v_).empty();
        case Kind::Timestamp: return true;
        case Kind::List: return !std::get<List>(v_).empty();
        case Kind::Map: return !std::get<Map>(v_).empty();
    }
    return false;
}

const Value* find(const Value::Map& map, std::string_view key) {
    for (const auto& [k, v] : map)
        if (k == key) return &v;
    return nullptr;
}

const Value& at(const Value::Map& map, std::string_view key) {
    if (const Value* v = find(map, key)) return *v;
    std::vector<std::string> printed;
    for (std::size_t i = 0; i < map.size() && i < detail::kListedNames; ++i) printed.push_back(detail::listed_name(map[i].first));
    throw KeyError(util::repr_str(key) + detail::available("keys", printed, map.size()));
}

std::string detail::listed_name(std::string_view name) {
    // Cut at a character boundary: the first kListedChars lead bytes and their continuation bytes.
    std::size_t chars = 0, end = 0;
    while (end < name.size()) {
        if ((static_cast<unsigned char>(name[end]) & 0xC0) != 0x80 && chars++ == kListedChars) break;
        ++end;
    }
    if (end == name.size()) return util::repr_str(name);
    std::string cut(name.substr(0, end));
    cut += "...";
    return util::repr_str(cut);
}

std::string detail::available(std::string_view what, const std::vector<std::string>& printed, std::size_t total) {
    std::string out = ". Available ";
    out += what;
    out += ": [";
    const std::size_t shown = std::min(printed.size(), kListedNames);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += ", ";
        out += printed[i];
    }
    const bool cut = total > shown;
    out += cut ? ", ...]" : "]";
    if (cut && total != kUncounted) out += fmt::format(" ({} in all)", total);
    return out;
}

std::string detail::available_names(std::string_view what, const std::vector<std::string>& names) {
    std::vector<std::string> printed;
    for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i) printed.push_back(listed_name(names[i]));
    return available(what, printed, names.size());
}

}  // namespace halvane::frame

// ---- fmt: a cell with a number's or a string's spec ----

std::string fmt::formatter<halvane::frame::Value>::spec_text() const {
    std::string out;
    const auto amount = [&](const Amount& a) {
        switch (a.kind) {
            case Amount::Kind::None: break;
            case Amount::Kind::Literal: out += std::to_string(a.value); break;
            case Amount::Kind::Index: out += '{' + std::to_string(a.value) + '}'; break;
            case Amount::Kind::Name: out += '{' + std::string(a.name.data(), a.name.size()) + '}'; break;
        }
    };
    if (align != 0) {
        out.append(fill, fill_size);
        out += align;
    }
    if (sign != 0) out += sign;
    if (alternate) out += '#';
    if (zero) out += '0';
    amount(width);
    if (precision.kind != Amount::Kind::None) {
        out += '.';
        amount(precision);
    }
    if (localized) out += 'L';
    if (type != 0) out += type;
    out += '}';
    return out;
}

namespace {

// fmt's own formatter of T, given the spec again; its dynamic width or precision are looked up
// in the context of the call.
template <typename T>
fmt::format_context::iterator format_as(const T& value, const std::string& spec, fmt::format_context& ctx) {
    fmt::formatter<T> f;
    fmt::format_parse_context parse(fmt::string_view(spec.data(), spec.size()));
    parse.advance_to(f.parse(parse));
    return f.format(value, ctx);
}

bool float_presentation(char type) { return type != 0 && std::string_view("aAeEfFgG").find(type) != std::string_view::npos; }

}  // namespace

fmt::format_context::iterator fmt::formatter<halvane::frame::Value>::format(const halvane::frame::Value& v,
                                                                           fmt::format_context& ctx) const {
    using Kind = halvane::frame::Value::Kind;
    const halvane::detail::RoundToNearest nearest;  // an int above 2^53 read as a double alike in every mode
    const std::string spec = spec_text();
    const bool layout_only = sign == 0 && !alternate && !zero && precision.kind == Amount::Kind::None && !localized && type == 0;
    switch (v.kind()) {
        case Kind::Text: return format_as(fmt::string_view(v.as_text()), spec, ctx);
        case Kind::Float:
            if (layout_only) break;
            return format_as(v.as_float(), spec, ctx);
        case Kind::Int:
            if (layout_only) break;
            if (float_presentation(type)) return format_as(static_cast<double>(v.as_int()), spec, ctx);
            return format_as(v.as_int(), spec, ctx);
        default:
            if (layout_only) break;
            throw fmt::format_error(fmt::format("the format spec '{}' is for a number or a text cell, not a {} cell",
                                                std::string_view(spec).substr(0, spec.size() - 1), v.kind_name()));
    }
    return format_as(fmt::string_view(halvane::frame::detail::cell_text(v)), spec, ctx);
}
