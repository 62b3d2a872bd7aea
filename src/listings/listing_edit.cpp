/*
 * Creates, saves, duplicates and deletes listing rows, each inside one immediate write transaction
 * run under a retry; events go out after the commit. A save checks the form's numbers, compares
 * the form with the stored row, sends the differences through the shared field write and then
 * updates the direct columns, with the listing's write lock held by the caller. New and copied
 * listings get their own rows in `settings`, seeded from the global values or from the source
 * listing, and a deletion removes them by key prefix.
 */
#include "listings/listing_edit.hpp"

#include <array>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/setting_words.hpp"
#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/schema/template_services.hpp"
#include "db/write_retry.hpp"
#include "listings/defaults_costing.hpp"
#include "listings/field_change_list.hpp"
#include "listings/field_paths.hpp"
#include "listings/field_write.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "listings/photo.hpp"
#include "listings/template_defaults.hpp"
#include "listings/template_record.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "services/settings_access.hpp"
#include "settings/automation_settings.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

using services::ListingChangeDomain;

// Statuses the publishing worker takes a listing up in. The editor may send
// one back as it loaded it, but a save never moves a listing into one: that
// is the publish commands' move, after their marketplace and readiness checks.
constexpr std::array<std::string_view, 4> kWorkerStatuses{"publish_staged", "publishing", "queued", "posting"};

// The match is exact, so case and surrounding blanks count. prepare_direct_columns uses it to
// decide whether a status sent by the form may replace the stored one.
bool is_worker_status(std::string_view status) {
  for (const auto s : kWorkerStatuses) {
    if (s == status) return true;
  }
  return false;
}

// ---- per-listing automation settings ----

db::DbResult<std::optional<std::string>> read_setting_value_in_tx(db::Connection& conn, std::string_view key) {
  // A key without a row gives nullopt and no error, so the callers can put their own fallback
  // behind it. It reads on the connection passed in and therefore sees rows written earlier in the
  // same transaction.
  auto row = TRY(conn.query_one("SELECT value FROM settings WHERE key = ?1 LIMIT 1", key));
  if (!row) return std::optional<std::string>{};
  return row->opt_text("value");
}

// The key is the prefix, the listing id, a colon and the setting's name: for listing `abc` the
// prefix is followed by `abc:ebay_auto_lookup_mode`. delete_listing builds the same beginning up
// to the colon, so the two must change together.
std::string listing_setting_key(std::string_view listing_id, std::string_view setting_key) {
  std::string key(settings::kListingAutomationPrefix);
  key += listing_id;
  key += ':';
  key += setting_key;
  return key;
}

// Listings that are not stored yet ("pending-…") keep no settings of their own.
bool has_own_settings_scope(std::string_view trimmed_id) {
  // An empty id is refused as well, because its keys would carry nothing between the prefix and
  // the colon.
  return !trimmed_id.empty() && !trimmed_id.starts_with("pending-");
}

// These keys have fallbacks of their own in default_seed_value. The scope mode is also singled out
// in copied_seed_value.
constexpr std::string_view kScopeModeKey = "source_panel_automation_scope_mode";
constexpr std::string_view kAutoSearchKey = "source_panel_auto_search_enabled";
// A new listing gets "inherit" for these, whatever the global setting holds.
constexpr std::array<std::string_view, 5> kLookupModeKeys{"discogs_auto_lookup_mode", "bestbuy_auto_lookup_mode",
                                                          "wikipedia_auto_lookup_mode", "wikidata_auto_lookup_mode",
                                                          "ebay_auto_lookup_mode"};
// One of these being on is enough to switch automatic searching on for a new listing.
constexpr std::array<std::string_view, 5> kLookupFromKerboaiKeys{
    "discogs_auto_lookup_from_kerboai", "bestbuy_auto_lookup_from_kerboai", "wikipedia_auto_lookup_from_kerboai",
    "wikidata_auto_lookup_from_kerboai", "ebay_auto_lookup_from_kerboai"};

// A plain scan is enough here, as the lists passed to it hold five keys each.
bool contains(std::span<const std::string_view> keys, std::string_view key) {
  for (const auto k : keys) {
    if (k == key) return true;
  }
  return false;
}

// A setting without a row counts as off, and so does text the parser falls back on, since both end
// in the default of false.
bool setting_is_true(const std::optional<std::string>& value) {
  return common::parse_bool_setting(value ? std::optional<std::string_view>(*value) : std::nullopt, false);
}

// The value a new listing freezes from the global settings.
db::DbResult<std::optional<std::string>> default_seed_value(db::Connection& conn, std::string_view key) {
  // The global mode is not read here: the listing stores the word "inherit" and not a frozen copy
  // of the mode.
  if (contains(kLookupModeKeys, key)) return std::optional<std::string>("inherit");
  if (key == kScopeModeKey) {
    // Without a global row the listing still gets an explicit "per_source", so its scope mode is
    // stored from the start.
    auto global = TRY(read_setting_value_in_tx(conn, key));
    return std::optional<std::string>(global.value_or("per_source"));
  }
  if (key == kAutoSearchKey) {
    auto global = TRY(read_setting_value_in_tx(conn, key));
    // The stored text is handed on as it was spelled, not rewritten to "true".
    if (setting_is_true(global)) return global;
    // Looking sources up from the KerboAI answer needs searching switched on.
    for (const auto from_kerboai : kLookupFromKerboaiKeys) {
      // For example, with searching stored as "false" but `ebay_auto_lookup_from_kerboai` on, the
      // new listing is seeded with "true". The first key found on ends the search.
      if (setting_is_true(TRY(read_setting_value_in_tx(conn, from_kerboai)))) {
        return std::optional<std::string>("true");
      }
    }
    // Reached when neither searching nor a lookup from KerboAI is on. A stored text that reads as
    // off keeps its spelling; a missing row becomes "false".
    return std::optional<std::string>(global.value_or("false"));
  }
  // A per-source key with a global master is settled in three steps: its own global row, then the
  // master's row, then "false". Here `own` means the key's global row, not a listing's.
  if (const auto master = settings::source_automation_global_key(key)) {
    auto own = TRY(read_setting_value_in_tx(conn, key));
    auto global_master = TRY(read_setting_value_in_tx(conn, *master));
    if (own) return own;
    return std::optional<std::string>(global_master.value_or("false"));
  }
  // Both keys are stored even when no global row exists, so the listing begins with an explicit
  // "false".
  if (key == "source_panel_auto_score_enabled" || key == "source_panel_auto_use_enabled") {
    auto global = TRY(read_setting_value_in_tx(conn, key));
    return std::optional<std::string>(global.value_or("false"));
  }
  // A key with no special rule and no global row yields nullopt, and the seeding then writes no
  // row for it.
  return read_setting_value_in_tx(conn, key);
}

