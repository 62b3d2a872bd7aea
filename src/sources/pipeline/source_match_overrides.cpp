/*
 * Keeps the per-listing record of cleared candidates in step with selection changes and works out
 * which selected keys a clear may cover. A selection change is first turned into mutations, which
 * are then applied on the caller's connection: a clear upserts a row, a use deletes each row that
 * means the same candidate. Rows hold the folded key, and the source's key form is applied only
 * when keys are compared. Loading a clear target only reads, and it tells a listing with no stored
 * result apart from one whose result has no selections.
 */
#include "sources/pipeline/source_match_overrides.hpp"

#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {

namespace {

std::string folded(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

std::optional<std::string> selection_key(const SourceSelection& s) {
  if (!s.candidate_id) return std::nullopt;
  std::string key = folded(*s.candidate_id);
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace

// Folding comes first, so "LOT:" is recognised as well as "lot:". A Discogs key with that prefix
// that doesn't parse as a lot gives none and is not tried as a plain result key.
std::optional<std::string> normalize_match_override_key(SourceId source, std::string_view key) {
  const std::string lower = folded(key);
  if (lower.empty()) return std::nullopt;
  if (source == SourceId::discogs && lower.starts_with("lot:")) {
    auto lot = parse_discogs_lot_candidate_key(lower);
    if (!lot) return std::nullopt;
    return discogs_lot_candidate_key_text(lot->lot_index, lot->candidate_key);
  }
  return normalize_source_result_id(source, lower);
}

db::DbResult<void> set_source_match_override(db::Connection& conn, std::string_view listing_id, SourceId source,
                                             const std::vector<SourceMatchOverrideMutation>& mutations) {
  const std::string_view source_text = source_id_text(source);
  for (const auto& mutation : mutations) {
    if (const auto* clear = std::get_if<SourceMatchOverrideClear>(&mutation)) {
      const std::string key = folded(clear->candidate_key);
      if (key.empty()) continue;
      const std::string now = now_rfc3339();
      // The action is part of the conflict key, so a user clear and an automatic clear of one
      // candidate are two rows. Repeating a clear refreshes updated_at and leaves created_at as
      // first written.
      TRY(conn.execute(
          "INSERT INTO listing_source_match_overrides\n"
          "  (listing_id, source_id, candidate_key, action, created_at, updated_at)\n"
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
          "ON CONFLICT(listing_id, source_id, candidate_key, action) DO UPDATE SET updated_at = excluded.updated_at",
          listing_id, source_text, key,
          clear->origin == SourceMatchClearOrigin::user ? "cleared" : "auto_cleared", now, now));
      continue;
    }
    const std::string key = folded(std::get<SourceMatchOverrideUse>(mutation).candidate_key);
    if (key.empty()) continue;
    const std::optional<std::string> norm = normalize_match_override_key(source, key);
    // Every clear row of the pair is fetched and compared in code, because SQL can't apply the
    // source's key form.
    auto rows = TRY(conn.query(
        "SELECT candidate_key FROM listing_source_match_overrides\n"
        " WHERE listing_id = ?1 AND source_id = ?2 AND action IN (?3, ?4)",
        listing_id, source_text, "cleared", "auto_cleared"));
    for (const auto& row : rows) {
      const std::string stored = TRY(row.text("candidate_key"));
      // The check that norm has a value matters: two keys without a normal form would otherwise
      // compare equal as empty optionals, and using one would forget the clear of the other. Such
      // keys match by folded text alone.
      const bool same = (norm && normalize_match_override_key(source, stored) == norm) || folded(stored) == key;
      if (!same) continue;
      // Deletes by the text exactly as stored, which may be spelled differently from the key in
      // use, and removes both actions for it.
      TRY(conn.execute(
          "DELETE FROM listing_source_match_overrides\n"
          " WHERE listing_id = ?1 AND source_id = ?2 AND candidate_key = ?3 AND action IN (?4, ?5)",
          listing_id, source_text, stored, "cleared", "auto_cleared"));
    }
  }
  return {};
}

std::vector<SourceMatchOverrideMutation> selection_match_override_mutations(SourceId source,
                                                                            const std::optional<std::string>& result_id,
                                                                            bool observed, bool used) {
  if (observed || !result_id) return {};
  // A Discogs lot item keeps its lot in the key, as its claim and selection do.
  std::string key = normalize_match_override_key(source, *result_id).value_or(folded(*result_id));
  // A blank result id has no normal form and folds to nothing, so it changes no override.
  if (key.empty()) return {};
  if (used) return {SourceMatchOverrideUse{std::move(key)}};
  return {SourceMatchOverrideClear{std::move(key), SourceMatchClearOrigin::user}};
}

std::set<std::string> collect_clear_candidate_keys(const SourceResultSnapshot& snapshot, bool automation_origin,
                                                   bool all_scope) {
  std::set<std::string> all, observed, manual;
  auto visit = [&](const SourceSelection& s) {
    auto key = selection_key(s);
    if (!key) return;
    all.insert(*key);
    // One key can land in both sets when several selections share it. A selection without an
    // origin counts only towards the full set.
    if (s.use_origin == SourceSelectionUseOrigin::observed) observed.insert(*key);
    if (s.use_origin == SourceSelectionUseOrigin::manual) manual.insert(*key);
  };
  for (const auto& s : snapshot.selections) visit(s);
  // The primary is visited too, as it may be absent from the list; the sets absorb it when it is
  // there.
  if (snapshot.selection) visit(*snapshot.selection);
  if (!automation_origin || all_scope) return all;
  std::set<std::string> out;
  // With observed keys a and b and manual key b, only a is returned: a manual choice shields the
  // key even though automation picked it as well.
  for (const auto& key : observed) {
    if (!manual.contains(key)) out.insert(key);
  }
  return out;
}

Result<SourceMatchClearTarget> load_selected_candidate_keys(db::Pool& pool, std::string_view listing_id,
                                                            SourceId source, bool automation_origin, bool all_scope) {
  auto state = TRY(load_source_result_state(pool, listing_id, source));
  SourceMatchClearTarget target;
  if (!state) {
    // False only for an automation clear limited to its own scope; a user clear, or an automation
    // clear of all scope, gives true. The candidate keys stay empty here, so callers need this
    // flag to know the reach.
    target.covers_all_origins = !(automation_origin && !all_scope);
    return target;
  }
  // A stored snapshot that can't be decoded fails the load instead of passing for a listing
  // without a result.
  target.snapshot = TRY(decode_state_snapshot(*state));
  target.candidate_keys = collect_clear_candidate_keys(target.snapshot, automation_origin, all_scope);
  target.has_stored_result = true;
  return target;
}

}  // namespace kerbonix::sources::pipeline
