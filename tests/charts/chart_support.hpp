#pragma once
// The fixture of the chart tests: the charts' data source answers from small tables held by the test
// (every fetch recorded), and the library logger's lines are captured.

#include "halvane/endpoints/charts.hpp"
#include "halvane/frame/datetime.hpp"
#include "support/capture_sink.hpp"
#include "support/frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane::testing {

namespace charts = halvane::endpoints::charts;
namespace plot = halvane::plot;

inline const double kNaN = std::nan("");

/// Consecutive calendar days from y-m-d as a "DATE" index.
inline frame::Index days_from(int y, unsigned m, unsigned d, std::size_t n) {
    const std::int64_t first = frame::make_timestamp(y, m, d).ns;
    std::vector<std::int64_t> ns(n);
    for (std::size_t i = 0; i < n; ++i) ns[i] = first + static_cast<std::int64_t>(i) * 86'400'000'000'000;
    return frame::Index(frame::Column::datetime(std::move(ns)), "DATE");
}

/// An end-of-day table as the series endpoint gives it: "CLOSE", then "VOLUME" and "OPEN" when given,
/// over daily dates from y-m-d.
inline frame::DataFrame daily(int y, unsigned m, unsigned d, std::vector<double> close, std::vector<double> open = {},
                              std::vector<double> volume = {}) {
    const std::size_t n = close.size();
    frame::ColumnList columns{{"CLOSE", frame::Column::float64(std::move(close))}};
    if (!volume.empty()) columns.emplace_back("VOLUME", frame::Column::float64(std::move(volume)));
    if (!open.empty()) columns.emplace_back("OPEN", frame::Column::float64(std::move(open)));
    return frame::DataFrame::from_columns(std::move(columns), days_from(y, m, d, n));
}

/// Closes 1, 2, ..., n from 2024-01-01.
inline frame::DataFrame rising(std::size_t n, double start = 1) {
    std::vector<double> close(n);
    for (std::size_t i = 0; i < n; ++i) close[i] = start + static_cast<double>(i);
    return daily(2024, 1, 1, close);
}

/// Closes of a seeded random walk from 100: each day's return mixes a common draw (weight
/// `common_weight`) with the walk's own, so walks of one common seed move together.
inline std::vector<double> walk(std::size_t n, unsigned seed, double common_weight = 0, unsigned common_seed = 99) {
    std::mt19937_64 own(seed), common(common_seed);
    std::normal_distribution<double> z(0, 0.01);
    std::vector<double> out(n);
    double c = 100;
    for (std::size_t i = 0; i < n; ++i) {
        const double shared = z(common), mine = z(own);
        c *= 1 + common_weight * shared + (1 - common_weight) * mine;
        out[i] = c;
    }
    return out;
}

/// The position of the first value that is not NaN (the size when there is none).
inline std::size_t first_present(const std::vector<double>& v) {
    std::size_t i = 0;
    while (i < v.size() && std::isnan(v[i])) ++i;
    return i;
}

/// Whether a tick label is a plain number, as automatic or row-number labels are.
inline bool is_number(const std::string& label) {
    std::size_t used = 0;
    try {
        (void)std::stod(label, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == label.size();
}

template <class T>
std::vector<const T*> artists_of(const plot::Axes& ax) {
    std::vector<const T*> out;
    for (const auto& a : ax.artists())
        if (const auto* p = std::get_if<T>(&a)) out.push_back(p);
    return out;
}

inline std::vector<std::string> legend_labels(const plot::Axes& ax) {
    std::vector<std::string> out;
    for (const auto& e : ax.legend_entries()) out.push_back(e.label);
    return out;
}

class ChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        charts::set_data_source({.history = [this](std::string_view s, std::string_view p) { return history(s, p); },
                                 .quote_board = [this] { return board_; }});
    }
    void TearDown() override { charts::set_data_source({}); }

    void serve(const std::string& symbol, std::optional<frame::DataFrame> table) {
        std::lock_guard lock(mutex_);
        tables_[symbol] = std::move(table);
    }
    void serve_board(std::optional<frame::DataFrame> board) { board_ = std::move(board); }

    /// The symbols fetched so far, in order.
    std::vector<std::string> fetched() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& f : fetches_) out.push_back(f.first);
        return out;
    }
    std::vector<std::string> periods_fetched() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& f : fetches_) out.push_back(f.second);
        return out;
    }
    /// Lines logged so far; clears them.
    std::vector<LogLine> lines() { return log_.take(); }

private:
    std::optional<frame::DataFrame> history(std::string_view symbol, std::string_view period) {
        std::lock_guard lock(mutex_);
        fetches_.emplace_back(std::string(symbol), std::string(period));
        const auto it = tables_.find(std::string(symbol));
        return it == tables_.end() ? std::nullopt : it->second;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::optional<frame::DataFrame>> tables_;
    std::optional<frame::DataFrame> board_;
    std::vector<std::pair<std::string, std::string>> fetches_;
    ScopedCapture log_;
};

}  // namespace halvane::testing