// The value in effect for the source listing.
db::DbResult<std::optional<std::string>> copied_seed_value(db::Connection& conn, std::string_view source_scope,
                                                           std::string_view key) {
  // A source that keeps no settings of its own runs on the global rows, so these are copied as
  // they are, without the fallbacks below.
  if (!has_own_settings_scope(source_scope)) return read_setting_value_in_tx(conn, key);
  // A row stored for the source listing itself wins over what follows.
  if (auto own = TRY(read_setting_value_in_tx(conn, listing_setting_key(source_scope, key)))) return own;
  // A source with its own scope but no stored mode is taken as "per_source"; the global mode is
  // not consulted.
  if (key == kScopeModeKey) return std::optional<std::string>("per_source");
  // The order is the source's own key, the source's own master, then the global master. The key's
  // own global row is left out here, unlike in default_seed_value, where it comes first.
  if (const auto master = settings::source_automation_global_key(key)) {
    if (auto own_master = TRY(read_setting_value_in_tx(conn, listing_setting_key(source_scope, *master)))) {
      return own_master;
    }
    return read_setting_value_in_tx(conn, *master);
  }
  // The remaining keys fall back to the global row. When that is missing too, the copy gets no row
  // and goes on falling back in the same way.
  return read_setting_value_in_tx(conn, key);
}

// ---- summaries ----

bool not_blank(std::string_view text) { return !trim_unicode_whitespace(text).empty(); }

// An absent text and one made up of whitespace both count as not filled in, which is what the
// summary flags need.
bool present_not_blank(const std::optional<std::string>& text) { return text && not_blank(*text); }

// ---- the new rows ----

// The columns a new listing row starts with, up to the ones only some rows
// fill; the opening parenthesis is left open for those and the timestamps.
constexpr const char* kNewListingColumns =
    "INSERT INTO listings (id, template_id, status, title, description, price, condition, category_id,\n"
    "    category_name, category_path, item_specifics_json, field_sources_override_json, ebay_listing_type,\n"
    "    ebay_listing_duration, ebay_quantity, ebay_condition_id, ebay_sku, ebay_country, ebay_currency,\n"
    "    ebay_location, ebay_postal_code, ebay_dispatch_time_max, ebay_shipping_type, ebay_shipping_service,\n"
    "    ebay_shipping_services_json, ebay_shipping_cost, ebay_shipping_additional_cost,\n"
    "    ebay_shipping_service_priority, ebay_shipping_free, ebay_best_offer_enabled, ebay_shipping_package,\n"
    "    ebay_package_weight_major, ebay_package_weight_minor, ebay_package_length, ebay_package_width,\n"
    "    ebay_package_depth, ebay_returns_accepted_option, ebay_returns_within_option, ebay_refund_option,\n"
    "    ebay_shipping_cost_paid_by_option, ebay_return_description, ebay_payment_methods_json,\n"
    "    ebay_paypal_email, ebay_buy_it_now_price, ebay_reserve_price, ebay_marketplace_id, ebay_site_id,\n"
    "    ebay_promotion_general_enabled, ebay_promotion_general_rate, ebay_promotion_general_ad_rate_strategy,\n"
    "    ebay_promotion_general_campaign_id, ebay_promotion_general_ad_id, ebay_promotion_priority_enabled,\n"
    "    ebay_promotion_priority_daily_budget, ebay_promotion_priority_max_cpc,\n"
    "    ebay_promotion_priority_campaign_id, ebay_promotion_priority_ad_id, ebay_validation_json,\n"
    "    ebay_image_urls_json, ai_raw_json, ebay_condition_descriptors_json";

// Writes the first row of a listing made from a template. It must run inside the caller's
// transaction, together with the template stamp and the settings, so that a failure leaves none of
// them behind.
db::DbResult<void> insert_created_listing(db::Connection& conn, const std::string& id, const std::string& template_id,
                                          const TemplateTextDefaults& text, const TemplateListingDefaults& values,
                                          const std::string& item_specifics_json, const ListingEbayDefaults& ebay,
                                          const std::string& shipping_services_json, const std::string& now) {
  // The shared column list ends with its parenthesis open, so this text begins with a comma and
  // closes it. Literals use up a column but no number: `ebay_listing_type` is the thirteenth
  // column yet takes ?11, because 'draft' and '{}' stand before it. A column added to the shared
  // list needs a value at the same place in both INSERT statements. The string is built once and
  // reused.
  static const std::string sql = std::string(kNewListingColumns) +
      ", created_at, updated_at)\n"
      "VALUES (?1, ?2, 'draft', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, '{}', ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,\n"
      "    ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38,\n"
      "    ?39, ?40, ?41, ?42, ?43, ?44, ?45, ?46, ?47, ?48, ?49, ?50, ?51, ?52, ?53, ?54, ?55, ?56, ?57, NULL,\n"
      "    ?58, ?59, ?60)";
  // Arguments bind by position, so their order is that of the placeholders. The description starts
  // as empty text, and the two nullptr values are the ad ids: campaign ids may come from the
  // template's defaults, but a listing just created has no ad yet. Both timestamps get the same
  // `now`.
  TRY(conn.execute(
      sql, id, template_id, text.title, std::string(), values.price, values.condition, values.category_id,
      values.category_name, values.category_path, item_specifics_json, ebay.offer.listing_type,
      ebay.offer.listing_duration, ebay.offer.quantity, ebay.offer.condition_id, ebay.offer.sku, ebay.offer.country,
      ebay.offer.currency, ebay.offer.location, ebay.offer.postal_code, ebay.offer.dispatch_time_max,
      ebay.offer.shipping_type, ebay.offer.shipping_service, shipping_services_json, ebay.terms.shipping_cost,
      ebay.terms.shipping_additional_cost, ebay.terms.shipping_service_priority, ebay.terms.shipping_free,
      ebay.terms.best_offer_enabled, ebay.terms.shipping_package, ebay.terms.package_weight_major,
      ebay.terms.package_weight_minor, ebay.terms.package_length, ebay.terms.package_width, ebay.terms.package_depth,
      ebay.terms.returns_accepted_option, ebay.terms.returns_within_option, ebay.terms.refund_option,
      ebay.terms.shipping_cost_paid_by_option, ebay.terms.return_description, ebay.terms.payment_methods_json,
      ebay.terms.paypal_email, ebay.terms.buy_it_now_price, ebay.terms.reserve_price, ebay.terms.marketplace_id,
      ebay.terms.site_id, ebay.ebay_promotion_general_enabled, ebay.ebay_promotion_general_rate,
      ebay.ebay_promotion_general_ad_rate_strategy, ebay.ebay_promotion_general_campaign_id, nullptr,
      ebay.ebay_promotion_priority_enabled, ebay.ebay_promotion_priority_daily_budget,
      ebay.ebay_promotion_priority_max_cpc, ebay.ebay_promotion_priority_campaign_id, nullptr,
      ebay.ebay_validation_json, ebay.ebay_image_urls_json, ebay.offer.condition_descriptors_json, now, now));
  return {};
}

