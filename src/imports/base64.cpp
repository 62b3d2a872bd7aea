/*
 * Decodes Base64 strictly, checking the whole text before producing a byte, so a failure never
 * yields partial data. The data URL variant checks the header and passes the trimmed remainder to
 * the same decoder.
 */
#include "imports/base64.hpp"

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::imports {
namespace {

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // From the first "=" on, only "=" may follow; without one, all of the text counts as symbols.
  // Empty text passes and gives no bytes.
  const std::size_t padding_at = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool ok = i < padding_at ? symbol_value(c) >= 0 : c == '=';
    if (!ok) return fail(fmt::format("Invalid symbol {}, offset {}.", c, i));
  }
  const std::size_t symbols = padding_at;
  const std::size_t pads = text.size() - padding_at;
  if (symbols % 4 == 1) return fail(fmt::format("Invalid input length: {}", text.size()));
  // Two symbols need two pads, three need one and a full group none: "QQ==" has (4 - 2) % 4 = 2.
  if (text.size() % 4 != 0 || pads != (4 - symbols % 4) % 4) return fail("Invalid padding");
  if (symbols % 4 != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // Two symbols carry 12 bits for one byte, leaving 4 unused; three carry 18 for two, leaving 2.
    // These must be zero: "QQ==" ends in 16 and passes, "QR==" ends in 17 and is refused.
    const int unused_mask = symbols % 4 == 2 ? 0x0f : 0x03;
    if ((symbol_value(last) & unused_mask) != 0) {
      return fail(fmt::format("Invalid last symbol {}, offset {}.", last, symbols - 1));
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(symbols * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // At most 12 bits are pending, so older bits shifted out of the top don't matter.
    acc = (acc << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_data_url(std::string_view url) {
  const auto comma = url.find(',');
  if (comma == std::string_view::npos) return fail("Invalid data URL");
  // Only the header copy is lowercased; letter case in the data is significant.
  const auto header = unicode_lowercase(url.substr(0, comma));
  if (!header.starts_with("data:") || header.find(";base64") == std::string::npos) {
    return fail("Unsupported data URL encoding");
  }
  return decode_base64(trim_unicode_whitespace(url.substr(comma + 1)));
}

}  // namespace kerbonix::imports
