// The chart images' deflate compressor: its blocks inflate (by zlib) to exactly the bytes given, in
// one call or many, for data of every kind it meets; its codes stay within deflate's limits; and the
// check values of bands compressed apart join as one.

#include "plot/detail_deflate.hpp"
#include "plot/detail_png.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane::plot::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A raw deflate stream inflated by zlib; throws where zlib finds it broken or cut short.
Bytes inflated(const std::string& stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    Bytes out;
    std::vector<std::uint8_t> buf(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    for (;;) {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf.data(), z.next_out);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) {
            inflateEnd(&z);
            throw std::runtime_error(fmt::format("inflate: {} ({})", rc, z.msg ? z.msg : ""));
        }
    }
    const bool all_read = z.avail_in == 0;
    inflateEnd(&z);
    if (!all_read) throw std::runtime_error("bytes after the final block");
    return out;
}

// Rows as a chart gives them to the compressor: the "up" filter byte, then mostly zeros, with now and
// then a changed stretch (a pixel's difference repeated, as where a bar starts) or a few scattered
// differences (as through text), some rows repeating an earlier row's changes.
Bytes chart_rows(std::mt19937& gen, int width, int rows) {
    const std::size_t row = 1 + 3 * static_cast<std::size_t>(width);
    Bytes out(row * static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* o = out.data() + row * static_cast<std::size_t>(r);
        o[0] = 2;
        switch (gen() % 4) {
            case 0: break;  // the same as the row above
            case 1: {       // a bar's edge: one pixel's difference over a stretch
                const std::size_t from = 1 + 3 * (gen() % static_cast<unsigned>(width)), n = 3 * (1 + gen() % 200);
                const std::uint8_t px[3] = {static_cast<std::uint8_t>(gen()), static_cast<std::uint8_t>(gen()), static_cast<std::uint8_t>(gen())};
                for (std::size_t i = 0; i < n && from + i < row; ++i) o[from + i] = px[i % 3];
                break;
            }
            case 2:  // scattered changes
                for (int k = 0; k < 40; ++k) o[1 + gen() % (row - 1)] = static_cast<std::uint8_t>(gen());
                break;
            default:  // the changes of an earlier row again
                if (r >= 2) std::copy_n(out.data() + row * static_cast<std::size_t>(r - 2) + 1, row - 1, o + 1);
        }
    }
    return out;
}