// Copies the content of a listing into a new draft. Columns the statement doesn't name, such as
// `ebay_item_id` and the job columns, are not taken from the source, so the copy is not tied to
// the source's eBay item or to its running job.
db::DbResult<void> insert_listing_copy(db::Connection& conn, const Listing& s, const std::string& id,
                                       const std::string& now) {
  // Here the field source overrides are bound as ?11, so `ebay_listing_type` moves to ?12.
  // Campaign and ad ids are written as NULL, and validation and image URLs as '[]', because they
  // belong to the source's own publication. ?59 stands twice, giving `created_at` and `updated_at`
  // the same time from one argument.
  static const std::string sql = std::string(kNewListingColumns) +
      ", discogs_raw_json,\n"
      "    discogs_match_json, discogs_summary_json, discogs_lot_json, created_at, updated_at)\n"
      "VALUES (?1, ?2, 'draft', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,\n"
      "    ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39,\n"
      "    ?40, ?41, ?42, ?43, ?44, ?45, ?46, ?47, ?48, ?49, NULL, NULL, ?50, ?51, ?52, NULL, NULL, '[]', '[]',\n"
      "    ?53, ?54, ?55, ?56, ?57, ?58, ?59, ?59)";
  // The arguments skip the columns filled by literals: after the general ad rate strategy comes
  // the priority switch straight away, with no campaign or ad id between them. An argument put in
  // there would shift the ones after it by one column.
  TRY(conn.execute(
      sql, id, s.template_id, s.title, s.description, s.price, s.condition, s.category_id, s.category_name,
      s.category_path, s.item_specifics_json, s.field_sources_override_json, s.offer.listing_type,
      s.offer.listing_duration, s.offer.quantity, s.offer.condition_id, s.offer.sku, s.offer.country, s.offer.currency,
      s.offer.location, s.offer.postal_code, s.offer.dispatch_time_max, s.offer.shipping_type, s.offer.shipping_service,
      s.ebay_shipping_services_json, s.terms.shipping_cost, s.terms.shipping_additional_cost,
      s.terms.shipping_service_priority, s.terms.shipping_free, s.terms.best_offer_enabled, s.terms.shipping_package,
      s.terms.package_weight_major, s.terms.package_weight_minor, s.terms.package_length, s.terms.package_width,
      s.terms.package_depth, s.terms.returns_accepted_option, s.terms.returns_within_option, s.terms.refund_option,
      s.terms.shipping_cost_paid_by_option, s.terms.return_description, s.terms.payment_methods_json,
      s.terms.paypal_email, s.terms.buy_it_now_price, s.terms.reserve_price, s.terms.marketplace_id, s.terms.site_id,
      s.promotion.general_enabled, s.promotion.general_rate, s.promotion.general_ad_rate_strategy,
      s.promotion.priority_enabled, s.promotion.priority_daily_budget, s.promotion.priority_max_cpc,
      s.ai_raw_json, s.offer.condition_descriptors_json, s.discogs_raw_json, s.discogs_match_json,
      s.discogs_summary_json, s.discogs_lot_json, now));
  return {};
}

// Gives the copy its own photo row under a fresh id, with the source's file path, hash, crop,
// rotation and position. The image file itself is not copied, so two rows then name one file.
db::DbResult<void> insert_photo_copy(db::Connection& conn, const Photo& p, const std::string& listing_id,
                                     const std::string& now) {
  TRY(conn.execute(
      "INSERT INTO photos (id, listing_id, folder_id, file_path, file_name, file_size_bytes, file_created_at,\n"
      "    file_modified_at, exif_captured_at, hash, image_width, image_height, rotation_degrees, crop_x, crop_y,\n"
      "    crop_width, crop_height, order_index, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)",
      common::new_uuid_v4(), listing_id, p.folder_id, p.file_path, p.file_name, p.file_size_bytes,
      p.file_created_at, p.file_modified_at, p.exif_captured_at, p.hash, p.image_width, p.image_height,
      p.rotation_degrees, p.crop_x, p.crop_y, p.crop_width, p.crop_height, p.order_index, now));
  return {};
}

// An id that matches no template updates no row, which SQLite does not treat as an error. The
// caller passes its own timestamp, so the listing and the template carry the same time.
db::DbResult<void> stamp_template(db::Connection& conn, std::string_view template_id, std::string_view now) {
  TRY(conn.execute("UPDATE templates SET last_used_at = ?1 WHERE id = ?2", now, template_id));
  return {};
}

// ---- saving ----

Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// What the save's own UPDATE writes, beside the value fields.
struct DirectColumns {
  // The status after the rule on worker statuses has been applied, not simply what the form sent.
  std::string status;
  double price = 0.0;
  std::string condition;
  // Like the price, the condition and the descriptors, this holds the stored value when the save
  // skips the value fields.
  std::int64_t condition_id = 0;
  std::string descriptors;
  // Holds either "DYNAMIC" or "FIXED".
  std::string ad_rate_strategy;
  std::optional<std::string> general_campaign_id;
  std::optional<std::string> general_ad_id;
  std::optional<std::string> priority_campaign_id;
  std::optional<std::string> priority_ad_id;
};

