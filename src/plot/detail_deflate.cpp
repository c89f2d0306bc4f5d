#include "plot/detail_deflate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace halvane::plot::detail {

namespace {

constexpr int kMaxBits = 15;

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

unsigned reverse_bits(unsigned code, int len) {
    unsigned r = 0;
    for (int i = 0; i < len; ++i, code >>= 1) r = r << 1 | (code & 1);
    return r;
}

// Bits out, low bit of each byte first; Huffman codes go out high bit first (reversed here).
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    void put(std::uint32_t bits, int n) {
        buffer_ |= std::uint64_t{bits} << count_;
        count_ += n;
        while (count_ >= 8) {
            out_.push_back(static_cast<char>(buffer_ & 0xff));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    // Zeros to the byte boundary.
    void flush() {
        if (count_ > 0) put(0, 8 - count_);
    }

private:
    std::string& out_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

// The canonical codes of a set of code lengths, bit-reversed for the writer.
template <std::size_t N>
std::array<std::uint16_t, N> canonical_codes(const std::array<std::uint8_t, N>& lengths) {
    int count[kMaxBits + 1] = {};
    for (const auto l : lengths) ++count[l];
    count[0] = 0;
    unsigned next[kMaxBits + 2] = {};
    for (int len = 1, code = 0; len <= kMaxBits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = static_cast<unsigned>(code);
    }
    std::array<std::uint16_t, N> out{};
    for (std::size_t s = 0; s < N; ++s)
        if (lengths[s]) out[s] = static_cast<std::uint16_t>(reverse_bits(next[lengths[s]]++, lengths[s]));
    return out;
}

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};

// The length symbol (257 to 285) of a copy of 3 to 258 bytes.
constexpr std::array<std::uint16_t, 259> kLengthSymbol = [] {
    std::array<std::uint16_t, 259> t{};
    for (int len = 3; len <= 258; ++len) {
        int i = 28;
        while (kLengthBase[i] > len) --i;
        t[static_cast<std::size_t>(len)] = static_cast<std::uint16_t>(257 + i);
    }
    return t;
}();

}  // namespace

void huffman_lengths(std::span<const std::uint32_t> freq, int limit, std::span<std::uint8_t> len) {
    std::fill(len.begin(), len.end(), std::uint8_t{0});
    std::vector<int> used;
    for (std::size_t s = 0; s < freq.size(); ++s)
        if (freq[s]) used.push_back(static_cast<int>(s));
    if (used.empty()) return;
    if (used.size() == 1) {
        len[static_cast<std::size_t>(used[0])] = 1;
        len[used[0] == 0 ? 1 : 0] = 1;
        return;
    }
    // Nodes: leaves first, then the joined subtrees; parent links give each leaf its depth.
    const std::size_t n = used.size();
    std::vector<int> parent(2 * n, -1);
    using Item = std::pair<std::uint64_t, int>;
    std::vector<Item> heap;
    for (std::size_t i = 0; i < n; ++i) heap.emplace_back(freq[static_cast<std::size_t>(used[i])], static_cast<int>(i));
    const auto later = [](const Item& a, const Item& b) { return a > b; };
    std::make_heap(heap.begin(), heap.end(), later);
    std::size_t next = n;
    while (heap.size() > 1) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const Item a = heap.back();
        heap.pop_back();
        std::pop_heap(heap.begin(), heap.end(), later);
        const Item b = heap.back();
        heap.pop_back();
        parent[static_cast<std::size_t>(a.second)] = parent[static_cast<std::size_t>(b.second)] = static_cast<int>(next);
        heap.emplace_back(a.first + b.first, static_cast<int>(next));
        std::push_heap(heap.begin(), heap.end(), later);
        ++next;
    }
    std::vector<int> depth(next, 0);
    for (std::size_t i = next - 1; i-- > 0;) depth[i] = depth[static_cast<std::size_t>(parent[i])] + 1;
    const std::uint64_t full = std::uint64_t{1} << limit;
    std::uint64_t kraft = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = std::min(depth[i], limit);
        len[static_cast<std::size_t>(used[i])] = static_cast<std::uint8_t>(d);
        kraft += full >> d;
    }
    if (kraft == full) return;
    // Cut to the limit, the code is over-full: lengthen the longest codes below the limit (the least
    // frequent first) until it is not, then shorten the deepest (the most frequent first) until it
    // is full; the deepest code's share divides what is missing, so this ends exact.
    std::vector<int> order = used;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return freq[static_cast<std::size_t>(a)] < freq[static_cast<std::size_t>(b)]; });
    const auto at = [&](int s) -> std::uint8_t& { return len[static_cast<std::size_t>(s)]; };
    while (kraft > full) {
        int pick = -1;
        for (const int s : order)
            if (at(s) < limit && (pick < 0 || at(s) > at(pick))) pick = s;
        kraft -= full >> (at(pick) + 1);
        ++at(pick);
    }
    while (kraft < full) {
        int pick = -1;
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (pick < 0 || at(*it) > at(pick)) pick = *it;
        kraft += full >> at(pick);
        --at(pick);
    }
}

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> code_lengths(const std::array<std::uint32_t, N>& freq, int limit) {
    std::array<std::uint8_t, N> len{};
    huffman_lengths(std::span<const std::uint32_t>(freq), limit, std::span<std::uint8_t>(len));
    return len;
}

