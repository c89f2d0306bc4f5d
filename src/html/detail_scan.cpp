#include "html/detail_scan.hpp"

#include "detail/utf8.hpp"

#include <libxml/chvalid.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace halvane::html::detail {

namespace {

constexpr std::size_t kNameLimit = 100;  // the parser reads at most this many characters of a name
constexpr auto npos = std::string_view::npos;

// Character classes of the parser's names: letters; '_', ':' and '.' may also begin a name; digits
// and '-' only continue one.
enum : std::uint8_t { kLetter = 1, kNameStart = 2, kNameChar = 4 };
constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = kLetter | kNameStart | kNameChar;
    for (int c = '0'; c <= '9'; ++c) t[c] = kNameChar;
    for (const char c : {'_', ':', '.'}) t[static_cast<unsigned char>(c)] = kNameStart | kNameChar;
    t['-'] = kNameChar;
    return t;
}();
std::uint8_t char_class(char c) { return kClass[static_cast<unsigned char>(c)]; }
bool is_letter(char c) { return (char_class(c) & kLetter) != 0; }
bool is_name_start(char c) { return (char_class(c) & kNameStart) != 0; }

// Whether a processing instruction's target begins here: a letter as the parser knows letters, '_'
// or ':'. Without one the parser drops only the "<?".
bool starts_pi_target(std::string_view s) {
    if (s.empty()) return false;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return is_letter(s[0]) || c == '_' || c == ':';
    const halvane::detail::Utf8Step step = halvane::detail::utf8_step(s, 0);
    if (!step.valid) return false;
    const auto cp = static_cast<unsigned int>(halvane::detail::utf8_code_point(s, 0, step.length));
    return xmlIsBaseChar(cp) != 0 || xmlIsIdeographic(cp) != 0;
}

}  // namespace

void TagScanner::resume_at(std::size_t offset) {
    pos_ = std::min(offset, in_.size());
    have_tag_ = false;
}

void TagScanner::resume_after_tag(std::size_t offset) {
    resume_at(offset < in_.size() && in_[offset] == '/' ? offset + 2 : offset + 1);
}

const StartTag* TagScanner::tag_ending_at(std::size_t offset) {
    while (pos_ < offset && pos_ < in_.size()) step();
    return have_tag_ && tag_.end == offset ? &tag_ : nullptr;
}

std::size_t TagScanner::name_end(std::size_t i) const {
    if (i >= in_.size() || !is_name_start(in_[i])) return i;
    const std::size_t stop = std::min(in_.size(), i + kNameLimit);
    std::size_t j = i + 1;
    while (j < stop && (char_class(in_[j]) & kNameChar) != 0) ++j;
    return j;
}

void TagScanner::step() {
    const std::size_t n = in_.size();
    const std::size_t p = pos_;
    if (in_[p] != '<') {  // text up to the next '<'
        pos_ = std::min(in_.find('<', p + 1), n);
        return;
    }
    if (p + 1 >= n) {
        pos_ = n;
        return;
    }
    const std::string_view rest = in_.substr(p + 2);
    switch (in_[p + 1]) {
        case '!':
            if (rest.starts_with("--")) {  // up to "-->" or "--!>"; an open comment runs to the end
                const std::size_t close = comment_close_.find(in_, p + 4);
                const std::size_t bang = comment_bang_close_.find(in_, p + 4);
                pos_ = std::min(close == npos ? n : close + 3, bang == npos ? n : bang + 4);
            } else if (iequals(rest.substr(0, 7), "DOCTYPE")) {
                pos_ = doctype_end(p + 9);
            } else {
                pos_ = p + 1;  // '<' as text
            }
            return;
        case '?':
            if (starts_pi_target(rest)) {
                const std::size_t close = in_.find('>', p + 2);
                pos_ = close == npos ? n : close + 1;
            } else {
                pos_ = p + 2;  // no target: only "<?" goes
            }
            return;
        case '/':
            end_tag(p);
            return;
        default:
            if (is_letter(in_[p + 1])) start_tag(p);
            else pos_ = p + 1;  // '<' as text
            return;
    }
}

// "</" with a name up to its '>' (no quotes in end tags); "</" without a name is dropped alone.
void TagScanner::end_tag(std::size_t lt) {
    const std::size_t n = in_.size();
    const std::size_t start = lt + 2;
    const std::size_t stop = name_end(start);
    if (stop == start) {
        pos_ = start;
        return;
    }
    const std::size_t j = skip_parser_blanks(in_, stop);
    if (j < n && in_[j] == '>') {
        pos_ = j + 1;
    } else {
        const std::size_t close = in_.find('>', j);
        pos_ = close == npos ? n : close + 1;
    }
}

