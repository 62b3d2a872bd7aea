/*
 * Applies a batch of field changes to one listing and records a decision for each change applied.
 * The row is read once and decoded into a working field set; the changes are then resolved,
 * checked and applied to that set in order, so later ones see what earlier ones did. Preparation
 * notes the previous values first, because applying overwrites them. After the loop come at most
 * one UPDATE, one ledger entry per applied change, and one run record that carries the decision
 * ids. Errors found in the loop, and dry runs, return before any write.
 */
#include "listings/field_write.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "decision_ledger/decision_trace.hpp"
#include "decision_ledger/ledger_write.hpp"
#include "decision_ledger/run_artifacts.hpp"
#include "listings/field_paths.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings {

namespace {

// A related value as it stands and as it would read once applied.
struct RelatedValueChange {
  std::string path;
  std::string current;
  std::string next;
};

// Everything worked out for one change before anything is applied.
struct PreparedChange {
  FieldPath path;
  // Kept as text because related entries are compared with it to find the ones that name the
  // change's own field.
  std::string canonical;
  std::string previous;
  std::vector<RelatedValueChange> related;
  // Keyed by the path text as the caller wrote it, unlike `related`, which holds canonical paths.
  // None when no related entry was left to note.
  std::optional<std::map<std::string, std::string>> previous_related;
};

// Parses a path and, for an item specific, swaps its key for the storage key
// the field set holds now.
Result<FieldPath> resolve_path(std::string_view text, const ListingFieldSet& fields) {
  FieldPath path = TRY(parse_field_path(text));
  if (path.kind == FieldPath::Kind::ItemSpecific) {
    // The set may already hold keys from earlier changes of the same batch: once one change has
    // stored "Brand", a later "item_specifics.brand" lands on it and doesn't add a second key.
    path.key = resolve_item_specific_storage_key(fields.item_specifics, path.key);
  }
  return path;
}

// Related values are walked in key order, so when two entries name one field
// the first one is the answer everywhere: in the lists and in what is applied.
Result<void> prepare_related_values(const ApplyFieldChange& change, const Json& meta, const ListingFieldSet& fields,
                                    PreparedChange& prepared) {
  if (!change.related_values) return {};
  std::map<std::string, std::string> previous;
  for (const auto& [text, value] : *change.related_values) {
    const FieldPath path = TRY(resolve_path(text, fields));
    std::string related = path.canonical();
    // An entry that names the change's own field is dropped, so the change's own value can't be
    // overwritten by a related one.
    if (related == prepared.canonical) continue;
    // Checked before the duplicate test, so a price that is no number fails the whole batch even
    // when an earlier entry already settled that field.
    TRY_VOID(check_field_value(path, value));
    std::string current = current_field_value(path, meta, fields);
    // The text is copied here because `current` is moved into the list below. Entries that spell
    // one field differently each get their previous value, though the list holds the field once.
    previous.emplace(text, current);
    bool seen = false;
    for (const auto& entry : prepared.related) seen = seen || entry.path == related;
    if (seen) continue;
    prepared.related.push_back(RelatedValueChange{std::move(related), std::move(current),
                                                  normalized_field_value(path, value, fields.price, fields.condition_id)});
  }
  if (!previous.empty()) prepared.previous_related = std::move(previous);
  return {};
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

// A system clear of a field that is already empty: nothing to apply or record.
bool is_noop_system_clear(const ApplyFieldChange& change, const PreparedChange& prepared,
                          const ListingFieldSet& fields) {
  if (!trim_unicode_whitespace(change.value).empty()) return false;
  if (!equals_ignoring_ascii_case(trim_unicode_whitespace(change.action), "cleared") ||
      !equals_ignoring_ascii_case(trim_unicode_whitespace(change.actor), "system")) {
    return false;
  }
  const FieldPath& path = prepared.path;
  // For the condition a blank text is not enough: while a condition id or descriptors remain, the
  // clear goes on to be applied and recorded.
  if (path.kind == FieldPath::Kind::Column && path.column == FieldColumn::Condition) {
    // Other fields are compared with what a blank value would read back as, which is the zero
    // price for a price, "{}" for descriptors and "" for a title.
    if (!field_value_is_empty(path, prepared.previous, fields)) return false;
  } else if (normalized_field_value(path, change.value, fields.price, fields.condition_id) != prepared.previous) {
    return false;
  }
  for (const auto& entry : prepared.related) {
    // One related value that would still change something makes the whole change worth applying.
    if (entry.current != entry.next) return false;
  }
  return true;
}

// How many of a skipped change's values already read as requested.
std::uint64_t count_unchanged_values(const ApplyFieldChange& change, const PreparedChange& prepared,
                                     const ListingFieldSet& fields) {
  std::uint64_t count = 0;
  // The change's own field counts as one and each listed related field as one more: a skipped
  // title that already matches, with one of two related values matching, adds 2.
  if (normalized_field_value(prepared.path, change.value, fields.price, fields.condition_id) == prepared.previous) {
    ++count;
  }
  for (const auto& entry : prepared.related) {
    if (entry.current == entry.next) ++count;
  }
  return count;
}

void push_with_related(std::vector<FieldPathValue>& out, const PreparedChange& prepared) {
  // Reports the values as they stand, not the requested ones, with the change's own field ahead of
  // its related fields.
  out.push_back(FieldPathValue{prepared.canonical, prepared.previous});
  for (const auto& entry : prepared.related) out.push_back(FieldPathValue{entry.path, entry.current});
}

// Applies the change's related values after its own; true when one of them
// reached an item specific.
Result<bool> apply_related_values(const ApplyFieldChange& change, const std::string& canonical,
                                  ListingFieldSet& fields) {
  bool item_specific = false;
  if (!change.related_values) return item_specific;
  std::vector<std::string> applied;
  for (const auto& [text, value] : *change.related_values) {
    const FieldPath path = TRY(resolve_path(text, fields));
    std::string related = path.canonical();
    if (related == canonical) continue;
    bool seen = false;
    for (const auto& done : applied) seen = seen || done == related;
    if (seen) continue;
    // No check is needed at this point, because prepare_related_values has already refused numbers
    // that don't read as such.
    apply_field_value(path, value, fields);
    item_specific = item_specific || path.kind == FieldPath::Kind::ItemSpecific;
    applied.push_back(std::move(related));
  }
  return item_specific;
}

// Takes `prepared` by value so its texts can be moved into the record; the caller must be done
// with it by then.
AppliedFieldChange applied_record(const ApplyFieldChange& change, PreparedChange prepared) {
  decision_ledger::DecisionTraceAssessment trace = decision_ledger::assess_decision_trace_completeness(change);
  AppliedFieldChange out;
  out.field_path = std::move(prepared.canonical);
  // The value is recorded as requested, not as it reads back: a price sent as "12.50" stays
  // "12.50" here while the field itself prints "12.5".
  out.value = change.value;
  out.previous_value = std::move(prepared.previous);
  out.source = change.source;
  out.score = decision_ledger::clamp_score(change.score);
  out.evidence_strength = change.evidence_strength;
  out.reasons = change.reasons;
  out.action = change.action;
  out.actor = change.actor;
  out.evidence_ref = change.evidence_ref;
  out.evidence_anchors = change.evidence_anchors;
  out.explain_json = change.explain_json;
  out.decision_kind = change.decision_kind;
  if (change.candidates) out.candidates = *change.candidates;
  if (change.decision_chain) out.decision_chain = *change.decision_chain;
  // An absent flag counts as not stale. In the same way, absent candidates or an absent decision
  // chain leave the record's own lists as they start out.
  out.stale = change.stale.value_or(false);
  out.stale_reason = change.stale_reason;
  out.stale_since = change.stale_since;
  out.trace_artifact_kind = std::move(trace.trace_artifact_kind);
  out.trace_completeness_score = trace.trace_completeness_score;
  out.trace_gap_codes = std::move(trace.trace_gap_codes);
  out.conflict_summary_json = std::move(trace.conflict_summary_json);
  out.confidence_formula_json = std::move(trace.confidence_formula_json);
  out.related_values = change.related_values;
  out.previous_related_values = std::move(prepared.previous_related);
  return out;
}

std::string item_specifics_text(const std::map<std::string, Json>& item_specifics) {
  // Starts as an object, since a default Json is null and an empty set of item specifics must
  // still be stored as an object.
  Json object = Json::object();
  for (const auto& [key, value] : item_specifics) object[key] = value;  // std::map: key order
  return records::json_text(object);
}

bool price_differs(double a, double b) { return std::fabs(a - b) > std::numeric_limits<double>::epsilon(); }

}  // namespace

db::DbResult<ApplyFieldValuesResult> apply_field_changes_to_listing(db::Connection& conn,
                                                                   std::optional<std::string_view> workflow_owner,
                                                                   const ListingId& listing_id,
                                                                   const std::vector<ApplyFieldChange>& changes,
                                                                   const ApplyFieldOptions& options) {
  const std::string id(listing_id.str());
  auto row = TRY(conn.query_one("SELECT * FROM listings WHERE id = ?1", id));
  if (!row) return std::unexpected(db::layer_error(std::string(kListingNotFoundRefreshList)));
  auto decoded = decode_listing_row(*row);
  if (!decoded) return std::unexpected(db::db_error(std::move(decoded.error())));
  const Listing& listing = *decoded;

  // The timestamps are compared as text, so any difference in spelling refuses the write. Without
  // `if_updated_at`, or with `force`, the check is skipped.
  if (!options.force.value_or(false) && options.if_updated_at && *options.if_updated_at != listing.updated_at) {
    return std::unexpected(db::layer_error(std::string(kListingChangedSinceLoaded)));
  }

  // Built once from the stored row and not refreshed in the loop, so two changes to one meta path
  // both report the stored value as the previous one.
  const Json meta = listing_to_json_value(listing);
  ListingFieldSet fields = editable_fields_from_listing(listing);
  ApplyFieldValuesResult result;
  result.listing_id = id;
  // Stored text that is no JSON object stays as it is unless an item specific
  // is actually written.
  bool item_specifics_touched = false;

  for (const auto& change : changes) {
    auto path = resolve_path(change.field_path, fields);
    if (!path) return std::unexpected(db::db_error(std::move(path.error())));
    // The loop works in memory, so a bad value in the third change returns an error with the row
    // and the ledger untouched by the first two.
    if (auto checked = check_field_value(*path, change.value); !checked) {
      return std::unexpected(db::db_error(std::move(checked.error())));
    }
    PreparedChange prepared;
    prepared.canonical = path->canonical();
    prepared.previous = current_field_value(*path, meta, fields);
    // The path is moved last, because the canonical text and the previous value are both read from
    // it.
    prepared.path = std::move(*path);
    if (auto related = prepare_related_values(change, meta, fields, prepared); !related) {
      return std::unexpected(db::db_error(std::move(related.error())));
    }

    // The change's own field alone decides; related values are skipped or applied along with it.
    // Emptiness is judged on the working set, so a field filled earlier in this batch counts as
    // filled.
    if (options.only_empty.value_or(false) && !field_value_is_empty(prepared.path, prepared.previous, fields)) {
      result.skipped_non_empty.push_back(prepared.canonical);
      push_with_related(result.skipped_non_empty_values, prepared);
      result.unchanged_count += count_unchanged_values(change, prepared, fields);
      continue;
    }
    // Must run before anything is applied, since it compares against the field set as it stood
    // when `prepared` was filled in.
    if (is_noop_system_clear(change, prepared, fields)) {
      push_with_related(result.confirmed_unchanged_values, prepared);
      continue;
    }

    apply_field_value(prepared.path, change.value, fields);
    item_specifics_touched = item_specifics_touched || prepared.path.kind == FieldPath::Kind::ItemSpecific;
    auto related = apply_related_values(change, prepared.canonical, fields);
    if (!related) return std::unexpected(db::db_error(std::move(related.error())));
    item_specifics_touched = item_specifics_touched || *related;
    result.applied.push_back(applied_record(change, std::move(prepared)));
  }

  const std::string written_at = now_rfc3339();
  result.updated_at = listing.updated_at;
  result.operation_id = options.operation_id ? *options.operation_id : common::new_uuid_v4();
  // A dry run returns the full list of what would be applied, with the stored `updated_at`. A
  // batch in which nothing was applied leaves no run record either.
  if (options.dry_run.value_or(false) || result.applied.empty()) return result;

  const std::string specifics =
      item_specifics_touched ? item_specifics_text(fields.item_specifics) : listing.item_specifics_json;
  // Changes that leave the columns as they were, such as meta paths or a title set to the same
  // text, skip the UPDATE and keep `updated_at`, yet they are still recorded below.
  const bool differs = fields.title != listing.title || fields.description != listing.description ||
                       fields.condition != listing.condition || fields.condition_id != listing.offer.condition_id ||
                       fields.descriptors != listing.offer.condition_descriptors_json ||
                       specifics != listing.item_specifics_json || fields.category_id != listing.category_id ||
                       fields.category_name != listing.category_name ||
                       fields.category_path != listing.category_path || price_differs(fields.price, listing.price);
  if (differs) {
    // Values are bound by position from ?1 to ?12, so a column added to the statement needs its
    // argument at the same place in the list.
    TRY(conn.execute(
        "UPDATE listings\n"
        "   SET title = ?1, description = ?2, price = ?3, condition = ?4, ebay_condition_id = ?5,\n"
        "       ebay_condition_descriptors_json = ?6, category_id = ?7, category_name = ?8, category_path = ?9,\n"
        "       item_specifics_json = ?10, updated_at = ?11\n"
        " WHERE id = ?12",
        fields.title, fields.description, fields.price, fields.condition, fields.condition_id, fields.descriptors,
        fields.category_id, fields.category_name, fields.category_path, specifics, written_at, id));
    result.updated_at = written_at;
    result.listing_updated = true;
  }

  std::vector<decision_ledger::RunDecision> decisions;
  decisions.reserve(result.applied.size());
  decision_ledger::FieldDecisionWriter ledger(conn);
  for (const auto& applied : result.applied) {
    // The ledger entries carry the same time as the row. No transaction is opened in this
    // function, so whether a failure here also undoes the UPDATE rests with the caller.
    std::string decision_id = TRY(ledger.insert(applied, workflow_owner, id, result.operation_id, written_at));
    decisions.push_back(decision_ledger::RunDecision{applied, std::move(decision_id)});
  }
  // Comes after the inserts because the run record needs the decision ids they return.
  TRY(decision_ledger::record_field_resolution_run(conn, id, result.operation_id, written_at, decisions));
  return result;
}

db::DbResult<ApplyFieldValuesResult> apply_field_changes_to_listing_task(db::Connection& conn,
                                                                        const ListingId& listing_id,
                                                                        const std::vector<ApplyFieldChange>& changes,
                                                                        const ApplyFieldOptions& options) {
  // Runs the same write with no workflow owner to pass on to the ledger entries.
  return apply_field_changes_to_listing(conn, std::nullopt, listing_id, changes, options);
}

}  // namespace kerbonix::listings
