/*
 * Implements the dynamically typed cell: checked access, equality and key hashing, text and JSON
 * forms, and copying and releasing of nested lists and maps, along with map lookup, name lists for
 * error messages and an fmt formatter. Printing, comparing and copying keep pending levels in
 * explicit lists, so deep nesting does not deepen the call stack. JSON conversion and hashing do
 * recurse, and stop at detail::kMaxNesting. Equality and hashing must be changed together, because
 * cells that same_key accepts as equal have to hash alike.
 */
#include "halvane/frame/value.hpp"

#include "detail/rounding.hpp"
#include "frame/detail_column.hpp"
#include "frame/detail_names.hpp"
#include "frame/detail_nesting.hpp"
#include "frame/detail_time.hpp"
#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <type_traits>

namespace halvane::frame {

namespace {

// Being [[noreturn]], this lets as_int and as_float end in a call to it without returning a value.
[[noreturn]] void wrong_kind(const Value& v, std::string_view wanted) {
    throw TypeError(fmt::format("expected a {} cell, got {}", wanted, v.kind_name()));
}

std::string whole_or_float(double d) { return util::format_float(d); }

/// A list or map with elements: what the level-by-level walks below descend into.
inline bool is_branch(const Value& v) noexcept {
    // Testing the kind first keeps as_list and as_map from throwing inside this noexcept function.
    // Empty containers count as plain cells, since there is nothing in them to descend into.
    switch (v.kind()) {
        case Value::Kind::List: return !v.as_list().empty();
        case Value::Kind::Map: return !v.as_map().empty();
        default: return false;
    }
}

/// The printed form of a list or map, written level by level: the enclosing levels wait on a list of
/// their own, which stays empty (and unallocated) while no list or map is met inside.
void print_container(std::string& out, const Value& root) {
    // A level whose printing is under way: next is the element to print when the walk comes back
    // to it.
    struct Level {
        const Value* container;
        std::size_t next;
    };
    std::vector<Level> outer;
    Level at{&root, 0};
    out += root.is_list() ? '[' : '{';
    for (;;) {
        const bool list = at.container->is_list();
        const std::size_t n = list ? at.container->as_list().size() : at.container->as_map().size();
        // An empty container gets here at once, which gives [] or {}. Otherwise the level is
        // finished and the enclosing one resumes where it stopped.
        if (at.next == n) {
            out += list ? ']' : '}';
            if (outer.empty()) return;
            at = outer.back();
            outer.pop_back();
            continue;
        }
        // next advances before any descent, so the level saved in outer resumes behind the child.
        // For [1, [2], 3] the outer level is saved with next = 2 and goes on with 3.
        const std::size_t i = at.next++;
        if (i) out += ", ";
        const Value* e = nullptr;
        if (list) {
            e = &at.container->as_list()[i];
        } else {
            const auto& [key, value] = at.container->as_map()[i];
            out += util::repr_str(key);
            out += ": ";
            e = &value;
        }
        if (e->is_list() || e->is_map()) {
            outer.push_back(at);
            at = Level{e, 0};
            out += e->is_list() ? '[' : '{';
        } else {
            // Scalars print through repr, so text inside a container is quoted. No container
            // reaches this call, so it does not lead back into print_container.
            out += e->repr();
        }
    }
}

// Elements means undecided: kind and length agree, there is at least one element, and the contents
// still have to be compared.
enum class Match { No, Yes, Elements };

/// Equality of two cells without descending: lists (maps) of one length match by their elements.
Match match_cells(const Value& a, const Value& b) {
    using K = Value::Kind;
    const K ka = a.kind(), kb = b.kind();
    const auto numeric = [](K k) { return k == K::Int || k == K::Float || k == K::Bool; };
    // Int, Float and Bool compare by number across kinds, so 1, 1.0 and true are equal.
    // key_hash_at mirrors this by hashing all three as doubles.
    if (numeric(ka) && numeric(kb)) {
        // Without a Float the comparison is exact in 64 bits. With one, the other side is
        // converted to double, so the Int 9007199254740993 equals the Float 9007199254740992.0
        // under rounding to nearest.
        if (ka != K::Float && kb != K::Float) return a.as_int() == b.as_int() ? Match::Yes : Match::No;
        return a.as_float() == b.as_float() ? Match::Yes : Match::No;
    }
    if (ka != kb) return Match::No;
    const auto yes = [](bool b) { return b ? Match::Yes : Match::No; };
    switch (ka) {
        case K::None: return Match::Yes;
        // NA does not equal even another NA, unlike None; same_key is the comparison that treats
        // missing cells as alike.
        case K::NA: return Match::No;
        case K::Text: return yes(a.as_text() == b.as_text());
        case K::Timestamp: {
            const auto& x = a.as_timestamp();
            const auto& y = b.as_timestamp();
            // Two zoned timestamps are equal when they mark the same instant, whatever their
            // zones, but a zoned one never equals one without a zone. NaT equals nothing.
            return yes(!x.is_nat() && !y.is_nat() && x.ns == y.ns && x.zone.empty() == y.zone.empty());
        }
        case K::List: {
            const std::size_t n = a.as_list().size();
            if (n != b.as_list().size()) return Match::No;
            return n == 0 ? Match::Yes : Match::Elements;
        }
        case K::Map: {
            const std::size_t n = a.as_map().size();
            if (n != b.as_map().size()) return Match::No;
            return n == 0 ? Match::Yes : Match::Elements;
        }
        default: return Match::No;
    }
}

/// The elements of two lists (maps) of one length, level by level; pairs of branches wait on a
/// list, which holds nothing unless both sides nest.
bool elements_equal(const Value& a, const Value& b) {
    std::vector<std::pair<const Value*, const Value*>> waiting;
    const auto pair_matches = [&](const Value& x, const Value& y) {
        const Match m = match_cells(x, y);
        // Only pairs that match_cells found alike in kind and length are queued, so the same
        // precondition holds when they are taken up later.
        if (m == Match::Elements) waiting.emplace_back(&x, &y);
        return m != Match::No;
    };
    const Value* x = &a;
    const Value* y = &b;
    for (;;) {
        if (x->is_list()) {
            const auto& l = x->as_list();
            const auto& r = y->as_list();
            for (std::size_t i = 0; i < l.size(); ++i)
                if (!pair_matches(l[i], r[i])) return false;
        } else {
            const auto& l = x->as_map();
            const auto& r = y->as_map();
            // Entries are compared by position, keys included: maps with the same entries in a
            // different order are not equal.
            for (std::size_t i = 0; i < l.size(); ++i)
                if (l[i].first != r[i].first || !pair_matches(l[i].second, r[i].second)) return false;
        }
        if (waiting.empty()) return true;
        std::tie(x, y) = waiting.back();
        waiting.pop_back();
    }
}

// Declared ahead because it and container_json call each other.
Json to_json_at(const Value& v, std::size_t depth);

Json container_json(const Value& v, std::size_t depth) {
    // depth counts the containers around v, starting from 0 at the root, so kMaxNesting nested
    // containers can be written and one more throws, even an empty one.
    if (depth == detail::kMaxNesting) detail::too_deep_to_write();
    if (v.is_list()) {
        Json a = Json::array();
        for (const auto& e : v.as_list()) a.push_back(to_json_at(e, depth + 1));
        return a;
    }
    Json o = Json::object();
    // Should a key occur twice in the map, the later value replaces the earlier one in the JSON
    // object.
    for (const auto& [k, e] : v.as_map()) o[k] = to_json_at(e, depth + 1);
    return o;
}

Json to_json_at(const Value& v, std::size_t depth) {
    switch (v.kind()) {
        case Value::Kind::None:
        case Value::Kind::NA: return nullptr;
        case Value::Kind::Bool: return v.as_bool();
        case Value::Kind::Int: return v.as_int();
        case Value::Kind::Float: {
            const double d = v.as_float();
            // JSON has no NaN or infinity, so both are written as null, just like None and NA.
            if (!std::isfinite(d)) return nullptr;
            return d;
        }
        case Value::Kind::Text: return v.as_text();
        case Value::Kind::Timestamp: {
            const Timestamp& t = v.as_timestamp();
            if (t.is_nat()) return nullptr;
            // Written as a string, and from_json_at has no case for timestamps, so a round trip
            // yields a text cell.
            return detail::format_iso_ms(t);
        }
        case Value::Kind::List:
        case Value::Kind::Map: return container_json(v, depth);
    }
    return nullptr;
}

Value from_json_at(const Json& j, std::size_t depth) {
    switch (j.type()) {
        case Json::value_t::null: return Value();
        case Json::value_t::boolean: return Value(j.get<bool>());
        case Json::value_t::number_integer: return Value(j.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto u = j.get<std::uint64_t>();
            // Unsigned numbers that fit are kept as exact ints; 9223372036854775807 is the last.
            // From 9223372036854775808 on they become doubles and may lose low digits.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<std::int64_t>(u));
            return Value(static_cast<double>(u));
        }
        case Json::value_t::number_float: return Value(j.get<double>());
        case Json::value_t::string: return Value(j.get<std::string>());
        case Json::value_t::array: {
            // The same limit as in container_json, so nesting that can be read can also be written
            // back.
            if (depth == detail::kMaxNesting) detail::too_deep_to_read();
            Value::List l;
            l.reserve(j.size());
            for (const auto& e : j) l.push_back(from_json_at(e, depth + 1));
            return Value(std::move(l));
        }
        case Json::value_t::object: {
            if (depth == detail::kMaxNesting) detail::too_deep_to_read();
            Value::Map m;
            m.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) m.emplace_back(it.key(), from_json_at(it.value(), depth + 1));
            return Value(std::move(m));
        }
        // Binary and discarded JSON values end up as a default cell, just as null does.
        default: return Value();
    }
}

/// key_hash below `depth` levels; past kMaxNesting a list or map counts by its length alone, which
/// keeps equal cells on equal hashes at any depth.
std::size_t key_hash_at(const Value& v, std::size_t depth) {
    // None, NA, NaN and NaT share one hash because same_key treats them as the same key.
    if (v.is_missing()) return 0x9e3779b97f4a7c15ULL;
    switch (v.kind()) {
        case Value::Kind::Bool:
        // Hashed as a double to agree with the Float case, since 1 and 1.0 are equal. Large ints
        // that round to one double merely collide, and the comparison still tells them apart.
        case Value::Kind::Int: return std::hash<double>{}(static_cast<double>(v.as_int()));
        case Value::Kind::Float: return std::hash<double>{}(v.as_float());
        case Value::Kind::Text: return std::hash<std::string>{}(v.as_text());
        // The zone is left out because equality ignores which zone it is. A zoned and an unzoned
        // timestamp with the same ns share a hash without being equal, which a hash permits.
        case Value::Kind::Timestamp: return std::hash<std::int64_t>{}(v.as_timestamp().ns);
        case Value::Kind::List: {
            std::size_t h = 7;
            if (depth == detail::kMaxNesting) return h * 31 + v.as_list().size();
            // Multiplying before each addition makes the order count: hashes p and q give (7 * 31
            // + p) * 31 + q, with unsigned wraparound.
            for (const auto& e : v.as_list()) h = h * 31 + key_hash_at(e, depth + 1);
            return h;
        }
        case Value::Kind::Map: {
            std::size_t h = 11;
            if (depth == detail::kMaxNesting) return h * 31 + v.as_map().size();
            for (const auto& [k, e] : v.as_map()) h = h * 31 + std::hash<std::string>{}(k) + key_hash_at(e, depth + 1);
            return h;
        }
        default: return 0;
    }
}

}  // namespace

