/*
 * Makes random UUIDs and brings identifiers to a dash-free form. Reading a UUID first peels off
 * braces or the URN prefix, then has the remaining characters checked and lower-cased in one pass.
 * Text that fails this check can still be used as an identifier, by dropping its dashes alone.
 */
#include "common/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "core/result.hpp"

namespace kerbonix::common {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  // RAND_bytes reports success only as 1; on any other answer the buffer can't be taken as random,
  // and ids could repeat.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) fatal("random number generator failed");
  // The high half of byte 6 is the version, 4, and the top two bits of byte 8 are the variant,
  // binary 10: 0xAB becomes 0x4B, and 0xFF becomes 0xBF. The other 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Counted in bytes, two digits each, so the dashes land at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += fmt::format("{:02x}", bytes[i]);
  }
  return id;
}

std::string strip_dashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '-') out += c;
  }
  return out;
}

namespace uuid_detail {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower_hex(char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; }

// The 32 digits of a bare or hyphenated UUID, none for anything else.
std::optional<std::string> digits_of(std::string_view text) {
  std::string digits;
  digits.reserve(32);
  if (text.size() == 32) {
    for (char c : text) {
      if (!is_hex_digit(c)) return std::nullopt;
      digits += lower_hex(c);
    }
    return digits;
  }
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A dash anywhere else fails the digit test below, so exactly 36 - 4 = 32 digits are left at
    // the end.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
    } else if (!is_hex_digit(c)) {
      return std::nullopt;
    } else {
      digits += lower_hex(c);
    }
  }
  return digits;
}

}  // namespace uuid_detail

std::optional<std::string> uuid_simple_text(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  // The size test keeps front() off an empty text and size() - 2 from wrapping. The wrappings
  // don't combine: a URN inside braces has the wrong length and is refused.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    return uuid_detail::digits_of(text.substr(1, text.size() - 2));
  }
  if (text.starts_with(kUrnPrefix)) return uuid_detail::digits_of(text.substr(kUrnPrefix.size()));
  return uuid_detail::digits_of(text);
}

std::string dash_free_uuid_text(std::string_view text) {
  if (auto digits = uuid_simple_text(text)) return std::move(*digits);
  // Letter case is kept here, unlike for a UUID: "V1-AB" gives "V1AB".
  return strip_dashes(text);
}

}  // namespace kerbonix::common
