#pragma once
// The one secret setting, `cloud_app_token`, kept in the operating system's
// credential store. One entry per environment: the service name is the
// application identifier, with ".dev" or ".test" appended in those environments,
// and the account is the key. Values are trimmed on the way in and out; a blank
// value is never stored.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::platform {
class CredentialStore;
}

namespace kerbonix::services {

inline constexpr std::string_view kCloudAppTokenKey = "cloud_app_token";
// The largest secret, counted as UTF-16 code units times two: the limit of the
// Windows credential store, kept on every platform so a token that works on one
// installation works on all.
inline constexpr std::size_t kMaxSecureSettingBytes = 2560;
inline constexpr std::string_view kSecureSettingLabel = "Kerbonix cloud token";

struct SecureSettingEntry {
  std::string service;
  std::string account;
  std::shared_ptr<platform::CredentialStore> store;
};

// The credential entry for `key`; only `cloud_app_token` has one.
Result<SecureSettingEntry> open_secure_setting_entry(std::string_view key);
// The trimmed value, or absent (other keys, no entry, a blank secret).
Result<std::optional<std::string>> read_secure_setting(std::string_view key);
// Stores the trimmed value; a blank value deletes the entry. Other keys: nothing done.
Result<void> write_secure_setting(std::string_view key, std::string_view value);
// Deletes the entry; no entry is success. Other keys: nothing done.
Result<void> delete_secure_setting(std::string_view key);

}  // namespace kerbonix::services
