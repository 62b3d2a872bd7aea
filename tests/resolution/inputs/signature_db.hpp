/*
 * Sets up a temp database in which one listing, L1, can be signed for resolution, and computes the
 * signatures against it. The constructor adds no rows, so seed_listing() has to run before sign()
 * has the listing to read. The memo belongs to the fixture, so repeated sign() calls within one
 * test share cached hashes, as repeated calls in the app would.
 */
#pragma once
// A main database with the full schema in a temp directory, with one listing
// whose every resolution input is present: two source results with current
// authorities, a template, a category with cached requirements, a scoring
// setting, another setting and a title that Auto Fill picked.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "db/pool_statements.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::testing {

class SignatureDb : public TempSchemaDb {
 public:
  SignatureDb() : TempSchemaDb("kerbonix-signatures") {}

  // Stands in for the app's memo.
  resolution::inputs::SignatureHashMemo& memo() { return memo_; }

  // Turns a failed load into an exception carrying the error's message, so callers get plain
  // signatures and a broken setup stops the test at once.
  resolution::inputs::ResolutionInputSignatures sign(std::string_view listing_id = "L1") {
    auto signed_ = resolution::inputs::load_resolution_input_signatures(memo_, pool(), listing_id);
    if (!signed_) throw std::runtime_error(signed_.error().message);
    return *signed_;
  }

  void seed_listing() {
    // The rows fit together by value. The listing's category ' 617 ' is padded, so it meets the
    // cached requirements key ending in 617 only after trimming, while the 9617 key would be
    // caught by a careless suffix match. ui_theme has the newest settings timestamp, so a clock
    // over all settings differs from one over the others. Each authority is current because its
    // based_on_material_revision and the result's material_revision are both 1, and its
    // candidate_id (r1, k1) names a result_id in that source's snapshot.
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '["title"]', '{}', '', '{}', 'x', 'x', '["discogs"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        category_id, category_name, created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Artist":"Coltrane"}', ' 617 ', 'Records',
        'x', 'x');
      INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, reasons_json,
        action, actor, workflow_owner, decision_kind, created_at)
      VALUES ('d1', 'op1', 'L1', 'title', 'title', 'Blue Train', 'discogs', '[]', 'applied', 'system', 'auto_fill',
        'system_pick', '2026-01-01T00:00:01.000Z');
      INSERT INTO settings (key, value, updated_at) VALUES
        ('resolver_consensus_boost', '5', '2026-01-01T00:00:00.000Z'),
        ('ui_theme', 'dark', '2026-01-02T00:00:00.000Z'),
        ('ebay_category_requirements_v8_EBAY_US_617', '{"a":1}', '2026-01-01T00:00:00.000Z'),
        ('ebay_category_requirements_v8_EBAY_US_617_updated_at', 'x', '2026-01-01T00:00:00.000Z'),
        ('ebay_category_requirements_v8_EBAY_US_9617', '{"b":1}', '2026-01-01T00:00:00.000Z');
      INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at,
        material_revision)
      VALUES
        ('L1', 'discogs', 'success', '{"evidence":[{"result_id":"r1","field_values":{"title":"Blue Train"}}]}',
          '2026-01-03T00:00:00.000Z', 'c', 1),
        ('L1', 'kerboai', 'success', '{"evidence":[{"result_id":"k1","field_values":{"title":"Blue"}}]}',
          '2026-01-03T00:00:00.000Z', 'c', 1);
      INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, authority_revision,
        based_on_material_revision, created_at, updated_at)
      VALUES
        ('L1', 'discogs', '{"selection":{"candidate_id":"r1","reasons":[],"use_origin":"manual"}}', 1, 1, 'c',
          '2026-01-04T00:00:00.000Z'),
        ('L1', 'kerboai', '{"selection":{"candidate_id":"k1","reasons":[],"use_origin":"manual"}}', 1, 1, 'c',
          '2026-01-04T00:00:00.000Z');
    )sql");
  }

 private:
  resolution::inputs::SignatureHashMemo memo_;
};

}  // namespace kerbonix::testing
