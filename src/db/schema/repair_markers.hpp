#pragma once
// One-off repairs of stored rows remember that they finished: a row of
// schema_repairs, written in the same transaction as the repair's last write.
// A database without the row (an older one, or one the repair never finished
// on) gets the repair at its next start; with the row, the repair costs one
// lookup by key, however large the library.

#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db::schema {

class SchemaPass;

// The repairs, by the name of their row.
inline constexpr std::string_view kSelectionAuthorityBackfillRepair = "selection_authority_backfilled_v1";
inline constexpr std::string_view kSelectionAuthorityCompletionRepair = "selection_authorities_completed_v1";
inline constexpr std::string_view kDecisionWorkflowOwnerRepair = "decision_workflow_owner_backfilled_v1";
inline constexpr std::string_view kOldSchemeScoresRepair = "old_scheme_scores_removed_v1";
inline constexpr std::string_view kScoreSignaturesPruneRepair = "score_signatures_pruned_v1";
inline constexpr std::string_view kEbayEvidenceRepair = "ebay_source_evidence_rechecked_v1";
inline constexpr std::string_view kPublishJobWordsRepair = "publish_job_words_canonical_v1";
// The photo store tidied once since processes keep their marks
// (platform/process_mark): from then on a left mark says when it needs it.
inline constexpr std::string_view kPhotoStoreTidiedForMarksRepair = "photo_store_tidied_for_process_marks_v1";

// The table; the schema pass creates it before any step that asks it.
Result<void> ensure_schema_repairs_table(SchemaPass& pass);

db::DbResult<bool> repair_is_done(Connection& conn, std::string_view repair);
// On the connection of the repair's own transaction.
db::DbResult<void> mark_repair_done(Connection& conn, std::string_view repair, std::string_view timestamp);
// Lets a repair run again at the next start: a later step wrote rows that it
// mends.
db::DbResult<void> forget_repair(Connection& conn, std::string_view repair);

}  // namespace kerbonix::db::schema
