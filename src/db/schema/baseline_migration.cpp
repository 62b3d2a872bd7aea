/*
 * Holds the SQL script that builds the base schema: the tables first, then the full-text table
 * listings_fts, the triggers that keep it in step with listings, and last the indexes. Several
 * foreign keys name tables created further down, which SQLite accepts because it looks up the
 * parent table when rows change, not at CREATE TABLE. An index entry shares the rowid of its
 * listing, so the delete and update triggers find it by old.rowid. An update removes the old entry
 * and inserts a new one, built by the same expressions as the insert trigger uses.
 */
#include "db/schema/schema.hpp"

namespace kerbonix::db::schema {
namespace {

// Migration 1 as it shipped. The migration ledger stores a checksum of these
// exact bytes, so not one character of this text may ever change: later schema
// changes go into new migrations or the schema-ensure pass.
constexpr std::string_view kBaselineMigrationSql = R"sql(CREATE TABLE correction_signals (
  field_path TEXT NOT NULL,
  category_group TEXT NOT NULL DEFAULT '',
  from_value_norm TEXT NOT NULL,
  to_value_norm TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 1,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL,
  last_listing_id TEXT,
  last_prompted_at TEXT,
  dismissed_until_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (field_path, category_group, from_value_norm, to_value_norm)
);

CREATE TABLE discogs_cache (
  key TEXT PRIMARY KEY,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE ebay_categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  site_id INTEGER NOT NULL,
  category_id TEXT NOT NULL,
  parent_id TEXT,
  name TEXT NOT NULL,
  leaf INTEGER NOT NULL DEFAULT 0,
  path TEXT NOT NULL,
  level INTEGER NOT NULL DEFAULT 0,
  UNIQUE(site_id, category_id)
);

CREATE TABLE ebay_category_conditions (
  site_id INTEGER NOT NULL,
  category_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (site_id, category_id)
);

CREATE TABLE ebay_category_meta (
  site_id INTEGER PRIMARY KEY,
  updated_at TEXT NOT NULL,
  checked_at TEXT,
  marketplace_id TEXT,
  category_tree_id TEXT,
  category_tree_version TEXT,
  row_count INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE field_decision_candidates (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL,
  rank INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL,
  value TEXT NOT NULL,
  score REAL,
  evidence_strength TEXT,
  reasons_json TEXT NOT NULL,
  evidence_ref TEXT,
  evidence_anchors_json TEXT,
  won INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  FOREIGN KEY(decision_id) REFERENCES field_decisions(id) ON DELETE CASCADE
);

CREATE TABLE field_decision_chain_steps (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL,
  step_index INTEGER NOT NULL DEFAULT 0,
  step_type TEXT NOT NULL,
  step_label TEXT NOT NULL,
  input_refs_json TEXT NOT NULL DEFAULT '[]',
  output_json TEXT,
  rationale TEXT,
  created_at TEXT NOT NULL,
  FOREIGN KEY(decision_id) REFERENCES field_decisions(id) ON DELETE CASCADE
);

CREATE TABLE field_decision_notes (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL,
  actor TEXT NOT NULL,
  note TEXT NOT NULL,
  created_at TEXT NOT NULL,
  FOREIGN KEY(decision_id) REFERENCES field_decisions(id) ON DELETE CASCADE
);

CREATE TABLE field_decisions (
  id TEXT PRIMARY KEY,
  operation_id TEXT NOT NULL,
  listing_id TEXT NOT NULL,
  field_key TEXT NOT NULL,
  field_path TEXT NOT NULL,
  value TEXT NOT NULL,
  previous_value TEXT,
  source TEXT NOT NULL,
  score REAL,
  reasons_json TEXT NOT NULL,
  action TEXT NOT NULL,
  actor TEXT NOT NULL,
  evidence_ref TEXT,
  created_at TEXT NOT NULL,
  explain_json TEXT,
  decision_kind TEXT,
  evidence_strength TEXT,
  evidence_anchors_json TEXT,
  stale INTEGER NOT NULL DEFAULT 0,
  stale_reason TEXT,
  stale_since TEXT,
  trace_completeness_score REAL,
  trace_gap_codes_json TEXT,
  conflict_summary_json TEXT,
  confidence_formula_json TEXT,
  trace_artifact_kind TEXT
);

CREATE TABLE field_resolution_decision_components (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL,
  component_type TEXT NOT NULL,
  component_code TEXT NOT NULL,
  points REAL NOT NULL DEFAULT 0,
  because TEXT NOT NULL DEFAULT '',
  sort_index INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(contract_id) REFERENCES field_resolution_decision_contracts(id) ON DELETE CASCADE
);

CREATE TABLE field_resolution_decision_contracts (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  field_decision_id TEXT,
  field_key TEXT NOT NULL,
  selected_value TEXT NOT NULL,
  selected_value_normalized TEXT NOT NULL DEFAULT '',
  evidence_strength TEXT,
  because_summary TEXT NOT NULL DEFAULT '',
  base_score REAL,
  boost_total REAL,
  penalty_total REAL,
  final_score REAL,
  threshold_value REAL,
  delta_to_threshold REAL,
  decision_status TEXT NOT NULL DEFAULT '',
  next_action_code TEXT,
  next_action_label TEXT,
  next_action_ui_path TEXT,
  setting_control TEXT,
  setting_current_value TEXT,
  setting_ui_path TEXT,
  uncertainty_note TEXT,
  created_at TEXT NOT NULL,
  FOREIGN KEY(run_id) REFERENCES field_resolution_runs(id) ON DELETE CASCADE,
  FOREIGN KEY(field_decision_id) REFERENCES field_decisions(id) ON DELETE SET NULL
);

CREATE TABLE field_resolution_decision_sources (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL,
  source TEXT NOT NULL,
  raw_value TEXT,
  normalized_value TEXT,
  match_class TEXT,
  freshness_hours REAL,
  trust_tier TEXT,
  quality REAL,
  FOREIGN KEY(contract_id) REFERENCES field_resolution_decision_contracts(id) ON DELETE CASCADE
);

CREATE TABLE field_resolution_policy_preview_risks (
  id TEXT PRIMARY KEY,
  preview_id TEXT NOT NULL,
  risk_code TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(preview_id) REFERENCES field_resolution_policy_previews(id) ON DELETE CASCADE
);

CREATE TABLE field_resolution_policy_preview_transitions (
  id TEXT PRIMARY KEY,
  preview_id TEXT NOT NULL,
  transition_key TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(preview_id) REFERENCES field_resolution_policy_previews(id) ON DELETE CASCADE
);

CREATE TABLE field_resolution_policy_previews (
  id TEXT PRIMARY KEY,
  policy_change_id TEXT NOT NULL,
  setting TEXT NOT NULL,
  from_value TEXT,
  to_value TEXT NOT NULL,
  window_start_utc TEXT,
  window_end_utc TEXT,
  sample_size INTEGER NOT NULL DEFAULT 0,
  projection_confidence REAL,
  because_summary TEXT NOT NULL DEFAULT '',
  precision_delta_pct REAL,
  recall_delta_pct REAL,
  confidence_interval_pct REAL,
  rollback_snapshot_id TEXT,
  rollback_available INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  applied_at TEXT,
  confirm_token TEXT NOT NULL,
  requested_by_role TEXT NOT NULL DEFAULT 'user',
  requested_by_actor_id TEXT,
  FOREIGN KEY(rollback_snapshot_id) REFERENCES field_resolution_policy_snapshots(id) ON DELETE SET NULL
);

CREATE TABLE field_resolution_policy_snapshots (
  id TEXT PRIMARY KEY,
  actor_id TEXT,
  settings_json TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  restored_at TEXT,
  restored_by TEXT
);

CREATE TABLE field_resolution_run_deltas (
  id TEXT PRIMARY KEY,
  current_run_id TEXT NOT NULL,
  previous_run_id TEXT,
  fields_changed_json TEXT NOT NULL DEFAULT '[]',
  confidence_delta_json TEXT NOT NULL DEFAULT '{}',
  setting_influence_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  FOREIGN KEY(current_run_id) REFERENCES field_resolution_runs(id) ON DELETE CASCADE,
  FOREIGN KEY(previous_run_id) REFERENCES field_resolution_runs(id) ON DELETE SET NULL
);

CREATE TABLE field_resolution_runs (
  id TEXT PRIMARY KEY,
  listing_id TEXT NOT NULL,
  operation_id TEXT,
  run_timestamp_utc TEXT NOT NULL,
  summary_status TEXT NOT NULL,
  summary_because TEXT NOT NULL DEFAULT '',
  final_decision_state TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  FOREIGN KEY(listing_id) REFERENCES listings(id) ON DELETE CASCADE
);

CREATE TABLE jobs (
  id TEXT PRIMARY KEY,
  job_type TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  status TEXT NOT NULL,
  stage TEXT NOT NULL,
  progress INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  created_at TEXT NOT NULL,
  started_at TEXT,
  updated_at TEXT NOT NULL,
  finished_at TEXT
);

CREATE TABLE learning_rules (
  id TEXT PRIMARY KEY,
  field_path TEXT NOT NULL,
  category_group TEXT NOT NULL DEFAULT '',
  from_value_norm TEXT NOT NULL,
  prefer_value_norm TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_from_field_path TEXT,
  created_from_category_group TEXT,
  created_from_value_norm TEXT,
  created_to_value_norm TEXT,
  hit_count INTEGER NOT NULL DEFAULT 0,
  last_hit_at TEXT
);

CREATE TABLE listing_source_events (
  id TEXT PRIMARY KEY,
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  run_id TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE listing_source_match_overrides (
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  candidate_key TEXT NOT NULL,
  action TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, source_id, candidate_key, action),
  FOREIGN KEY (listing_id) REFERENCES listings(id) ON DELETE CASCADE
);

CREATE TABLE listing_source_results (
  listing_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  status TEXT NOT NULL,
  run_id TEXT,
  snapshot_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, source_id)
);

CREATE TABLE listings (
  id TEXT PRIMARY KEY,
  template_id TEXT NOT NULL,
  status TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  price REAL NOT NULL,
  condition TEXT NOT NULL,
  category_id TEXT,
  item_specifics_json TEXT NOT NULL,
  ai_raw_json TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  discogs_raw_json TEXT,
  discogs_match_json TEXT,
  discogs_summary_json TEXT,
  discogs_lot_json TEXT,
  ebay_listing_type TEXT NOT NULL DEFAULT 'FixedPriceItem',
  ebay_listing_duration TEXT NOT NULL DEFAULT 'GTC',
  ebay_quantity INTEGER NOT NULL DEFAULT 1,
  ebay_condition_id INTEGER NOT NULL DEFAULT 0,
  ebay_condition_descriptors_json TEXT NOT NULL DEFAULT '{}',
  ebay_sku TEXT,
  ebay_country TEXT NOT NULL DEFAULT 'US',
  ebay_currency TEXT NOT NULL DEFAULT 'USD',
  ebay_location TEXT NOT NULL DEFAULT '',
  ebay_postal_code TEXT NOT NULL DEFAULT '',
  ebay_dispatch_time_max INTEGER NOT NULL DEFAULT 3,
  ebay_shipping_type TEXT NOT NULL DEFAULT 'Flat',
  ebay_shipping_service TEXT NOT NULL DEFAULT '',
  ebay_shipping_cost REAL NOT NULL DEFAULT 0,
  ebay_shipping_additional_cost REAL NOT NULL DEFAULT 0,
  ebay_shipping_service_priority INTEGER NOT NULL DEFAULT 1,
  ebay_shipping_free INTEGER NOT NULL DEFAULT 0,
  ebay_returns_accepted_option TEXT NOT NULL DEFAULT '',
  ebay_returns_within_option TEXT NOT NULL DEFAULT '',
  ebay_refund_option TEXT NOT NULL DEFAULT '',
  ebay_shipping_cost_paid_by_option TEXT NOT NULL DEFAULT '',
  ebay_return_description TEXT,
  ebay_payment_methods_json TEXT NOT NULL DEFAULT '["CreditCard"]',
  ebay_paypal_email TEXT,
  ebay_buy_it_now_price REAL,
  ebay_reserve_price REAL,
  ebay_marketplace_id TEXT NOT NULL DEFAULT 'EBAY_US',
  ebay_site_id INTEGER NOT NULL DEFAULT 0,
  ebay_item_id TEXT,
  ebay_fees_json TEXT,
  ebay_warnings_json TEXT,
  ebay_errors_json TEXT,
  ebay_validation_json TEXT NOT NULL DEFAULT '[]',
  ebay_last_posted_at TEXT,
  ebay_last_verified_at TEXT,
  ebay_image_urls_json TEXT NOT NULL DEFAULT '[]',
  ebay_shipping_services_json TEXT NOT NULL DEFAULT '[]',
  category_name TEXT,
  category_path TEXT,
  ebay_best_offer_enabled INTEGER NOT NULL DEFAULT 0,
  ebay_package_weight_major REAL,
  ebay_package_weight_minor REAL,
  ebay_package_length REAL,
  ebay_package_width REAL,
  ebay_package_depth REAL,
  ebay_shipping_package TEXT,
  ebay_item_snapshot_json TEXT,
  ebay_item_snapshot_at TEXT,
  ebay_last_revised_at TEXT,
  job_type TEXT,
  job_status TEXT,
  job_stage TEXT,
  job_progress INTEGER,
  job_error TEXT,
  job_started_at TEXT,
  job_updated_at TEXT,
  ebay_promotion_general_enabled INTEGER NOT NULL DEFAULT 0,
  ebay_promotion_general_rate REAL NOT NULL DEFAULT 0,
  ebay_promotion_general_campaign_id TEXT,
  ebay_promotion_general_ad_id TEXT,
  ebay_promotion_priority_enabled INTEGER NOT NULL DEFAULT 0,
  ebay_promotion_priority_daily_budget REAL NOT NULL DEFAULT 0,
  ebay_promotion_priority_max_cpc REAL NOT NULL DEFAULT 0,
  ebay_promotion_priority_campaign_id TEXT,
  ebay_promotion_priority_ad_id TEXT,
  ebay_promotion_general_ad_rate_strategy TEXT NOT NULL DEFAULT 'FIXED',
  wikipedia_summary_json TEXT,
  wikidata_summary_json TEXT,
  bestbuy_raw_json TEXT,
  bestbuy_match_json TEXT,
  bestbuy_summary_json TEXT,
  bestbuy_updated_at TEXT,
  field_sources_override_json TEXT NOT NULL DEFAULT '{}',
  field_provenance_json TEXT,
  ebay_category_suggestion_json TEXT,
  ebay_category_confidence REAL,
  ebay_category_suggested_at TEXT,
  ai_specifics_raw_json TEXT,
  kerboai_lot_mode_override TEXT,
  source_custom_picks_json TEXT NOT NULL DEFAULT '{}',
  ebay_results_json TEXT,
  ebay_results_updated_at TEXT,
  FOREIGN KEY(template_id) REFERENCES templates(id)
);

CREATE TABLE photo_folders (
  id TEXT PRIMARY KEY,
  parent_id TEXT,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY(parent_id) REFERENCES photo_folders(id)
);

CREATE TABLE photos (
  id TEXT PRIMARY KEY,
  listing_id TEXT,
  file_path TEXT NOT NULL,
  hash TEXT NOT NULL,
  order_index INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  image_width INTEGER NOT NULL DEFAULT 0,
  image_height INTEGER NOT NULL DEFAULT 0,
  rotation_degrees INTEGER NOT NULL DEFAULT 0,
  crop_x REAL,
  crop_y REAL,
  crop_width REAL,
  crop_height REAL,
  folder_id TEXT,
  file_name TEXT,
  file_size_bytes INTEGER,
  file_created_at TEXT,
  file_modified_at TEXT,
  exif_captured_at TEXT,
  auto_crop_skip_on_assign INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(listing_id) REFERENCES listings(id)
);

CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE source_api_cache (
  source TEXT NOT NULL,
  cache_key TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source, cache_key)
);

