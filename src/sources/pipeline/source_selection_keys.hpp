#pragma once
// Keys the selection commands share: the scope a requested result id claims,
// matching a selection to a candidate, source families of supporting sources,
// and the source and scopes a stored score row speaks for.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

// The family a source text belongs to: trimmed and lower-cased, then looked up
// in the resolver rules' source family table ("best buy" → bestbuy, wikipedia
// and wikidata → wikimedia, the KerboAI spellings and "scanned" → kerboai,
// "user" and "manual" → manual); any other text as folded.
std::string source_family_key(std::string_view source);

// An outside source's family (not manual, not an unknown word).
bool is_source_family_key(std::string_view source);

// At least two distinct families among the supporting sources, the source's
// own among them, and every one allowed.
bool supporting_sources_valid(std::string_view source, std::span<const std::string> supporting_source_ids,
                              const std::set<std::string>& allowed_families);

// The scope a result id claims: `results` without a usable key; a Discogs lot
// key its lot candidate; anything else the candidate of its result key.
SourceResultPartition normalize_candidate_key_for_source(SourceId source, const std::optional<std::string>& key);

// The selection's candidate id and `key` are equal once trimmed and ASCII
// lower-cased; a selection without a candidate id matches nothing.
bool selection_matches_candidate_id(const SourceSelection& selection, std::string_view key);

// Families of the outside sources among the texts, in order, repeats kept.
std::vector<std::string> collect_source_family_keys(std::span<const std::string> sources);
// Sorted, each once.
std::vector<std::string> sorted_source_family_keys(std::span<const std::string> sources);

// Adds the family of each source that is an outside source family.
void extend_source_family_key_set(const std::set<SourceId>& sources, std::set<std::string>& families);

// The source of a score row: its own source id text, else the first persist
// key whose text before ":" names a source.
std::optional<SourceId> source_id_from_scope_keys(std::string_view source_id, std::span<const std::string> persist_keys);

// The scopes a score row authorises: its persist keys and the "resultKey" of
// its candidate key, each with and without the "<source>:" prefix; first seen
// order, `results` left out.
std::vector<SourceResultPartition> collect_cohort_scope_keys(SourceId source, std::string_view candidate_key,
                                                             std::span<const std::string> persist_keys);

// The selection's `use_origin` is `observed`; one without an origin is the user's.
bool is_observed_selection(const SourceSelection& selection);

// The query source of the snapshot's request, trimmed; none when blank.
std::optional<std::string> snapshot_query_source(const SourceResultSnapshot& snapshot);

}  // namespace kerbonix::sources::pipeline