std::vector<std::pair<std::string, Bytes>> inputs() {
    std::mt19937 gen(11);
    std::vector<std::pair<std::string, Bytes>> out;
    out.push_back({"one byte", {42}});
    out.push_back({"three zeros", {0, 0, 0}});
    Bytes noise(70'000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(gen());
    out.push_back({"noise", noise});
    Bytes runs;
    for (int i = 0; i < 300; ++i) runs.insert(runs.end(), 1 + gen() % 900, static_cast<std::uint8_t>(gen() % 4));
    out.push_back({"runs", runs});
    Bytes pixels;  // runs of whole pixels, and of pixels just short of a copy
    for (int i = 0; i < 2'000; ++i) {
        const std::uint8_t px[3] = {static_cast<std::uint8_t>(gen()), static_cast<std::uint8_t>(gen()), static_cast<std::uint8_t>(gen())};
        const unsigned n = 3 * (gen() % 120) + gen() % 3;
        for (unsigned k = 0; k < n; ++k) pixels.push_back(px[k % 3]);
    }
    out.push_back({"pixel runs", pixels});
    static const char* words[] = {"close", "open", "high", "low", "volume", "ABC", "2024-03-01", ",", "\n"};
    Bytes text;
    while (text.size() < 200'000) {
        const std::string w = words[gen() % 9];
        text.insert(text.end(), w.begin(), w.end());
    }
    out.push_back({"words", text});
    out.push_back({"zeros, longer than the window", Bytes(100'000, 0)});
    out.push_back({"chart rows 5400 wide", chart_rows(gen, 5400, 60)});
    out.push_back({"chart rows 7 wide", chart_rows(gen, 7, 500)});
    return out;
}

TEST(ChartDeflate, BlocksInflateToTheBytesGiven) {
    // Each input in one block, and cut into blocks at uneven places whose copies reach back into
    // the blocks before; then the final empty block.
    Deflater deflater;
    for (const auto& [what, input] : inputs()) {
        for (const std::size_t pieces : {1u, 2u, 7u}) {
            SCOPED_TRACE(fmt::format("{} in {} blocks", what, pieces));
            deflater.reset(input.data());
            std::string stream;
            std::size_t from = 0;
            for (std::size_t k = 1; k <= pieces; ++k) {
                const std::size_t to = k == pieces ? input.size() : input.size() * k * k / (pieces * pieces);
                deflater.append(stream, from, to);
                from = to;
            }
            stream.append(kFinalEmptyBlock, 2);
            EXPECT_EQ(inflated(stream), input);
        }
    }
}

TEST(ChartDeflate, BandsCompressedApartJoin) {
    // Two buffers compressed by two compressors, the second from its own first byte, joined: one stream.
    std::mt19937 gen(4);
    const Bytes a = chart_rows(gen, 300, 40), b = chart_rows(gen, 300, 40);
    Deflater one, two;
    one.reset(a.data());
    two.reset(b.data());
    std::string first, second;
    one.append(first, 0, a.size());
    two.append(second, 0, b.size());
    Bytes want = a;
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(inflated(first + second + std::string(kFinalEmptyBlock, 2)), want);
    // Plain rows cost a few bits a row: far below what they hold.
    const Bytes plain(1 + 3 * 5400, 0);
    Bytes rows;
    for (int i = 0; i < 100; ++i) rows.insert(rows.end(), plain.begin(), plain.end());
    std::string small;
    one.reset(rows.data());
    one.append(small, 0, rows.size());
    EXPECT_LT(small.size(), rows.size() / 1000);
}

bool complete(const std::vector<std::uint8_t>& lengths, int limit) {
    // The Kraft sum of the used codes is exactly one, no code longer than the limit.
    std::uint64_t sum = 0;
    for (const auto l : lengths) {
        if (l > limit) return false;
        if (l) sum += std::uint64_t{1} << (limit - l);
    }
    return sum == std::uint64_t{1} << limit;
}

TEST(ChartDeflate, CodeLengthsAreCompleteAndWithinTheLimit) {
    const struct {
        const char* what;
        std::vector<std::uint32_t> freq;
        int limit;
    } cases[] = {
        {"two symbols", {5, 0, 9}, 15},
        {"even", std::vector<std::uint32_t>(286, 7), 15},
        {"Fibonacci frequencies: a tree 39 deep", {}, 15},
        {"Fibonacci frequencies, the code-length code's limit", {}, 7},
        {"one huge, many rare", {}, 15},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        if (c.freq.empty() && std::string(c.what).starts_with("Fibonacci")) {
            std::uint32_t x = 1, y = 1;
            for (int i = 0; i < (c.limit == 7 ? 19 : 40); ++i, std::swap(x, y), y += x) c.freq.push_back(x);
        } else if (c.freq.empty()) {
            c.freq.assign(286, 1);
            c.freq[256] = 4'000'000'000u;
        }
        std::vector<std::uint8_t> lengths(c.freq.size());
        huffman_lengths(c.freq, c.limit, lengths);
        EXPECT_TRUE(complete(lengths, c.limit));
        for (std::size_t s = 0; s < c.freq.size(); ++s) EXPECT_EQ(lengths[s] != 0, c.freq[s] != 0) << s;
    }
    // One symbol used: it and a partner get one bit each; none used: no codes.
    std::vector<std::uint8_t> lengths(30);
    huffman_lengths(std::vector<std::uint32_t>{0, 0, 12}, 15, std::span(lengths).first(3));
    EXPECT_EQ(std::vector<std::uint8_t>(lengths.begin(), lengths.begin() + 3), (std::vector<std::uint8_t>{1, 0, 1}));
    huffman_lengths(std::vector<std::uint32_t>(30, 0), 15, lengths);
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), 0), 0);
}

TEST(ChartDeflate, CheckValuesJoinAsOneRun) {
    std::mt19937 gen(9);
    for (const std::size_t a : {0u, 1u, 100u, 65'520u, 65'521u, 200'000u}) {
        for (const std::size_t b : {0u, 1u, 5'552u, 65'521u, 131'043u, 300'000u}) {
            Bytes x(a), y(b);
            for (auto& v : x) v = static_cast<std::uint8_t>(gen() | 0x80);
            for (auto& v : y) v = static_cast<std::uint8_t>(gen() | 0xc0);
            const auto one = [](const Bytes& v) { return static_cast<std::uint32_t>(adler32(1, v.data(), static_cast<uInt>(v.size()))); };
            Bytes both = x;
            both.insert(both.end(), y.begin(), y.end());
            EXPECT_EQ(adler32_join(one(x), one(y), b), one(both)) << a << " + " << b;
        }
    }
}

}  // namespace
}  // namespace halvane::plot::detail
