#pragma once
// Shared pieces of the benchmark programs.
//
// The heap a measurement runs on: "cold" maps every block of 128 KiB and more afresh and unmaps it on
// free, so each iteration pays the page faults of a first call in a new process (glibc's dynamic
// threshold would otherwise serve later 8 MB blocks warm from the heap); "warm" keeps blocks up to
// 32 MiB, glibc's largest threshold, in the heap (larger blocks are mapped either way). Register a
// benchmark with ->Setup(cold_heap) or ->Setup(warm_heap); a warm benchmark makes one untimed call
// before its loop (warm_up()), so that even its first iteration finds the blocks in the heap.
//
// Inputs of the comparisons: when the environment names a file written by a reference script
// (/work/shared/bench/ and bench/reference/), the benchmark reads it, so both sides of a ratio run on
// the same data; otherwise it builds its own seeded input of the same shape.
//   HALVANE_BENCH_OHLCV     CSV of ref_indicators.py --write (ROW, OPEN, HIGH, LOW, CLOSE, VOLUME);
//                           several files separated by ':' (one per row count)
//   HALVANE_BENCH_FLOATS    CSV of ref_json_write.py --write (ROW, then ten float columns)
//   HALVANE_BENCH_EOD       JSON text of ref_series.py --gen 1305
//   HALVANE_BENCH_INTRADAY  JSON text of ref_intraday.py --gen 30

#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::bench {

inline bool& warm_flag() {
    static bool warm = false;
    return warm;
}

inline void cold_heap(const benchmark::State&) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    warm_flag() = false;
}

inline void warm_heap(const benchmark::State&) {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    warm_flag() = true;
}

/// True in a benchmark registered with warm_heap: call the job once before the timed loop.
inline bool warm_up() { return warm_flag(); }

/// The text of a file, or none when it cannot be read.
inline std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

/// The files named by an environment variable (':' between several).
inline std::vector<std::string> input_files(const char* variable) {
    std::vector<std::string> out;
    const char* value = std::getenv(variable);
    if (!value) return out;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (colon != 0) out.emplace_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

/// The text of the file an environment variable names, or none.
inline std::optional<std::string> input_text(const char* variable) {
    const auto files = input_files(variable);
    return files.empty() ? std::nullopt : read_file(files.front());
}

/// A numeric CSV file as the reference scripts write it: a header line, the row label first (left
/// out), then numbers. A column of whole numbers only becomes int64, any other float64. Header names
/// go through `rename` (an upper-case "CLOSE" may become "Close"). None when the file cannot be read.
template <class Rename>
std::optional<frame::ColumnList> read_numeric_csv(const std::string& path, const Rename& rename) {
    const auto text = read_file(path);
    if (!text) return std::nullopt;
    std::string_view rest(*text);
    const auto next_line = [&rest]() {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    const auto fields = [](std::string_view line) {
        std::vector<std::string_view> out;
        while (true) {
            const auto comma = line.find(',');
            out.push_back(line.substr(0, comma));
            if (comma == std::string_view::npos) break;
            line.remove_prefix(comma + 1);
        }
        return out;
    };
    const auto header = fields(next_line());
    const std::size_t width = header.size() - 1;
    std::vector<std::vector<double>> values(width);
    std::vector<bool> whole(width, true);
    while (!rest.empty()) {
        const auto line = next_line();
        if (line.empty()) continue;
        const auto cells = fields(line);
        for (std::size_t j = 0; j < width; ++j) {
            double v = 0.0;
            const auto cell = j + 1 < cells.size() ? cells[j + 1] : std::string_view();
            std::from_chars(cell.data(), cell.data() + cell.size(), v);
            values[j].push_back(v);
            whole[j] = whole[j] && cell.find_first_of(".eE") == std::string_view::npos;
        }
    }
    frame::ColumnList columns;
    for (std::size_t j = 0; j < width; ++j) {
        std::string name = rename(std::string(header[j + 1]));
        if (whole[j]) {
            std::vector<std::int64_t> ints(values[j].begin(), values[j].end());
            columns.emplace_back(std::move(name), frame::Column::int64(std::move(ints)));
        } else {
            columns.emplace_back(std::move(name), frame::Column::float64(std::move(values[j])));
        }
    }
    return columns;
}

/// The 10^5 x 10 float table of the JSON and CSV writers: ref_json_write.py's (HALVANE_BENCH_FLOATS)
/// or one of the same shape, normal values scaled by 0.01 to 10^7 column by column.
inline const frame::DataFrame& float_table() {
    static const frame::DataFrame table = [] {
        for (const auto& path : input_files("HALVANE_BENCH_FLOATS"))
            if (auto cols = read_numeric_csv(path, [](std::string name) { return name; }))
                return frame::DataFrame::from_columns(std::move(*cols));
        constexpr std::size_t rows = 100'000;
        std::mt19937_64 gen(17);
        std::normal_distribution<double> normal(0.0, 1.0);
        frame::ColumnList cols;
        double scale = 0.01;
        for (int j = 0; j < 10; ++j, scale *= 10.0) {
            std::vector<double> v(rows);
            for (auto& x : v) x = normal(gen) * scale;
            std::string name = "C";
            name += std::to_string(j);
            cols.emplace_back(std::move(name), frame::Column::float64(std::move(v)));
        }
        return frame::DataFrame::from_columns(std::move(cols));
    }();
    return table;
}

}  // namespace halvane::bench
