#pragma once
// The settings steps of start-up, in the order start-up runs them.

#include <filesystem>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;

// Seeds missing settings from default_settings.json, looked for in
// <resource_dir>/resources and then <resource_dir>.
Result<void> seed_default_settings(Pool& pool, const std::filesystem::path& resource_dir);
// The one-time upgrades behind their marker settings, first and second group.
Result<void> run_settings_upgrades_first_group(Pool& pool);
Result<void> run_settings_upgrades_second_group(Pool& pool);
// Deletes the rows of the retired credential keys.
Result<void> purge_retired_credential_settings(Pool& pool);
// Moves a stored cloud token into the credential store; a refusal is written to
// standard error and the row stays.
void move_cloud_token_to_secure_store(Pool& pool);

}  // namespace kerbonix::db