void detail::too_deep_to_read() {
    throw ValueError(fmt::format("cannot read a JSON value nested deeper than {} levels", kMaxNesting));
}

void detail::too_deep_to_write() {
    throw ValueError(fmt::format("cannot write as JSON a cell nested deeper than {} levels", kMaxNesting));
}

namespace {

template <class Items>
bool holds_branches(const Items& items) noexcept {
    // Looks at the direct elements only. The two forms are needed because a list holds cells,
    // while a map holds pairs with the cell in second.
    if constexpr (std::is_same_v<Items, Value::List>) {
        for (const Value& e : items)
            if (is_branch(e)) return true;
    } else {
        for (const auto& kv : items)
            if (is_branch(kv.second)) return true;
    }
    return false;
}

}  // namespace

// from must hold a list or map, since std::get throws on any other kind. It must also be a
// different cell from *this, because emplace destroys what the destination held before.
void Value::copy_nested(const Value& from) {
    // A list or map of scalars is copied whole. Any other is built with its scalars and empty places
    // for its branches, which wait on a list with the place they fill; the vectors are never resized
    // once built, so places stay put.
    std::vector<std::pair<const Value*, Value*>> waiting;
    const Value* src = &from;
    Value* dst = this;
    for (;;) {
        if (const auto* l = std::get_if<List>(&src->v_)) {
            if (!holds_branches(*l)) {
                dst->v_.emplace<List>(*l);
            } else {
                List out;
                out.reserve(l->size());
                for (const Value& e : *l) {
                    // The empty cell keeps positions aligned, so placed[i] below belongs to
                    // element i of the source. [1, [2], 3] is first built as 1, an empty cell and
                    // 3, and [2] waits with the address of the middle one.
                    if (is_branch(e))
                        out.emplace_back();
                    else
                        out.push_back(e);
                }
                auto& placed = dst->v_.emplace<List>(std::move(out));
                for (std::size_t i = 0; i < l->size(); ++i)
                    if (is_branch((*l)[i])) waiting.emplace_back(&(*l)[i], &placed[i]);
            }
        } else {
            const Map& m = std::get<Map>(src->v_);
            if (!holds_branches(m)) {
                dst->v_.emplace<Map>(m);
            } else {
                Map out;
                out.reserve(m.size());
                for (const auto& [k, e] : m) {
                    if (is_branch(e))
                        out.emplace_back(k, Value());
                    else
                        out.emplace_back(k, e);
                }
                auto& placed = dst->v_.emplace<Map>(std::move(out));
                for (std::size_t i = 0; i < m.size(); ++i)
                    if (is_branch(m[i].second)) waiting.emplace_back(&m[i].second, &placed[i].second);
            }
        }
        if (waiting.empty()) return;
        // The next turn fills the waiting place through its own variant, so the vector around it
        // is left untouched.
        std::tie(src, dst) = waiting.back();
        waiting.pop_back();
    }
}