// How many bytes from `a` and from `b` on are the same, up to `most` (the two may overlap).
inline std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t most) {
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= most; k += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (const std::uint64_t d = x ^ y) return k + static_cast<std::size_t>(std::countr_zero(d) / 8);
        }
    }
    while (k < most && a[k] == b[k]) ++k;
    return k;
}

// The distance code of a distance of 1 to 32768.
inline std::size_t distance_symbol(std::size_t distance) {
    const std::size_t d = distance - 1;
    if (d < 4) return d;
    const int l = std::bit_width(d) - 1;
    return static_cast<std::size_t>(2 * l) + ((d >> (l - 1)) & 1);
}

// A token: a literal byte (below 256), or a copy: 1 << 31 | length << 15 | (distance - 1).
using Token = std::uint32_t;
constexpr Token kCopy = 1u << 31;

constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

constexpr int kHashBits = 14;
constexpr std::size_t kWays = 4;  // positions kept per hash, the latest first
constexpr std::size_t kWindow = 32768;


}  // namespace

Deflater::Deflater() : head_((std::size_t{1} << kHashBits) * kWays) {}

void Deflater::reset(const std::uint8_t* data) {
    data_ = data;
    std::fill(head_.begin(), head_.end(), 0);
}

void Deflater::append(std::string& out, std::size_t begin, std::size_t end) {
    // Tokens and their frequencies. At each byte the longest of: the run repeating the byte before,
    // the run repeating the pixel before, and the bytes that follow one of the last positions with
    // the same four bytes (up to 258: one copy). A run is a copy from three bytes on, a repeat from
    // four, and only where it is longer than the run by more than a byte (its distance costs more
    // bits); else the byte is a literal.
    const std::uint8_t* data = data_;
    tokens_.clear();
    std::array<std::uint32_t, 286> lit_freq{};
    std::array<std::uint32_t, 30> dist_freq{};
    for (std::size_t i = begin; i < end;) {
        std::size_t run = i >= 1 ? match_length(data + i - 1, data + i, end - i) : 0, distance = 1;
        if (run < 258 && i >= 3) {
            const std::size_t r = match_length(data + i - 3, data + i, end - i);
            if (r > run) run = r, distance = 3;
        }
        if (run < 32 && i + 4 <= end) {
            std::uint32_t word;
            std::memcpy(&word, data + i, 4);
            // Only where the bytes change (two of the four not zero): a plain stretch costs two bits
            // a copy as a run, a dozen or more as a copy from further back.
            const bool busy = ((word & 0xff) != 0) + ((word & 0xff00) != 0) + ((word & 0xff0000) != 0) + ((word >> 24) != 0) >= 2;
            if (busy) {
                std::uint32_t* bucket = &head_[((word * 0x9e3779b1u) >> (32 - kHashBits)) * kWays];
                for (std::size_t w = 0; w < kWays; ++w) {
                    if (!bucket[w] || i - (bucket[w] - 1) > kWindow) continue;
                    const std::size_t from = bucket[w] - 1;
                    const std::size_t m = match_length(data + from, data + i, std::min<std::size_t>(end - i, 258));
                    if (m >= 4 && m > run + 1) run = m, distance = i - from;
                }
                std::memmove(bucket + 1, bucket, (kWays - 1) * sizeof *bucket);
                bucket[0] = static_cast<std::uint32_t>(i + 1);
            }
        }
        if (run < 3) {
            tokens_.push_back(data[i]);
            ++lit_freq[data[i]];
            ++i;
            continue;
        }
        i += run;
        const std::size_t dsym = distance_symbol(distance);
        while (run > 0) {
            // Pieces of at most 258, the last at least 3.
            std::size_t len = std::min<std::size_t>(run, 258);
            if (run > 258 && run - 258 < 3) len = run - 3;
            tokens_.push_back(kCopy | static_cast<Token>(len) << 15 | static_cast<Token>(distance - 1));
            ++lit_freq[kLengthSymbol[len]];
            ++dist_freq[dsym];
            run -= len;
        }
    }
    lit_freq[256] = 1;
    const auto lit_len = code_lengths(lit_freq, kMaxBits);
    auto dist_len = code_lengths(dist_freq, kMaxBits);
    if (std::all_of(dist_len.begin(), dist_len.end(), [](std::uint8_t l) { return l == 0; })) dist_len[0] = dist_len[1] = 1;
    const auto lit_code = canonical_codes(lit_len);
    const auto dist_code = canonical_codes(dist_len);

    // The code lengths, literal/length then distance, trailing zeros cut, shortened by runs.
    int nlit = 286, ndist = 30;
    while (nlit > 257 && lit_len[static_cast<std::size_t>(nlit - 1)] == 0) --nlit;
    while (ndist > 1 && dist_len[static_cast<std::size_t>(ndist - 1)] == 0) --ndist;
    std::vector<std::uint8_t> lengths(lit_len.begin(), lit_len.begin() + nlit);
    lengths.insert(lengths.end(), dist_len.begin(), dist_len.begin() + ndist);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> cl_symbols;  // symbol, extra bits' value
    std::array<std::uint32_t, 19> cl_freq{};
    for (std::size_t i = 0; i < lengths.size();) {
        const std::uint8_t v = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == v) ++run;
        i += run;
        const auto emit = [&](std::uint8_t symbol, std::size_t extra) {
            cl_symbols.emplace_back(symbol, static_cast<std::uint8_t>(extra));
            ++cl_freq[symbol];
        };
        if (v == 0) {
            for (; run >= 11; run -= std::min<std::size_t>(run, 138)) emit(18, std::min<std::size_t>(run, 138) - 11);
            if (run >= 3) emit(17, run - 3), run = 0;
        } else {
            emit(v, 0), --run;
            for (; run >= 3; run -= std::min<std::size_t>(run, 6)) emit(16, std::min<std::size_t>(run, 6) - 3);
        }
        for (; run > 0; --run) emit(v, 0);
    }
    const auto cl_len = code_lengths(cl_freq, 7);
    const auto cl_code = canonical_codes(cl_len);
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int ncl = 19;
    while (ncl > 4 && cl_len[kOrder[ncl - 1]] == 0) --ncl;

    BitWriter w(out);
    w.put(0, 1);  // not final
    w.put(2, 2);  // dynamic codes
    w.put(static_cast<std::uint32_t>(nlit - 257), 5);
    w.put(static_cast<std::uint32_t>(ndist - 1), 5);
    w.put(static_cast<std::uint32_t>(ncl - 4), 4);
    for (int i = 0; i < ncl; ++i) w.put(cl_len[kOrder[i]], 3);
    for (const auto& [symbol, extra] : cl_symbols) {
        w.put(cl_code[symbol], cl_len[symbol]);
        if (symbol == 16) w.put(extra, 2);
        else if (symbol == 17) w.put(extra, 3);
        else if (symbol == 18) w.put(extra, 7);
    }
    for (const Token t : tokens_) {
        if (t < 256) {
            w.put(lit_code[t], lit_len[t]);
            continue;
        }
        const std::size_t len = (t >> 15) & 0x1ff, sym = kLengthSymbol[len];
        w.put(lit_code[sym], lit_len[sym]);
        w.put(static_cast<std::uint32_t>(len - kLengthBase[sym - 257]), kLengthExtra[sym - 257]);
        const std::size_t distance = (t & 0x7fff) + 1, d = distance_symbol(distance);
        w.put(dist_code[d], dist_len[d]);
        w.put(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
    }
    w.put(lit_code[256], lit_len[256]);
    // The empty stored block: its header, zeros to the byte boundary, length 0 and its complement.
    w.put(0, 3);
    w.flush();
    out.append("\x00\x00\xff\xff", 4);
}

}  // namespace halvane::plot::detail