// Settles the columns for which the form's value can't be taken as it came. The result feeds both
// the recorded pairs and the UPDATE, so the ledger and the row get the same values.
DirectColumns prepare_direct_columns(const SaveListingRequest& r, const Listing& stored, bool skip_value_fields,
                                     bool keep_stored_status) {
  DirectColumns d;
  d.status = r.status;
  // A stored "draft" with a form saying "publishing" stays "draft". A stored "publishing" sent
  // back unchanged stays as it is, and a form moving it from "publishing" to "draft" is followed,
  // unless the caller asked to keep the stored status.
  if (keep_stored_status || (is_worker_status(r.status) && r.status != stored.status)) d.status = stored.status;
  // With the value fields skipped, the stored values are written back over themselves. That lets
  // one UPDATE serve both kinds of save without the form's unchecked numbers reaching the row.
  d.price = skip_value_fields ? stored.price : r.values.price;
  d.condition = skip_value_fields ? stored.condition : r.values.condition;
  d.condition_id = skip_value_fields ? stored.offer.condition_id : r.offer.condition_id;
  d.descriptors = skip_value_fields ? stored.offer.condition_descriptors_json : r.offer.condition_descriptors_json;
  // The comparison is exact: "dynamic" in small letters or an empty text becomes "FIXED".
  d.ad_rate_strategy = r.promotion.general_ad_rate_strategy == "DYNAMIC" ? "DYNAMIC" : "FIXED";
  // The four ids are trimmed before they are compared and stored, so blanks around a pasted id
  // don't end up in the row.
  d.general_campaign_id = records::trim_optional_text(r.promotion.general_campaign_id);
  d.general_ad_id = records::trim_optional_text(r.promotion.general_ad_id);
  d.priority_campaign_id = records::trim_optional_text(r.promotion.priority_campaign_id);
  d.priority_ad_id = records::trim_optional_text(r.promotion.priority_ad_id);
  return d;
}

// Flags are recorded as the numbers 1 and 0, not as JSON true and false.
Json flag_json(bool flag) { return Json(static_cast<std::int64_t>(flag ? 1 : 0)); }

// Pairs column names with the values the save is about to write, for build_listing_meta_changes to
// compare with the stored row. Price and condition are missing on purpose of the split: they sit
// in `r.values`, which goes through build_listing_value_changes. A column added to the UPDATE
// needs a pair here too, or its change is written without being handed on for recording.
std::vector<MetaPair> save_meta_pairs(const SaveListingRequest& r, const DirectColumns& d) {
  return {
      {"template_id", Json(r.template_id)},
      {"status", Json(d.status)},
      {"field_sources_override_json", Json(r.field_sources_override_json)},
      {"ebay_listing_type", Json(r.offer.listing_type)},
      {"ebay_listing_duration", Json(r.offer.listing_duration)},
      {"ebay_quantity", Json(r.offer.quantity)},
      {"ebay_condition_id", Json(d.condition_id)},
      {"ebay_condition_descriptors_json", Json(d.descriptors)},
      {"ebay_sku", Json(r.offer.sku)},
      {"ebay_country", Json(r.offer.country)},
      {"ebay_currency", Json(r.offer.currency)},
      {"ebay_location", Json(r.offer.location)},
      {"ebay_postal_code", Json(r.offer.postal_code)},
      {"ebay_dispatch_time_max", Json(r.offer.dispatch_time_max)},
      {"ebay_shipping_type", Json(r.offer.shipping_type)},
      {"ebay_shipping_service", Json(r.offer.shipping_service)},
      {"ebay_shipping_services_json", Json(r.ebay_shipping_services_json)},
      {"ebay_shipping_cost", Json(r.terms.shipping_cost)},
      {"ebay_shipping_additional_cost", Json(r.terms.shipping_additional_cost)},
      {"ebay_shipping_service_priority", Json(r.terms.shipping_service_priority)},
      {"ebay_shipping_free", flag_json(r.terms.shipping_free)},
      {"ebay_best_offer_enabled", flag_json(r.terms.best_offer_enabled)},
      {"ebay_shipping_package", Json(r.terms.shipping_package)},
      {"ebay_package_weight_major", Json(r.terms.package_weight_major)},
      {"ebay_package_weight_minor", Json(r.terms.package_weight_minor)},
      {"ebay_package_length", Json(r.terms.package_length)},
      {"ebay_package_width", Json(r.terms.package_width)},
      {"ebay_package_depth", Json(r.terms.package_depth)},
      {"ebay_returns_accepted_option", Json(r.terms.returns_accepted_option)},
      {"ebay_returns_within_option", Json(r.terms.returns_within_option)},
      {"ebay_refund_option", Json(r.terms.refund_option)},
      {"ebay_shipping_cost_paid_by_option", Json(r.terms.shipping_cost_paid_by_option)},
      {"ebay_return_description", Json(r.terms.return_description)},
      {"ebay_payment_methods_json", Json(r.terms.payment_methods_json)},
      {"ebay_paypal_email", Json(r.terms.paypal_email)},
      {"ebay_buy_it_now_price", Json(r.terms.buy_it_now_price)},
      {"ebay_reserve_price", Json(r.terms.reserve_price)},
      {"ebay_marketplace_id", Json(r.terms.marketplace_id)},
      {"ebay_site_id", Json(r.terms.site_id)},
      {"ebay_promotion_general_enabled", flag_json(r.promotion.general_enabled)},
      {"ebay_promotion_general_rate", Json(r.promotion.general_rate)},
      {"ebay_promotion_general_ad_rate_strategy", Json(d.ad_rate_strategy)},
      {"ebay_promotion_general_campaign_id", optional_text_json(d.general_campaign_id)},
      {"ebay_promotion_general_ad_id", optional_text_json(d.general_ad_id)},
      {"ebay_promotion_priority_enabled", flag_json(r.promotion.priority_enabled)},
      {"ebay_promotion_priority_daily_budget", Json(r.promotion.priority_daily_budget)},
      {"ebay_promotion_priority_max_cpc", Json(r.promotion.priority_max_cpc)},
      {"ebay_promotion_priority_campaign_id", optional_text_json(d.priority_campaign_id)},
      {"ebay_promotion_priority_ad_id", optional_text_json(d.priority_ad_id)},
  };
}

