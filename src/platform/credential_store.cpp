/*
 * Stores secrets by service and account, either in the Secret Service through libsecret or in a
 * map in memory for tests. Callers get their store from credential_store(), which hands out an
 * installed replacement first and the Secret Service otherwise. The replacement is one
 * process-wide pointer behind its own mutex, and ScopedMemoryCredentialStore swaps it in and puts
 * the earlier one back.
 */
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

namespace kerbonix::platform {

namespace {

// Entries are found by these two attributes; the schema name keeps our entries
// apart from other programs' entries that happen to use the same attribute names.
const SecretSchema* credential_schema() {
  // Static because libsecret is handed a pointer to it on every call; the entry with a null name
  // ends the attribute list.
  static const SecretSchema schema = {
      KERBONIX_APP_IDENTIFIER ".Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// Takes ownership of a GError and returns its message.
std::string take_error(GError* error) {
  // Copied before the error is freed. A null error is allowed and gives the general text, which
  // write() relies on.
  std::string message = error && error->message ? error->message : "The credential store failed.";
  if (error) g_error_free(error);
  return message;
}

}  // namespace

Result<std::optional<std::string>> SecretServiceCredentialStore::read(std::string_view service,
                                                                      std::string_view account) {
  // The C calls need null-terminated text, which a string_view does not promise.
  std::string s(service), a(account);
  GError* error = nullptr;
  // The attributes are passed as name and value pairs, and the last nullptr ends that list;
  // without it the call would read past its arguments.
  SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                          s.c_str(), "account", a.c_str(), nullptr);
  if (error) {
    if (value) secret_value_unref(value);
    return fail(take_error(error));
  }
  // Null without an error means there is no such entry, which is an answer and not a failure.
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  // Built from pointer and length, so zero bytes inside a secret survive, and copied before the
  // unref below releases the data. An empty secret comes back as present but empty, distinct from
  // absent.
  std::optional<std::string> secret(std::in_place, data ? data : "", data ? length : 0);
  secret_value_unref(value);
  return secret;
}

Result<void> SecretServiceCredentialStore::write(std::string_view service, std::string_view account,
                                                 std::string_view label, std::string_view secret) {
  std::string s(service), a(account), l(label);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  gboolean ok = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, l.c_str(),
                                                  value, nullptr, &error, "service", s.c_str(), "account",
                                                  a.c_str(), nullptr);
  // Our reference is given up before the outcome is checked, so success and failure both release
  // it.
  secret_value_unref(value);
  // A refusal that sets no error still fails, with the general text from take_error.
  if (error || !ok) return fail(take_error(error));
  return {};
}

Result<bool> SecretServiceCredentialStore::remove(std::string_view service, std::string_view account) {
  std::string s(service), a(account);
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service", s.c_str(),
                                                "account", a.c_str(), nullptr);
  if (error) return fail(take_error(error));
  // FALSE without an error means nothing matched.
  return removed != FALSE;
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view service,
                                                               std::string_view account) {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so calls told to fail are included; write and remove do the
  // same.
  ++calls_;
  if (read_failure_) return fail(*read_failure_);
  auto it = entries_.find(std::pair<std::string, std::string>(service, account));
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second.secret};
}

Result<void> MemoryCredentialStore::write(std::string_view service, std::string_view account,
                                          std::string_view label, std::string_view secret) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (write_failure_) return fail(*write_failure_);
  // Replaces the label along with the secret when the entry exists.
  entries_[std::pair<std::string, std::string>(service, account)] = Entry{std::string(label), std::string(secret)};
  return {};
}

Result<bool> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (remove_failure_) return fail(*remove_failure_);
  return entries_.erase(std::pair<std::string, std::string>(service, account)) > 0;
}

void MemoryCredentialStore::fail_reads(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  read_failure_ = std::move(message);
}

void MemoryCredentialStore::fail_writes(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  write_failure_ = std::move(message);
}

void MemoryCredentialStore::fail_removes(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  remove_failure_ = std::move(message);
}

void MemoryCredentialStore::fail_all(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  // The first two copy the message and only the last moves it; moving earlier would leave the
  // later ones with an emptied text.
  read_failure_ = message;
  write_failure_ = message;
  remove_failure_ = std::move(message);
}

void MemoryCredentialStore::put(std::string service, std::string account, std::string secret, std::string label) {
  std::lock_guard lock(mutex_);
  entries_[{std::move(service), std::move(account)}] = Entry{std::move(label), std::move(secret)};
}

std::optional<MemoryCredentialStore::Entry> MemoryCredentialStore::get(std::string_view service,
                                                                       std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::pair<std::string, std::string>(service, account));
  if (it == entries_.end()) return std::nullopt;
  // A copy, so it stays valid after the lock is released and the entry changes.
  return it->second;
}

std::size_t MemoryCredentialStore::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t MemoryCredentialStore::call_count() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

namespace {
std::mutex g_store_mutex;
std::shared_ptr<CredentialStore> g_store_override;
}  // namespace

// The caller shares ownership, so a store already handed out stays alive when the replacement is
// changed or removed.
std::shared_ptr<CredentialStore> credential_store() {
  {
    std::lock_guard lock(g_store_mutex);
    if (g_store_override) return g_store_override;
  }
  // Created on the first call that finds no replacement, so a test that installs one beforehand
  // never constructs it.
  static const std::shared_ptr<CredentialStore> secret_service = std::make_shared<SecretServiceCredentialStore>();
  return secret_service;
}

void set_credential_store_for_tests(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(g_store_mutex);
  g_store_override = std::move(store);
}

namespace {
// Reads the old pointer and sets the new one under a single lock, so no other change can slip in
// between and be lost.
std::shared_ptr<CredentialStore> exchange_override(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(g_store_mutex);
  return std::exchange(g_store_override, std::move(store));
}
}  // namespace

ScopedMemoryCredentialStore::ScopedMemoryCredentialStore() : store_(std::make_shared<MemoryCredentialStore>()) {
  // Keeps whatever was installed before, null included, so scopes can be nested as long as they
  // end in reverse order.
  previous_ = exchange_override(store_);
}

// Putting back null makes credential_store() return the Secret Service again.
ScopedMemoryCredentialStore::~ScopedMemoryCredentialStore() { exchange_override(std::move(previous_)); }

}  // namespace kerbonix::platform
