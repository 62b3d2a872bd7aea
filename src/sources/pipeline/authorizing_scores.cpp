/*
 * Links observed selections to the stored scores that allow them. A reference is stamped into a
 * selection's metadata and later read back by one shared reader, which the stamping, collecting,
 * matching and dropping code all use, so they agree on what a usable reference is. The cohort is
 * loaded from the database first and then passed in; the other steps work in memory and leave
 * storing the changed snapshot to the caller.
 */
#include "sources/pipeline/authorizing_scores.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {

namespace {

// The nested query uses the same ?1, so one bound listing id serves both levels. The outer
// authority test is still needed, because it leaves out rows of the chosen signature that no
// longer hold authority.
const std::string& active_cohort_query() {
  static const std::string sql =
      "SELECT request_signature, candidate_key FROM resolver_panel_score_snapshots\n"
      " WHERE listing_id = ?1 AND score_authority_active = 1 AND request_signature = (" +
      std::string(kNewestActiveCohortSignatureSql) + ")";
  return sql;
}

std::optional<std::string> trimmed_string_member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Result<ActiveScoreCohort> load_active_score_cohort(db::Connection& conn, std::string_view listing_id) {
  auto rows = TRY(conn.query(active_cohort_query(), listing_id));
  ActiveScoreCohort cohort;
  for (const auto& row : rows) {
    std::string signature = TRY(row.text("request_signature"));
    std::string key = TRY(row.text("candidate_key"));
    // The query admits a single signature, so the first row settles it. Without rows it stays
    // empty, and such a cohort matches no selection.
    if (!cohort.request_signature) cohort.request_signature = std::move(signature);
    // References are trimmed when read back, so the stored keys are trimmed too; otherwise the
    // exact lookup would miss them.
    cohort.candidate_keys.insert(std::string(trim_unicode_whitespace(key)));
  }
  return cohort;
}

std::optional<AuthorizingScoreRef> authorizing_score_reference(const SourceSelection& selection) {
  if (!selection.metadata || !selection.metadata->is_object()) return std::nullopt;
  auto member = selection.metadata->find("authorizing_score");
  if (member == selection.metadata->end() || !member->is_object()) return std::nullopt;
  auto signature = trimmed_string_member(*member, "request_signature");
  auto key = trimmed_string_member(*member, "candidate_key");
  if (!signature || !key) return std::nullopt;
  return AuthorizingScoreRef{std::move(*signature), std::move(*key)};
}

bool stamp_authorizing_score_reference(const AuthorizingScoreRef& reference, SourceSelection& selection) {
  // The comparison uses the trimmed reading, so a stored reference that differs only by outer
  // whitespace counts as the same and is left as it is.
  if (authorizing_score_reference(selection) == reference) return false;
  Json stamp = Json::object();
  stamp["candidate_key"] = reference.candidate_key;
  stamp["request_signature"] = reference.request_signature;
  if (!selection.metadata || !selection.metadata->is_object()) selection.metadata = Json::object();
  // The object is rebuilt to put the stamp before the first greater name: members "a" and "match"
  // become "a", "authorizing_score", "match". This relies on the existing members being in
  // ascending order already.
  Json rebuilt = Json::object();
  bool placed = false;
  // Members stay in ascending key order.
  for (auto& [name, value] : selection.metadata->items()) {
    if (name == "authorizing_score") continue;
    if (!placed && name > std::string("authorizing_score")) {
      rebuilt["authorizing_score"] = stamp;
      placed = true;
    }
    rebuilt[name] = value;
  }
  // Reached without a placement when no name is greater, which includes empty metadata; the stamp
  // then goes last.
  if (!placed) rebuilt["authorizing_score"] = stamp;
  selection.metadata = std::move(rebuilt);
  return true;
}

void collect_observed_selection_score(std::map<std::string, ObservedSelectionScore>& scores,
                                      const SourceSelection& selection) {
  if (!is_observed_selection(selection) || !selection.candidate_id) return;
  std::string key = ascii_lower(trim_unicode_whitespace(*selection.candidate_id));
  if (key.empty()) return;
  const std::optional<double> score = selection.assessment_score;
  // The finite test is what stops NaN, since both range comparisons are false for it. Scores of
  // exactly 0 and 100 are accepted.
  if (!score || !std::isfinite(*score) || *score < 0 || *score > 100) return;
  auto reference = authorizing_score_reference(selection);
  if (!reference) return;
  scores.insert_or_assign(std::move(key), ObservedSelectionScore{*score, std::move(*reference)});
}

bool matches_authorizing_score(const ActiveScoreCohort& cohort, const SourceSelection& selection) {
  auto reference = authorizing_score_reference(selection);
  return reference && cohort.request_signature == reference->request_signature &&
         cohort.candidate_keys.contains(reference->candidate_key);
}

bool drop_selections_authorized_by_scores(SourceResultSnapshot& snapshot, const ActiveScoreCohort& cohort) {
  auto unauthorized = [&](const SourceSelection& s) {
    return is_observed_selection(s) && !matches_authorizing_score(cohort, s);
  };
  const std::size_t before = snapshot.selections.size();
  // The list is cleaned before the primary selection is looked at, so the fallback below can only
  // pick an entry that has passed the test.
  std::erase_if(snapshot.selections, unauthorized);
  bool changed = snapshot.selections.size() != before;
  // The primary selection is held apart from the list and needs its own test. If it fails, the
  // last remaining selection takes its place, or none when the list is empty.
  if (snapshot.selection && unauthorized(*snapshot.selection)) {
    snapshot.selection = snapshot.selections.empty() ? std::nullopt
                                                     : std::optional<SourceSelection>(snapshot.selections.back());
    changed = true;
  }
  return changed;
}

}  // namespace kerbonix::sources::pipeline
