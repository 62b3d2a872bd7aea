#pragma once
// The rules that move selections between a source result and its selection
// authority: splitting one off a snapshot, merging it back, pruning the frozen
// evidence, dropping the automation's selections once the material has moved
// on, and telling whether two authorities are the same. Pure functions.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

// The key by which a selection's candidate id meets an evidence entry's result
// id: trimmed, ASCII letters lower-cased; none when blank.
std::optional<std::string> selection_match_key(const std::optional<std::string>& id);

// The match keys of the primary selection and of every listed one.
std::set<std::string> collect_selected_candidate_ids(const std::optional<SourceSelection>& selection,
                                                     std::span<const SourceSelection> selections);

// The snapshot without its selections, and the authority made of them with
// copies of the evidence behind the selected candidates. The material keeps
// every evidence entry.
std::pair<SourceResultSnapshot, SourceSelectionAuthority> split_source_selection_authority(
    SourceResultSnapshot snapshot);

// The inverse of the split: the authority's frozen evidence replaces the
// snapshot's entries for the selected results (appended at the end), and its
// selections replace the snapshot's.
void apply_source_selection_authority(SourceResultSnapshot& snapshot, SourceSelectionAuthority authority);

// Keeps the frozen evidence of selected candidates only, each distinct entry once.
void prune_selected_evidence(SourceSelectionAuthority& authority);

// Drops observed selections and the assessment data of the rest; promotes the
// first manual one when no primary is left. True when anything changed.
bool strip_observed_selections(SourceResultSnapshot& snapshot);

// The authority as it holds for `material_revision`: pruned, and stripped of
// the automation's selections when it was based on other material.
SourceSelectionAuthority reconcile_source_selection_authority(SourceSelectionAuthority authority,
                                                              std::int64_t material_revision,
                                                              std::int64_t based_on_material_revision);

// Selections in order; frozen evidence as a multiset.
bool source_selection_authorities_equal(const SourceSelectionAuthority& a, const SourceSelectionAuthority& b);

std::string serialize_source_selection_authority(const SourceSelectionAuthority& authority);
Result<SourceSelectionAuthority> parse_source_selection_authority_json(std::string_view text);
Json source_selection_authority_to_json_value(const SourceSelectionAuthority& authority);

}  // namespace kerbonix::sources::pipeline
