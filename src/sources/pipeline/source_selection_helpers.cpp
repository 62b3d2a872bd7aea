/*
 * Matches, filters and orders source selections and their evidence, mostly by comparing ids after
 * folding them. The folding differs by task: equality tests use the records match key, exclusion
 * sets use trimmed Unicode lower case, and score maps and evidence sets use trimmed ASCII lower
 * case, so a set built for one helper may miss in another. Nothing here keeps state of its own;
 * results depend on the arguments, and the claim ordering also reads tickets from the coordinator
 * it is given. That ordering decides which selection becomes the primary one, and the timestamp
 * helper keeps a snapshot's update time moving forward.
 */
#include "sources/pipeline/source_selection_helpers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/source_selection_rules.hpp"
#include "services/command_args.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {
namespace {

std::optional<std::string> folded_optional(const std::optional<std::string>& text) {
  return records::source_selection_match_key(text);
}

// Missing, blank and whitespace-only ids all give none, so an empty string never enters a key set
// and ids without content don't match each other.
std::optional<std::string> unicode_key(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*id);
  if (trimmed.empty()) return std::nullopt;
  std::string lower = unicode_lowercase(trimmed);
  if (lower.empty()) return std::nullopt;
  return lower;
}

// The primary selection is tested apart from the list because it need not be repeated there; a
// test that holds for either one is enough.
template <class F>
bool any_selection(const std::optional<SourceSelection>& selection, std::span<const SourceSelection> selections,
                   F&& test) {
  if (selection && test(*selection)) return true;
  return std::any_of(selections.begin(), selections.end(), test);
}

}  // namespace

// ---- selections ----

bool is_valid_assessment_score(const std::optional<double>& score) {
  // Both ends count, so 0 and 100 are valid scores. NaN, the infinities and a missing score are
  // not, which lets callers dereference the score once this has returned true.
  return score && std::isfinite(*score) && *score >= 0.0 && *score <= 100.0;
}

std::set<std::string> collect_selection_match_keys(const std::optional<SourceSelection>& selection,
                                                   std::span<const SourceSelection> selections) {
  return collect_selected_candidate_ids(selection, selections);
}

// Builds the form of key that keeps_unexcluded_selection looks up. A primary selection that is
// also in the list adds one key, and selections without a usable id add none.
std::set<std::string> collect_lowercase_selection_keys(const std::optional<SourceSelection>& selection,
                                                       std::span<const SourceSelection> selections) {
  std::set<std::string> keys;
  auto add = [&keys](const SourceSelection& s) {
    if (auto key = unicode_key(s.candidate_id)) keys.insert(std::move(*key));
  };
  if (selection) add(*selection);
  for (const auto& s : selections) add(s);
  return keys;
}

// Every origin other than observed counts, manual included. A key that folds to nothing gives
// false before any selection is looked at.
bool has_unobserved_selection_for_key(const std::optional<SourceSelection>& selection,
                                      std::span<const SourceSelection> selections, std::string_view key) {
  // The wanted key is folded here, once, because selection_candidate_key_equals folds only the
  // selection's side.
  const auto wanted = records::source_selection_match_key(key);
  if (!wanted) return false;
  return any_selection(selection, selections, [&](const SourceSelection& s) {
    return selection_candidate_key_equals(*wanted, s) && s.use_origin != SourceSelectionUseOrigin::observed;
  });
}

// Tells whether a selection is already in the state a caller wants to write. The key and the
// origin must match first; what else is compared then depends on the origin and on whether a score
// is given.
bool selection_has_use_origin_state(std::string_view key, SourceSelectionUseOrigin use_origin,
                                    std::optional<double> assessment_score,
                                    std::span<const std::string> supporting_source_ids,
                                    const SourceSelection& selection) {
  const auto wanted = records::source_selection_match_key(key);
  if (!wanted || !selection_candidate_key_equals(*wanted, selection)) return false;
  if (selection.use_origin != use_origin) return false;
  // For a manual selection the passed score and supporting sources are ignored: it matches only
  // when it carries neither. One that still holds a score of 80 is not in the manual state, even
  // if the caller passes 80.
  if (use_origin == SourceSelectionUseOrigin::manual) {
    return !selection.assessment_score && selection.supporting_source_ids.empty();
  }
  // Without a score to compare, the key and origin decide alone, and the supporting sources are
  // not looked at.
  if (!assessment_score) return true;
  // The score must be equal exactly, with no tolerance, and the supporting ids must agree in
  // number, text and order: 80 with "a", "b" does not match a stored 80 with "b", "a".
  return is_valid_assessment_score(selection.assessment_score) && *selection.assessment_score == *assessment_score &&
         std::equal(selection.supporting_source_ids.begin(), selection.supporting_source_ids.end(),
                    supporting_source_ids.begin(), supporting_source_ids.end());
}