// Writes these columns whether or not they differ. Title, description, category and item specifics
// are absent, since they reach the row through apply_field_changes_to_listing_task.
db::DbResult<void> update_direct_columns(db::Connection& conn, const SaveListingRequest& r, const DirectColumns& d,
                                         const std::string& updated_at, const std::string& id) {
  // The arguments follow the placeholder numbers, not the order of save_meta_pairs: the condition
  // descriptors come late, as ?51, followed by the timestamp as ?52 and the id as ?53. A new
  // column must keep the SQL and the argument list in step.
  TRY(conn.execute(
      "UPDATE listings SET template_id = ?1, status = ?2, field_sources_override_json = ?3, price = ?4,\n"
      "    condition = ?5, ebay_listing_type = ?6, ebay_listing_duration = ?7, ebay_quantity = ?8,\n"
      "    ebay_condition_id = ?9, ebay_sku = ?10, ebay_country = ?11, ebay_currency = ?12, ebay_location = ?13,\n"
      "    ebay_postal_code = ?14, ebay_dispatch_time_max = ?15, ebay_shipping_type = ?16,\n"
      "    ebay_shipping_service = ?17, ebay_shipping_services_json = ?18, ebay_shipping_cost = ?19,\n"
      "    ebay_shipping_additional_cost = ?20, ebay_shipping_service_priority = ?21, ebay_shipping_free = ?22,\n"
      "    ebay_best_offer_enabled = ?23, ebay_shipping_package = ?24, ebay_package_weight_major = ?25,\n"
      "    ebay_package_weight_minor = ?26, ebay_package_length = ?27, ebay_package_width = ?28,\n"
      "    ebay_package_depth = ?29, ebay_returns_accepted_option = ?30, ebay_returns_within_option = ?31,\n"
      "    ebay_refund_option = ?32, ebay_shipping_cost_paid_by_option = ?33, ebay_return_description = ?34,\n"
      "    ebay_payment_methods_json = ?35, ebay_paypal_email = ?36, ebay_buy_it_now_price = ?37,\n"
      "    ebay_reserve_price = ?38, ebay_marketplace_id = ?39, ebay_site_id = ?40,\n"
      "    ebay_promotion_general_enabled = ?41, ebay_promotion_general_rate = ?42,\n"
      "    ebay_promotion_general_ad_rate_strategy = ?43, ebay_promotion_general_campaign_id = ?44,\n"
      "    ebay_promotion_general_ad_id = ?45, ebay_promotion_priority_enabled = ?46,\n"
      "    ebay_promotion_priority_daily_budget = ?47, ebay_promotion_priority_max_cpc = ?48,\n"
      "    ebay_promotion_priority_campaign_id = ?49, ebay_promotion_priority_ad_id = ?50,\n"
      "    ebay_condition_descriptors_json = ?51, updated_at = ?52\n"
      "  WHERE id = ?53",
      r.template_id, d.status, r.field_sources_override_json, d.price, d.condition, r.offer.listing_type,
      r.offer.listing_duration, r.offer.quantity, d.condition_id, r.offer.sku, r.offer.country, r.offer.currency,
      r.offer.location, r.offer.postal_code, r.offer.dispatch_time_max, r.offer.shipping_type, r.offer.shipping_service,
      r.ebay_shipping_services_json, r.terms.shipping_cost, r.terms.shipping_additional_cost,
      r.terms.shipping_service_priority, r.terms.shipping_free, r.terms.best_offer_enabled, r.terms.shipping_package,
      r.terms.package_weight_major, r.terms.package_weight_minor, r.terms.package_length, r.terms.package_width,
      r.terms.package_depth, r.terms.returns_accepted_option, r.terms.returns_within_option, r.terms.refund_option,
      r.terms.shipping_cost_paid_by_option, r.terms.return_description, r.terms.payment_methods_json,
      r.terms.paypal_email, r.terms.buy_it_now_price, r.terms.reserve_price, r.terms.marketplace_id, r.terms.site_id,
      r.promotion.general_enabled, r.promotion.general_rate, d.ad_rate_strategy, d.general_campaign_id,
      d.general_ad_id, r.promotion.priority_enabled, r.promotion.priority_daily_budget,
      r.promotion.priority_max_cpc, d.priority_campaign_id, d.priority_ad_id, d.descriptors, updated_at, id));
  return {};
}

// Whether the save touched an input of field resolution, so the listing's
// provenance must be worked out again. Price and condition are no such input.
bool resolution_inputs_changed(const SaveListingRequest& r, const Listing& stored, bool skip_value_fields) {
  // These four are compared even when the value fields are skipped, because the save writes them
  // in either case.
  if (r.template_id != stored.template_id || r.field_sources_override_json != stored.field_sources_override_json ||
      r.terms.marketplace_id != stored.terms.marketplace_id || r.terms.site_id != stored.terms.site_id) {
    return true;
  }
  // The form's value fields are not written in this mode, so a difference in them must not start a
  // new resolution.
  if (skip_value_fields) return false;
  const ListingValueFields& v = r.values;
  // The comparison is on the text. An absent category differs from an empty one, and item
  // specifics with the same members in another order or spacing count as changed.
  return v.title != stored.title || v.description != stored.description || v.category_id != stored.category_id ||
         v.category_name != stored.category_name || v.category_path != stored.category_path ||
         v.item_specifics_json != stored.item_specifics_json;
}