CREATE TABLE resolver_panel_score_snapshots (
  listing_id TEXT NOT NULL,
  request_signature TEXT NOT NULL,
  candidate_key TEXT NOT NULL,
  persist_keys_json TEXT NOT NULL DEFAULT '[]',
  confidence_json TEXT NOT NULL DEFAULT 'null',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (listing_id, request_signature, candidate_key)
);

CREATE TABLE templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  fields_json TEXT NOT NULL,
  default_settings_json TEXT NOT NULL,
  ai_prompt TEXT NOT NULL,
  ai_schema_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  description_template_html TEXT NOT NULL DEFAULT '',
  services_json TEXT NOT NULL DEFAULT '[]',
  field_sources_json TEXT NOT NULL DEFAULT '{}',
  tags_json TEXT NOT NULL DEFAULT '[]',
  collection TEXT NOT NULL DEFAULT '',
  is_archived INTEGER NOT NULL DEFAULT 0,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  last_used_at TEXT,
  marketplace TEXT NOT NULL DEFAULT 'ebay'
);

CREATE VIRTUAL TABLE listings_fts USING fts5(
  id,
  title,
  description,
  category,
  details,
  item_specifics,
  tokenize='unicode61'
);

CREATE TRIGGER listings_ai AFTER INSERT ON listings BEGIN
  INSERT INTO listings_fts(rowid, id, title, description, category, details, item_specifics)
  VALUES (
    new.rowid,
    new.id,
    new.title,
    new.description,
    trim(coalesce(new.category_name, '') || ' ' || coalesce(new.category_path, '') || ' ' || coalesce(new.category_id, '')),
    trim(
        CASE WHEN trim(new.condition) <> '' THEN ' Condition ' || new.condition ELSE '' END
        || CASE WHEN new.price > 0 THEN ' Price ' || printf('%.2f', new.price) ELSE '' END
        || CASE WHEN new.ebay_quantity > 0 THEN ' Quantity ' || new.ebay_quantity ELSE '' END
        || CASE WHEN trim(new.ebay_listing_type) <> '' THEN ' Listing type ' || new.ebay_listing_type ELSE '' END
        || CASE WHEN trim(new.ebay_listing_duration) <> '' THEN ' Listing duration ' || new.ebay_listing_duration ELSE '' END
        || CASE WHEN trim(new.ebay_sku) <> '' THEN ' SKU ' || new.ebay_sku ELSE '' END
        || CASE WHEN trim(new.ebay_item_id) <> '' THEN ' eBay item ID ' || new.ebay_item_id ELSE '' END
        || CASE WHEN trim(new.ebay_country) <> '' THEN ' Country ' || new.ebay_country ELSE '' END
        || CASE WHEN trim(new.ebay_currency) <> '' THEN ' Currency ' || new.ebay_currency ELSE '' END
        || CASE WHEN trim(new.ebay_location) <> '' THEN ' Location ' || new.ebay_location ELSE '' END
        || CASE WHEN trim(new.ebay_postal_code) <> '' THEN ' Postal code ' || new.ebay_postal_code ELSE '' END
        || CASE WHEN new.ebay_dispatch_time_max > 0 THEN ' Dispatch time ' || new.ebay_dispatch_time_max ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_type) <> '' THEN ' Shipping type ' || new.ebay_shipping_type ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_service) <> '' THEN ' Shipping service ' || new.ebay_shipping_service ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_services_json) <> '' AND trim(new.ebay_shipping_services_json) <> '[]' THEN ' Shipping services ' || replace(new.ebay_shipping_services_json, '_', ' ') ELSE '' END
        || CASE WHEN new.ebay_shipping_cost > 0 THEN ' Shipping cost ' || printf('%.2f', new.ebay_shipping_cost) ELSE '' END
        || CASE WHEN new.ebay_shipping_additional_cost > 0 THEN ' Additional shipping cost ' || printf('%.2f', new.ebay_shipping_additional_cost) ELSE '' END
        || CASE WHEN new.ebay_shipping_free > 0 THEN ' Free shipping yes ' ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_package) <> '' THEN ' Shipping package ' || new.ebay_shipping_package ELSE '' END
        || CASE WHEN new.ebay_package_weight_major IS NOT NULL THEN ' Package weight ' || new.ebay_package_weight_major ELSE '' END
        || CASE WHEN new.ebay_package_weight_minor IS NOT NULL THEN ' Package weight ' || new.ebay_package_weight_minor ELSE '' END
        || CASE WHEN new.ebay_package_length IS NOT NULL THEN ' Package length ' || new.ebay_package_length ELSE '' END
        || CASE WHEN new.ebay_package_width IS NOT NULL THEN ' Package width ' || new.ebay_package_width ELSE '' END
        || CASE WHEN new.ebay_package_depth IS NOT NULL THEN ' Package depth ' || new.ebay_package_depth ELSE '' END
        || CASE WHEN trim(new.ebay_returns_accepted_option) <> '' THEN ' Returns accepted ' || replace(new.ebay_returns_accepted_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_returns_within_option) <> '' THEN ' Returns within ' || replace(new.ebay_returns_within_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_refund_option) <> '' THEN ' Refund option ' || replace(new.ebay_refund_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_cost_paid_by_option) <> '' THEN ' Return shipping paid by ' || replace(new.ebay_shipping_cost_paid_by_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_return_description) <> '' THEN ' Return description ' || new.ebay_return_description ELSE '' END
        || CASE WHEN trim(new.ebay_payment_methods_json) <> '' AND trim(new.ebay_payment_methods_json) <> '[]' THEN ' Payment methods ' || replace(new.ebay_payment_methods_json, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_paypal_email) <> '' THEN ' PayPal email ' || new.ebay_paypal_email ELSE '' END
        || CASE WHEN new.ebay_buy_it_now_price IS NOT NULL THEN ' Buy It Now price ' || printf('%.2f', new.ebay_buy_it_now_price) ELSE '' END
        || CASE WHEN new.ebay_reserve_price IS NOT NULL THEN ' Reserve price ' || printf('%.2f', new.ebay_reserve_price) ELSE '' END
        || CASE WHEN trim(new.ebay_marketplace_id) <> '' THEN ' Marketplace ' || replace(new.ebay_marketplace_id, '_', ' ') ELSE '' END
        || CASE WHEN new.ebay_site_id > 0 THEN ' Site ' || new.ebay_site_id ELSE '' END
        || CASE WHEN new.ebay_best_offer_enabled > 0 THEN ' Best offer enabled yes ' ELSE '' END
        || CASE WHEN new.ebay_promotion_general_enabled > 0 THEN ' General promotion enabled ' || printf('%.2f', new.ebay_promotion_general_rate) || ' ' || replace(new.ebay_promotion_general_ad_rate_strategy, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_general_campaign_id) <> '' THEN ' General promotion campaign ' || new.ebay_promotion_general_campaign_id ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_general_ad_id) <> '' THEN ' General promotion ad ' || new.ebay_promotion_general_ad_id ELSE '' END
        || CASE WHEN new.ebay_promotion_priority_enabled > 0 THEN ' Priority promotion enabled budget ' || printf('%.2f', new.ebay_promotion_priority_daily_budget) || ' max CPC ' || printf('%.2f', new.ebay_promotion_priority_max_cpc) ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_priority_campaign_id) <> '' THEN ' Priority promotion campaign ' || new.ebay_promotion_priority_campaign_id ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_priority_ad_id) <> '' THEN ' Priority promotion ad ' || new.ebay_promotion_priority_ad_id ELSE '' END
      ),
    CASE WHEN trim(new.item_specifics_json) <> '' AND trim(new.item_specifics_json) <> '{}' THEN ' Item specifics ' || replace(new.item_specifics_json, '_', ' ') ELSE '' END
  );
