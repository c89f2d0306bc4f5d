// The JSON text writer against the value writer: the same values in every layout, the dump's layout
// to the character where the spellings agree, floats in their shortest form, the same errors.

#include "frame/detail_buffer.hpp"
#include "frame/detail_json.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/frame/buffer.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace halvane::frame {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every column type, missing cells of each, texts that need escapes, nested objects with a repeated
// key, date-times naive and aware; floats whose dump already is their shortest form.
DataFrame every_kind(std::vector<double> floats) {
    // The row count follows the floats. The other columns cycle with periods of their own (3, 5, 4
    // and 6), so their missing cells fall in different rows, and a short table shows only the
    // first part of each cycle.
    const std::size_t n = floats.size();
    const std::int64_t t = make_timestamp(2025, 1, 5, 9, 30, 5).ns + 250'000'000;
    std::vector<std::int64_t> ints, nullable, naive, aware;
    std::vector<std::uint8_t> valid, truth;
    std::vector<std::string> texts;
    std::vector<TextCell> state;
    std::vector<Value> objects;
    // Covers the escapes with a short form, control bytes without one, DEL, characters of two to
    // four UTF-8 bytes, and two bytes that are not valid UTF-8, which the reference dump replaces
    // instead of throwing.
    const char* samples[] = {"plain", "quote \" and \\ back", "tab\tnew\nline\r\x01\x1f\x7f", "Ünal € 😀", "broken \xff\xc3 end", ""};
    for (std::size_t i = 0; i < n; ++i) {
        // Starts below zero: row 0 holds -7 and row 1 holds 999996.
        ints.push_back(static_cast<std::int64_t>(i * 1'000'003) - 7);
        nullable.push_back(static_cast<std::int64_t>(i));
        // Rows 1, 4, 7 and so on are missing but still carry a number underneath, which must not
        // reach the text.
        valid.push_back(i % 3 != 1);
        truth.push_back(i % 2);
        texts.emplace_back(samples[i % 6]);
        // Row 4 is the first missing text and is NaN, row 9 the next and is None, so both kinds
        // need at least ten rows.
        state.push_back(i % 5 == 4 ? (i % 2 ? TextCell::None : TextCell::NaN) : TextCell::Present);
        // The step is a day and one nanosecond, so the fraction of a second differs from row to
        // row; every fourth cell is NaT.
        naive.push_back(i % 4 == 3 ? kNaT : t + static_cast<std::int64_t>(i) * 86'400'000'000'001);
        aware.push_back(t - static_cast<std::int64_t>(i) * 3'600'000'000'000);
        Value::Map m;
        m.emplace_back("k", Value(static_cast<std::int64_t>(i)));
        m.emplace_back("x", Value(1.5));
        // A map cell is a sequence of pairs and keeps both entries named k. A JSON object has one
        // value per key, so the text writer has to settle the repeat the way the value writer
        // does.
        m.emplace_back("k", Value("later"));
        switch (i % 6) {
            case 0: objects.emplace_back(std::move(m)); break;
            case 1: objects.emplace_back(Value::List{Value(1), Value(0.25), Value(), Value(Timestamp{t, "UTC"})}); break;
            case 2: objects.emplace_back(); break;
            case 3: objects.emplace_back(Value(true)); break;
            case 4: objects.emplace_back(Value(kNaN)); break;
            default: objects.emplace_back(Value("text")); break;
        }
    }
    // Row labels are distinct because a repeated label is refused in the index orient.
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; ++i) labels.push_back(fmt::format("R{}", i));
    // The column label with quotes in it makes the writers escape keys as well as cells.
    return DataFrame::from_columns({{"F", Column::float64(floats)},
                                    {"I", Column::int64(ints)},
                                    {"N", Column::nullable_int64(nullable, valid)},
                                    {"B", Column::boolean(truth)},
                                    {"T \"q\"", Column::text(texts, state)},
                                    {"D", Column::datetime(naive)},
                                    {"Z", Column::datetime(aware, "Asia/Dubai")},
                                    {"O", Column::object(objects)}},
                                   Index(Column::text(labels), "ROW"));
}

// Twelve rows reach both kinds of missing text and run through the object kinds twice. 1e20 and
// 1e-12 lie outside the range that is rounded, while 1/3 is cut to ten decimals. This table is
// compared character by character, so a float the dump spells at greater length must not be added
// here.
DataFrame nice_table() { return every_kind({1.0 / 3.0, kNaN, 1.5, -0.0, 1e20, 1e-12, kInf, 2.675, -1234.5, 0.25, 1e15, 7.0}); }