// What a listing's numbers may be: a price of 2^63 or a quantity of -1 is a
// slip of the keyboard or a fault of the caller, and eBay would refuse the
// listing long after it was saved.
struct NumberRange {
  // The upper bound is inclusive; the lower bound is 0 for each range and stands in the checks
  // themselves.
  double max;
  // The same bound as the user reads it. It is not derived from `max`, so the two have to be
  // changed together.
  std::string_view max_text;
};
// The default range of amount_out_of_range, used for money and also for package weights and sizes.
constexpr NumberRange kAmounts{1'000'000'000, "1,000,000,000"};
// For whole numbers, among them quantity, handling time, condition ID and eBay site.
constexpr NumberRange kCounts{1'000'000, "1,000,000"};
// Used for the general promotion rate, which is a percentage.
constexpr NumberRange kPercent{100, "100"};

// Returns the message for the user, or nullopt when the value is acceptable. With `kPercent`, 100
// passes, while 100.5 yields a text ending in "from 0 to 100. Correct it and save again."
std::optional<std::string> amount_out_of_range(std::string_view label, double value,
                                               const NumberRange& range = kAmounts) {
  // Infinity passes the first test and fails the second.
  if (value >= 0 && value <= range.max) return std::nullopt;  // NaN fails both
  return fmt::format("{} must be a number from 0 to {}. Correct it and save again.", label, range.max_text);
}

std::optional<std::string> count_out_of_range(std::string_view label, std::int64_t value) {
  // The bound is kept as a double, hence the cast. Rounding can't let a wrong count through:
  // doubles hold whole numbers around 1,000,000 exactly, and the huge ones that do get rounded
  // stay far above the bound.
  if (value >= 0 && static_cast<double>(value) <= kCounts.max) return std::nullopt;
  return fmt::format("{} must be a whole number from 0 to {}. Correct it and save again.", label,
                     kCounts.max_text);
}

// The first number of the form out of its range, in the form's order. Values
// the save keeps as stored are not looked at.
Result<void> check_save_numbers(const SaveListingRequest& r, bool skip) {
  // The whole array is worked out first, and its order decides which message the user sees. Both
  // parts of the weight share one label, so their messages read the same.
  const std::optional<std::string> problems[] = {
      skip ? std::nullopt : amount_out_of_range("The price", r.values.price),
      count_out_of_range("The quantity", r.offer.quantity),
      skip ? std::nullopt : count_out_of_range("The condition ID", r.offer.condition_id),
      count_out_of_range("The handling time", r.offer.dispatch_time_max),
      amount_out_of_range("The shipping cost", r.terms.shipping_cost),
      amount_out_of_range("The additional shipping cost", r.terms.shipping_additional_cost),
      count_out_of_range("The shipping service priority", r.terms.shipping_service_priority),
      amount_out_of_range("The package weight", r.terms.package_weight_major),
      amount_out_of_range("The package weight", r.terms.package_weight_minor),
      amount_out_of_range("The package length", r.terms.package_length),
      amount_out_of_range("The package width", r.terms.package_width),
      amount_out_of_range("The package depth", r.terms.package_depth),
      amount_out_of_range("The Buy It Now price", r.terms.buy_it_now_price),
      amount_out_of_range("The reserve price", r.terms.reserve_price),
      count_out_of_range("The eBay site", r.terms.site_id),
      amount_out_of_range("The general promotion rate", r.promotion.general_rate, kPercent),
      amount_out_of_range("The priority promotion daily budget", r.promotion.priority_daily_budget),
      amount_out_of_range("The priority promotion maximum cost per click", r.promotion.priority_max_cpc),
  };
  for (const auto& problem : problems) {
    // With a price of -1 and a quantity of -1, only the price is reported; the quantity comes up
    // at the next attempt if it is still wrong.
    if (problem) return fail(Error::invalid_input(*problem));
  }
  return {};
}

}  // namespace

// Gives a listing its starting automation settings on the caller's connection, so they commit or
// roll back along with the listing's row. With a source listing the values in effect there are
// copied; without one they come from the global settings.
db::DbResult<void> seed_listing_automation_settings(db::Connection& conn, const ListingId& listing_id,
                                                    const std::optional<ListingId>& source_listing_id,
                                                    std::string_view now) {
  const std::string_view id = listing_id.view();
  // An id without a settings scope is no error: nothing is written and the caller carries on.
  if (!has_own_settings_scope(id)) return {};
  // Stays empty without a source, in which case it isn't used.
  const std::string source_scope = source_listing_id ? source_listing_id->str() : std::string();
  for (const auto key : settings::kListingScopableSettingKeys) {
    // The choice depends on whether a source was given at all, not on what its id looks like. A
    // source without a scope of its own is dealt with in copied_seed_value.
    auto value = source_listing_id ? TRY(copied_seed_value(conn, source_scope, key))
                                   : TRY(default_seed_value(conn, key));
    // No row is written for a missing value, so a later copy of this listing can still fall back
    // to the global setting.
    if (!value) continue;
    // An upsert, so seeding the same listing again replaces its rows and doesn't collide with
    // them.
    TRY(services::upsert_setting_row(conn, listing_setting_key(id, key), *value, now));
  }
  return {};
}

// Expects the caller to hold the listing's write lock and takes none itself. The stored row is
// read before the transaction opens, and the changes are worked out against it; the lock keeps
// other holders from altering the row in between. Checks run from cheap to costly, and a failed
// one returns before anything is written.
Result<ListingFormWritten> write_listing_form_locked(AppState& state, const ListingId& id,
                                                     const SaveListingRequest& form, const ListingFormWrite& how) {
  // Needs only the form, so it comes before the database is touched.
  TRY_VOID(check_save_numbers(form, how.skip_value_fields));

  auto loaded = TRY(read_listing(*state.db, id.view()));
  if (!loaded) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefreshList));
  const Listing& stored = *loaded;

  // An absent or blank timestamp switches the check off. Otherwise the trimmed text must equal the
  // stored `updated_at` character for character; the same instant in another notation is a
  // conflict.
  if (how.if_updated_at) {
    const std::string_view expected = trim_unicode_whitespace(*how.if_updated_at);
    if (!expected.empty() && expected != stored.updated_at) {
      return fail(ErrorKind::conflict, std::string(kListingChangedSinceLoaded));
    }
  }
  // The caller's own condition on the stored row is tested once the form is known not to be stale.
  // Its error goes straight back, with nothing written.
  if (how.check_stored) TRY_VOID(how.check_stored(stored));

  const DirectColumns direct = prepare_direct_columns(form, stored, how.skip_value_fields, how.keep_stored_status);
  ListingFormWritten written;
  // Compared with the record loaded above, which still shows the row as it was before this save.
  written.resolution_inputs_changed = resolution_inputs_changed(form, stored, how.skip_value_fields);

  // Value changes come first and column changes after them, and the field write applies them in
  // this order. When the value fields are skipped, the list begins with the column changes.
  std::vector<ApplyFieldChange> changes;
  if (!how.skip_value_fields) {
    changes = build_listing_value_changes(stored, form.values);
  }
  for (auto& change : build_listing_meta_changes(stored, save_meta_pairs(form, direct))) {
    changes.push_back(std::move(change));
  }
  // True when there is something to record, even if the field write then finds no column to
  // update. save_listing uses it to decide whether the decisions are announced.
  written.recorded_changes = !changes.empty();
  written.item_specifics_changed = touches_category_or_item_specifics(changes);

  // The retry may call this lambda again, so the change list is built outside and left unmodified,
  // while the timestamp and the flag start afresh at each attempt.
  written.updated_at = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<std::string> {
      std::string updated_at;
      bool row_written = false;
      // With no changes there is nothing to record, but the UPDATE below still runs and moves
      // `updated_at`.
      if (!changes.empty()) {
        // This comes before the direct UPDATE because it compares the changes with the row it
        // loads. In the other order the row would already hold the new price, for example, and
        // show no difference.
        const auto applied = TRY(apply_field_changes_to_listing_task(conn, id, changes, ApplyFieldOptions{}));
        if (applied.listing_updated) {
          // Taking over the timestamp of the field write lets both writes to the row, and the
          // template stamp, carry the same time.
          updated_at = applied.updated_at;
          row_written = true;
        }
      }
      // Every write moves `updated_at`, so a form loaded before it is refused.
      if (!row_written) updated_at = now_rfc3339();
      // Shares the transaction with the field write, so the ledger entries and the row can't part
      // ways if one of the statements fails.
      TRY(update_direct_columns(conn, form, direct, updated_at, id.str()));
      TRY(stamp_template(conn, form.template_id, updated_at));
      return updated_at;
    });
  }));
  return written;
}