void TagScanner::start_tag(std::size_t lt) {
    const std::size_t n = in_.size();
    const auto at_close = [&](std::size_t i) { return in_[i] == '>' || (in_[i] == '/' && i + 1 < n && in_[i + 1] == '>'); };
    const std::size_t name_stop = name_end(lt + 1);
    tag_.name = in_.substr(lt + 1, name_stop - lt - 1);
    tag_.attributes.clear();
    tag_.attribute_count = 0;
    have_tag_ = true;
    std::size_t i = skip_parser_blanks(in_, name_stop);
    while (i < n && !at_close(i)) {
        if (is_name_start(in_[i])) {
            const std::size_t stop = name_end(i);
            RawAttribute a{in_.substr(i, stop - i), {}, false};
            std::size_t j = skip_parser_blanks(in_, stop);
            if (j < n && in_[j] == '=') {
                j = skip_parser_blanks(in_, j + 1);
                a.has_value = true;
                if (j < n && (in_[j] == '"' || in_[j] == '\'')) {
                    const std::size_t close = in_.find(in_[j], j + 1);  // an open quote runs to the end
                    a.value = in_.substr(j + 1, close == npos ? npos : close - j - 1);
                    j = close == npos ? n : close + 1;
                } else {
                    std::size_t v = j;
                    while (v < n && !is_parser_blank(in_[v]) && in_[v] != '>') ++v;
                    a.value = in_.substr(j, v - j);
                    j = v;
                }
            }
            if (keep_attributes_) tag_.attributes.push_back(a);
            ++tag_.attribute_count;
            i = j;
        } else {
            // Not a name: the parser drops it up to the next blank or the end of the tag.
            while (i < n && !is_parser_blank(in_[i]) && !at_close(i)) ++i;
        }
        i = skip_parser_blanks(in_, i);
    }
    tag_.end = i;
    pos_ = i >= n ? n : i + (in_[i] == '/' ? 2 : 1);
}

// After "<!DOCTYPE": a name, then SYSTEM "…" or PUBLIC "…" ["…"] (quoted literals may hold '>'),
// then up to the next '>'.
std::size_t TagScanner::doctype_end(std::size_t i) const {
    const std::size_t n = in_.size();
    const auto literal = [&](std::size_t j) {
        if (j >= n || (in_[j] != '"' && in_[j] != '\'')) return j;
        const std::size_t close = in_.find(in_[j], j + 1);
        return close == npos ? n : close + 1;
    };
    i = skip_parser_blanks(in_, i);
    while (i < n && ((char_class(in_[i]) & kNameChar) != 0 || static_cast<unsigned char>(in_[i]) >= 0x80)) ++i;
    i = skip_parser_blanks(in_, i);
    const std::string_view keyword = in_.substr(std::min(i, n), 6);
    if (iequals(keyword, "SYSTEM")) {
        i = literal(skip_parser_blanks(in_, i + 6));
    } else if (iequals(keyword, "PUBLIC")) {
        i = literal(skip_parser_blanks(in_, i + 6));
        i = literal(skip_parser_blanks(in_, i));
    }
    i = skip_parser_blanks(in_, i);
    if (i < n && in_[i] == '>') return i + 1;
    const std::size_t close = in_.find('>', i);
    return close == npos ? n : close + 1;
}

// From inside script or style text: on to the end tag that may end it. An end tag named exactly
// as the element ends it (nothing inside raw text is open); a longer name makes the reading wait.
void CrowdedTags::skip_raw_text() {
    const std::size_t n = in_.size();
    std::size_t i = scan_.position();
    for (;;) {
        const std::size_t lt = in_.find("</", i);
        if (lt == npos) {
            scan_.resume_at(n);
            return;
        }
        if (iequals(in_.substr(lt + 2, raw_name_.size()), raw_name_)) {
            scan_.resume_at(lt);
            scan_.next_token();
            // The end tag's name, as the scanner reads names, is the element's name or longer.
            if (scan_.name_end(lt + 2) == lt + 2 + raw_name_.size()) {
                raw_name_ = {};
            } else {
                waiting_ = true;
                wait_end_ = scan_.position();
            }
            return;
        }
        i = lt + 2;
    }
}

void CrowdedTags::resolve(bool raw) {
    if (!waiting_) return;
    waiting_ = false;
    if (!raw) raw_name_ = {};
}

std::optional<CrowdedTag> CrowdedTags::next() {
    const std::size_t n = in_.size();
    while (!waiting_ && scan_.position() < n) {
        if (!raw_name_.empty()) {
            skip_raw_text();
            continue;
        }
        const std::size_t lt = scan_.next_token();
        const StartTag* tag = scan_.last_start_tag();
        if (tag == nullptr) continue;
        const bool closed = tag->end < n && in_[tag->end] == '/';
        if (!closed && (iequals(tag->name, "script") || iequals(tag->name, "style")))
            raw_name_ = iequals(tag->name, "script") ? "script" : "style";
        if (tag->attribute_count > limit) {
            // Read again, keeping the attributes this time.
            const std::size_t after = scan_.position();
            scan_.resume_at(lt);
            scan_.keep_attributes(true);
            scan_.next_token();
            scan_.keep_attributes(false);
            const StartTag* kept = scan_.last_start_tag();
            CrowdedTag crowded{lt, lt + 1 + kept->name.size(), kept->end, kept->name, kept->attributes};
            scan_.resume_at(after);
            return crowded;
        }
    }
    return std::nullopt;
}

}  // namespace halvane::html::detail
