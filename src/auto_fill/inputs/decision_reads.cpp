/*
 * Reads a listing's newest field decisions and checks whether a plan built earlier still fits the
 * listing. The SQL picks one row per stored path; order_latest_field_decisions then merges paths
 * that normalize to the same key. The decisions key joins the ledger's newest marker with the
 * automation setting, so a change to either shows as a different text. is_auto_fill_plan_current
 * compares such stored texts with fresh ones on the caller's connection.
 */
#include "auto_fill/inputs/decision_reads.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "settings/automation_setting_reads.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

// Ranks the rows of each path by created_at, with the id breaking ties, and keeps rank 1. The
// partition uses the path as stored, so two spellings of one field both come back and have to be
// merged afterwards.
constexpr std::string_view kLatestPerFieldSql =
    "SELECT field_path, value, actor, action, decision_kind, workflow_owner, created_at, id\n"
    "FROM (\n"
    "  SELECT field_path, value, actor, action, decision_kind, workflow_owner, created_at, id,\n"
    "         ROW_NUMBER() OVER (\n"
    "           PARTITION BY field_path\n"
    "           ORDER BY created_at DESC, id DESC\n"
    "         ) AS decision_rank\n"
    "  FROM field_decisions\n"
    "  WHERE listing_id = ?1\n"
    ")\n"
    "WHERE decision_rank = 1";

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";

std::uint64_t millis_since(SteadyTime started) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_steady() - started).count();
  // A negative difference would turn into a huge number in the unsigned result, so it is reported
  // as 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::optional<std::string> normalize_auto_unfill_field_key(std::string_view field_path) {
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (path.empty()) return std::nullopt;
  // The lowered copy serves the condition test only. The item-specifics prefix must match in its
  // exact case, and any other path is returned trimmed with its case kept.
  const std::string lowered = ascii_lower(path);
  if (lowered == "condition" || lowered == "ebay_condition_id" || lowered == "ebay_condition_descriptors" ||
      lowered == "ebay_condition_descriptors_json") {
    return std::string("condition");
  }
  if (path.starts_with(kItemSpecificsPrefix)) {
    std::string key = item_specifics::canonical_item_specific_key(path.substr(kItemSpecificsPrefix.size()));
    // A bare prefix, or a name that has no canonical key, gives no key; otherwise such rows would
    // all merge under "item_specifics.".
    if (key.empty()) return std::nullopt;
    return std::string(kItemSpecificsPrefix) + key;
  }
  return std::string(path);
}

std::vector<decision_ledger::FieldDecisionRecord> as_decision_records(std::span<const LatestFieldDecisionRow> rows) {
  std::vector<decision_ledger::FieldDecisionRecord> records;
  records.reserve(rows.size());
  for (const LatestFieldDecisionRow& row : rows) {
    decision_ledger::FieldDecisionRecord record;
    record.id = row.id;
    record.field_path = row.field_path;
    record.value = row.value;
    record.actor = row.actor;
    record.action = row.action;
    record.decision_kind = row.decision_kind;
    record.workflow_owner = row.workflow_owner;
    record.created_at = row.created_at;
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<LatestFieldDecisionRow> order_latest_field_decisions(std::vector<LatestFieldDecisionRow> rows) {
  // The sort has to come before the merge: the loop below keeps the first row it meets for a key,
  // and that is the newest only in this order.
  std::stable_sort(rows.begin(), rows.end(), auto_fill::model::newest_field_decision_first<LatestFieldDecisionRow>);
  std::set<std::string, std::less<>> seen;
  std::vector<LatestFieldDecisionRow> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    auto key = normalize_auto_unfill_field_key(row.field_path);
    // insert reports false for a key already seen, so an older spelling is dropped. With
    // "ebay_condition_id" newer than "condition", the row stored under "ebay_condition_id"
    // survives, its field_path unchanged.
    if (!key || !seen.insert(std::move(*key)).second) continue;
    out.push_back(std::move(row));
  }
  return out;
}

Result<std::vector<LatestFieldDecisionRow>> load_latest_field_decisions(db::Connection& conn,
                                                                        const ListingId& listing_id) {
  // A failed query or column read ends the load with that error; no partial list is returned.
  const auto rows = TRY(conn.query(kLatestPerFieldSql, listing_id));
  std::vector<LatestFieldDecisionRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    LatestFieldDecisionRow decision;
    decision.field_path = TRY(row.text("field_path"));
    decision.value = TRY(row.text("value"));
    decision.actor = TRY(row.text("actor"));
    decision.action = TRY(row.text("action"));
    decision.decision_kind = TRY(row.nullable_text("decision_kind"));
    decision.workflow_owner = TRY(row.nullable_text("workflow_owner"));
    decision.created_at = TRY(row.text("created_at"));
    decision.id = TRY(row.text("id"));
    out.push_back(std::move(decision));
  }
  // The query promises no row order and still holds separate spellings, so both are settled here.
  return order_latest_field_decisions(std::move(out));
}

Result<AutoFillDecisionsKeyLoad> load_auto_fill_decisions_key(db::Connection& conn, const ListingId& listing_id) {
  AutoFillDecisionsKeyLoad out;
  auto started = now_steady();
  out.key = TRY(auto_fill::model::read_latest_decision_marker(conn, listing_id.view()));
  out.marker_load_ms = millis_since(started);
  // The clock restarts here so that the two reads are timed apart.
  started = now_steady();
  const auto setting = TRY(settings::read_listing_automation_setting(conn, listing_id.view(), "auto_fill_extraction"));
  out.setting_load_ms = millis_since(started);
  // The key is the marker, "|autoFill:", the setting's value, ":" and its updated_at. Without a
  // setting row both parts stay empty and the key ends in "|autoFill::". Since updated_at is
  // included, saving the same value at a new time changes the key as well.
  out.key += "|autoFill:";
  if (setting) out.key += setting->value;
  out.key += ":";
  if (setting) out.key += setting->updated_at;
  return out;
}

Result<bool> is_auto_fill_plan_current(resolution::inputs::SignatureHashMemo& memo, db::Connection& conn,
                                       const ListingId& listing_id,
                                       const PlanCurrencyOptions& options, std::string_view expected_evidence_signature,
                                       std::string_view expected_rule_fingerprint,
                                       std::string_view expected_decisions_key) {
  const auto [policy, fingerprint] = TRY(load_listing_auto_fill_policy_and_fingerprint(conn, listing_id));
  // No policy means Auto Fill is off for the listing; the plan then passes this step only if both
  // options are set.
  if (!policy && !(options.dry_run && options.plan_when_disabled)) return false;
  if (fingerprint != expected_rule_fingerprint) return false;
  if (TRY(auto_fill::model::read_auto_fill_decisions_key(conn, listing_id)) != expected_decisions_key) return false;
  // The signatures are loaded last, so a plan that already failed on policy, rules or decisions
  // returns without this read. Read errors are passed on and never count as "not current".
  const auto signatures = TRY(resolution::inputs::load_resolution_input_signatures_on_connection(memo, conn, listing_id.view()));
  return signatures.evidence_signature == expected_evidence_signature;
}

}  // namespace kerbonix::auto_fill::inputs