void Value::release_nested() noexcept {
    // The branches of a level that nest further are moved out to a list before the level goes, so
    // every destructor below this one finds scalars, empty lists and maps, and lists and maps of
    // scalars only. A list or map of scalars goes with the storage at once.
    const auto has_branches = [](const Value& v) {
        // Must be given a list or map: on another kind std::get would throw, which ends the
        // program in this noexcept function. take checks is_branch first, and *this has to meet
        // the condition on entry.
        if (const auto* l = std::get_if<List>(&v.v_)) return holds_branches(*l);
        return holds_branches(std::get<Map>(v.v_));
    };
    const auto move_branches = [&](Value& v, std::vector<Value>& to) {
        const auto take = [&](Value& e) {
            // Only branches that contain further branches are moved. In [[[1]]] the middle list
            // goes to waiting, while [1] stays and is destroyed with its parent.
            if (!is_branch(e) || !has_branches(e)) return;
            to.push_back(std::move(e));
            // After the move e would still count as a list or map; resetting it leaves a plain
            // scalar for the destructor.
            e.v_.emplace<std::monostate>();
        };
        if (auto* l = std::get_if<List>(&v.v_)) {
            for (Value& e : *l) take(e);
        } else if (auto* m = std::get_if<Map>(&v.v_)) {
            for (auto& kv : *m) take(kv.second);
        }
    };
    if (!has_branches(*this)) return;
    try {
        std::vector<Value> waiting;
        move_branches(*this, waiting);
        while (!waiting.empty()) {
            // level is destroyed at the end of each turn, once its nesting branches have moved to
            // waiting, so destruction does not descend through them.
            Value level = std::move(waiting.back());
            waiting.pop_back();
            move_branches(level, waiting);
        }
    } catch (...) {
        // No memory for the waiting list: what is left goes with the storage.
    }
}

