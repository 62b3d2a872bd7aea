#pragma once
// The rows a seller's library holds beside its listings after months of use,
// as SQL over the `listings` already there: per listing an eBay result whose
// snapshot holds its evidence and a 4 KB summary, the result's selection
// authority, 10 decisions and one finished job. The start-up's query-plan test
// and the start-up benchmark fill the same library from it.

#include <string_view>

namespace kerbonix::testing {

inline constexpr std::string_view kUsedLibrarySourceRows = R"sql(
  INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at,
                                      created_at)
    SELECT id, 'ebay', 'done', 'run-' || id,
           json_object('status', 'done', 'request_context', json_object('query_source', 'search'),
                       'evidence', json_array(json_object('result_id', 'r-' || id, 'evidence_kind', 'result',
                                                          'title', title)),
                       'summary', json_object('note', substr(replace(hex(zeroblob(2048)), '00', 'ab'), 1, 4000))),
           updated_at, created_at
    FROM listings;
  INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, created_at, updated_at)
    SELECT id, 'ebay',
           json_object('selection', json_object('candidate_id', 'r-' || id, 'use_origin', 'manual'),
                       'selections', json_array(json_object('candidate_id', 'r-' || id, 'use_origin', 'manual')),
                       'selected_evidence', json_array(json_object('result_id', 'r-' || id, 'evidence_kind',
                                                                   'result', 'title', title))),
           created_at, updated_at
    FROM listings;
  WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < 10)
  INSERT INTO field_decisions (id, operation_id, workflow_owner, listing_id, field_key, field_path, value, source,
                               reasons_json, action, actor, decision_kind, created_at)
    SELECT 'decision-' || id || '-' || j, 'op-' || id || '|mode=a|min=1|consensus=2|max=3', 'auto_fill', id,
           'title', 'title', title, 'ebay', '[]', 'applied', 'system', 'system_pick', created_at
    FROM listings, k;
  INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at,
                    finished_at)
    SELECT 'job-' || id, 'kerboai', 'listing', id, 'done', 'done', 100, created_at, updated_at, updated_at
    FROM listings;
)sql";

}  // namespace kerbonix::testing