bool has_equivalent_selection(const std::optional<SourceSelection>& selection,
                              std::span<const SourceSelection> selections, std::string_view key,
                              SourceSelectionUseOrigin use_origin, std::optional<double> assessment_score,
                              std::span<const std::string> supporting_source_ids) {
  // The listed selections first, then the primary one.
  for (const auto& s : selections) {
    if (selection_has_use_origin_state(key, use_origin, assessment_score, supporting_source_ids, s)) return true;
  }
  return selection &&
         selection_has_use_origin_state(key, use_origin, assessment_score, supporting_source_ids, *selection);
}

// The key must already be in match-key form, since it is compared as it stands. A selection whose
// id gives no key equals nothing, not even an empty key.
bool selection_candidate_key_equals(std::string_view key, const SourceSelection& selection) {
  const auto own = folded_optional(selection.candidate_id);
  return own && *own == key;
}

void collect_selection_candidate_id(std::set<std::string>& ids, const SourceSelection& selection) {
  if (auto key = folded_optional(selection.candidate_id)) ids.insert(std::move(*key));
}

// A selection without a usable id is kept, because no exclusion can name it. The excluded set must
// hold trimmed Unicode lower-case keys, as collect_lowercase_selection_keys makes them; a key with
// an upper-case letter would never be found.
bool keeps_unexcluded_selection(const std::set<std::string>& excluded, const SourceSelection& selection) {
  const auto key = unicode_key(selection.candidate_id);
  return !key || !excluded.contains(*key);
}

bool selection_metadata_text_equals(const SourceSelection& selection, std::string_view key,
                                    std::string_view expected) {
  return records::selection_metadata_text_equals(selection.metadata, key, expected);
}

// The manual origin is decided first and overrides whatever the match type or the metadata say.
bool is_automatic_source_selection(const std::optional<std::string>& match_type, const SourceSelection& selection) {
  if (selection.use_origin == SourceSelectionUseOrigin::manual) return false;
  return records::is_automatic_source_selection(match_type, selection.metadata);
}

// The two words handled here are tested before the general parser, so they keep this meaning
// whatever it makes of them. " Not_Found " becomes no_match, and a word that neither step knows
// becomes failed instead of an error.
SourceStatus parse_wikidata_summary_status(std::string_view text) {
  const std::string word = unicode_lowercase(trim_unicode_whitespace(text));
  if (word == "empty") return SourceStatus::empty;
  if (word == "not_found") return SourceStatus::no_match;
  return parse_source_status(word).value_or(SourceStatus::failed);
}

// ---- command arguments ----

Result<std::optional<SourceSelectionClearScope>> read_clear_scope_command_arg(const services::CommandContext& ctx,
                                                                              std::string_view key) {
  return services::optional_arg<SourceSelectionClearScope>(ctx, key);
}

Result<std::optional<SourceSelectionUseOrigin>> read_use_origin_command_arg(const services::CommandContext& ctx,
                                                                            std::string_view key) {
  return services::optional_arg<SourceSelectionUseOrigin>(ctx, key);
}

Result<std::optional<SourceMatchClearOrigin>> read_clear_origin_command_arg(const services::CommandContext& ctx,
                                                                            std::string_view key) {
  return services::optional_arg<SourceMatchClearOrigin>(ctx, key);
}

// ---- evidence ----

bool evidence_result_id_equals_key(std::string_view key, const SourceEvidenceCandidate& entry) {
  const auto own = folded_optional(entry.result_id);
  return own && *own == key;
}

std::vector<SourceEvidenceCandidate> clone_evidence_for_result(std::string_view key,
                                                               std::span<const SourceEvidenceCandidate> evidence) {
  std::vector<SourceEvidenceCandidate> out;
  for (const auto& entry : evidence) {
    if (evidence_result_id_equals_key(key, entry)) out.push_back(entry);
  }
  return out;
}

