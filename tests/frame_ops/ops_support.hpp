/*
 * Builds labelled float series for the tests, turns results back into plain vectors, and judges
 * them with assertions that explain a mismatch. A test typically passes a series through floats
 * and hands the vector to same, which accepts NaN against NaN; throws covers calls that must fail.
 * Nothing here holds mutable state.
 */
#pragma once
// Small helpers shared by the table-operation tests.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace halvane::frame::testing {

inline constexpr double N = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

/// A float64 series over text labels.
inline Series labelled(std::vector<std::string> labels, std::vector<double> values, Name name = std::nullopt) {
    return Series(Index(Column::text(std::move(labels))), std::move(values), std::move(name));
}

inline std::vector<double> floats(const Series& s) { return s.values().to_float64(); }

inline std::vector<std::string> labels_of(const Index& ix) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ix.size(); ++i) out.push_back(ix.label(i).str());
    return out;
}

/// Element-wise equality where NaN matches NaN and numbers match to 1e-12 relative.
inline ::testing::AssertionResult same(const std::vector<double>& got, const std::vector<double>& want) {
    // Sizes are compared first so that want[i] in the loop stays in range.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "size " << got.size() << " != " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double g = got[i], w = want[i];
        if (std::isnan(w) && std::isnan(g)) continue;
        if (std::isinf(w) && g == w) continue;
        // The max with 1.0 makes the tolerance absolute for small numbers: a wanted 0.0 accepts an
        // error up to 1e-12, a wanted 400 up to 4e-10.
        if (std::isnan(w) || std::isnan(g) || std::fabs(g - w) > 1e-12 * std::max(1.0, std::fabs(w)))
            return ::testing::AssertionFailure() << "at " << i << ": got " << g << ", want " << w;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same(double got, double want) {
    return same(std::vector<double>{got}, std::vector<double>{want});
}

/// Runs f and expects the exception type with exactly this message.
template <class E, class F>
::testing::AssertionResult throws(F f, const std::string& message) {
    // E is caught first, so a subclass of E also counts. Other exceptions derived from
    // std::exception are reported with their text; one outside both passes through to the caller.
    try {
        f();
    } catch (const E& e) {
        if (e.what() == message) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "message: " << e.what();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "other exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "nothing thrown";
}

}  // namespace halvane::frame::testing
