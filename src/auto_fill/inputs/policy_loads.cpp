/*
 * Reads a listing's automation settings for a fixed list of keys and hands the values to the
 * policy model, which parses them or formats the fingerprint. A failed read returns through `TRY`
 * before any parsing.
 */
#include "auto_fill/inputs/policy_loads.hpp"

#include "settings/automation_setting_reads.hpp"

namespace kerbonix::auto_fill::inputs {

Result<auto_fill::model::AutoFillPolicy> load_listing_auto_fill_policy(db::Pool& pool, const ListingId& listing_id) {
  const auto values = TRY(settings::load_automation_setting_values(pool, listing_id,
                                                                   auto_fill::model::kAutoFillPolicySettingKeys));
  return auto_fill::model::parse_auto_fill_policy(values, std::nullopt);
}

// An empty optional is a successful answer without a policy; a failed read is the Result's error
// instead.
Result<std::optional<auto_fill::model::AutoFillPolicy>> load_listing_auto_fill_policy_if_enabled(
    db::Pool& pool, const ListingId& listing_id) {
  const auto values = TRY(settings::load_automation_setting_values(pool, listing_id,
                                                                   auto_fill::model::kAutoFillPolicySettingKeys));
  return auto_fill::model::parse_auto_fill_policy_if_enabled(values, std::nullopt);
}

// Reads the fingerprint's own key list, not the policy's.
Result<std::string> load_listing_auto_fill_policy_fingerprint(db::Pool& pool, const ListingId& listing_id) {
  const auto values = TRY(settings::load_automation_setting_values(pool, listing_id,
                                                                   auto_fill::model::kAutoFillPolicyFingerprintKeys));
  return auto_fill::model::format_auto_fill_policy_fingerprint(values);
}

// Policy and fingerprint come from the same values, so a settings change cannot fall between them.
// The formatter sees only what `kAutoFillPolicySettingKeys` loads.
Result<std::pair<std::optional<auto_fill::model::AutoFillPolicy>, std::string>> load_listing_auto_fill_policy_and_fingerprint(
    db::Connection& conn, const ListingId& listing_id) {
  const auto values = TRY(settings::query_automation_setting_values(conn, listing_id.view(),
                                                                    auto_fill::model::kAutoFillPolicySettingKeys));
  return std::pair(auto_fill::model::parse_auto_fill_policy_if_enabled(values, std::nullopt),
                   auto_fill::model::format_auto_fill_policy_fingerprint(values));
}

}  // namespace kerbonix::auto_fill::inputs
