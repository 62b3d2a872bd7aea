/*
 * Writes bytes as URL escapes and reads them back. The two encoders walk the text byte by byte and
 * differ in which bytes they keep and in how they write a blank. Both decoding paths share one
 * pass that turns escapes into raw bytes, and look at UTF-8 only afterwards: one refuses
 * ill-formed text, the other repairs it.
 */
#include "common/url_text.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::common {
namespace {

// A bad digit gives -1, which no real digit can, so callers test the sign; 'b' gives 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index before the table;
    // unsigned, it splits into 12 and 3 and gives "%C3".
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                            b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string form_url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // A literal "+" is not kept: it must become %2B, or it would read back as a blank.
    const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' ||
                      b == '-' || b == '.' || b == '_';
    if (kept) {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string form_url_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Each pair adds at least its "=", so the result is empty only before the first pair, even
    // when key and value are blank.
    if (!out.empty()) out += '&';
    out += form_url_encode(key);
    out += '=';
    out += form_url_encode(value);
  }
  return out;
}

namespace {

// Every valid %XX as its byte, and "+" as a space when asked; anything else,
// a stray "%" included, as it stands.
std::string decode_escaped_bytes(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (plus_is_space && text[i] == '+') {
      out += ' ';
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>((hi << 4) | lo);
        // The loop's own step passes the third character. Decoded bytes are not read again:
        // "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string out = decode_escaped_bytes(text, /*plus_is_space=*/false);
  // Checked on the whole result, since one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

namespace {

std::string form_url_decode(std::string_view text) {
  return lossy_utf8_text(decode_escaped_bytes(text, /*plus_is_space=*/true));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_url_decode_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // Without the npos case, amp + 1 would wrap to 0 and the last piece would be read forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(form_url_decode(piece), std::string());
    } else {
      // Splitting comes before decoding, so an escaped "&" or "=" stays inside its key or value;
      // "a=b=c" gives "a" and "b=c".
      pairs.emplace_back(form_url_decode(piece.substr(0, eq)), form_url_decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

}  // namespace kerbonix::common
