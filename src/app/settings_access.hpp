#pragma once
// Reading, writing and removing settings. `cloud_app_token` lives in the
// credential store with the settings table as fallback; the retired credential
// keys are never kept.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::app {

Result<std::optional<std::string>> read_setting_value(db::Pool& pool, std::string_view key);
Result<void> write_setting_value(db::Pool& pool, std::string_view key, std::string_view value);
Result<void> delete_setting_value(db::Pool& pool, std::string_view key);
bool is_legacy_secret_setting_key(std::string_view key);

Result<std::optional<std::string>> select_setting_row_value(db::Pool& pool, std::string_view key);
Result<void> upsert_setting_row(db::Pool& pool, std::string_view key, std::string_view value);
Result<void> delete_setting_row(db::Pool& pool, std::string_view key);

}  // namespace kerbonix::app
