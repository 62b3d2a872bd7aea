#pragma once
// The finalize step every source write ends in, inside the caller's BEGIN
// IMMEDIATE transaction: a new result is reconciled with the stored selections
// (so the user's and the automation's choices survive a fresh lookup) and
// committed as material; a selection change alone is committed as the pair's
// next selection authority. Both may record an event and answer the pair's
// revisions. Errors keep SQLite's code so the caller's write retry works.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

inline constexpr std::string_view kSelectionMutationRequiredMessage =
    "Selection-authority finalization requires an explicit selection mutation.";

// "Source-result authority changed before this update could be saved (expected
// revision <e>, current revision <c>)."
std::string authority_changed_message(std::int64_t expected, std::int64_t current);

// Status idle and nothing else.
SourceResultSnapshot empty_source_result_snapshot();

// Fails with "selected result has no evidence" when something is selected and
// the snapshot has no evidence at all.
Result<void> validate_selected_result_evidence(const SourceResultSnapshot& snapshot);

// The reason of a failed selection-authority check, when there is one, fails
// with "Invalid source-selection authority: <reason>."; no reason passes.
Result<void> invalid_selection_authority_message(const std::optional<std::string>& reason);

db::DbResult<SourceResultRevisions> finalize_source_result_material(db::Connection& conn, std::string_view listing_id,
                                                                    SourceId source, SourceResultSnapshot snapshot,
                                                                    const SourceFinalizeOptions& options);

db::DbResult<SourceResultRevisions> finalize_source_selection_authority(db::Connection& conn,
                                                                        std::string_view listing_id, SourceId source,
                                                                        SourceSelectionAuthority authority,
                                                                        const SourceFinalizeOptions& options);

db::DbResult<void> record_source_finalize_event(db::Connection& conn, std::string_view listing_id, SourceId source,
                                                const SourceResultSnapshot& snapshot,
                                                const SourceFinalizeOptions& options,
                                                const SourceResultRevisions& revisions);

// The merge of a further page of the same request, and the reconciliation of
// a new result with the stored selections (`selection_mutation`: the new
// selections replace the stored ones instead of being carried forward). A new
// selection that is not observed and whose match key is among `seller_pick_keys`
// stays manual even where the stored one of its key is observed.
void merge_same_request_results(const SourceResultSnapshot& previous, SourceResultSnapshot& next, SourceId source);
void reconcile_source_selections(const SourceResultSnapshot& previous, SourceResultSnapshot& next,
                                 bool selection_mutation, const std::set<std::string>& seller_pick_keys = {});
// The match keys of the new selections, not observed, that name one of the
// results the seller applied (compared by the source's result keys).
std::set<std::string> seller_pick_keys(const SourceResultSnapshot& next, SourceId source,
                                       std::span<const std::string> seller_picks);
void carry_authorizing_score_references(const SourceResultSnapshot& previous, SourceResultSnapshot& next);

}  // namespace kerbonix::sources::pipeline
