/*
 * Turns one Deflate64 bit stream into bytes, pulling input through a source callback and pushing
 * output to a sink callback in runs of up to 64 KiB. run() reads a block header, hands the block
 * to the stored, fixed or dynamic handler, and flushes what is left after the final block. The two
 * Huffman handlers differ in where their code lengths come from; both end in codes(), which
 * decodes symbols and sends literals and copied bytes through put(). The bit buffer, window and
 * output count carry over between blocks, so an Inflater serves a single stream.
 */
#include "platform/deflate64.hpp"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kerbonix::platform {
namespace {

constexpr std::size_t kWindowSize = 65536;
// Works as a wrap because the window size is a power of two: output byte 65,536 goes back to slot
// 0.
constexpr std::size_t kWindowMask = kWindowSize - 1;
constexpr int kMaxBits = 15;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Extra bits to read and add to the base at the same index: symbol 265 is index 8, so base 11 plus
// one bit gives 11 or 12.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

const std::string kDamaged = "The Deflate64 data of this ZIP entry is damaged.";
const std::string kTruncated = "The Deflate64 data of this ZIP entry ends early.";

// A canonical Huffman code: how many codes of each length, and the symbols in
// code order.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::vector<std::uint16_t> symbol;
};

// Builds the code from per-symbol lengths. Incomplete codes are allowed (a
// single distance code is legal), over-subscribed ones are not.
Result<Huffman> build_huffman(std::span<const std::uint8_t> lengths) {
  Huffman h;
  h.symbol.resize(lengths.size());
  for (auto len : lengths) ++h.count[len];
  // Codes still free at the current length. The fixed literal code leaves 104 at 7 bits, 56 at 8
  // and 0 at 9; below zero there are more symbols than codes.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return fail(kDamaged);
  }
  std::array<std::uint16_t, kMaxBits + 2> offs{};
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
  // Going through the symbols in rising order keeps equal lengths sorted by symbol, which is the
  // order canonical codes are handed out in.
  for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
    if (lengths[sym] != 0) h.symbol[offs[lengths[sym]]++] = static_cast<std::uint16_t>(sym);
  }
  return h;
}

class Inflater {
 public:
  Inflater(const ByteSource& source, const ByteSink& sink) : source_(source), sink_(sink), window_(kWindowSize) {
    pending_.reserve(kWindowSize);
  }

  Result<void> run() {
    bool last = false;
    while (!last) {
      last = TRY(bits(1)) == 1;
      const auto type = TRY(bits(2));
      if (type == 0) {
        TRY_VOID(stored_block());
      } else if (type == 1) {
        TRY_VOID(fixed_block());
      } else if (type == 2) {
        TRY_VOID(dynamic_block());
      } else {
        return fail(kDamaged);
      }
    }
    return flush();
  }

 private:
  Result<std::uint8_t> next_byte() {
    if (in_pos_ == in_len_) {
      in_len_ = TRY(source_(std::span<std::uint8_t>(in_buf_)));
      in_pos_ = 0;
      if (in_len_ == 0) return fail(kTruncated);
    }
    return in_buf_[in_pos_++];
  }

  // Takes bits lowest first and reads a byte only when short of bits, so fewer than eight remain
  // afterwards. A need of 0 gives 0 and reads nothing.
  Result<std::uint32_t> bits(int need) {
    while (bit_count_ < need) {
      const auto byte = TRY(next_byte());
      bit_buf_ |= static_cast<std::uint64_t>(byte) << bit_count_;
      bit_count_ += 8;
    }
    const auto value = static_cast<std::uint32_t>(bit_buf_ & ((std::uint64_t{1} << need) - 1));
    bit_buf_ >>= need;
    bit_count_ -= need;
    return value;
  }

