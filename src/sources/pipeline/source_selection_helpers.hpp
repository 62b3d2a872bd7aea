#pragma once
// Small pure helpers over the selections and evidence of a source result that
// the source commands, the evidence loader and the start-up passes share. Each
// names the text normalisation it compares by: the match key (trimmed, ASCII
// lower-cased), or trimmed with full Unicode lower-casing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::services {
class CommandContext;
}

namespace kerbonix::sources::pipeline {

// ---- selections ----

// Present, finite and within 0..100 (both ends included).
bool is_valid_assessment_score(const std::optional<double>& score);

// The match keys of the primary selection and the listed ones.
std::set<std::string> collect_selection_match_keys(const std::optional<SourceSelection>& selection,
                                                   std::span<const SourceSelection> selections);
// The same with the ids trimmed and fully lower-cased.
std::set<std::string> collect_lowercase_selection_keys(const std::optional<SourceSelection>& selection,
                                                       std::span<const SourceSelection> selections);
// Some selection matches the key and was not made by the automation (its
// origin is manual or absent).
bool has_unobserved_selection_for_key(const std::optional<SourceSelection>& selection,
                                      std::span<const SourceSelection> selections, std::string_view key);
// Some selection is already as an update would leave it: see
// selection_has_use_origin_state.
bool has_equivalent_selection(const std::optional<SourceSelection>& selection,
                              std::span<const SourceSelection> selections, std::string_view key,
                              SourceSelectionUseOrigin use_origin, std::optional<double> assessment_score,
                              std::span<const std::string> supporting_source_ids);

// Matches `key` by match key, has exactly `use_origin`, and: for manual, no
// assessment score and no supporting sources; for observed without a wanted
// score, nothing more; for observed with one, a valid equal score and the same
// supporting sources in the same order.
bool selection_has_use_origin_state(std::string_view key, SourceSelectionUseOrigin use_origin,
                                    std::optional<double> assessment_score,
                                    std::span<const std::string> supporting_source_ids,
                                    const SourceSelection& selection);

// The selection's candidate id, as a match key, equals `key` (given as one).
bool selection_candidate_key_equals(std::string_view key, const SourceSelection& selection);

// Adds the selection's match key to the set.
void collect_selection_candidate_id(std::set<std::string>& ids, const SourceSelection& selection);

// False only when the candidate id, trimmed and fully lower-cased, is non-empty
// and excluded.
bool keeps_unexcluded_selection(const std::set<std::string>& excluded, const SourceSelection& selection);

// The metadata's string member `key`, trimmed and fully lower-cased, equals `expected`.
bool selection_metadata_text_equals(const SourceSelection& selection, std::string_view key, std::string_view expected);
// Whether the automation made the selection: never when its use origin is
// manual (a match the seller applied, whatever the lookup before it was);
// otherwise by its metadata and the result's query source, the rule that fills
// in a missing use origin.
bool is_automatic_source_selection(const std::optional<std::string>& match_type, const SourceSelection& selection);

// "empty" and "not_found" as Wikidata summaries spell them, else the loose
// status words; anything unrecognised is `failed`.
SourceStatus parse_wikidata_summary_status(std::string_view text);

// The selection whose scope was claimed last becomes the primary one: the
// selections are ordered by their scope's latest claim ticket (a stable sort,
// so without claims the stored order decides) and the last one wins. The batch
// command and the Auto Fill preparation that predicts it share this one rule.
void promote_latest_claimed_selection(SourceCoordinator& coordinator, const ListingId& listing_id, SourceId source,
                                      SourceResultSnapshot& snapshot);
// The order of that rule for any list of candidate ids: the places 0..n-1,
// stably sorted by the latest claim ticket of each id's scope (an id that
// names no candidate counts as never claimed).
std::vector<std::size_t> order_by_latest_claim(SourceCoordinator& coordinator, const ListingId& listing_id,
                                               SourceId source, std::span<const std::optional<std::string>> candidate_ids);
// Puts `entries` in that order, each entry's candidate id given by `id_of`
// (an optional text): the entry claimed last ends up last.
template <class Entry, class IdOf>
void sort_by_latest_claim(SourceCoordinator& coordinator, const ListingId& listing_id, SourceId source,
                          std::vector<Entry>& entries, IdOf&& id_of) {
  std::vector<std::optional<std::string>> ids;
  ids.reserve(entries.size());
  for (const Entry& entry : entries) ids.emplace_back(id_of(entry));
  std::vector<Entry> ordered;
  ordered.reserve(entries.size());
  for (const std::size_t at : order_by_latest_claim(coordinator, listing_id, source, ids))
    ordered.push_back(std::move(entries[at]));
  entries = std::move(ordered);
}

// The time stamp a batch writes with a changed authority: the operation's
// time when it is later than the stored one, else the stored one plus one
// nanosecond, so each write moves a valid stored time strictly forward.
std::string next_snapshot_updated_at(std::string_view operation_timestamp, std::string_view stored_timestamp);

// ---- command arguments ----

// The optional enumeration arguments of the source commands: absent or null
// gives none; anything else the enumeration or the invalid-argument message.
Result<std::optional<SourceSelectionClearScope>> read_clear_scope_command_arg(const services::CommandContext& ctx,
                                                                              std::string_view key);
Result<std::optional<SourceSelectionUseOrigin>> read_use_origin_command_arg(const services::CommandContext& ctx,
                                                                            std::string_view key);
Result<std::optional<SourceMatchClearOrigin>> read_clear_origin_command_arg(const services::CommandContext& ctx,
                                                                            std::string_view key);

// ---- evidence ----

// The evidence's result id, as a match key, equals `key`.
bool evidence_result_id_equals_key(std::string_view key, const SourceEvidenceCandidate& entry);
std::vector<SourceEvidenceCandidate> clone_evidence_for_result(std::string_view key,
                                                               std::span<const SourceEvidenceCandidate> evidence);

// What two snapshots must agree on for a result's evidence to count as the
// same: label, result id, score and raw reference play no part.
struct EvidenceComparisonKey {
  std::optional<std::string> source_id;
  std::optional<std::string> source_family;
  std::optional<std::string> result_status;
  std::optional<std::string> evidence_kind;
  std::optional<std::int64_t> support_count;
  std::vector<std::pair<std::string, std::string>> field_values;  // sorted