// Reduces an entry to what counts when two are compared. The result id is left out, so entries of
// different results can have equal keys. Field names lose their case, while values are only
// trimmed: "Red" and "red" still differ.
EvidenceComparisonKey evidence_comparison_key(const SourceEvidenceCandidate& entry) {
  EvidenceComparisonKey key;
  key.source_id = folded_optional(entry.source_id);
  key.source_family = folded_optional(entry.source_family);
  key.result_status = folded_optional(entry.result_status);
  key.evidence_kind = folded_optional(entry.evidence_kind);
  key.support_count = entry.support_count;
  for (const auto& [name, value] : entry.field_values) {
    key.field_values.emplace_back(ascii_lower(trim_unicode_whitespace(name)),
                                  std::string(trim_unicode_whitespace(value)));
  }
  // The order has to be made again after the names are folded: "Brand" sorts before "artist" by
  // bytes, but "brand" sorts after it. Without this, equal fields could give unequal keys.
  std::sort(key.field_values.begin(), key.field_values.end());
  return key;
}

// Sorted so that two results can be compared without regard to the order of their evidence.
// Duplicates stay, so the same entry stored twice differs from it stored once.
std::vector<EvidenceComparisonKey> evidence_keys_for_result(std::string_view key,
                                                            std::span<const SourceEvidenceCandidate> evidence) {
  std::vector<EvidenceComparisonKey> keys;
  for (const auto& entry : evidence) {
    if (evidence_result_id_equals_key(key, entry)) keys.push_back(evidence_comparison_key(entry));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The keys must have the form that parse_candidate_scope_key yields for this source, as its first
// part is looked up unchanged. Entries without a result id, or with one that doesn't parse, are
// dropped; the rest keep their order.
std::vector<SourceEvidenceCandidate> selected_evidence_for_keys(SourceId source, const std::set<std::string>& keys,
                                                                std::span<const SourceEvidenceCandidate> evidence) {
  std::vector<SourceEvidenceCandidate> out;
  for (const auto& entry : evidence) {
    if (!entry.result_id) continue;
    auto scope = parse_candidate_scope_key(source, *entry.result_id);
    if (scope && keys.contains(scope->first)) out.push_back(entry);
  }
  return out;
}

// Accepts the item specifics lane with an underscore or a hyphen. Unknown text gives none, so the
// caller decides whether that is an error.
std::optional<SourceMaterialLane> parse_source_lane(std::string_view text) {
  const std::string word = ascii_lower(trim_unicode_whitespace(text));
  if (word == "analysis") return SourceMaterialLane::analysis();
  if (word == "category") return SourceMaterialLane::category();
  if (word == "item_specifics" || word == "item-specifics") return SourceMaterialLane::item_specifics();
  if (word == "results") return SourceMaterialLane::results();
  return std::nullopt;
}

// Removes every exact copy, with no trimming or folding. The text must not view a string inside
// the list handed over, because erasing shifts the elements while it is still being compared.
std::vector<std::string> remove_text_from_list(std::vector<std::string> texts, std::string_view text) {
  std::erase(texts, text);
  return texts;
}

// Keeps a text only if the batch counted it exactly once and it isn't excluded. With counts a=1
// and b=2, the texts a, b, c leave just a: b is shared and c was never counted.
std::vector<std::string> retain_batch_unique_texts(std::vector<std::string> texts,
                                                   const std::map<std::string, std::size_t>& counts,
                                                   const std::set<std::string>& excluded) {
  std::erase_if(texts, [&](const std::string& t) {
    auto it = counts.find(t);
    return it == counts.end() || it->second != 1 || excluded.contains(t);
  });
  return texts;
}

// Gives one response per entry, in entry order, and all of them carry the same revisions, whether
// or not their lot was written.
std::vector<SourceMutationResponse> build_lot_entry_responses(const LotApplyInputs& inputs) {
  std::vector<SourceMutationResponse> out;
  out.reserve(inputs.entries.size());
  for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
    // An entry's lot number comes from its position, so the entries must be consecutive lots. With
    // a first index of 3 and written lots 3 and 5, the second entry is lot 4 and is answered as
    // stale.
    const std::int64_t lot = inputs.first_lot_index + static_cast<std::int64_t>(i);
    const SourceFinalizeStatus status = inputs.written_lots.contains(lot) ? inputs.status : SourceFinalizeStatus::stale;
    out.push_back(build_mutation_response(inputs.entries[i].authority, inputs.revisions,
                                          inputs.revisions.projection_revision, status, nullptr));
  }
  return out;
}

// The word "summary", in any ASCII case, stands for the summary entry and not for a result, so it
// gives none. The key keeps its original case; the set and score lookups below lower it
// themselves.
std::optional<std::string> evidence_result_key(const SourceEvidenceCandidate& entry) {
  if (!entry.result_id) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*entry.result_id);
  if (trimmed.empty() || ascii_lower(trimmed) == "summary") return std::nullopt;
  return std::string(trimmed);
}

