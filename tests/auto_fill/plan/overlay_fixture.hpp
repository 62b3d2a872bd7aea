/*
 * Builds, without a database, the inputs from which a prepared overlay is made. `sample_core`
 * makes its rows through `core_row`, and `sample_index` must be given that same core, because its
 * row sets count positions in `core.rows` while the core's row sets name row ids. The listing and
 * the template supply the spellings against which the row paths are matched, and `latest` supplies
 * the past decision that tells an automatic value from a typed one. The helpers return fresh
 * values, so a test can change one part and leave the others as they are.
 */
#pragma once
// A small prepared core for the overlay and bundle tests: four rows (a title,
// a brand the template knows as "Brand", a glow factor nobody knows, and a
// ranked colour the listing spells "Color") in two row sets, and the listing
// it was prepared for.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auto_fill/plan/projection_core.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/records.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::plan::testing {

inline auto_fill::inputs::AutoFillProjectionRow core_row(std::uint32_t id, std::string path, std::string value,
                                                         std::string source,
                                                         std::vector<std::string> ranked = {}) {
  auto_fill::inputs::AutoFillProjectionRow row;
  row.row_id = id;
  // Must run before `path` is moved on the next line. A path that has no field key serves as its
  // own id.
  row.field_id = auto_fill::inputs::auto_fill_field_key(path).value_or(path);
  row.field_path = std::move(path);
  row.final_value = std::move(value);
  row.ranked_values = std::move(ranked);
  row.reason = "fillable";
  row.provenance.source = std::move(source);
  return row;
}

inline auto_fill::inputs::AutoFillPreparedProjectionCore sample_core(std::string core_id = "core-1") {
  auto_fill::inputs::AutoFillPreparedProjectionCore core;
  core.core_id = std::move(core_id);
  core.rows = {core_row(1, "title", "Blue Lamp", "kerboai"),
               core_row(2, "item_specifics.brand", "Acme", "ebay"),
               core_row(3, "item_specifics.glow_factor", "High", "kerboai"),
               core_row(4, "item_specifics.color", "Blue, Red", "discogs", {"Blue", "Red", "Green"})};
  core.row_sets = {{.row_set_id = 1, .row_ids = {1, 2, 3, 4}}, {.row_set_id = 2, .row_ids = {1, 2}}};
  return core;
}

inline AutoFillPreparedCoreIndex sample_index(const auto_fill::inputs::AutoFillPreparedProjectionCore& core) {
  AutoFillPreparedCoreIndex index;
  // Runs parallel to `core.rows`: entry 0 belongs to row id 1.
  for (const auto& row : core.rows) index.row_field_keys.push_back(row.field_id);
  // Positions count from 0 and row ids from 1, so ids {1, 2} become positions {0, 1}. Change these
  // together with the row sets in `sample_core`.
  index.row_sets = {{.row_set_id = 1, .positions = {0, 1, 2, 3}}, {.row_set_id = 2, .positions = {0, 1}}};
  return index;
}

inline listings::Listing sample_listing() {
  listings::Listing listing;
  listing.id = "listing-1";
  listing.updated_at = "2026-12-17T10:00:00.000Z";
  // Blank, so the title counts as unfilled until a test sets one.
  listing.title = "";
  listing.condition = "Used";
  listing.offer.condition_id = 3000;
  listing.offer.condition_descriptors_json = R"({"27501":"1"})";
  // The capital C matters: row 4 has the path `item_specifics.color`, and this key makes it a
  // known field that needs respelling.
  listing.item_specifics_json = R"({"Color":"Blue"})";
  return listing;
}

inline listings::Template sample_template() {
  listings::Template row;
  row.id = "template-1";
  row.fields_json = R"([{"key":"Brand"}])";
  return row;
}

// Auto Fill's own pick, or (with `auto_fill_pick` false) the user's edit.
inline auto_fill::inputs::LatestFieldDecisionRow latest(std::string path, std::string value,
                                                        bool auto_fill_pick = true, std::string id = "d1") {
  auto_fill::inputs::LatestFieldDecisionRow row;
  row.field_path = std::move(path);
  row.value = std::move(value);
  row.action = "applied";
  row.id = std::move(id);
  row.created_at = "2026-12-17T09:00:00.000Z";
  // A user's edit leaves `workflow_owner` unset, so the two kinds differ in owner as well as in
  // actor and decision kind.
  if (auto_fill_pick) {
    row.actor = "system";
    row.workflow_owner = "auto_fill";
    row.decision_kind = "system_pick";
  } else {
    row.actor = "user";
    row.decision_kind = "user_override";
  }
  return row;
}

}  // namespace kerbonix::auto_fill::plan::testing
