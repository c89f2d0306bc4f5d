// Each input line is one text cell: parse_number, to_numeric (Coerce and Raise) and astype("str").
// Raise's ValueError is documented for an unreadable text; the two error modes must agree with
// parse_number cell by cell, and a number's text form must read back as the same number.

#include "halvane/core/errors.hpp"
#include "halvane/frame/convert.hpp"
#include "support.hpp"

#include <cmath>
#include <cstring>
#include <string_view>

using halvane::fuzz::require;
namespace frame = halvane::frame;

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether a text names an infinity ("inf", "-Infinity", ...) rather than overflowing to one: to_numeric
// reads an overflowing magnitude as no number, parse_number as an infinity. Only a spelled infinity
// holds the letters "inf".
bool spells_infinity(std::string_view text) {
    for (std::size_t i = 0; i + 3 <= text.size(); ++i)
        if ((text[i] | 0x20) == 'i' && (text[i + 1] | 0x20) == 'n' && (text[i + 2] | 0x20) == 'f') return true;
    return false;
}

// A number written by the table facility reads back as itself.
void require_round_trip(const frame::Value& cell) {
    const std::string text = cell.str();
    bool integral = false;
    std::int64_t as_int = 0;
    const auto back = frame::parse_number(text, &integral, &as_int);
    require(back.has_value(), "a number's text form reads as a number");
    if (cell.is_int())
        require(integral && as_int == cell.as_int(), "an integer's text reads back as that integer");
    else if (std::isnan(cell.as_float()))
        require(std::isnan(*back), "nan reads back as nan");
    else
        require(same_bits(*back, cell.as_float()), "a float's text reads back to the same bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = halvane::fuzz::lines_of(halvane::fuzz::text_of(data, size));

    std::vector<std::optional<double>> parsed;
    bool all_readable = true, all_integral = true;
    for (const auto& line : lines) {
        bool integral = false;
        std::int64_t as_int = 0;
        const auto v = frame::parse_number(line, &integral, &as_int);
        if (integral) require(v && *v == static_cast<double>(as_int), "an integral text has its integer's value");
        if (v) require_round_trip(frame::Value(*v));
        const bool readable = v.has_value() && (!std::isinf(*v) || spells_infinity(line));
        all_readable = all_readable && readable;
        all_integral = all_integral && integral;
        parsed.push_back(readable ? v : std::nullopt);
    }

    const auto texts = frame::Column::text(lines);
    const auto coerced = frame::to_numeric(texts, frame::Errors::Coerce);
    require(coerced.size() == lines.size(), "one number per cell");
    require((coerced.dtype() == frame::Dtype::Int64) == all_integral, "int64 exactly when every text is an integer");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        require(coerced.is_missing(i) == (!parsed[i] || std::isnan(*parsed[i])), "Coerce misses the unreadable cells");
        if (!coerced.is_missing(i)) require_round_trip(coerced.at(i));
    }
    try {
        const auto raised = frame::to_numeric(texts, frame::Errors::Raise);
        require(all_readable, "Raise refuses an unreadable text");
        require(raised.equals(coerced), "Raise and Coerce agree on readable texts");
    } catch (const halvane::ValueError&) {
        require(!all_readable, "Raise refuses only unreadable texts");
    }

    const auto as_text = frame::astype(texts, "str");
    require(as_text.dtype() == frame::Dtype::Text, "astype str gives texts");
    for (std::size_t i = 0; i < lines.size(); ++i) require(as_text.text_data()[i] == lines[i], "a text's str is itself");
    const auto numbers_as_text = frame::astype(coerced, "str");
    require(numbers_as_text.size() == lines.size(), "one text per number");
    for (std::size_t i = 0; i < lines.size(); ++i)
        require(numbers_as_text.text_data()[i] == coerced.at(i).str(), "astype str writes each cell's text form");
    return 0;
}