END;

CREATE TRIGGER listings_ad AFTER DELETE ON listings BEGIN
  DELETE FROM listings_fts WHERE rowid = old.rowid;
END;

CREATE TRIGGER listings_au AFTER UPDATE ON listings BEGIN
  DELETE FROM listings_fts WHERE rowid = old.rowid;
  INSERT INTO listings_fts(rowid, id, title, description, category, details, item_specifics)
  VALUES (
    new.rowid,
    new.id,
    new.title,
    new.description,
    trim(coalesce(new.category_name, '') || ' ' || coalesce(new.category_path, '') || ' ' || coalesce(new.category_id, '')),
    trim(
        CASE WHEN trim(new.condition) <> '' THEN ' Condition ' || new.condition ELSE '' END
        || CASE WHEN new.price > 0 THEN ' Price ' || printf('%.2f', new.price) ELSE '' END
        || CASE WHEN new.ebay_quantity > 0 THEN ' Quantity ' || new.ebay_quantity ELSE '' END
        || CASE WHEN trim(new.ebay_listing_type) <> '' THEN ' Listing type ' || new.ebay_listing_type ELSE '' END
        || CASE WHEN trim(new.ebay_listing_duration) <> '' THEN ' Listing duration ' || new.ebay_listing_duration ELSE '' END
        || CASE WHEN trim(new.ebay_sku) <> '' THEN ' SKU ' || new.ebay_sku ELSE '' END
        || CASE WHEN trim(new.ebay_item_id) <> '' THEN ' eBay item ID ' || new.ebay_item_id ELSE '' END
        || CASE WHEN trim(new.ebay_country) <> '' THEN ' Country ' || new.ebay_country ELSE '' END
        || CASE WHEN trim(new.ebay_currency) <> '' THEN ' Currency ' || new.ebay_currency ELSE '' END
        || CASE WHEN trim(new.ebay_location) <> '' THEN ' Location ' || new.ebay_location ELSE '' END
        || CASE WHEN trim(new.ebay_postal_code) <> '' THEN ' Postal code ' || new.ebay_postal_code ELSE '' END
        || CASE WHEN new.ebay_dispatch_time_max > 0 THEN ' Dispatch time ' || new.ebay_dispatch_time_max ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_type) <> '' THEN ' Shipping type ' || new.ebay_shipping_type ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_service) <> '' THEN ' Shipping service ' || new.ebay_shipping_service ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_services_json) <> '' AND trim(new.ebay_shipping_services_json) <> '[]' THEN ' Shipping services ' || replace(new.ebay_shipping_services_json, '_', ' ') ELSE '' END
        || CASE WHEN new.ebay_shipping_cost > 0 THEN ' Shipping cost ' || printf('%.2f', new.ebay_shipping_cost) ELSE '' END
        || CASE WHEN new.ebay_shipping_additional_cost > 0 THEN ' Additional shipping cost ' || printf('%.2f', new.ebay_shipping_additional_cost) ELSE '' END
        || CASE WHEN new.ebay_shipping_free > 0 THEN ' Free shipping yes ' ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_package) <> '' THEN ' Shipping package ' || new.ebay_shipping_package ELSE '' END
        || CASE WHEN new.ebay_package_weight_major IS NOT NULL THEN ' Package weight ' || new.ebay_package_weight_major ELSE '' END
        || CASE WHEN new.ebay_package_weight_minor IS NOT NULL THEN ' Package weight ' || new.ebay_package_weight_minor ELSE '' END
        || CASE WHEN new.ebay_package_length IS NOT NULL THEN ' Package length ' || new.ebay_package_length ELSE '' END
        || CASE WHEN new.ebay_package_width IS NOT NULL THEN ' Package width ' || new.ebay_package_width ELSE '' END
        || CASE WHEN new.ebay_package_depth IS NOT NULL THEN ' Package depth ' || new.ebay_package_depth ELSE '' END
        || CASE WHEN trim(new.ebay_returns_accepted_option) <> '' THEN ' Returns accepted ' || replace(new.ebay_returns_accepted_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_returns_within_option) <> '' THEN ' Returns within ' || replace(new.ebay_returns_within_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_refund_option) <> '' THEN ' Refund option ' || replace(new.ebay_refund_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_shipping_cost_paid_by_option) <> '' THEN ' Return shipping paid by ' || replace(new.ebay_shipping_cost_paid_by_option, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_return_description) <> '' THEN ' Return description ' || new.ebay_return_description ELSE '' END
        || CASE WHEN trim(new.ebay_payment_methods_json) <> '' AND trim(new.ebay_payment_methods_json) <> '[]' THEN ' Payment methods ' || replace(new.ebay_payment_methods_json, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_paypal_email) <> '' THEN ' PayPal email ' || new.ebay_paypal_email ELSE '' END
        || CASE WHEN new.ebay_buy_it_now_price IS NOT NULL THEN ' Buy It Now price ' || printf('%.2f', new.ebay_buy_it_now_price) ELSE '' END
        || CASE WHEN new.ebay_reserve_price IS NOT NULL THEN ' Reserve price ' || printf('%.2f', new.ebay_reserve_price) ELSE '' END
        || CASE WHEN trim(new.ebay_marketplace_id) <> '' THEN ' Marketplace ' || replace(new.ebay_marketplace_id, '_', ' ') ELSE '' END
        || CASE WHEN new.ebay_site_id > 0 THEN ' Site ' || new.ebay_site_id ELSE '' END
        || CASE WHEN new.ebay_best_offer_enabled > 0 THEN ' Best offer enabled yes ' ELSE '' END
        || CASE WHEN new.ebay_promotion_general_enabled > 0 THEN ' General promotion enabled ' || printf('%.2f', new.ebay_promotion_general_rate) || ' ' || replace(new.ebay_promotion_general_ad_rate_strategy, '_', ' ') ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_general_campaign_id) <> '' THEN ' General promotion campaign ' || new.ebay_promotion_general_campaign_id ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_general_ad_id) <> '' THEN ' General promotion ad ' || new.ebay_promotion_general_ad_id ELSE '' END
        || CASE WHEN new.ebay_promotion_priority_enabled > 0 THEN ' Priority promotion enabled budget ' || printf('%.2f', new.ebay_promotion_priority_daily_budget) || ' max CPC ' || printf('%.2f', new.ebay_promotion_priority_max_cpc) ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_priority_campaign_id) <> '' THEN ' Priority promotion campaign ' || new.ebay_promotion_priority_campaign_id ELSE '' END
        || CASE WHEN trim(new.ebay_promotion_priority_ad_id) <> '' THEN ' Priority promotion ad ' || new.ebay_promotion_priority_ad_id ELSE '' END
      ),
    CASE WHEN trim(new.item_specifics_json) <> '' AND trim(new.item_specifics_json) <> '{}' THEN ' Item specifics ' || replace(new.item_specifics_json, '_', ' ') ELSE '' END
  );
