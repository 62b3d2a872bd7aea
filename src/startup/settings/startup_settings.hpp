#pragma once
// The settings steps of start-up, in the order start-up runs them.

#include <filesystem>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;

// Seeds missing settings from default_settings.json, looked for in
// <resource_dir>/resources and then <resource_dir>. Stored values are never
// overwritten; the retired credential keys and `cloud_app_token` are never seeded.
Result<void> seed_default_settings(Pool& pool, const std::filesystem::path& resource_dir);
// The one-time upgrades behind their marker settings, first and second group.
Result<void> run_settings_upgrades_first_group(Pool& pool);
Result<void> run_settings_upgrades_second_group(Pool& pool);
// Deletes the rows of the retired credential keys.
Result<void> purge_retired_credential_settings(Pool& pool);
// Moves a stored cloud token into the credential store. A refusal of the store is
// written to standard error (never the token) and the row stays; only a failing
// statement on the settings table is an error.
Result<void> move_cloud_token_to_secure_store(Pool& pool);

}  // namespace kerbonix::startup
