/*
 * Reads, writes and deletes the one supported secret through the platform's credential store. Each
 * public call first turns away other keys, then opens the entry that names service, account and
 * store, and works on that. Failures of the store come back as errors, which lets the settings
 * code tell "no secret" from "store not usable" and fall back to its table.
 */
#include "services/secure_setting.hpp"

#include <fmt/format.h>

#include "services/environment.hpp"
#include "platform/credential_store.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::services {

namespace {

// UTF-16 code units of valid UTF-8 text, or absent when the text is not valid.
std::optional<std::size_t> utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    // next_code_point moves i forward itself, which is why the loop has no increment.
    auto cp = next_code_point(s, i);
    if (!cp) return std::nullopt;
    // Code points from 0x10000 up take a surrogate pair: U+1F600 counts 2 units, while "é" counts
    // 1 although it is two bytes of UTF-8.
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
  // An unknown key is an error here, whereas read, write and delete answer it with an empty
  // success before they get this far.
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
  // Measured after trimming, so surrounding blanks don't use up the limit. 1280 ASCII characters
  // make 2560 bytes and fit; 1281 make 2562 and are refused.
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
