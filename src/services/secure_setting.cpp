#include "services/secure_setting.hpp"

#include <fmt/format.h>

#include "services/environment.hpp"
#include "platform/credential_store.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::services {

namespace {

// Decodes one code point of strict UTF-8 at `i` (no overlong forms, no
// surrogates, nothing above U+10FFFF) and advances `i`; absent on a bad sequence.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// UTF-16 code units of valid UTF-8 text, or absent when the text is not valid.
std::optional<std::size_t> utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto cp = decode_utf8(s, i);
    if (!cp) return std::nullopt;
    units += *cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::string service_name() {
  std::string service = KERBONIX_APP_IDENTIFIER;
  if (auto env = read_environment_name()) service += "." + *env;
  return service;
}

Result<void> remove_entry(const SecureSettingEntry& entry) {
  TRY(entry.store->remove(entry.service, entry.account));
  return {};
}

}  // namespace

Result<SecureSettingEntry> open_secure_setting_entry(std::string_view key) {
  if (key != kCloudAppTokenKey) return fail(fmt::format("Unsupported secure setting key: {}", key));
  return SecureSettingEntry{service_name(), std::string(kCloudAppTokenKey), platform::credential_store()};
}

Result<std::optional<std::string>> read_secure_setting(std::string_view key) {
  if (key != kCloudAppTokenKey) return std::optional<std::string>{};
  auto entry = TRY(open_secure_setting_entry(key));
  auto secret = TRY(entry.store->read(entry.service, entry.account));
  if (!secret) return std::optional<std::string>{};
  if (!utf16_length(*secret)) return fail("The stored secret is not valid UTF-8 text.");
  std::string_view trimmed = trim_unicode_whitespace(*secret);
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(trimmed)};
}

Result<void> write_secure_setting(std::string_view key, std::string_view value) {
  if (key != kCloudAppTokenKey) return {};
  auto entry = TRY(open_secure_setting_entry(key));
  std::string_view trimmed = trim_unicode_whitespace(value);
  if (trimmed.empty()) return remove_entry(entry);
  auto units = utf16_length(trimmed);
  if (!units) return fail("The secret is not valid UTF-8 text.");
  if (*units * 2 > kMaxSecureSettingBytes) {
    return fail(fmt::format("The secret is {} bytes long; the credential store takes at most {} bytes.",
                            *units * 2, kMaxSecureSettingBytes));
  }
  return entry.store->write(entry.service, entry.account, kSecureSettingLabel, trimmed);
}

Result<void> delete_secure_setting(std::string_view key) {
  if (key != kCloudAppTokenKey) return {};
  auto entry = TRY(open_secure_setting_entry(key));
  return remove_entry(entry);
}

}  // namespace kerbonix::services
