// One Deflate64 stream, fed in small pieces so block and code boundaries
// fall across reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/deflate64.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A stream's output is bounded here as an entry's is when extracted.
  constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;
  std::size_t at = 0;
  std::size_t produced = 0;
  auto source = [&](std::span<std::uint8_t> buffer) -> kerbonix::Result<std::size_t> {
    const std::size_t n = std::min({buffer.size(), size - at, std::size_t{997}});
    if (n) std::memcpy(buffer.data(), data + at, n);
    at += n;
    return n;
  };
  auto sink = [&](std::span<const std::uint8_t> bytes) -> kerbonix::Result<void> {
    produced += bytes.size();
    if (produced > kMaxOutput) return kerbonix::fail("The stream is larger than an entry may be.");
    return {};
  };
  (void)kerbonix::platform::inflate_deflate64(source, sink);
  return 0;
}