// Wider than a test for None or NA, as NaN and NaT count too. A list or map is not missing, even
// if its elements are.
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
    // A Bool reads as 0 or 1, but a Float is refused even when whole, so 1.0 throws here.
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

// The reference points into this cell and ends with its present content; as_timestamp, as_list and
// as_map work the same way.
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

// These Python-style names appear in the messages of wrong_kind and of the formatter below.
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
    switch (kind()) {
        case Kind::None: return std::string(util::kNone);
        case Kind::NA: return std::string(util::kNA);
        case Kind::Bool: return std::string(util::format_bool(std::get<bool>(v_)));
        case Kind::Int: return fmt::format("{}", std::get<std::int64_t>(v_));
        case Kind::Float: return whole_or_float(std::get<double>(v_));
        // Text comes back bare here, whereas repr quotes it. Within a list or map it is quoted in
        // both forms, because print_container uses repr for the elements.
        case Kind::Text: return std::get<std::string>(v_);
        case Kind::Timestamp: return detail::format_timestamp(std::get<Timestamp>(v_));
        case Kind::List:
        case Kind::Map: break;
    }
    std::string out;
    print_container(out, *this);
    return out;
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

Json Value::to_json() const { return to_json_at(*this, 0); }

Value Value::from_json(const Json& j) { return from_json_at(j, 0); }

bool operator==(const Value& a, const Value& b) {
    // Scalars, empty containers and containers of different length are settled here, without
    // setting up the walk.
    const Match m = match_cells(a, b);
    if (m != Match::Elements) return m == Match::Yes;
    return elements_equal(a, b);
}

bool Value::same_key(const Value& a, const Value& b) {
    // Missing cells match each other across kinds, so None matches NaN. Only the cells themselves
    // are examined: two lists that each hold NaN go on to == and differ.
    if (a.is_missing() || b.is_missing()) return a.is_missing() && b.is_missing();
    return a == b;
}

