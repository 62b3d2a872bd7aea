#pragma once
// The rows a seller's library holds beside its listings after months of use,
// as SQL over the `listings` already there: per listing an eBay result whose
// snapshot holds its evidence and a 4 KB summary, the result's selection
// authority, 10 decisions and one finished job; and its photos, each a row
// whose file lies in the photo store, as imports leave them. The start-up's
// query-plan test and the start-up benchmark fill the same library from it.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/sqlite.hpp"

namespace kerbonix::testing {

// The photo store of a data folder, where imports put every photo's file.
inline std::filesystem::path used_library_photo_store(const std::filesystem::path& data_dir) {
  return data_dir / "projects" / "default" / "photos";
}

// `per_listing` photo rows for each of the `listings` already there, named
// as imports name them (a UUID-like id, its file "<id>.jpg" in `store`).
inline std::string used_library_photo_rows(const std::filesystem::path& store, int per_listing) {
  std::string folder = store.string() + "/";
  for (std::size_t at = 0; (at = folder.find('\'', at)) != std::string::npos; at += 2) folder.insert(at, 1, '\'');
  return fmt::format(R"sql(
  WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < {1})
  INSERT INTO photos (id, listing_id, file_path, file_name, hash, order_index, created_at, image_width,
                      image_height)
    SELECT p.id, p.listing_id, '{0}' || p.id || '.jpg', 'IMG_' || p.j || '.JPG', lower(hex(randomblob(32))),
           p.j - 1, p.created_at, 4032, 3024
    FROM (SELECT lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) ||
                 '-8' || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))) AS id,
                 l.id AS listing_id, l.created_at, k.j
          FROM listings l, k) p;
)sql",
                     folder, per_listing);
}

// The file of every photo row, a few bytes each (a start only looks at the
// names), with the photo store made.
inline db::DbResult<void> write_used_library_photo_files(db::Connection& conn, const std::filesystem::path& store) {
  std::filesystem::create_directories(store);
  return conn.for_each_row("SELECT file_path FROM photos", [](const db::Row& row) {
    std::ofstream(row.get_text(0), std::ios::binary) << "jpeg";
  });
}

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
