#pragma once
// A deflate compressor for the filtered rows of a chart image. After the PNG "up" filter a chart is
// mostly zeros (plain areas, lines running down); a general compressor spends a hash update on every
// one of those bytes. This one copies runs (of the byte before, distance 1, and of the pixel before,
// distance 3: three bytes to an RGB pixel) as it meets them, and looks up earlier repeats through a
// small hash table only where the bytes change (text, edges), so its cost follows the changes, not
// the pixels. Each block gets Huffman codes made for it (at most 15 bits, complete).
//
// Blocks end on a byte boundary with an empty stored block (as zlib's sync flush), so the blocks of
// bands compressed apart, on other threads, join into one stream in order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace halvane::plot::detail {

class Deflater {
public:
    Deflater();
    /// Starts on a new buffer: copies reach back at most to its first byte (and 32 KiB).
    void reset(const std::uint8_t* data);
    /// Appends the buffer's bytes [begin, end) as one block, not final, then the empty stored block.
    /// `out` must end on a byte boundary, and the buffer's bytes before `begin` must be the ones the
    /// stream holds just before it.
    void append(std::string& out, std::size_t begin, std::size_t end);

private:
    const std::uint8_t* data_ = nullptr;
    std::vector<std::uint32_t> head_;  // per hash, the latest positions + 1 (0 for none)
    std::vector<std::uint32_t> tokens_;
};

/// Code lengths of at most `limit` bits for the frequencies (0 for a symbol not used) that make a
/// complete prefix code: a Huffman code, cut to the limit where it is deeper and then made whole
/// again. A single used symbol gets a partner of the same length 1.
void huffman_lengths(std::span<const std::uint32_t> freq, int limit, std::span<std::uint8_t> lengths);

/// The final empty block (fixed codes, only the end-of-block code) that closes a stream ending on a
/// byte boundary.
inline constexpr char kFinalEmptyBlock[2] = {0x03, 0x00};

}  // namespace halvane::plot::detail
