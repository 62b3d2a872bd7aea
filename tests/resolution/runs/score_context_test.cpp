// The listing picture panel scores are computed and checked against: a missing
// listing is an answer, not an error; the request's listing values change the
// picture for the call only; and equal stored state gives equal signatures
// while a changed template does not.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "resolution/runs/score_context.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Seeds a temporary database with two listings and checks the picture that
// load_resolver_panel_listing_context builds from them. L1 has its template, while L2 names a
// template id that matches no row. Most tests go through load, which turns both a database error
// and an absent listing into exceptions, and then compare the context's members or the signature
// and content hash computed from it. Contexts are copies taken at load time, so a test that
// changes stored rows has to load again to see the change.
class ScoreContext : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":" record_label "},{"key":""},{"nokey":1}]', '{}', '', '{}', 'x', 'x',
        '["discogs","ebay"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        category_id, category_name, created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Artist":"Coltrane"}', '617', 'Records', 'x', 'x');
      PRAGMA foreign_keys = OFF;
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        field_sources_override_json, created_at, updated_at)
      VALUES ('L2', 'gone', 'draft', 'Giant Steps', '', 0, '', '{}',
        '{"__listing_source_availability":["wikipedia"]}', 'x', 'x');
      PRAGMA foreign_keys = ON;
    )sql");
  }
  ResolverPanelListingContext load(std::string_view key,
                                   const std::optional<resolution::scoring::ResolverPanelScoringListingValues>& values = {}) {
    // The result has two layers: the outer one fails on a database error, the inner one is empty
    // when no listing matches. They must be tested in that order before the double dereference
    // below.
    auto context = load_resolver_panel_listing_context(db.pool(), key, values, std::nullopt);
    if (!context) throw std::runtime_error(context.error().message);
    if (!*context) throw std::runtime_error("no listing");
    return std::move(**context);
  }
  std::string signature_of(const ResolverPanelListingContext& context) {
    // The other signature inputs are held at nullopt and nullptr, so two signatures differ only
    // when the contexts do.
    return compute_score_request_signature(score_signature_inputs(context, std::nullopt, nullptr)).request_signature;
  }
  testing::TempSchemaDb db{"kerbonix-score-context"};
};

TEST_F(ScoreContext, MissingListingIsNoContextNotAnError) {
  auto context = load_resolver_panel_listing_context(db.pool(), "nope", std::nullopt, std::nullopt);
  // Calls the loader directly because load would throw here and hide which of the two layers was
  // empty.
  ASSERT_TRUE(context) << context.error();
  EXPECT_FALSE(*context);
}

TEST_F(ScoreContext, TemplateGivesFieldKeysAndSourcesAndAMissingOneGivesNone) {
  const auto with_template = load("L1");
  // Of the three seeded entries only " record_label " gives a key, and it comes out trimmed. The
  // empty key and the entry without a key are dropped.
  EXPECT_EQ(with_template.template_field_keys, std::vector<std::string>{"record_label"});
  // kerboai is present although services_json names only discogs and ebay.
  EXPECT_EQ(with_template.available_sources,
            (settings::SourceAvailability{SourceId::kerboai, SourceId::discogs, SourceId::ebay}));
  EXPECT_EQ(with_template.listing.title, "Blue Train");
  EXPECT_EQ(with_template.listing.description, "An LP");

  // Template deleted: no field keys, sources from the listing's own list plus KerboAI.
  const auto orphan = load("L2");
  EXPECT_TRUE(orphan.template_field_keys.empty());
  EXPECT_EQ(orphan.available_sources, (settings::SourceAvailability{SourceId::kerboai, SourceId::wikipedia}));
}

TEST_F(ScoreContext, ListingValuesReplaceTheRowForTheCallOnly) {
  resolution::scoring::ResolverPanelScoringListingValues values;
  // An empty string is a value, not an absence: it replaces "Blue Train". category_id is left
  // unset on purpose, to show that absence clears "617".
  values.title = "";
  values.description = "New text";
  values.item_specifics = {{"Label", "Blue Note"}};
  values.category_name = "LPs";
  const auto overlaid = load("L1", values);
  EXPECT_EQ(overlaid.listing.title, "");
  EXPECT_EQ(overlaid.listing.description, "New text");
  EXPECT_EQ(overlaid.listing.category_id, std::nullopt) << "an absent value clears, it does not keep the stored one";
  EXPECT_EQ(overlaid.listing.category_name, "LPs");
  // The given specifics replace the stored object as a whole, so Artist is gone instead of being
  // merged with Label.
  EXPECT_EQ(overlaid.listing.item_specifics_json, R"({"Label":"Blue Note"})");

  // Loading again without values must show the seeded row, which proves the overlay was not
  // written back.
  const auto stored = load("L1");
  EXPECT_EQ(stored.listing.title, "Blue Train");
  EXPECT_EQ(stored.listing.category_id, "617");
  EXPECT_NE(signature_of(overlaid), signature_of(stored));
}

TEST_F(ScoreContext, EqualStateSignsEquallyAndATemplateChangeDoesNot) {
  const auto first = load("L1");
  const auto again = load("L1");
  EXPECT_EQ(signature_of(first), signature_of(again));
  EXPECT_EQ(compute_context_content_hash(first), compute_context_content_hash(again));

  // The unpadded "record_label" alone would give the same field key as before, so it is the added
  // "genre" that takes the list from one key to two.
  db.exec(R"sql(UPDATE templates SET fields_json = '[{"key":"record_label"},{"key":"genre"}]' WHERE id = 't1')sql");
  const auto changed = load("L1");
  EXPECT_NE(compute_context_content_hash(changed), compute_context_content_hash(first));
  EXPECT_NE(signature_of(changed), signature_of(first));

  // Auto Fill's own title pick is part of the picture.
  db.exec(R"sql(INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source,
      reasons_json, action, actor, created_at, workflow_owner, decision_kind)
    VALUES ('d1', 'op', 'L1', 'title', 'title', 'Blue Train', 's', '[]', 'applied', 'system', 'c', 'auto_fill',
      'system_pick'))sql");
  EXPECT_EQ(load("L1").auto_fill_title, "Blue Train");
}

}  // namespace
}  // namespace kerbonix::resolution::runs
