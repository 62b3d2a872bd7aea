#pragma once
// The one transaction that writes a batch of a listing's own automation
// settings: every row or none, all with one `updated_at`.

#include <span>
#include <string_view>

#include "db/sqlite.hpp"
#include "settings/automation_settings.hpp"
#include "services/not_found.hpp"

namespace kerbonix::settings {


// One attempt: checks the listing scope (an id trimmed where it was received)
// and the keys (not the values), then upserts "listing_automation:<id>:<key>"
// for each entry inside "BEGIN IMMEDIATE". With `require_listing_row`, a
// listing without a row fails with services::kListingNotFound. Rule failures carry
// no SQLite code, so the write retry never repeats them.
db::DbResult<void> write_automation_settings_batch(db::Pool& pool, std::string_view listing_id,
                                                   std::span<const settings::AutomationSettingWrite> entries,
                                                   bool require_listing_row);

}  // namespace kerbonix::settings
