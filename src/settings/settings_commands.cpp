/*
 * Carries out the page's requests to write one setting, to write a batch for a listing, and to
 * list the settings it may see. For a single write, parse_setting_write_key splits the key, and
 * set_setting normalises the value and chooses the path: a listing's key goes through
 * write_listing_scoped, another key to write_setting_value. Both write commands report their steps
 * through a TrackedDbWriteScope and announce the change only after the write has succeeded.
 */
#include "settings/settings_commands.hpp"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "services/app_state.hpp"
#include "services/environment.hpp"
#include "services/events.hpp"
#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"
#include "common/setting_words.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "settings/auto_fill_extraction_intents.hpp"
#include "db/write_retry.hpp"
#include "settings/db_write_diagnostics.hpp"
#include "settings/automation_settings_batch.hpp"
#include "settings/settings_write_steps.hpp"

namespace kerbonix::settings {

namespace {

constexpr std::string_view kUnifiedOrchestrationKey = "unified_orchestration_enabled";
constexpr std::string_view kSupportModeKey = "auto_fill_value_support_mode";
// Writes to this key are refused, whether it is global or belongs to a listing.
constexpr std::string_view kLegacyMinSupportKey = "source_result_consensus_min_support";
constexpr std::string_view kAutoFillExtractionKey = "auto_fill_extraction";

constexpr std::string_view kHiddenKeyPrefixes[] = {"ebay_category_requirements_", "ebay_expired_categories_"};

// The setting key a trimmed key names: the part after
// "listing_automation:<id>:" when there is one, else the whole key.
std::string_view setting_key_part(std::string_view trimmed) {
  if (!trimmed.starts_with(kListingAutomationPrefix)) return trimmed;
  // The search starts behind the prefix because the prefix has a colon of its own. In
  // listing_automation:42:auto_fill_extraction it finds the colon after 42, which leaves
  // auto_fill_extraction; without a second colon the whole key is returned.
  const std::size_t colon = trimmed.find(':', kListingAutomationPrefix.size());
  return colon == std::string_view::npos ? trimmed : trimmed.substr(colon + 1);
}

// Decides only what list_ui_settings returns and plays no part in writes.
bool is_hidden_from_page(std::string_view key) {
  if (key == services::kCloudAppTokenKey || key == kUnifiedOrchestrationKey) return true;
  if (key == services::kSecureStoreFallbackNoticedKey) return true;
  if (services::is_legacy_secret_setting_key(key)) return true;
  for (std::string_view prefix : kHiddenKeyPrefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

// Step attributes are only built where they are reported: elsewhere a tracked
// write costs no JSON at all.
template <class Make>
Json diagnostic_attributes(Make make) {
  // make runs before this returns, or not at all, so callers may capture locals by reference.
  return services::is_dev_environment() ? make() : Json();
}

Json setting_keys_json(const AutomationSettingsBatch& batch) {
  Json keys = Json::array();
  for (const auto& entry : batch.entries) keys.push_back(entry.key);
  return keys;
}

// One listing-scoped write: the batch transaction, retried while the database
// is locked, with the listing's write lock held across every attempt.
Result<void> write_listing_scoped(AppState& state, const ListingId& listing_id,
                                  std::span<const AutomationSettingWrite> entries, bool require_listing_row) {
  // Declared before guard so that it is destroyed after it: the mutex must still exist when guard
  // unlocks it.
  auto lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock guard(*lock);
  TRY(db::run_write_with_retry([&] {
    return settings::write_automation_settings_batch(*state.db, listing_id.view(), entries,
                                                                    require_listing_row);
  }));
  return {};
}

}  // namespace

// Both checks look at the key as received: the limit counts bytes, surrounding blanks included,
// and a trailing line break is refused, not trimmed away. The received text is kept unchanged
// because set_setting compares it and stores unscoped rows under it, while the other two parts
// come from the trimmed key.
Result<SettingWriteKey> parse_setting_write_key(std::string_view key) {
  if (key.size() > kMaxSettingKeyBytes) {
    return fail(fmt::format("The setting key is {} bytes long, longer than the {} bytes a key may have. Use a shorter key.",
                            key.size(), kMaxSettingKeyBytes));
  }
  if (contains_control_character(key)) {
    return fail("The setting key contains a control character (such as a line break or a NUL byte). "
                "Remove it from the key and try again.");
  }
  const std::string_view trimmed = trim_unicode_whitespace(key);
  return SettingWriteKey{std::string(key), std::string(setting_key_part(trimmed)),
                         parse_trimmed_listing_automation_setting_key(trimmed)};
}

// Takes the key without its listing prefix, so a listing's own value obeys the same rules as the
// global one. A support mode is parsed and written back as the mode's own text; other values are
// stored as they came.
Result<std::string> normalize_setting_write_value(std::string_view setting_key, std::string_view value) {
  if (setting_key == kLegacyMinSupportKey) return fail(std::string(kRetiredConsensusMessage));
  if (setting_key == kSupportModeKey) {
    auto mode = auto_fill::model::parse_auto_fill_value_support_mode(value);
    if (!mode) return fail(std::string(kInvalidSupportModeMessage));
    return std::string(auto_fill::model::auto_fill_value_support_mode_text(*mode));
  }
  return std::string(value);
}

Result<void> set_setting(platform::AppHandle& app, AppState& state, const SettingWriteKey& key,
                         std::string_view value) {
  if (key.received == kUnifiedOrchestrationKey) {
    // Retired: a write only clears it. A failed delete changes nothing the
    // program reads, so it is not the user's problem.
    (void)services::delete_setting_value(*state.db, key.received);
    return services::emit_settings_changed(app);
  }
  if (auto_fill::model::is_resolver_policy_setting_key(key.received)) {
    return fail(std::string(kPolicyPreviewRequiredMessage));
  }
  // A refused value returns here, before any intent is recorded or any write is registered.
  const std::string stored = TRY(normalize_setting_write_value(key.setting_key, value));
  const std::optional<ListingAutomationSettingKey>& scope = key.listing_scope;
  const std::optional<bool> flag = common::parse_setting_tristate(stored);

  // The intent is visible before the row is committed, so a clear of Auto Fill
  // values running meanwhile already sees that extraction was switched on.
  std::optional<db::AutoFillExtractionRevertToken> revert;
  // An unscoped key, or a value that is not read as a boolean, records no intent. Once a token
  // exists, it must be either reverted or settled below.
  if (scope && scope->setting_key == kAutoFillExtractionKey && flag) {
    revert = db::record_listing_auto_fill_extraction(state, scope->listing_id, *flag);
  }

  TrackedDbWriteScope write(app, state, "set_setting", "set_setting", std::nullopt, key.received, std::nullopt,
                            std::nullopt);
  write.record(kCommandStarted, diagnostic_attributes([&] {
                 Json started = Json::object();
                 // Counts characters, not bytes: a two-byte UTF-8 "é" counts as 1. Only the length
                 // and the boolean reading are reported, not the text.
                 started["settingValueLength"] = count_code_points(stored);
                 started["settingValueBoolean"] = flag ? Json(*flag) : Json(nullptr);
                 started["settingValueRedacted"] = true;
                 return started;
               }));
  write.record(kSetSettingUpsertStart);

  Result<void> written;
  if (scope) {
    const AutomationSettingWrite entry{scope->setting_key, stored};
    // The scope's id was trimmed where the key was parsed.
    written = write_listing_scoped(state, ListingId::trusted(scope->listing_id), std::span(&entry, 1), false);
  } else {
    written = services::write_setting_value(*state.db, key.received, stored);
  }

  if (!written) {
    // Takes back the intent recorded above, since the row it announced was not written.
    if (revert) db::revert_listing_auto_fill_extraction(state, *revert);
    write.finish(kSetSettingFailed, diagnostic_attributes([&] { return label_sqlite_write_error(written.error().message); }));
    return fail(written.error());
  }
  if (revert) db::settle_listing_auto_fill_extraction(state, *revert);
  write.record(kSetSettingUpsertComplete);
  // Ends the tracking before the refresh and the notification, so neither counts as time spent in
  // the write.
  write.finish(kCommandCompleted);
  // The write is committed: a refresh that can't be asked for doesn't undo it.
  if (scope) (void)services::schedule_field_confidence_refresh(app, ListingId::trusted(scope->listing_id));
  // The row is already written here, so an error from this call means only that the notification
  // failed.
  return services::emit_settings_changed(app);
}

// Reads all rows and filters them here, not in SQL. Listing rows appear under their full key, and
// the map returns everything sorted by key.
Result<std::map<std::string, std::string>> list_ui_settings(AppState& state) {
  auto conn = TRY(state.db->acquire());
  auto rows = TRY(conn->query_cached("SELECT key, value FROM settings"));
  std::map<std::string, std::string> out;
  for (const db::Row& row : rows) {
    auto key = row.text("key");
    auto value = row.text("value");
    if (!key || !value) {
      // A row that is not text can't be shown; the rest of the screen can.
      log_warn("list_ui_settings skipped a settings row whose key or value is not text");
      continue;
    }
    // Must run before the next line moves the key away.
    if (is_hidden_from_page(*key)) continue;
    out.insert_or_assign(std::move(*key), std::move(*value));
  }
  return out;
}

Result<void> set_automation_settings(platform::AppHandle& app, AppState& state, const AutomationSettingsBatch& batch) {
  const ListingId& listing_id = batch.listing_id;
  TrackedDbWriteScope write(app, state, "set_automation_settings", "set_automation_settings", batch.listing_id.str(),
                            std::nullopt, std::nullopt, batch.entries.size());
  write.record(kCommandStarted, diagnostic_attributes([&] {
                 Json started = Json::object();
                 started["settingCount"] = batch.entries.size();
                 started["settingKeys"] = setting_keys_json(batch);
                 started["settingValuesRedacted"] = true;
                 return started;
               }));

  // Unlike set_setting, this requires the listing to have a row; without one the whole batch
  // fails.
  auto written = write_listing_scoped(state, listing_id, batch.entries, true);
  if (!written) {
    write.finish(kBatchFailed, diagnostic_attributes([&] { return label_sqlite_write_error(written.error().message); }));
    return fail(written.error());
  }

  // Uses record and not finish, so the write stays registered while the notification is attempted
  // and a failure there can still be reported as one of its steps. The scope's destructor ends it.
  write.record(kCommandCompleted, diagnostic_attributes([&] {
                 Json completed = Json::object();
                 completed["settingCount"] = batch.entries.size();
                 completed["settingKeys"] = setting_keys_json(batch);
                 return completed;
               }));
  (void)services::schedule_field_confidence_refresh(app, listing_id);  // as in set_setting
  // The batch is committed: a lost notification is reported, not failed.
  if (auto emitted = services::emit_settings_changed(app); !emitted) {
    write.record(kBatchNotificationFailed,
                 diagnostic_attributes([&] { return label_sqlite_write_error(emitted.error().message); }));
  }
  return {};
}

}  // namespace kerbonix::settings
