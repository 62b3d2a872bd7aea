// Loading a resolution's inputs from the database: the listing row with its
// category key, a template by id, and the context with its evidence loaded
// under the listing's own auto-use thresholds.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db/sqlite.hpp"
#include "resolution/runs/context_load.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Seeds one linked set of rows before every test: a template, a listing that uses it, an automatic
// title decision and the threshold settings. GoogleTest builds a new fixture object per test, so
// each starts with its own database and changes can't leak between tests.
class ResolutionLoads : public ::testing::Test {
 protected:
  void exec(std::string_view sql) { db.exec(sql); }
  void SetUp() override {
    // The template goes in before the listing that names it, and the listing before its decision,
    // so references point at rows that already exist.
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"record_label"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        category_id, category_name, discogs_summary_json, created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Artist":"Coltrane"}', '617', 'Records',
        '{"fields":{"label":"Blue Note"}}', 'x', '2026-01-05T00:00:00.000Z');
      INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, reasons_json,
        action, actor, workflow_owner, decision_kind, created_at)
      VALUES ('d1', 'op1', 'L1', 'title', 'title', 'Blue Train LP', 'discogs', '[]', 'applied', 'system', 'auto_fill',
        'system_pick', '2026-01-01T00:00:01.000Z');
      INSERT INTO settings (key, value, updated_at) VALUES
        ('source_panel_auto_use_threshold_enabled', 'true', 'x'),
        ('source_panel_auto_use_threshold', '75', 'x');
    )sql");
  }
  // Constructed with the fixture, and therefore ready when SetUp runs its inserts.
  testing::TempSchemaDb db{"kerbonix-resolution-loads"};
};

TEST_F(ResolutionLoads, ListingRowAndTemplate) {
  const auto listing = load_resolution_listing(db.pool(), "L1");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->row.id, "L1");
  EXPECT_EQ(listing->row.description, "An LP");
  EXPECT_EQ(listing->row.template_id, "t1");
  EXPECT_EQ(listing->row.updated_at, "2026-01-05T00:00:00.000Z");
  EXPECT_EQ(listing->row.scoring.title, "Blue Train");
  // The summary is handed on as the stored text, not parsed, so damaged JSON wouldn't be noticed
  // by this comparison.
  EXPECT_EQ(listing->row.scoring.discogs_summary_json, R"({"fields":{"label":"Blue Note"}})");
  EXPECT_EQ(listing->category.category_id, "617");

  const auto tmpl = load_template_by_id(db.pool(), "t1");
  ASSERT_TRUE(tmpl) << tmpl.error();
  EXPECT_EQ(tmpl->fields_json, R"([{"key":"record_label"}])");

  // Ids are used as sent: a blank or unknown one names no listing.
  for (const char* id : {"", " L1", "L2"}) {
    const auto missing = load_resolution_listing(db.pool(), id);
    ASSERT_FALSE(missing) << id;
    EXPECT_EQ(missing.error(), "Listing not found. Refresh the list.");
  }
  const auto no_template = load_template_by_id(db.pool(), "");
  ASSERT_FALSE(no_template);
  EXPECT_EQ(no_template.error(), "Template not found for this listing. Restore the template or choose another listing.");
  // A caller can supply its own message for a missing template; without one, the longer text
  // checked above is returned.
  const auto not_listed = load_template_by_id(db.pool(), "t9", "Template not found.");
  ASSERT_FALSE(not_listed);
  EXPECT_EQ(not_listed.error(), "Template not found.");
}

// The evidence loader is passed in as a function, so the test can watch what the context load
// hands to it and decide what comes back. No evidence tables need to be filled for this.
TEST_F(ResolutionLoads, ContextCarriesTheTitlePickAndEvidenceUnderTheListingsThresholds) {
  const auto listing = load_resolution_listing(db.pool(), "L1");
  ASSERT_TRUE(listing);
  // Stays empty until the loader runs, so the later check also proves that the loader was called
  // at all.
  std::optional<sources::pipeline::SourceAutoUseThresholds> seen;
  const SourceEvidenceLoader loader = [&](db::Pool&, std::string_view id,
                                          std::span<const resolution::provenance::ProposedSourceResult> proposals,
                                          const sources::pipeline::SourceAutoUseThresholds& thresholds)
      -> Result<resolution::provenance::ListingSourceEvidence> {
    EXPECT_EQ(id, "L1");
    EXPECT_TRUE(proposals.empty());
    // Copied, because the reference is not sure to outlive the loader call and the values are
    // compared after the load has returned.
    seen = thresholds;
    resolution::scoring::SourceEvidenceEntry entry;
    entry.source = "discogs";
    entry.fields = {{"record_label", "Blue Note"}};
    resolution::provenance::ListingSourceEvidence evidence;
    evidence.entries = {entry};
    evidence.evidence_sources = {"discogs"};
    return evidence;
  };
  const auto context = load_resolution_context(db.pool(), "L1", listing->category, {}, loader);
  ASSERT_TRUE(context) << context.error();
  // The pick comes from the seeded decision and is carried although it differs from the listing's
  // title, "Blue Train".
  EXPECT_EQ(context->auto_fill_title, "Blue Train LP");
  ASSERT_EQ(context->evidence_entries.size(), 1u);
  EXPECT_EQ(context->evidence_sources, std::set<std::string>{"discogs"});
  ASSERT_TRUE(seen);
  // The loader and the finished context must agree on the thresholds; otherwise evidence would be
  // gathered under one limit and judged later under another.
  EXPECT_EQ(seen->source_thresholds, context->auto_use_thresholds.source_thresholds);
  // Checked first because at() throws for a source without a threshold. The seeded setting is the
  // text '75' and arrives here as a number.
  ASSERT_TRUE(seen->source_thresholds.contains("discogs"));
  EXPECT_EQ(seen->source_thresholds.at("discogs"), 75);  // the listing's own setting

  // The evidence load's failure is the context's, word for word.
  const SourceEvidenceLoader failing = [](db::Pool&, std::string_view, auto, const auto&)
      -> Result<resolution::provenance::ListingSourceEvidence> { return fail(std::string("evidence broke")); };
  const auto failed = load_resolution_context(db.pool(), "L1", listing->category, {}, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "evidence broke");
}

}  // namespace
}  // namespace kerbonix::resolution::runs
