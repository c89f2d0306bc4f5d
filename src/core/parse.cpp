/*
 * Turns short page texts into numbers and reads a page's statistics block into a map from label to
 * value. One strict grammar (sign, digits, comma groups, fraction) yields an int64, a double or
 * nothing, and the percent reader only drops a trailing "%" before using it. For each item of the
 * block, the quote reader picks between the two or keeps the text. Apart from one constant matcher
 * built on first use, no state lasts between calls.
 */
#include "halvane/core/parse.hpp"

#include "core/detail_parse.hpp"
#include "core/detail_stats.hpp"
#include "halvane/util/textforms.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace halvane::core::parse {

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digit_run(std::string_view s, std::size_t i) {
    std::size_t n = 0;
    while (i + n < s.size() && ascii_digit(s[i + n])) ++n;
    return n;
}

// A double from plain decimal text; beyond the range the result is the infinity or zero the value
// tends to, as the usual string-to-double readers give.
double to_double(std::string_view digits, bool negative, bool integral_part_is_zero) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // from_chars leaves the value untouched when out of range, so the digits must tell which way
    // it went: 400 nines give infinity, while "0." with 400 zeros and a 1 gives 0.0.
    if (ec == std::errc::result_out_of_range)
        value = integral_part_is_zero ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

const html::Match& stats_block() {
    static const html::Match block{.names = {"div"}, .class_name = "stats"};
    return block;
}

}  // namespace

std::string clean_text(std::string_view text) { return util::collapse_space(text); }

std::optional<Number> parse_number(std::string_view text) {
    const std::string_view s = util::strip(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t lead = digit_run(s, i);
    // A digit must come before any point, so ".5", a lone sign and an empty text are refused.
    if (lead == 0) return std::nullopt;
    // Digits without sign or grouping commas; "-" is put back at the end.
    std::string digits(s.substr(i, lead));
    i += lead;
    if (i < s.size() && s[i] == ',') {
        if (lead > 3) return std::nullopt;
        while (i < s.size() && s[i] == ',') {
            // Each comma needs exactly three digits after it: "1,234" passes, "1,23" and "1,2345"
            // do not.
            if (digit_run(s, i + 1) != 3) return std::nullopt;
            digits.append(s.substr(i + 1, 3));
            i += 4;
        }
    }
    // Taken before the point is appended, since a "." would count as a character other than zero.
    const bool integral_part_is_zero = digits.find_first_not_of('0') == std::string::npos;
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        const std::size_t n = digit_run(s, i + 1);
        if (n == 0) return std::nullopt;
        digits.push_back('.');
        digits.append(s.substr(i + 1, n));
        i += 1 + n;
        fraction = true;
    }
    // The whole text must be used up; "12abc" and "1.2.3" stop early and are refused.
    if (i != s.size()) return std::nullopt;

    if (!fraction) {
        // Parsed with the sign so that the most negative int64 still fits.
        const std::string with_sign = negative ? "-" + digits : digits;
        std::int64_t whole = 0;
        const auto [end, ec] = std::from_chars(with_sign.data(), with_sign.data() + with_sign.size(), whole);
        (void)end;
        // A whole number too large for int64, such as 9223372036854775808, falls through and
        // becomes a double.
        if (ec == std::errc()) return Number(whole);
    }
    return Number(to_double(digits, negative, integral_part_is_zero));
}

std::optional<Number> parse_percentage(std::string_view text) {
    std::string_view s = util::strip(text);
    // The figure is not scaled: "2.5%" gives 2.5. Blanks before the sign, as in "5 %", are
    // stripped by parse_number.
    if (!s.empty() && s.back() == '%') s.remove_suffix(1);
    return parse_number(s);
}

frame::Value to_value(const std::optional<Number>& number) {
    if (!number) return frame::Value();
    return std::visit([](auto x) { return frame::Value(x); }, *number);
}

frame::Value::Map extract_stats_items(const html::Document& soup) {
    detail::MapBuilder items;
    const auto block = soup.find(stats_block());
    if (!block) return items.take();
    // An item's label and value are looked for in its own content and read from theirs: an item or
    // label nested in another of its kind is read on its own (core/detail_stats.hpp).
    for (const auto& item : block->find_all(html::Match{.class_name = "stats_item"})) {
        auto label = detail::part_text(item.raw(), detail::is_stats_item, detail::is_stats_label);
        auto value = detail::part_text(item.raw(), detail::is_stats_item, detail::is_stats_value);
        if (!label || !value || label->empty() || value->empty()) continue;
        auto read = detail::read_quote_value(*value);
        // A value that looks numeric but does not parse, such as "1.5 (2%)", is kept as its text.
        items.put(std::move(*label), read ? std::move(*read) : frame::Value(std::move(*value)));
    }
    return items.take();
}

namespace detail {

bool has_digit(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            if (ascii_digit(static_cast<char>(s[i]))) return true;
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has already moved past the bad byte, so continuing cannot loop forever.
        if (c < 0) continue;  // an invalid byte is no digit
        const auto type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
        if (type == U_NT_DECIMAL || type == U_NT_DIGIT) return true;
    }
    return false;
}

std::optional<frame::Value> read_quote_value(const std::string& value) {
    std::optional<Number> number;
    // The order matters: "%" is tested first because parse_number would refuse it. A text with
    // neither "%" nor a digit, such as "N/A", is itself the value.
    if (value.find('%') != std::string::npos) number = parse_percentage(value);
    else if (has_digit(value)) number = parse_number(value);
    else return frame::Value(value);
    // None means the text looked like a number but was not one, for example "12 Jan"; the caller
    // decides what to keep.
    if (!number) return std::nullopt;
    return to_value(number);
}

}  // namespace detail

}  // namespace halvane::core::parse
