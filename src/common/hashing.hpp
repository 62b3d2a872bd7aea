#pragma once
// SHA-256 and SHA-384 helpers: request and cache fingerprints, content hashes and
// the migration checksums. Pure functions over bytes; nothing here fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kerbonix::common {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha384Digest = std::array<std::uint8_t, 48>;

// SHA-256 of part1 0x00 part2 0x00 ... partN 0x00 (every part, the last one
// included, is followed by a zero byte so ("ab","c") and ("a","bc") differ),
// as 64 lower-case hex characters. Cached fingerprints depend on this exact form.
std::string sha256_hex_parts(std::span<const std::string_view> parts);
std::string sha256_hex_parts(std::span<const std::string> parts);
std::string sha256_hex_parts(std::initializer_list<std::string_view> parts);

// Plain SHA-256 of the bytes: the raw 32-byte digest.
Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes);
Sha256Digest sha256_digest(std::string_view bytes);

// Plain SHA-384 of the bytes. The migration ledger stores the raw 48 bytes as a
// BLOB; the hex form is for messages and comparisons in text.
Sha384Digest sha384_digest(std::span<const std::uint8_t> bytes);
Sha384Digest sha384_digest(std::string_view bytes);
std::string sha384_hex(std::span<const std::uint8_t> bytes);
std::string sha384_hex(std::string_view bytes);

// Two lower-case hex characters per byte, high nibble first.
std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace kerbonix::common
