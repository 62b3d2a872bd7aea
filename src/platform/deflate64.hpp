#pragma once
// An inflater for Deflate64 ("enhanced deflate", ZIP method 9), which the
// archive library can't read: Deflate with a 64 KiB window, length code 285
// carrying 16 extra bits (lengths 3 to 65,538) and distance codes 30 and 31.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/result.hpp"

namespace kerbonix::platform {

// Fills the span with the next compressed bytes and returns how many it wrote;
// 0 means the input has ended.
using ByteSource = std::function<Result<std::size_t>(std::span<std::uint8_t>)>;
// Takes the next run of decompressed bytes; a failure stops the inflation with it.
using ByteSink = std::function<Result<void>(std::span<const std::uint8_t>)>;

// Decompresses one Deflate64 stream from `source` into `sink`, up to its final
// block. Fails on damaged data or input that ends early.
Result<void> inflate_deflate64(const ByteSource& source, const ByteSink& sink);

}  // namespace kerbonix::platform