// Takes the listing's lock, writes the form and announces the result in one of two ways. If
// resolution inputs changed, the announcement is left to the scheduled provenance refresh;
// otherwise it goes out from here.
Result<std::string> save_listing(platform::AppHandle& app, AppState& state, const SaveListingRequest& request) {
  // The command read the id through ListingId::read.
  const ListingId id = ListingId::trusted(request.id);
  // An empty id can name no row, so it gets the same answer as a deleted listing, without taking a
  // lock.
  if (id.empty()) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefreshList));

  // `lock` is declared before `guard` and so outlives it: the guard is destroyed first and unlocks
  // a mutex that still exists. Both last until the function returns, so scheduling and announcing
  // happen under the lock too.
  auto lock = db::listing_write_lock(*state.listing_write_locks, id);
  std::unique_lock guard(*lock);

  // A request that doesn't mention `skip_value_fields` writes them. `if_updated_at` is passed on
  // as received, since the callee trims it.
  const ListingFormWritten written =
      TRY(write_listing_form_locked(state, id, request,
                                    ListingFormWrite{.skip_value_fields = request.skip_value_fields.value_or(false),
                                                     .if_updated_at = request.if_updated_at}));

  // Saves announce themselves unless the request says otherwise.
  const bool announce = request.emit_changes.value_or(true);
  if (written.resolution_inputs_changed) {
    // The list stays empty when announcing is off, but the refresh is scheduled all the same,
    // because the provenance is out of date either way.
    std::vector<ListingChangeDomain> domains;
    if (announce) domains = {ListingChangeDomain::Listing, ListingChangeDomain::Resolution,
                             ListingChangeDomain::Decisions};
    // The domains travel with the refresh and no event is sent here, which avoids announcing the
    // listing twice.
    sources::pipeline::schedule_listing_provenance_refresh(app, state, id, true, domains);
  } else if (announce) {
    std::vector<ListingChangeDomain> domains{ListingChangeDomain::Listing};
    if (written.recorded_changes) domains.push_back(ListingChangeDomain::Decisions);
    // The row is already committed at this point, so an error from here reaches the caller without
    // undoing the save.
    TRY_VOID(services::emit_listing_domains_changed(app, id.view(), domains));
  }
  // The row's new `updated_at`, which the editor can send as `if_updated_at` with its next save.
  return written.updated_at;
}

// Reads the template, derives the starting values outside the transaction and then writes the
// listing, the template stamp and the settings together. The summary is made from these same
// values, without reading the row back.
Result<ListingSummary> create_listing(platform::AppHandle& app, AppState& state, std::string_view template_id) {
  db::Pool& pool = *state.db;
  const std::string requested(template_id);
  std::optional<Template> found;
  {
    // The block ends the use of this connection before the pool is handed to the defaults and to
    // the write below.
    auto conn = TRY(pool.acquire());
    auto row = TRY(conn->query_one("SELECT * FROM templates WHERE id = ?1", requested));
    if (row) found = TRY(decode_template_row(*row));
  }
  // The block above leaves `found` empty when no row matched; a row that fails to decode has
  // already returned its own error.
  if (!found) return fail(ErrorKind::not_found, std::string(kTemplateNotFoundForCreate));
  const Template& source = *found;

  const TemplateListingDefaults values = parse_template_listing_defaults(source.default_settings_json);
  // The marketplace name is normalized before the comparison. A template for another marketplace
  // gets the empty eBay defaults, because the INSERT needs a value for these columns in either
  // case.
  const ListingEbayDefaults ebay = db::schema::normalize_marketplace_key(source.marketplace) == "ebay"
                                       ? TRY(build_listing_ebay_defaults(pool, source.default_settings_json))
                                       : empty_listing_ebay_defaults();
  const std::string shipping_services_json = encode_shipping_services_json(ebay);
  // The item specifics are encoded once, and the same text serves both the row and the summary's
  // flag.
  const TemplateTextDefaults text = build_template_title_and_item_specifics(
      source.default_settings_json, source.fields_json, source.field_sources_json);
  const std::string item_specifics_json = records::json_text(text.item_specifics);

  // Time and id are fixed before the retry, so a repeated attempt writes the same listing and the
  // summary below matches what was stored.
  const std::string now = now_rfc3339();
  const std::string id = common::new_uuid_v4();

  TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      // If one of these three steps fails, the error leaves the lambda and the transaction is not
      // committed, so no listing is left without its settings.
      TRY(insert_created_listing(conn, id, requested, text, values, item_specifics_json, ebay,
                                 shipping_services_json, now));
      TRY(stamp_template(conn, requested, now));
      // Without a source listing the settings come from default_seed_value.
      TRY(seed_listing_automation_settings(conn, ListingId::trusted(id), std::nullopt, now));
      return {};
    });
  }));

  // Sent after the commit, so a listener that reads the listing finds its row.
  TRY_VOID(services::emit_listing_domains_changed(app, id, {ListingChangeDomain::Listing}));

  // Flags not set here, such as those for description and photos, keep their defaults, which suits
  // a listing created with an empty description and no photos.
  ListingSummary summary;
  summary.id = id;
  summary.template_id = requested;
  summary.status = std::string(kStatusDraft);
  summary.title = text.title;
  summary.price = values.price;
  summary.updated_at = now;
  summary.has_title = not_blank(text.title);
  // A price of 0 counts as not filled in yet.
  summary.has_price = values.price > 0;
  summary.has_category = present_not_blank(values.category_id);
  summary.has_item_specifics = json_object_has_set_value(item_specifics_json);
  return summary;
}

