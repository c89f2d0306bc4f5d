// The number writers under a rounding mode the application has set: the JSON value and text, the
// prints, the CSV text and the rounding functions give the bytes of round-to-nearest in every
// directed mode, and the application's mode is back after each call, a failed one included.

#include "halvane/core/errors.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/csv.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/json.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/frame/value.hpp"

#include "support/rounding_modes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace halvane::frame {
namespace {

using halvane::testing::ScopedMode;

// Floats of every magnitude the writers treat apart (1e-11 to 1e17), ties and near-ties at the 10th
// and 3rd decimals, short decimals, and any bit pattern; both signs.
std::vector<double> many_floats(std::size_t n) {
    std::mt19937_64 gen(34);
    std::uniform_real_distribution<double> exponent(-11.0, 17.0);
    std::vector<double> out{1.0 / 3.0, 2.0 / 3.0, 0.1, 2.675, 1.005, 123456.78901234567, 1e-10, 9.99999999995e-11};
    while (out.size() < n) {
        const double x = std::pow(10.0, exponent(gen));
        switch (out.size() % 5) {
            case 0: out.push_back(x); break;
            case 1: {
                const double scale = gen() % 2 ? 1e10 : 1e3;
                const double tie = (std::floor(x * scale) + 0.5) / scale;
                out.push_back(gen() % 3 == 0 ? tie : std::nextafter(tie, gen() % 2 ? 0.0 : 1e300));
                break;
            }
            case 2: out.push_back(static_cast<double>(gen() % 2'000'000) / std::pow(10.0, static_cast<double>(gen() % 12))); break;
            case 3: out.push_back(static_cast<double>(gen() % 1'000'000) / 3.0); break;
            default: {
                const std::uint64_t bits = gen();
                double d;
                std::memcpy(&d, &bits, sizeof d);
                if (std::isfinite(d)) out.push_back(d);
                break;
            }
        }
        if (gen() % 2) out.back() = -out.back();
    }
    return out;
}

// A float column, and the same floats in an object column (alone and in lists), which the writers
// reach by another path.
DataFrame float_table(const std::vector<double>& floats) {
    std::vector<Value> objects;
    objects.reserve(floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        if (i % 4)
            objects.emplace_back(floats[i]);
        else
            objects.emplace_back(Value::List{Value(floats[i]), Value("x")});
    }
    return DataFrame::from_columns({{"F", Column::float64(floats)}, {"O", Column::object(std::move(objects))}});
}

// Where two long texts part, for a failure message that shows it.
std::string parting(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const std::size_t from = i < 40 ? 0 : i - 40;
    return fmt::format("at byte {}: ...{} | ...{}", i, a.substr(from, 80), b.substr(from, 80));
}

struct Written {
    std::string value, text, table_value, table_text, precision3, csv;
    std::vector<double> rounded;
};

Written write_all(const DataFrame& df, const std::vector<double>& floats) {
    Written w;
    w.value = to_json(df).dump();
    w.text = to_json_text(df);
    w.table_value = to_json(df, "table", {.double_precision = 10}).dump();
    w.table_text = to_json_text(df, "split", {.double_precision = 10, .layout = JsonLayout::Indented});
    w.precision3 = to_json_text(df, "values", {.double_precision = 3}) + to_json(df, "values", {.double_precision = 3}).dump();
    w.csv = to_csv_text(df);
    w.rounded.reserve(floats.size());
    for (const double d : floats) w.rounded.push_back(json_float(d, 10));
    return w;
}

TEST(RoundingMode, JsonValueAndTextGiveTheNearestModesBytesInEveryDirectedMode) {
    const auto floats = many_floats(100'000);
    const DataFrame df = float_table(floats);
    const Written nearest = write_all(df, floats);
    // Under round-to-nearest the two paths give the same values (a 17-digit float may be spelled
    // with another last digit: both spellings are shortest and read back as the same double).
    ASSERT_EQ(Json::parse(nearest.text), Json::parse(nearest.value));
    ASSERT_EQ(Json::parse(nearest.table_text), to_json(df, "split"));
    for (const auto& [mode, name] : halvane::testing::kDirectedModes) {
        SCOPED_TRACE(name);
        const ScopedMode scoped(mode);
        const Written w = write_all(df, floats);
        EXPECT_EQ(std::fegetround(), mode) << "the caller's mode is back";
        EXPECT_TRUE(w.value == nearest.value) << "value " << parting(w.value, nearest.value);
        EXPECT_TRUE(w.text == nearest.text) << "text " << parting(w.text, nearest.text);
        EXPECT_TRUE(w.table_value == nearest.table_value) << "table_value " << parting(w.table_value, nearest.table_value);
        EXPECT_TRUE(w.table_text == nearest.table_text) << "table_text " << parting(w.table_text, nearest.table_text);
        EXPECT_TRUE(w.precision3 == nearest.precision3) << "precision3 " << parting(w.precision3, nearest.precision3);
        EXPECT_TRUE(w.csv == nearest.csv) << "csv " << parting(w.csv, nearest.csv);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < floats.size(); ++i) differ += std::memcmp(&w.rounded[i], &nearest.rounded[i], sizeof(double)) != 0;
        EXPECT_EQ(differ, 0u) << "json_float";
        const DataFrame third = DataFrame::from_columns({{"X", Column::float64({1.0 / 3.0})}});
        EXPECT_EQ(to_json(third).dump(), "[{\"X\":0.3333333333}]");
        EXPECT_EQ(to_json_text(third), "[{\"X\":0.3333333333}]");
    }
}

TEST(RoundingMode, TheCallersModeIsBackAfterAFailedCall) {
    const DataFrame df = float_table({0.5, 1.0 / 3.0});
    for (const auto& [mode, name] : halvane::testing::kDirectedModes) {
        SCOPED_TRACE(name);
        const ScopedMode scoped(mode);
        EXPECT_THROW((void)to_json(df, "sideways"), ValueError);
        EXPECT_EQ(std::fegetround(), mode);
        EXPECT_THROW((void)to_json_text(df, "records", {.double_precision = -1}), ValueError);
        EXPECT_EQ(std::fegetround(), mode);
        EXPECT_THROW((void)json_float(0.5, -1), ValueError);
        EXPECT_EQ(std::fegetround(), mode);
    }
}

template <typename T>
std::string streamed(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

TEST(RoundingMode, PrintsGiveTheNearestModesText) {
    // Cells whose decimals or digits a directed mode changes: the decimals a float needs, the
    // fixed-point digits, the exponent form, ties at the sixth decimal.
    const std::vector<double> floats{0.25, 1.0 / 3.0, 2.675, 0.1 + 0.2, 1234.5678905, 0.0000015, 1e17, -2.5e-7, 7.0, 0.1234565};
    const DataFrame df = DataFrame::from_columns({{"F", Column::float64(floats)}});
    const Series s = df["F"];
    const auto print_all = [&] {
        std::vector<std::string> out{streamed(df), streamed(s)};
        for (const double d : floats) {
            out.push_back(streamed(Value(d)));
            out.push_back(fmt::format("{:>12}", Value(d)));
        }
        return out;
    };
    const std::vector<std::string> nearest = print_all();
    for (const auto& [mode, name] : halvane::testing::kDirectedModes) {
        SCOPED_TRACE(name);
        const ScopedMode scoped(mode);
        EXPECT_EQ(print_all(), nearest);
        EXPECT_EQ(std::fegetround(), mode);
    }
}

TEST(RoundingMode, RoundingIsHalfEvenToNearestInEveryMode) {
    const double values[] = {2.11, 2.19, -2.11, 2.675, 1.005, 0.125, 0.375, 33.333333, 2.5, 3.5, 125.0};
    const int decimals[] = {1, 1, 1, 2, 2, 2, 2, 2, 0, 0, -1};
    std::vector<double> nearest;
    for (std::size_t i = 0; i < std::size(values); ++i) nearest.push_back(round_half_even(values[i], decimals[i]));
    const Column column = Column::float64({2.11, 2.19, -2.11, 2.675});
    const Column column_nearest = round(column, 1);
    for (const auto& [mode, name] : halvane::testing::kDirectedModes) {
        SCOPED_TRACE(name);
        const ScopedMode scoped(mode);
        for (std::size_t i = 0; i < std::size(values); ++i)
            EXPECT_EQ(round_half_even(values[i], decimals[i]), nearest[i]) << values[i] << " at " << decimals[i];
        EXPECT_TRUE(round(column, 1).equals(column_nearest));
        EXPECT_EQ(std::fegetround(), mode);
    }
}

}  // namespace
}  // namespace halvane::frame