END;

CREATE INDEX idx_correction_signals_threshold ON correction_signals(field_path, count DESC, last_seen DESC);
CREATE INDEX idx_discogs_cache_updated ON discogs_cache(updated_at);
CREATE INDEX idx_ebay_categories_site_category ON ebay_categories(site_id, category_id);
CREATE INDEX idx_ebay_categories_site_name ON ebay_categories(site_id, name COLLATE NOCASE);
CREATE INDEX idx_ebay_categories_site_parent ON ebay_categories(site_id, parent_id);
CREATE INDEX idx_ebay_categories_site_path ON ebay_categories(site_id, path COLLATE NOCASE);
CREATE INDEX idx_ebay_category_conditions_updated ON ebay_category_conditions(updated_at);
CREATE INDEX idx_field_decision_candidates_decision ON field_decision_candidates(decision_id, rank);
CREATE INDEX idx_field_decision_chain_steps_decision ON field_decision_chain_steps(decision_id, step_index);
CREATE INDEX idx_field_decision_notes_decision ON field_decision_notes(decision_id, created_at DESC);
CREATE INDEX idx_field_decisions_completeness ON field_decisions(listing_id, field_path, trace_completeness_score DESC, created_at DESC);
CREATE INDEX idx_field_decisions_field ON field_decisions(listing_id, field_path, created_at DESC);
CREATE INDEX idx_field_decisions_listing ON field_decisions(listing_id, created_at DESC);
CREATE INDEX idx_field_decisions_operation ON field_decisions(operation_id);
CREATE INDEX idx_field_decisions_stale ON field_decisions(listing_id, stale, created_at DESC);
CREATE INDEX idx_field_resolution_decision_components_contract ON field_resolution_decision_components(contract_id, sort_index);
CREATE INDEX idx_field_resolution_decision_contracts_run_created ON field_resolution_decision_contracts(run_id, created_at DESC);
CREATE INDEX idx_field_resolution_decision_contracts_run_field ON field_resolution_decision_contracts(run_id, field_key);
CREATE INDEX idx_field_resolution_decision_sources_contract ON field_resolution_decision_sources(contract_id, source);
CREATE INDEX idx_field_resolution_policy_preview_risks_preview ON field_resolution_policy_preview_risks(preview_id, risk_code);
CREATE INDEX idx_field_resolution_policy_preview_transitions_preview ON field_resolution_policy_preview_transitions(preview_id, transition_key);
CREATE INDEX idx_field_resolution_policy_previews_change_created ON field_resolution_policy_previews(policy_change_id, created_at DESC);
CREATE INDEX idx_field_resolution_policy_previews_setting_created ON field_resolution_policy_previews(setting, created_at DESC);
CREATE INDEX idx_field_resolution_policy_snapshots_created_at ON field_resolution_policy_snapshots(created_at DESC);
CREATE INDEX idx_field_resolution_run_deltas_runs ON field_resolution_run_deltas(current_run_id, previous_run_id);
CREATE INDEX idx_field_resolution_runs_listing_timestamp ON field_resolution_runs(listing_id, run_timestamp_utc DESC);
CREATE INDEX idx_field_resolution_runs_operation ON field_resolution_runs(operation_id);
CREATE INDEX idx_jobs_entity ON jobs(entity_type, entity_id);
CREATE INDEX idx_jobs_status_updated ON jobs(status, updated_at);
CREATE INDEX idx_learning_rules_match ON learning_rules(field_path, category_group, from_value_norm, enabled);
CREATE UNIQUE INDEX idx_learning_rules_unique ON learning_rules(field_path, category_group, from_value_norm, prefer_value_norm);
CREATE INDEX idx_listing_source_match_overrides_listing_source ON listing_source_match_overrides(listing_id, source_id);
CREATE INDEX idx_listing_source_match_overrides_source_action ON listing_source_match_overrides(source_id, action);
CREATE INDEX idx_listings_job_status ON listings(job_status);
CREATE INDEX idx_listings_status ON listings(status);
CREATE INDEX idx_photo_folders_parent ON photo_folders(parent_id);
CREATE UNIQUE INDEX idx_photo_folders_parent_name ON photo_folders(parent_id, name);
CREATE INDEX idx_photos_folder ON photos(folder_id);
CREATE INDEX idx_photos_listing ON photos(listing_id, order_index);
CREATE INDEX idx_source_api_cache_updated ON source_api_cache(source, updated_at);
CREATE INDEX idx_resolver_panel_score_snapshots_lookup ON resolver_panel_score_snapshots(listing_id, request_signature, updated_at DESC);
CREATE INDEX idx_source_events_listing_created ON listing_source_events(listing_id, created_at DESC);
CREATE INDEX idx_source_results_listing ON listing_source_results(listing_id);
CREATE UNIQUE INDEX ux_source_results_listing_source ON listing_source_results(listing_id, source_id);
)sql";

}  // namespace

// The view points into a string literal, so it stays valid for the whole run. The script has no IF
// NOT EXISTS, so it fails on a database that already holds one of its tables. A later migration
// that changes the search text must replace both the insert and the update trigger, or a listing's
// entry would change form on its first edit. In that text a NULL column fails its CASE test and
// adds '', where a bare || would turn the whole text NULL; a price of 12.5 adds ' Price 12.50' and
// a price of 0 adds nothing.
std::string_view baseline_migration_sql() { return kBaselineMigrationSql; }

}  // namespace kerbonix::db::schema