bool is_result_evidence_kind_text(const std::optional<std::string>& kind) {
  const auto folded = folded_optional(kind);
  return folded && (*folded == "source_summary" || *folded == "cached_result" || *folded == "scored_result");
}

// Both conditions are needed: an entry of kind "source_summary" counts only when its id names a
// result, not when the id is "summary" or blank.
bool is_result_evidence(const SourceEvidenceCandidate& entry) {
  return evidence_result_key(entry) && is_result_evidence_kind_text(entry.evidence_kind);
}

bool evidence_result_key_in_set(const SourceEvidenceCandidate& entry, const std::set<std::string>& keys) {
  const auto key = evidence_result_key(entry);
  return key && keys.contains(ascii_lower(*key));
}

// The map's keys must be trimmed and in ASCII lower case. None means that no score is known, which
// differs from a stored score of 0.
std::optional<double> lookup_evidence_result_score(const SourceEvidenceCandidate& entry,
                                                   const std::map<std::string, double>& scores) {
  const auto key = evidence_result_key(entry);
  if (!key) return std::nullopt;
  auto it = scores.find(ascii_lower(*key));
  if (it == scores.end()) return std::nullopt;
  return it->second;
}

// Each level is checked to be an object before it is searched. An empty "fields" object is enough,
// while null or an array is not.
bool has_summary_fields_object(const Json& value) {
  if (!value.is_object()) return false;
  auto summary = value.find("summary");
  if (summary == value.end() || !summary->is_object()) return false;
  auto fields = summary->find("fields");
  return fields != summary->end() && fields->is_object();
}

// ---- diagnostics tallies ----

void add_reason_once(std::vector<std::string>& reasons, std::string_view reason) {
  // Keeps the order in which reasons first appeared, which a set would lose.
  if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.emplace_back(reason);
}

void add_sample_text(std::vector<std::string>& samples, std::string_view text) {
  add_sample(samples, std::string(text));
}

void add_sample_pair(std::vector<std::pair<std::string, std::string>>& samples, std::string_view first,
                     std::string_view second) {
  add_sample(samples, std::pair<std::string, std::string>(first, second));
}

// ---- helpers for neighbouring subsystems ----

std::vector<EvidenceFieldPairs> evidence_value_lists(const SourceResultSnapshot& snapshot, std::string_view id) {
  // The id must arrive trimmed, because its length is compared with that of the trimmed result id.
  // ASCII lowering never changes a length, so unequal lengths rule out a match before another
  // string is built.
  const std::string lowered = ascii_lower(id);
  std::vector<EvidenceFieldPairs> lists;
  for (const auto& entry : snapshot.evidence) {
    if (!entry.result_id || entry.field_values.empty()) continue;
    const std::string_view trimmed = trim_unicode_whitespace(*entry.result_id);
    if (trimmed.size() != id.size() || ascii_lower(trimmed) != lowered) continue;
    // A map holds its pairs in key order and one value per key: the list is
    // already in text-pair order.
    lists.emplace_back(entry.field_values.begin(), entry.field_values.end());
  }
  // Vectors of pairs compare entry by entry, a prefix first.
  std::stable_sort(lists.begin(), lists.end());
  return lists;
}

// Collects ids whose observed, validly scored selection in the first snapshot has the same
// evidence values in both. The second snapshot's selections are not consulted, and keys already in
// the set stay.
void collect_unchanged_observed_selection_keys(const SourceResultSnapshot& first, const SourceResultSnapshot& second,
                                               std::set<std::string>& keys) {
  auto consider = [&](const SourceSelection& s) {
    if (s.use_origin != SourceSelectionUseOrigin::observed || !is_valid_assessment_score(s.assessment_score)) return;
    if (!s.candidate_id) return;
    const std::string_view id = trim_unicode_whitespace(*s.candidate_id);
    if (id.empty()) return;
    const auto before = evidence_value_lists(first, id);
    // Missing evidence on either side is no proof that nothing changed; without these checks two
    // empty lists would compare equal and the id would be collected.
    if (before.empty()) return;
    const auto after = evidence_value_lists(second, id);
    if (after.empty()) return;
    // The lists are sorted, so a different order of evidence entries doesn't matter, but a changed
    // value, a change of its case or an added entry does.
    if (before == after) keys.insert(ascii_lower(id));
  };
  if (first.selection) consider(*first.selection);
  for (const auto& s : first.selections) consider(s);
}

void extend_set_with_cloned_strings(std::set<std::string>& set, std::span<const std::string> texts,
                                    std::optional<std::string> further) {
  for (const auto& t : texts) set.insert(t);
  if (further) set.insert(std::move(*further));
}