// Copies a listing with its photo rows and settings into a new draft, in a single transaction. The
// source is only read, apart from its template's `last_used_at`, and the summary describes the
// copy.
Result<ListingSummary> duplicate_listing(platform::AppHandle& app, AppState& state, const ListingId& id,
                                         const DuplicateListingHooks& hooks) {
  db::Pool& pool = *state.db;
  const std::string& source_id = id.str();
  // Set once, outside the retry, so each attempt uses the same copy id. The photo ids are drawn
  // anew in each attempt.
  const std::string now = now_rfc3339();
  const std::string copy_id = common::new_uuid_v4();

  // The source is read inside the write that copies it: a photo file the
  // copy names is one a row names until the copy's rows are in, so a bake or
  // deletion of the source's photo, which removes a file only when its own
  // write finds no row naming it, never takes it away from under the copy.
  ListingWithPhotos loaded = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<ListingWithPhotos> {
      auto read = load_listing_with_photos(conn, source_id);
      if (!read) {
        // A missing source gets the message that asks for a refresh of the list, and keeps its
        // kind so the caller can tell it apart. Other errors are converted to the database layer's
        // type, which this lambda has to return.
        if (read.error().is(ErrorKind::not_found)) {
          return std::unexpected(db::layer_error(std::string(kListingNotFoundRefreshList), ErrorKind::not_found));
        }
        return std::unexpected(db::db_error(std::move(read.error())));
      }
      // Runs inside the open transaction, between the read and the first insert, and runs again if
      // the write is retried. It may be left unset.
      if (hooks.after_source_read) hooks.after_source_read();
      const Listing& source = read->listing;
      // The listing row has to exist before the photo rows, which refer to it by foreign key.
      TRY(insert_listing_copy(conn, source, copy_id, now));
      // The copies name the same image files; a file shared by two rows is
      // only ever replaced or removed by code that checks for the other row.
      for (const auto& photo : read->photos) TRY(insert_photo_copy(conn, photo, copy_id, now));
      TRY(stamp_template(conn, source.template_id, now));
      // Takes the values in effect for the source, not the current global ones, so the copy
      // behaves as the source did.
      TRY(seed_listing_automation_settings(conn, ListingId::trusted(copy_id), ListingId::trusted(source.id), now));
      // Hands the source as it was copied out of the transaction. `source` refers into `read`, so
      // it must not be used after this move.
      return std::move(*read);
    });
  }));
  // This is still the original's record, with its own id, status and timestamps. The summary
  // therefore takes those three from elsewhere and the content from here.
  const Listing& source = loaded.listing;

  TRY_VOID(services::emit_listing_domains_changed(app, copy_id,
                                                  {ListingChangeDomain::Listing, ListingChangeDomain::Photos}));

  ListingSummary summary;
  summary.id = copy_id;
  summary.template_id = source.template_id;
  // The copy starts as a draft even when the source is published or ended.
  summary.status = std::string(kStatusDraft);
  summary.title = source.title;
  summary.price = source.price;
  summary.updated_at = now;
  summary.has_title = not_blank(source.title);
  summary.has_description = not_blank(source.description);
  summary.has_price = source.price > 0;
  summary.has_category = present_not_blank(source.category_id);
  // Each photo that was read got a row for the copy, so the source's count holds for the copy as
  // well.
  summary.photo_count = static_cast<std::int64_t>(loaded.photos.size());
  summary.has_photos = summary.photo_count > 0;
  summary.has_item_specifics = json_object_has_set_value(source.item_specifics_json);
  // Presence alone decides here, so an empty text counts too; the Discogs summary must also be
  // more than blanks.
  summary.has_kerboai_data = source.ai_raw_json.has_value();
  summary.has_discogs_summary = present_not_blank(source.discogs_summary_json);
  return summary;
}

// Removes the listing and its own settings but keeps its photos, which lose their link to it and
// go back to position 0.
Result<void> delete_listing(platform::AppHandle& app, AppState& state, const ListingId& id) {
  const ListingId& listing_id = id;
  // Held so a save of the listing that is under way finishes before the row goes.
  auto lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock guard(*lock);

  // The listing and its settings go together, or nothing goes: settings of an
  // id that names no listing are left for the listing they belong to.
  const bool deleted = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<bool> {
      // Returning false ends the write without touching photos or settings, and the check after
      // the transaction turns it into the not-found error.
      if (!TRY(conn.query_one("SELECT 1 FROM listings WHERE id = ?1", listing_id))) return false;
      // Photos first: their foreign key to the listing has no delete action.
      TRY(conn.execute("UPDATE photos SET listing_id = NULL, order_index = 0 WHERE listing_id = ?1", listing_id));
      // Succeeds once the photos are detached; with foreign keys enforced, a photo still pointing
      // at the row would make this statement fail.
      TRY(conn.execute("DELETE FROM listings WHERE id = ?1", listing_id));
      if (has_own_settings_scope(listing_id.view())) {
        // The colon ends the id: without it, deleting listing `ab` would also take the settings of
        // listing `abc`.
        const std::string prefix = std::string(settings::kListingAutomationPrefix) + listing_id.str() + ":";
        // `instr(...) = 1` means the key starts with exactly this text. In a LIKE pattern, an
        // underscore or percent sign in the prefix would act as a wildcard, and letter case would
        // be ignored for ASCII.
        TRY(conn.execute("DELETE FROM settings WHERE instr(key, ?1) = 1", prefix));
      }
      return true;
    });
  }));
  if (!deleted) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefreshList));
  // Announces a change to the list as a whole, since the listing that a per-listing event would
  // name is gone.
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

}  // namespace kerbonix::listings
