#pragma once
// The operating system's credential store: one secret per (service, account).
// On Linux this is the Secret Service (through libsecret). Where no Secret
// Service runs (a headless machine), every call fails with libsecret's own
// description and the callers fall back to the settings table.
//
// Secrets are bytes; the store never interprets them. Failure descriptions never
// contain a secret.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace kerbonix::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret, or absent when there is no entry; a failure is the store's description.
  virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
  // Creates the entry or replaces the secret of an existing one.
  virtual Result<void> write(std::string_view service, std::string_view account, std::string_view label,
                             std::string_view secret) = 0;
  // True when an entry was removed, false when there was none.
  virtual Result<bool> remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service, through libsecret.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  Result<void> write(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view secret) override;
  Result<bool> remove(std::string_view service, std::string_view account) override;
};

// An in-memory store for tests. It can be told to fail, and it counts the calls
// that reach it so tests can tell that a path never touched the store.
class MemoryCredentialStore final : public CredentialStore {
 public:
  struct Entry {
    std::string label;
    std::string secret;
  };

  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  Result<void> write(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view secret) override;
  Result<bool> remove(std::string_view service, std::string_view account) override;

  // Every following call of that kind fails with `message` (absent: works again).
  void fail_reads(std::optional<std::string> message);
  void fail_writes(std::optional<std::string> message);
  void fail_removes(std::optional<std::string> message);
  // Shorthand for all three.
  void fail_all(std::optional<std::string> message);

  // Direct access to the entries, bypassing failures and counters.
  void put(std::string service, std::string account, std::string secret, std::string label = {});
  std::optional<Entry> get(std::string_view service, std::string_view account) const;
  std::size_t entry_count() const;
  // Calls of read, write and remove so far, failed ones included.
  std::size_t call_count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Entry, std::less<>> entries_;
  std::optional<std::string> read_failure_;
  std::optional<std::string> write_failure_;
  std::optional<std::string> remove_failure_;
  std::size_t calls_ = 0;
};

// The process-wide store: the Secret Service unless a replacement is installed.
std::shared_ptr<CredentialStore> credential_store();
// Installs a replacement (tests); nullptr restores the Secret Service.
void set_credential_store_for_tests(std::shared_ptr<CredentialStore> store);

// Installs a fresh MemoryCredentialStore for the life of the object, so a test
// never reaches the user's keyring.
class ScopedMemoryCredentialStore {
 public:
  ScopedMemoryCredentialStore();
  ~ScopedMemoryCredentialStore();
  ScopedMemoryCredentialStore(const ScopedMemoryCredentialStore&) = delete;
  ScopedMemoryCredentialStore& operator=(const ScopedMemoryCredentialStore&) = delete;

  MemoryCredentialStore& operator*() const { return *store_; }
  MemoryCredentialStore* operator->() const { return store_.get(); }

 private:
  std::shared_ptr<MemoryCredentialStore> store_;
  std::shared_ptr<CredentialStore> previous_;
};

}  // namespace kerbonix::platform