// The key must be normalized already, since only the names are passed through the function. In the
// map just the names are tested; the values play no part.
bool any_name_normalizes_to_key(std::span<const std::string> names, const std::map<std::string, std::string>& map,
                                std::string_view key,
                                const std::function<std::string(std::string_view)>& normalize) {
  for (const auto& name : names) {
    if (normalize(name) == key) return true;
  }
  for (const auto& [name, value] : map) {
    if (normalize(name) == key) return true;
  }
  return false;
}

// Both sides must have content: "a" with a blank second text gives none, not a half-filled pair.
std::optional<std::pair<std::string, std::string>> trimmed_text_pair(std::string_view a, std::string_view b) {
  const std::string_view ta = trim_unicode_whitespace(a);
  const std::string_view tb = trim_unicode_whitespace(b);
  if (ta.empty() || tb.empty()) return std::nullopt;
  return std::pair{std::string(ta), std::string(tb)};
}

// ---- the batch's commit rules ----

void promote_latest_claimed_selection(SourceCoordinator& coordinator, const ListingId& listing_id, SourceId source,
                                      SourceResultSnapshot& snapshot) {
  // Without listed selections the primary one is left as it is; going on would also call back() on
  // an empty vector.
  if (snapshot.selections.empty()) return;
  std::vector<std::optional<std::string>> ids;
  ids.reserve(snapshot.selections.size());
  for (const auto& s : snapshot.selections) ids.push_back(s.candidate_id);
  std::vector<SourceSelection> ordered;
  ordered.reserve(ids.size());
  // The order holds each index exactly once, so every selection is moved out once and none is
  // lost. The ids were copied beforehand, so the ordering doesn't depend on the selections being
  // moved.
  for (std::size_t at : order_by_latest_claim(coordinator, listing_id, source, ids))
    ordered.push_back(std::move(snapshot.selections[at]));
  snapshot.selections = std::move(ordered);
  // The last place holds the highest ticket. The primary is a copy, so that selection also stays
  // in the list.
  snapshot.selection = snapshot.selections.back();
}

// Returns indexes into the given ids, lowest ticket first. Tickets 7, 0 and 3 give the order 1, 2,
// 0. Each ticket is read once, before sorting, so the comparisons work on fixed values.
std::vector<std::size_t> order_by_latest_claim(SourceCoordinator& coordinator, const ListingId& listing_id,
                                               SourceId source, std::span<const std::optional<std::string>> candidate_ids) {
  auto ticket_of = [&](const std::optional<std::string>& id) -> std::uint64_t {
    // Ticket 0 puts an id without a candidate scope ahead of those with higher tickets, so it ends
    // up last only when no other id has a ticket above 0.
    if (!id) return 0;
    auto scope = normalize_candidate_key_for_source(source, id);
    if (scope.kind == SourceResultPartition::Kind::results) return 0;
    return source_coordinator::authority_claim_ticket(coordinator, listing_id, source, scope);
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  keyed.reserve(candidate_ids.size());
  for (std::size_t i = 0; i < candidate_ids.size(); ++i) keyed.emplace_back(ticket_of(candidate_ids[i]), i);
  // Only the ticket is compared, and the stable sort keeps equal tickets in their given order. If
  // no id has a ticket, the selections stay as they were and the last one listed becomes the
  // primary.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::uint64_t, std::size_t>::first);
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& [_, at] : keyed) order.push_back(at);
  return order;
}

// Picks an update time later than the stored one where possible, even if the clock stood still or
// went back. An unreadable stored time sets no bound, so the operation's text is then used
// unchanged.
std::string next_snapshot_updated_at(std::string_view operation_timestamp, std::string_view stored_timestamp) {
  const auto stored = parse_timestamp_rfc3339(stored_timestamp);
  if (!stored) return std::string(operation_timestamp);
  const auto operation = parse_timestamp_rfc3339(operation_timestamp);
  if (operation && *operation > *stored) return std::string(operation_timestamp);
  // Reached when the operation time is unreadable, equal to the stored time or earlier. The result
  // is then the stored time plus one nanosecond: a stored fraction of 5 ns becomes 6 ns, however
  // far back the operation time lies.
  const auto next = utc_time_from(stored->seconds.time_since_epoch().count(), stored->fraction.count() + 1);
  // The last nanosecond of 9999 has no later time to move to.
  if (!next) return std::string(stored_timestamp);
  return format_timestamp_rfc3339(*next);
}

}  // namespace kerbonix::sources::pipeline