const char* const kOrients[] = {"records", "index", "columns", "values", "split", "table"};

/// One line with ", " and ": ", as the wire kit wrote the value before.
void one_line(const Json& j, std::string& out) {
    // The replace handler turns invalid UTF-8 into the replacement character; the default handler
    // would throw on the broken sample.
    const auto scalar = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
    if (j.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < j.size(); ++i) {
            if (i) out += ", ";
            one_line(j[i], out);
        }
        out += ']';
    } else if (j.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : j.items()) {
            if (!first) out += ", ";
            first = false;
            // Wrapping the key in a Json string sends it through the same escaping as a text cell.
            out += scalar(Json(k)) + ": ";
            one_line(v, out);
        }
        out += '}';
    } else {
        out += scalar(j);
    }
}

/// The value writer's text in the same layout (broken UTF-8 replaced, as the dump of the endpoints).
std::string dump(const Json& j, const JsonOptions& o) {
    // The library's dump has no layout with spaces on a single line, so this one is built by hand:
    // [{"a":1}] becomes [{"a": 1}].
    if (o.layout == JsonLayout::OneLine) {
        std::string out;
        one_line(j, out);
        return out;
    }
    // An indent of -1 asks for the compact form. An indent of 0 is not the same: it still breaks
    // the lines, only without leading spaces.
    return j.dump(o.layout == JsonLayout::Indented ? o.indent : -1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonText, SameValuesAsTheValueWriterInEveryOrientAndLayout) {
    std::mt19937_64 gen(4);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> floats{-0.07706208689999999, 123456.78901234567, 0.5 / 2048, 1e16, -9.99999999995e-11, 1e-10};
    // The exponent i % 12 - 3 runs from -3 to 8, so the sixty draws pass over twelve magnitudes
    // five times.
    for (int i = 0; i < 60; ++i) floats.push_back(noise(gen) * std::pow(10.0, i % 12 - 3));
    const DataFrame tables[] = {nice_table(), every_kind(floats)};
    for (const auto& df : tables) {
        for (const char* orient : kOrients) {
            for (const auto layout : {JsonLayout::Compact, JsonLayout::OneLine, JsonLayout::Indented}) {
                for (const char* dates : {"epoch", "iso"}) {
                    for (const int precision : {10, 3}) {
                        const JsonOptions o{.date_format = dates, .double_precision = precision, .layout = layout, .indent = 3};
                        SCOPED_TRACE(fmt::format("{} layout {} {} {}", orient, static_cast<int>(layout), dates, precision));
                        const std::string text = to_json_text(df, orient, o);
                        // Both texts are parsed before they are compared, because the dump may
                        // spell a random float with more digits than the writer does. The layout
                        // itself is checked to the character in the next test, on floats where the
                        // spellings agree.
                        EXPECT_EQ(Json::parse(text), Json::parse(dump(to_json(df, orient, o), o)));
                    }
                }
            }
        }
    }
}

TEST(JsonText, LaysTheTextOutAsTheDump) {
    // Both record forms: cells that cannot nest (written with literals made ahead) and an object
    // column whose lists and maps the writer opens member by member.
    for (const DataFrame& df : {nice_table(), every_kind({0.5, -2.25, 1e-5})}) {
        for (const char* orient : kOrients) {
            SCOPED_TRACE(orient);
            // Indent 0 is included because it breaks lines without adding spaces, which is neither
            // the compact nor the usual indented form.
            for (const int indent : {0, 2, 4}) {
                const JsonOptions o{.layout = JsonLayout::Indented, .indent = indent};
                EXPECT_EQ(to_json_text(df, orient, o), dump(to_json(df, orient, o), o));
            }
            EXPECT_EQ(to_json_text(df, orient), dump(to_json(df, orient), {}));
            const JsonOptions one{.layout = JsonLayout::OneLine};
            EXPECT_EQ(to_json_text(df, orient, one), dump(to_json(df, orient, one), one));
        }
    }
    const auto small = DataFrame::from_map({{"A", {1.5}}, {"B", {"x"}}});
    EXPECT_EQ(to_json_text(small, "records", {.layout = JsonLayout::OneLine}), R"([{"A": 1.5, "B": "x"}])");
    // Empty containers stay closed on one line even when indented, an array for records and an
    // object for index.
    EXPECT_EQ(to_json_text(small.head(0), "records", {.layout = JsonLayout::Indented}), "[]");
    EXPECT_EQ(to_json_text(small.head(0), "index", {.layout = JsonLayout::Indented}), "{}");
    // Row keys that read the same (3 and "3") keep the first row, as the value writer keeps it.
    const auto keys = DataFrame::from_columns({{"V", Column::int64({1, 2})}}, Index(Column::object({Value(3), Value("3")})));
    // The labels are an integer and a text, so they differ as cells and are not refused as a
    // repeated label; they meet only once written as JSON keys.
    for (const char* orient : {"index", "columns"}) EXPECT_EQ(to_json_text(keys, orient), to_json(keys, orient).dump());
}

/// The float rule as it was first written: shortest digits, then the value formatted with the
/// precision and read back.
double reference_json_float(double d, int precision) {
    // NaN, the infinities and both zeros come back untouched, so -0.0 keeps its sign.
    if (!std::isfinite(d) || d == 0.0) return d;
    const double a = std::fabs(d);
    // Outside 1e-10 to 1e16 nothing is rounded: 1e-12 stays as it is instead of becoming 0 at ten
    // decimals.
    if (a >= 1e16 || a < 1e-10) return d;
    char buf[400];
    const auto shortest = std::to_chars(buf, buf + sizeof buf, d);
    const std::string_view text(buf, static_cast<std::size_t>(shortest.ptr - buf));
    // The decimals can be counted only in a spelling without an exponent; one with an exponent
    // goes straight to the formatting below.
    if (text.find_first_of("eE") == std::string_view::npos) {
        const auto point = text.find('.');
        // A value that already has few enough decimals is returned as it is. 2.675 has three, so
        // precision 10 leaves it alone, while precision 2 formats it to 2.67, the double being
        // slightly below the decimal.
        if (point == std::string_view::npos || static_cast<int>(text.size() - point - 1) <= precision) return d;
    }
    // Rounding is done on the exact binary value, and the sign survives: -0.004 at precision 2
    // formats as -0.00 and reads back as -0.0.
    const auto res = fmt::format_to_n(buf, sizeof buf - 1, "{:.{}f}", d, precision);
    double out = d;
    std::from_chars(buf, res.out, out);
    return out;
}

TEST(JsonText, FloatsAreTheRoundedValueInTheirShortestSpelling) {
    // The dump spells this rounded value with seven more digits than it needs.
    const double rounded = json_float(-0.07706208689999999);
    EXPECT_EQ(Json(rounded).dump(), "-0.07706208689999999");
    EXPECT_EQ(to_json_text(DataFrame::from_map({{"X", {-0.07706208689999999}}}), "values"), "[[-0.0770620869]]");

    std::mt19937_64 gen(8);
    std::size_t shorter = 0;
    // Precisions 17 and 20 ask for more decimals than many doubles have digits, so there the
    // shortest spelling often decides and not the rounding.
    for (const int precision : {0, 2, 4, 10, 15, 17, 20}) {
        SCOPED_TRACE(precision);
        for (int i = 0; i < 50000; ++i) {
            double d;
            switch (i % 5) {
                case 0: {
                    // Copying random bits reaches subnormals and extreme exponents that arithmetic
                    // on moderate numbers would hardly produce.
                    const std::uint64_t bits = gen();
                    std::memcpy(&d, &bits, sizeof d);
                    break;
                }
                // Shifting by 11 leaves 53 bits, which a double holds exactly; the scaling then
                // moves them by up to 89 binary places.
                case 1: d = std::ldexp(static_cast<double>(gen() >> 11), -static_cast<int>(gen() % 90)); break;
                case 2: d = static_cast<double>(static_cast<std::int64_t>(gen() % 2'000'000) - 1'000'000) / std::pow(10.0, gen() % 14); break;
                case 3: d = static_cast<double>(gen() % 600'000) + static_cast<double>(gen() >> 11) * 0x1p-53; break;  // 16-17 digits
                default: d = (static_cast<double>(gen() % 4096) + 0.5) / 2048.0; break;  // ties at the 11th decimal
            }
            // A random bit pattern can be a NaN or an infinity, and JSON has no number for either.
            if (!std::isfinite(d)) continue;
            const double want = reference_json_float(d, precision);
            char text[detail::kJsonFloatChars];
            double got = 0;
            const char* end = detail::write_json_float(text, d, precision, &got);
            // Bytes are compared because == would take 0.0 and -0.0 for equal.
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << fmt::format("{:.17g}: {:.17g} against {:.17g}", d, got, want);
            double back = 0;
            std::from_chars(text, end, back);
            // The text must read back to the very double the writer reported, so shortening it
            // never changes the value.
            ASSERT_EQ(std::memcmp(&back, &got, sizeof got), 0) << std::string(static_cast<const char*>(text), end);
            const std::string spelled = Json(want).dump();
            // The dump of the same rounded value is an upper bound on the length of the text.
            ASSERT_LE(static_cast<std::size_t>(end - text), spelled.size()) << std::string(static_cast<const char*>(text), end) << " against " << spelled;
            shorter += static_cast<std::size_t>(end - text) < spelled.size();
        }
    }
    // Without one strictly shorter text the bound above would also hold for a writer that merely
    // copied the dump.
    EXPECT_GT(shorter, 0u);
    EXPECT_EQ(json_float(1.0 / 3.0), 0.3333333333);
    EXPECT_EQ(json_float(0.5 / 2048, 4), 0.0002);
}

/// Floats that probe the float rule: ties at the `precision`-th decimal (exact ones, j 2^-(p+1) with j
/// odd, and the doubles beside (k + 1/2) 10^-p), every magnitude from 1e-11 to 1e17, the edges of
/// its ranges and a few ulps around them, powers of two, short decimals, 16 and 17 digits, whole
/// numbers with a few binary fraction digits (ties of their shortest digits), any bit pattern;
/// negative ones too.
std::vector<double> probing_floats(std::mt19937_64& gen, int precision, std::size_t n) {
    // Drawing the exponent evenly gives every power of ten the same share; drawing the value
    // evenly would leave almost nothing below 1e15.
    std::uniform_real_distribution<double> exponent(-11.0, 17.0);
    const double scale = std::pow(10.0, precision);
    const double edges[] = {1e-10, 1e-4, 1.0, 0x1p19, 0x1p49, 1e15, 1e16, 0x1p52, 0x1p53, 1e17};
    std::vector<double> out;
    // The current size picks the kind of the next value, so the ten kinds take turns.
    while (out.size() < n) {
        const double x = std::pow(10.0, exponent(gen));
        switch (out.size() % 10) {
            case 0: out.push_back(x); break;
            // With no extra shift this is an odd j over 2^(p+1). Multiplied by 10^p it is an odd
            // number over 2, exactly half way: for p = 2 and j = 1 it is 0.125, between 0.12 and
            // 0.13. The extra shift of up to 39 places adds longer binary fractions.
            case 1: out.push_back(std::ldexp(static_cast<double>(gen() >> 11 | 1), -precision - 1 - static_cast<int>(gen() % 40))); break;
            case 2: {
                // For x = 1.2345 and precision 2 the floor is 123, which gives 1.235. Most such
                // decimals have no exact double, and the step to a neighbour on either side makes
                // the rounding direction depend on the last bit.
                const double tie = (std::floor(x * scale) + 0.5) / scale;
                out.push_back(gen() % 2 ? std::nextafter(tie, 0.0) : std::nextafter(tie, 1e300));
                break;
            }
            case 3: {
                double e = edges[gen() % std::size(edges)];
                // Up to three steps, each in a direction of its own, so the walk can also return
                // to the edge.
                for (auto steps = gen() % 4; steps > 0; --steps) e = std::nextafter(e, gen() % 2 ? 0.0 : 1e300);
                out.push_back(e);
                break;
            }
            case 4: out.push_back(std::ldexp(1.0, static_cast<int>(gen() % 100) - 40)); break;
            case 5: out.push_back(static_cast<double>(gen() % 2'000'000) / std::pow(10.0, gen() % 12)); break;
            case 6: out.push_back(static_cast<double>(gen() % 600'000) + static_cast<double>(gen() >> 11) * 0x1p-53); break;
            case 7: out.push_back(static_cast<double>(gen() >> 11) * std::pow(10.0, static_cast<int>(gen() % 5) - 2)); break;
            // An odd number up to 63 over a power of two up to 2^11 gives the whole number a
            // short, exact binary fraction.
            case 8: out.push_back(std::floor(x) + std::ldexp(static_cast<double>(gen() % 64 | 1), -static_cast<int>(gen() % 12))); break;
            default: {
                const std::uint64_t bits = gen();
                double d;
                std::memcpy(&d, &bits, sizeof d);
                // A pattern that is not finite adds nothing. The size stays the same, so the loop
                // tries this kind again, and the sign flip below then falls on the value before
                // it; there always is one, since this kind never comes first.
                if (std::isfinite(d)) out.push_back(d);
                break;
            }
        }
        if (gen() % 2) out.back() = -out.back();
    }
    return out;
}

TEST(JsonText, TheFloatShortcutWritesTheTextOfTheFloatRule) {
    std::mt19937_64 gen(31);
    for (int precision = 0; precision <= 20; ++precision) {
        SCOPED_TRACE(precision);
        std::vector<double> values = probing_floats(gen, precision, 40'000);
        // Fixed values that a random draw may miss: both zeros, magnitudes under the 1e-10 limit,
        // and decimals whose double lies just beside a tie. 9.99999999995e-5 carries through all
        // its nines and becomes 0.0001 at ten decimals.
        values.insert(values.end(), {0.0, -0.0, 5e-11, -5e-11, 0.5 / 2048, 2.675, 1.005, 9.99999999995e-5});
        for (const double d : values) {
            char want[detail::kJsonFloatRoom], got[detail::kJsonFloatRoom];
            // A null last argument asks for the text alone, without the rounded value.
            const char* want_end = detail::write_json_float(want, d, precision, nullptr);
            const char* got_end = detail::write_json_float_text(got, d, precision);
            // Texts are compared and not values, because the shortcut has to reproduce the
            // spelling too. Both functions return the end of what they wrote, which gives the
            // length.
            ASSERT_EQ(std::string_view(got, static_cast<std::size_t>(got_end - got)),
                      std::string_view(want, static_cast<std::size_t>(want_end - want)))
                << fmt::format("{:.17g}", d);
        }
    }
}

TEST(JsonText, TablesAreWrittenWithTheFloatRulesOwnText) {
    // The writer's shortcut against the float rule itself in every orient and layout: float columns,
    // an object column holding floats alone and in lists, a float index, a label past 16 bytes.
    std::mt19937_64 gen(32);
    const double specials[] = {kNaN, kInf, -kInf, -0.0, 0.0};
    std::vector<double> tied, spread, labels;
    for (int i = 0; i < 3000; ++i) {
        // The exponent runs from -11 to just under 17 in steps of a hundredth, so values fall on
        // both sides of the two limits of rounding.
        const double x = std::pow(10.0, static_cast<double>(gen() % 2'800) / 100.0 - 11.0) * (gen() % 2 ? -1 : 1);
        tied.push_back((std::floor(x * 1e10) + 0.5) / 1e10);  // ties at the tenth decimal, or the doubles beside them
        // One row in fifty, starting with row 7, holds a NaN, an infinity or a zero instead of a
        // number.
        spread.push_back(i % 50 == 7 ? specials[gen() % std::size(specials)] : x);
        // The magnitudes (i + 0.5) / 2048 are all different, so no row label repeats and the index
        // orient accepts the table.
        labels.push_back(std::ldexp(static_cast<double>(i) + 0.5, -11) * (i % 2 ? -1 : 1));
    }
    // An odd number over 2^11 has exactly eleven decimals and ends in 5, so it is a true tie at
    // the tenth: row 0 becomes 0.00048828125.
    for (int i = 0; i < 3000; i += 97) tied[static_cast<std::size_t>(i)] = std::ldexp(static_cast<double>(2 * i + 1), -11);
    std::vector<Value> objects;
    // Every third cell is a list with floats from two different rows; the others hold a float
    // directly.
    for (std::size_t i = 0; i < tied.size(); ++i)
        objects.push_back(i % 3 ? Value(spread[i]) : Value(Value::List{Value(tied[i]), Value(spread[(i * 7) % spread.size()])}));
    const DataFrame floats = DataFrame::from_columns(
        {{"TIED", Column::float64(tied)}, {"SPREAD", Column::float64(spread)}, {"A label longer than sixteen bytes", Column::float64(labels)}},
        Index(Column::float64(labels), "X"));
    const DataFrame mixed = DataFrame::from_columns({{"TIED", Column::float64(tied)}, {"O", Column::object(objects)}}, Index(Column::float64(labels)));
    for (const DataFrame* df : {&floats, &mixed}) {
        for (const char* orient : kOrients) {
            for (const auto layout : {JsonLayout::Compact, JsonLayout::OneLine, JsonLayout::Indented}) {
                for (const int precision : {10, 3, 15, 0, 17}) {
                    const JsonOptions o{.double_precision = precision, .layout = layout};
                    SCOPED_TRACE(fmt::format("{} layout {} precision {}", orient, static_cast<int>(layout), precision));
                    const std::string text = to_json_text(*df, orient, o);
                    // The switch is global, so it is turned back on before the assertion: a
                    // failing ASSERT leaves the test at once, and the tests after it would run
                    // without the shortcut.
                    detail::set_float_shortcut_for_testing(false);
                    const std::string reference = to_json_text(*df, orient, o);
                    detail::set_float_shortcut_for_testing(true);
                    ASSERT_EQ(text, reference);
                }
            }
        }
    }
}

TEST(JsonText, ATextLongerThanItsGuessIsWhole) {
    // Text cells are guessed at 16 bytes: a longer one grows the text past its reservation.
    const std::string long_text(100'000, 'x');
    // The long cells come first and last, with a short one between, and the last ends in a
    // character that needs an escape. The floats are exact binary fractions with the same spelling
    // in both writers, which allows comparing characters.
    const auto df = DataFrame::from_map({{"T", {long_text, "short", long_text + "\n"}}, {"F", {1.5, 2.25, -0.125}}});
    for (const char* orient : kOrients) {
        SCOPED_TRACE(orient);
        EXPECT_EQ(to_json_text(df, orient), to_json(df, orient).dump());
    }
}

TEST(JsonText, ALargeTextIsTheSameWithAndWithoutHugePages) {
    // Past 4 MiB the text's storage is advised to use huge pages; where the kernel has none the
    // text must not change.
    std::mt19937_64 gen(11);
    std::vector<std::pair<std::string, Column>> columns;
    for (int c = 0; c < 10; ++c) {
        std::vector<double> v(30'000);
        // Full 53-bit numbers keep the cells long. There are 300,000 of them, and about 14 bytes
        // each with the key are enough to pass 4 MiB.
        for (auto& x : v) x = std::ldexp(static_cast<double>(gen() >> 11), -static_cast<int>(gen() % 60));
        columns.emplace_back(fmt::format("C{}", c), Column::float64(std::move(v)));
    }
    const DataFrame df = DataFrame::from_columns(std::move(columns));
    const std::string advised = to_json_text(df, "records");
    // If the text were smaller the advice would not come into play and the comparisons below would
    // prove nothing.
    ASSERT_GT(advised.size(), detail::kLargeBlock);
    detail::set_huge_pages_for_testing(false);
    const std::string plain = to_json_text(df, "records", {.layout = JsonLayout::Indented, .indent = 2});
    const std::string compact = to_json_text(df, "records");
    // Restored before the checks, since the setting is shared by the whole process.
    detail::set_huge_pages_for_testing(true);
    EXPECT_EQ(compact, advised);
    // The indented text differs in white space, so only the parsed values can be compared; the
    // compact one must match to the byte.
    EXPECT_EQ(Json::parse(plain), Json::parse(advised));
    EXPECT_EQ(Json::parse(advised), to_json(df, "records"));
}

TEST(JsonText, RefusesWhatTheValueWriterRefuses) {
    auto dup = DataFrame::from_map({{"CLOSE", {1.0}}, {"C2", {2.0}}});
    dup.set_columns({"CLOSE", "CLOSE"});
    const auto repeated = DataFrame::from_map({{"K", {"a", "a"}}, {"V", {1, 2}}}).set_index("K");
    const auto df = DataFrame::from_map({{"A", {1.5}}});
    // Only a ValueError is turned into its message. Any other exception leaves the lambda and
    // fails the test.
    const auto message = [](auto&& f) {
        try {
            f();
        } catch (const ValueError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // The cases point at the tables above, which live until the end of the test.
    const struct {
        const DataFrame* df;
        const char* orient;
        JsonOptions options;
    } cases[] = {{&dup, "records", {}}, {&dup, "table", {}}, {&repeated, "index", {}}, {&df, "bogus", {}},
                 {&df, "records", {.date_format = "unix"}}, {&df, "records", {.double_precision = -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orient);
        const std::string want = message([&] { (void)to_json(*c.df, c.orient, c.options); });
        // Rules out the case where both writers accept the input, as two equal "no error" results
        // would otherwise pass.
        EXPECT_NE(want, "no error");
        EXPECT_EQ(message([&] { (void)to_json_text(*c.df, c.orient, c.options); }), want);
    }
    // The values orient writes no column labels, so repeated ones are no obstacle there.
    EXPECT_EQ(to_json_text(dup, "values"), to_json(dup, "values").dump());
}

}  // namespace
}  // namespace halvane::frame