  friend auto operator<=>(const EvidenceComparisonKey&, const EvidenceComparisonKey&) = default;
};
EvidenceComparisonKey evidence_comparison_key(const SourceEvidenceCandidate& entry);
// The comparison keys of the result's entries, sorted.
std::vector<EvidenceComparisonKey> evidence_keys_for_result(std::string_view key,
                                                            std::span<const SourceEvidenceCandidate> evidence);
// Copies of the entries whose result id, read as a scope key of the source,
// gives a key in the set.
std::vector<SourceEvidenceCandidate> selected_evidence_for_keys(SourceId source, const std::set<std::string>& keys,
                                                                std::span<const SourceEvidenceCandidate> evidence);

// A material lane named by the front end: "analysis", "category",
// "item_specifics" (or "item-specifics"), "results"; any ASCII case. The
// Discogs lot lane is recognised by its callers.
std::optional<SourceMaterialLane> parse_source_lane(std::string_view text);

// The list without any entry equal to `text`.
std::vector<std::string> remove_text_from_list(std::vector<std::string> texts, std::string_view text);
// Keeps the entries that occur in exactly one list of the batch and are no
// selection's own key.
std::vector<std::string> retain_batch_unique_texts(std::vector<std::string> texts,
                                                   const std::map<std::string, std::size_t>& counts,
                                                   const std::set<std::string>& excluded);

// One reply per entry of a lot-wise apply (the lots of a Discogs apply, the
// results of an eBay one): the operation's status for the lots it wrote,
// "stale" for the others, each built from the entry's authority claim with
// the revisions after the commit and no projection.
struct LotApplyInputs {
  std::span<const SourceCandidateOperation> entries;  // one per lot, in order
  std::int64_t first_lot_index = 0;
  std::set<std::int64_t> written_lots;
  SourceFinalizeStatus status = SourceFinalizeStatus::applied;
  SourceResultRevisions revisions;
};
std::vector<SourceMutationResponse> build_lot_entry_responses(const LotApplyInputs& inputs);

// The evidence entry's result id, trimmed; none when blank or "summary".
std::optional<std::string> evidence_result_key(const SourceEvidenceCandidate& entry);
// The kind, trimmed and ASCII lower-cased, is source_summary, cached_result or scored_result.
bool is_result_evidence_kind_text(const std::optional<std::string>& kind);
// Has a result key and one of those kinds.
bool is_result_evidence(const SourceEvidenceCandidate& entry);
bool evidence_result_key_in_set(const SourceEvidenceCandidate& entry, const std::set<std::string>& keys);
std::optional<double> lookup_evidence_result_score(const SourceEvidenceCandidate& entry,
                                                   const std::map<std::string, double>& scores);
// The value has an object at summary.fields.
bool has_summary_fields_object(const Json& value);

// ---- diagnostics tallies of the evidence loader ----

inline constexpr std::size_t kMaxDiagnosticSamples = 8;
using ReasonTally = std::vector<std::pair<std::string, std::int64_t>>;

void add_reason_once(std::vector<std::string>& reasons, std::string_view reason);

// Appends the sample unless kMaxDiagnosticSamples are held or an equal one is;
// once the list is full nothing more is looked at.
template <class T>
void add_sample(std::vector<T>& samples, T sample) {
  if (samples.size() >= kMaxDiagnosticSamples) return;
  if (std::find(samples.begin(), samples.end(), sample) != samples.end()) return;
  samples.push_back(std::move(sample));
}
void add_sample_text(std::vector<std::string>& samples, std::string_view text);
void add_sample_pair(std::vector<std::pair<std::string, std::string>>& samples, std::string_view first,
                     std::string_view second);

// A reason tally is a list of (name, count) entries, ReasonTally or any
// two-member record of that shape, with distinct names kept sorted by name in
// byte order.
namespace tally_detail {
template <class Tally>
void sort_by_name(Tally& tally) {
  std::sort(tally.begin(), tally.end(), [](const auto& a, const auto& b) {
    const auto& [a_name, a_count] = a;
    const auto& [b_name, b_count] = b;
    return a_name < b_name;
  });
}
template <class Tally, class Count>
bool add_to_entry(Tally& tally, std::string_view name, Count count) {
  for (auto& entry : tally) {
    auto& [entry_name, entry_count] = entry;
    if (entry_name == name) {
      entry_count += count;
      return true;
    }
  }
  return false;
}
}  // namespace tally_detail

// Counts one more of `name`; a new name is appended and the tally sorted.
template <class Tally>
void count_reason(Tally& tally, std::string_view name) {
  using Entry = typename Tally::value_type;
  if (tally_detail::add_to_entry(tally, name, 1)) return;
  tally.push_back(Entry{std::string(name), 1});
  tally_detail::sort_by_name(tally);
}
// Adds each incoming count to the entry of its name, or appends a copy; then
// sorts the tally.
template <class Tally>
void merge_reason_tallies(Tally& tally, const Tally& incoming) {
  for (const auto& entry : incoming) {
    const auto& [name, count] = entry;
    if (!tally_detail::add_to_entry(tally, name, count)) tally.push_back(entry);
  }
  tally_detail::sort_by_name(tally);
}

// ---- helpers for neighbouring subsystems ----

// The (field, value) lists of the snapshot's evidence entries for a result id
// (trimmed, compared ignoring ASCII case), each in text-pair order, the lists
// sorted among themselves: two versions of a result compare as equal lists.
using EvidenceFieldPairs = std::vector<std::pair<std::string, std::string>>;
std::vector<EvidenceFieldPairs> evidence_value_lists(const SourceResultSnapshot& snapshot, std::string_view id);

// The trimmed ids of the automation's scored selections of `first` whose
// evidence carries the same field values, as often, in `second`; added ASCII
// lower-cased.
void collect_unchanged_observed_selection_keys(const SourceResultSnapshot& first, const SourceResultSnapshot& second,
                                               std::set<std::string>& keys);
void extend_set_with_cloned_strings(std::set<std::string>& set, std::span<const std::string> texts,
                                    std::optional<std::string> further);
// Some name of the list or key of the map normalises to `key`; the caller
// passes its item-specific key normaliser.
bool any_name_normalizes_to_key(std::span<const std::string> names, const std::map<std::string, std::string>& map,
                                std::string_view key,
                                const std::function<std::string(std::string_view)>& normalize);
// Both trimmed, or none when either is blank.
std::optional<std::pair<std::string, std::string>> trimmed_text_pair(std::string_view a, std::string_view b);

}  // namespace kerbonix::sources::pipeline