  // Grows the code one bit at a time; `first` is the lowest code of the current length and `index`
  // counts the shorter codes. In the fixed literal code, 00110000 is 48 at length 8, where first
  // is 48 and index 24, so symbol[24], literal 0, comes out. Fifteen bits without a match, as with
  // an empty code, fail.
  Result<int> decode(const Huffman& h) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(TRY(bits(1)));
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return fail(kDamaged);
  }

  Result<void> put(std::uint8_t byte) {
    window_[total_ & kWindowMask] = byte;
    ++total_;
    pending_.push_back(byte);
    if (pending_.size() >= kWindowSize) return flush();
    return {};
  }

  Result<void> flush() {
    if (pending_.empty()) return {};
    TRY_VOID(sink_(std::span<const std::uint8_t>(pending_)));
    pending_.clear();
    return {};
  }

  Result<void> stored_block() {
    bit_buf_ = 0;  // skip to the byte boundary
    bit_count_ = 0;
    std::uint32_t len = TRY(next_byte());
    len |= static_cast<std::uint32_t>(TRY(next_byte())) << 8;
    std::uint32_t nlen = TRY(next_byte());
    nlen |= static_cast<std::uint32_t>(TRY(next_byte())) << 8;
    // The second field is the complement of the first: length 5 needs 0xFFFA. A length of 0 is
    // valid and writes nothing.
    if (len != (~nlen & 0xffffU)) return fail(kDamaged);
    for (std::uint32_t i = 0; i < len; ++i) TRY_VOID(put(TRY(next_byte())));
    return {};
  }

  Result<void> codes(const Huffman& lencode, const Huffman& distcode) {
    for (;;) {
      const int sym = TRY(decode(lencode));
      if (sym < 256) {
        TRY_VOID(put(static_cast<std::uint8_t>(sym)));
        continue;
      }
      if (sym == 256) return {};
      const int li = sym - 257;
      if (li >= static_cast<int>(kLengthBase.size())) return fail(kDamaged);
      const std::uint32_t length = kLengthBase[li] + TRY(bits(kLengthExtra[li]));
      const int di = TRY(decode(distcode));
      if (di >= static_cast<int>(kDistBase.size())) return fail(kDamaged);
      const std::uint64_t dist = kDistBase[di] + TRY(bits(kDistExtra[di]));
      // A copy can't start before the first output byte. The largest distance, 49153 + 16383 =
      // 65,536, just fits the window.
      if (dist > total_) return fail(kDamaged);
      // Each put moves total_ on, so the read position follows and a length beyond dist repeats
      // bytes just written: dist 1 and length 4 write the last byte four more times.
      for (std::uint32_t i = 0; i < length; ++i) TRY_VOID(put(window_[(total_ - dist) & kWindowMask]));
    }
  }

  Result<void> fixed_block() {
    // The first fixed block builds both codes; later ones reuse them.
    if (!fixed_len_) {
      std::array<std::uint8_t, 288> lengths{};
      for (int i = 0; i < 144; ++i) lengths[i] = 8;
      for (int i = 144; i < 256; ++i) lengths[i] = 9;
      for (int i = 256; i < 280; ++i) lengths[i] = 7;
      for (int i = 280; i < 288; ++i) lengths[i] = 8;
      fixed_len_ = TRY(build_huffman(lengths));
      std::array<std::uint8_t, 32> dist{};
      dist.fill(5);
      fixed_dist_ = TRY(build_huffman(dist));
    }
    return codes(*fixed_len_, *fixed_dist_);
  }

  Result<void> dynamic_block() {
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    const auto nlen = TRY(bits(5)) + 257;
    const auto ndist = TRY(bits(5)) + 1;
    const auto ncode = TRY(bits(4)) + 4;
    if (nlen > 286 || ndist > 32) return fail(kDamaged);
    std::array<std::uint8_t, 19> cl{};
    // Lengths that are not sent stay 0, which means the symbol has no code.
    for (std::uint32_t i = 0; i < ncode; ++i) cl[kOrder[i]] = static_cast<std::uint8_t>(TRY(bits(3)));
    const auto clcode = TRY(build_huffman(cl));
    std::array<std::uint8_t, 286 + 32> lengths{};
    std::uint32_t index = 0;
    // Literal and distance lengths are one sequence, so a repeat may run from the first group into
    // the second.
    while (index < nlen + ndist) {
      const int sym = TRY(decode(clcode));
      if (sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t value = 0;
      std::uint32_t repeat = 0;
      if (sym == 16) {
        if (index == 0) return fail(kDamaged);
        value = lengths[index - 1];
        repeat = 3 + TRY(bits(2));
      } else if (sym == 17) {
        repeat = 3 + TRY(bits(3));
      } else {
        repeat = 11 + TRY(bits(7));
      }
      if (index + repeat > nlen + ndist) return fail(kDamaged);
      while (repeat-- > 0) lengths[index++] = value;
    }
    if (lengths[256] == 0) return fail(kDamaged);  // a block needs its end code
    const auto lencode = TRY(build_huffman(std::span<const std::uint8_t>(lengths.data(), nlen)));
    const auto distcode = TRY(build_huffman(std::span<const std::uint8_t>(lengths.data() + nlen, ndist)));
    return codes(lencode, distcode);
  }

  const ByteSource& source_;
  const ByteSink& sink_;
  std::array<std::uint8_t, 65536> in_buf_{};
  std::size_t in_pos_ = 0;
  std::size_t in_len_ = 0;
  std::uint64_t bit_buf_ = 0;
  int bit_count_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t total_ = 0;
  std::vector<std::uint8_t> pending_;
  std::optional<Huffman> fixed_len_;
  std::optional<Huffman> fixed_dist_;
};

}  // namespace

Result<void> inflate_deflate64(const ByteSource& source, const ByteSink& sink) {
  // The object contains its 64 KiB input buffer, so it goes on the heap instead of the stack. On
  // failure the sink may already hold earlier output.
  auto inflater = std::make_unique<Inflater>(source, sink);
  return inflater->run();
}

}  // namespace kerbonix::platform
