#pragma once
// The reads of the field decision ledger that Auto Fill plans are built and
// checked against: the newest decision of every field, the decisions key with
// the time its two reads took, and the check, inside a write transaction, that
// a stored or staged plan still matches the listing's rules, decisions and
// resolution inputs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "decision_ledger/decision_records.hpp"
#include "resolution/inputs/source_hashes.hpp"

namespace kerbonix::auto_fill::inputs {

struct LatestFieldDecisionRow {
  std::string field_path;
  std::string value;
  std::string actor;
  std::string action;
  std::optional<std::string> decision_kind;
  std::optional<std::string> workflow_owner;
  std::string created_at;
  std::string id;
  friend bool operator==(const LatestFieldDecisionRow&, const LatestFieldDecisionRow&) = default;
};

// The key under which decision rows of one field merge: the path trimmed; the
// four condition paths (any ASCII case) all "condition"; "item_specifics."
// and the canonical item-specific key of the rest; none for a blank path or an
// item specific without a key.
std::optional<std::string> normalize_auto_unfill_field_key(std::string_view field_path);

// The latest-decision rows as ledger records, in the same order: the
// standing-value rules read ledger records, and these rows carry every member
// they read.
std::vector<decision_ledger::FieldDecisionRecord> as_decision_records(std::span<const LatestFieldDecisionRow> rows);

// Rows in the order of auto_fill::model::newest_field_decision_first (stable),
// one row per merged key: the newest of the key wins. Rows without a key are
// dropped.
std::vector<LatestFieldDecisionRow> order_latest_field_decisions(std::vector<LatestFieldDecisionRow> rows);

// The newest decision of every field path of the listing, ordered and merged as above.
Result<std::vector<LatestFieldDecisionRow>> load_latest_field_decisions(db::Connection& conn,
                                                                        const ListingId& listing_id);

// The decisions key, with the settings row read under the listing automation
// precedence, and the whole milliseconds of the marker and the settings reads.
struct AutoFillDecisionsKeyLoad {
  std::string key;
  std::uint64_t marker_load_ms = 0;
  std::uint64_t setting_load_ms = 0;
};
Result<AutoFillDecisionsKeyLoad> load_auto_fill_decisions_key(db::Connection& conn, const ListingId& listing_id);

// The two options of an apply that let a plan stand while Auto Fill is off.
struct PlanCurrencyOptions {
  bool dry_run = false;
  bool plan_when_disabled = false;
};

// Whether a plan built under these expectations may still be written: Auto Fill
// on (or a dry run asked to plan while it is off), and the rule fingerprint, the
// decisions key and the evidence signature all equal byte for byte. Runs on the
// caller's write transaction, right before the write.
Result<bool> is_auto_fill_plan_current(resolution::inputs::SignatureHashMemo& memo, db::Connection& conn,
                                       const ListingId& listing_id,
                                       const PlanCurrencyOptions& options, std::string_view expected_evidence_signature,
                                       std::string_view expected_rule_fingerprint,
                                       std::string_view expected_decisions_key);

}  // namespace kerbonix::auto_fill::inputs