std::size_t Value::key_hash(const Value& v) { return key_hash_at(v, 0); }

bool Value::truthy() const noexcept {
    switch (kind()) {
        case Kind::None:
        case Kind::NA: return false;
        case Kind::Bool: return std::get<bool>(v_);
        case Kind::Int: return std::get<std::int64_t>(v_) != 0;
        // NaN differs from 0.0 and is therefore true, as is NaT below, although is_missing holds
        // for both.
        case Kind::Float: return std::get<double>(v_) != 0.0;
        case Kind::Text: return !std::get<std::string>(v_).empty();
        case Kind::Timestamp: return true;
        case Kind::List: return !std::get<List>(v_).empty();
        case Kind::Map: return !std::get<Map>(v_).empty();
    }
    return false;
}

// Returns the first entry with this key, or null if there is none. The pointer leads into map and
// is invalid once the map's storage changes.
const Value* find(const Value::Map& map, std::string_view key) {
    for (const auto& [k, v] : map)
        if (k == key) return &v;
    return nullptr;
}

const Value& at(const Value::Map& map, std::string_view key) {
    if (const Value* v = find(map, key)) return *v;
    std::vector<std::string> printed;
    // Prints only as many keys as the message can show; map.size() then tells available how many
    // there are in total.
    for (std::size_t i = 0; i < map.size() && i < detail::kListedNames; ++i) printed.push_back(detail::listed_name(map[i].first));
    throw KeyError(util::repr_str(key) + detail::available("keys", printed, map.size()));
}

std::string detail::listed_name(std::string_view name) {
    // Cut at a character boundary: the first kListedChars lead bytes and their continuation bytes.
    std::size_t chars = 0, end = 0;
    while (end < name.size()) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character.
        // Since chars is compared before it is raised, the loop stops at the first byte beyond the
        // limit: with a limit of 2, "aéb" stops at byte 3 and keeps "aé" whole.
        if ((static_cast<unsigned char>(name[end]) & 0xC0) != 0x80 && chars++ == kListedChars) break;
        ++end;
    }
    if (end == name.size()) return util::repr_str(name);
    std::string cut(name.substr(0, end));
    cut += "...";
    // Quoted after the cut, so the closing quote and any escapes stay complete.
    return util::repr_str(cut);
}

// The result begins with a full stop because it is appended to the printed key. total may exceed
// the names passed in: three names with a total of 10 end in ", ...] (10 in all)", and kUncounted
// leaves the number off.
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
    // Puts the parsed parts back in the order fmt's grammar requires. Width 8, precision 2 and
    // type f give "8.2f}", where the brace marks the end of the spec for the parser.
    std::string out;
    const auto amount = [&](const Amount& a) {
        switch (a.kind) {
            case Amount::Kind::None: break;
            case Amount::Kind::Literal: out += std::to_string(a.value); break;
            // A dynamic width or precision is written back as a reference such as {1}, so that the
            // inner formatter resolves it against the call's own arguments.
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
    // The parse context only views spec, and a named width can refer to it as well, so the string
    // must live until format returns.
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
    // True when at most fill, alignment and width are given. Numbers then leave the switch and are
    // laid out as text, which fmt aligns to the left by default where it would align a number to
    // the right.
    const bool layout_only = sign == 0 && !alternate && !zero && precision.kind == Amount::Kind::None && !localized && type == 0;
    switch (v.kind()) {
        // The whole spec goes to fmt's string formatter, so a precision shortens the text and a
        // numeric type is rejected by fmt itself.
        case Kind::Text: return format_as(fmt::string_view(v.as_text()), spec, ctx);
        case Kind::Float:
            if (layout_only) break;
            return format_as(v.as_float(), spec, ctx);
        case Kind::Int:
            if (layout_only) break;
            // An Int accepts float presentations by conversion, so 3 with .2f prints 3.00.
            if (float_presentation(type)) return format_as(static_cast<double>(v.as_int()), spec, ctx);
            return format_as(v.as_int(), spec, ctx);
        default:
            if (layout_only) break;
            // Bool cells arrive here too, so even the type d is refused for them. The substr drops
            // the closing brace that spec_text added.
            throw fmt::format_error(fmt::format("the format spec '{}' is for a number or a text cell, not a {} cell",
                                                std::string_view(spec).substr(0, spec.size() - 1), v.kind_name()));
    }
    // The temporary string lives to the end of this full expression, so the view stays valid
    // throughout format_as.
    return format_as(fmt::string_view(halvane::frame::detail::cell_text(v)), spec, ctx);
}
