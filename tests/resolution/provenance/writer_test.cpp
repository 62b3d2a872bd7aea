/*
 * Follows a listing's field provenance from the loaded context to the text stored on its row.
 * Loading gathers the listing, its template, the comparison inputs and optional evidence; the
 * writer then layers evidence candidates and user or system decisions over a base projection and
 * saves the result. Signatures taken beforehand can make the writer refuse when the inputs have
 * moved. Each test builds its own database, whose provenance column starts as "old", so an
 * untouched column is easy to recognise.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "resolution/provenance/projection_writer.hpp"
#include "resolution/provenance/provenance_db.hpp"
#include "records/decode.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using testing::ProvenanceDb;

// Throws on unreadable text, so a damaged column fails the test with the parser's message instead
// of a misleading comparison later.
Json stored_json(ProvenanceDb& db) {
  auto parsed = records::parse_json_text(db.column("field_provenance_json"));
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return *parsed;
}

// Template field keys keep their written form and order here; "Record Label" isn't folded to a key
// at this stage.
TEST(ProvenanceContext, LoadsListingTemplateAndComparison) {
  ProvenanceDb db;
  const auto context = db.context();
  EXPECT_EQ(context.listing.id, "L1");
  EXPECT_EQ(context.listing.description, "An LP");
  EXPECT_EQ(context.template_id, std::optional<std::string>("t1"));
  EXPECT_EQ(context.template_field_keys, (std::vector<std::string>{"title", "Record Label"}));
  EXPECT_EQ(context.comparison.listing_title, "Blue Train");

  // Foreign keys are switched off just long enough to point the listing at a template that doesn't
  // exist. Loading still succeeds and leaves the template id empty, whereas an unknown listing is
  // an error.
  db.exec("PRAGMA foreign_keys = OFF; UPDATE listings SET template_id = 'gone' WHERE id = 'L1'; "
          "PRAGMA foreign_keys = ON;");
  EXPECT_FALSE(db.context().template_id);
  auto missing = load_field_provenance_context(db.pool(), "nope", {});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message.empty());
}

// A title the system picked says nothing independent about the item, so it is withheld from the
// comparison. The decision holds "Blue  Train" with two spaces and the listing "Blue Train", so
// the match tolerates spacing while auto_fill_title keeps the decision's exact text.
TEST(ProvenanceContext, TitlePickedByAutoFillIsNoTitleHint) {
  ProvenanceDb db;
  db.exec(R"sql(INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source,
      reasons_json, action, actor, workflow_owner, decision_kind, created_at)
    VALUES ('d1', 'op', 'L1', 'title', 'title', 'Blue  Train', 'kerboai', '[]', 'applied', 'system', 'auto_fill',
      'system_pick', '2026-01-01T00:00:01+00:00'))sql");
  const auto context = db.context();
  EXPECT_EQ(context.auto_fill_title, std::optional<std::string>("Blue  Train"));
  EXPECT_EQ(context.comparison.listing_title, "");
}

TEST(ProvenanceContext, EvidenceStandsInForTheStoredValuesOfItsSources) {
  ProvenanceDb db;
  db.exec(R"sql(UPDATE listings SET discogs_summary_json = '{"fields":{"artist":"Stored"}}',
    bestbuy_summary_json = '{"fields":{"brand":"Kept"}}' WHERE id = 'L1')sql");
  resolution::scoring::SourceEvidenceEntry entry;
  entry.source = "discogs";
  entry.evidence_ref = "discogs.evidence.r1";
  entry.fields = {{"artist", "From evidence"}};
  // The second list names the sources whose stored summaries are to be ignored. " Discogs " is
  // trimmed and lower-cased to "discogs", so "Stored" disappears, while the bestbuy summary isn't
  // listed and is still read.
  auto context = load_field_provenance_context(db.pool(), "L1", ContextEvidence{{entry}, {" Discogs "}});
  ASSERT_TRUE(context) << context.error();
  EXPECT_TRUE(context->comparison.discogs_fields.empty());
  EXPECT_EQ(context->comparison.bestbuy_fields.at("brand"), "Kept");
  EXPECT_TRUE(context->comparison.excluded_sources.contains("discogs"));
  ASSERT_EQ(context->comparison.entries.size(), 1u);
  EXPECT_EQ(context->comparison.entries[0].fields.at("artist"), "From evidence");

  // The writer's middle layer offers the evidence value as a candidate.
  auto written = write_field_provenance_projection(
      db.memo(), db.pool(), {.listing_id = "L1", .provenance = Json::object(), .context = &*context});
  ASSERT_TRUE(written) << written.error();
  const Json candidates = stored_json(db).at("artist").at("candidates");
  // A single candidate shows that the stored value didn't slip in next to the evidence value.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].at("value"), "From evidence");
  EXPECT_EQ(candidates[0].at("evidence_ref"), "discogs.evidence.r1");
}

TEST(ProvenanceWriter, StoresTheLayeredRecordAndTouchesUpdatedAtOnlyWhenAsked) {
  ProvenanceDb db;
  // A user's value that no evidence backs is written as a manual edit.
  db.add_decision("d1", "item_specifics.Brand", "discogs", "Philips", "user", "2026-01-02T00:00:00+00:00");
  const auto context = db.context();
  // The base already names a winner, so the checks below prove that the user's decision overrides
  // it. The decision's "item_specifics.Brand" folds to "brand" and meets this entry instead of
  // adding a second one.
  const Json base = Json{{"brand", Json{{"chosen", "kerboai"}, {"candidates", Json::array()}}}};

  for (const bool touch : {false, true}) {
    // Read again on every pass, because the comparison must be with the row as it stood just
    // before this write.
    const std::string before = db.column("updated_at");
    auto written = write_field_provenance_projection(
        db.memo(), db.pool(), {.listing_id = "L1", .provenance = base, .context = &context, .write_updated_at = touch});
    ASSERT_TRUE(written) << written.error();
    // The result has two layers: the outer one reports failure, the inner one is empty when
    // nothing was stored. Both must be checked before the text is read.
    ASSERT_TRUE(*written);
    EXPECT_EQ(db.column("field_provenance_json"), **written);
    EXPECT_EQ(db.column("updated_at") != before, touch);
    const Json stored = stored_json(db);
    EXPECT_EQ(stored.at("brand").at("chosen"), "manual");
    EXPECT_EQ(stored.at("brand").at("actor"), "user");
    EXPECT_EQ(stored.at("brand").at("reasons"), Json::array({"manual_user_edit"}));
  }
}

// Leaving provenance unset differs from passing an empty object: unset makes the writer derive
// entries from the listing in the context, while an empty object is itself the base.
TEST(ProvenanceWriter, BuildsTheBaseProjectionWhenNoneIsHandedIn) {
  ProvenanceDb db;
  const auto context = db.context();
  auto written = write_field_provenance_projection(db.memo(), db.pool(), {.listing_id = "L1", .context = &context});
  ASSERT_TRUE(written) << written.error();
  const Json stored = stored_json(db);
  EXPECT_EQ(stored.at("title").at("chosen"), "manual");
  EXPECT_EQ(stored.at("title").at("reasons"), Json::array({"Manual entry or no matching source"}));
  EXPECT_TRUE(stored.contains("description"));
  EXPECT_TRUE(stored.contains("Brand"));  // base names are kept as written
}

TEST(ProvenanceWriter, MovedInputsAreNeverStored) {
  ProvenanceDb db;
  const auto context = db.context();
  // Taken before the update below, so it describes inputs that no longer hold by the time of the
  // write.
  const auto expected = db.sign();
  db.exec("UPDATE listings SET title = 'Giant Steps' WHERE id = 'L1'");
  auto written = write_field_provenance_projection(
      db.memo(), db.pool(),
      {.listing_id = "L1", .provenance = Json::object(), .context = &context, .expected_signatures = expected});
  ASSERT_TRUE(written) << written.error();
  // A mismatch is a successful call with an empty answer, not an error, and the row keeps its old
  // text.
  EXPECT_FALSE(*written);
  EXPECT_EQ(db.column("field_provenance_json"), "old");

  // The same context is accepted once the signatures are current, even though it was loaded before
  // the title changed. The check compares signatures, not the context, so a caller has to keep the
  // two in step.
  auto current = write_field_provenance_projection(
      db.memo(), db.pool(),
      {.listing_id = "L1", .provenance = Json::object(), .context = &context, .expected_signatures = db.sign()});
  ASSERT_TRUE(current && *current);
  EXPECT_EQ(db.column("field_provenance_json"), "{}");
}

TEST(ProvenanceWriter, OnlyTheNewestDecisionOfAKeyIsOverlaid) {
  struct Case {
    const char* name;
    const char* newer_id;
    const char* newer_at;
    const char* older_id;
    const char* older_at;
  };
  // The newer decision is inserted first in both cases, so insertion order can't produce the
  // expected winner. In the first case the winner has the smaller id, which shows that time is
  // compared before id.
  const Case cases[] = {
      {"later created_at wins", "a", "2026-01-03T00:00:00+00:00", "b", "2026-01-02T00:00:00+00:00"},
      {"same time: greater id wins", "b", "2026-01-02T00:00:00+00:00", "a", "2026-01-02T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    ProvenanceDb db;
    db.add_decision(c.newer_id, "item_specifics.Brand", "manual", "Newer", "user", c.newer_at);
    db.add_decision(c.older_id, "item_specifics.brand", "manual", "Older", "user", c.older_at);
    // This is the latest decision of all, but nothing remains of its key after the prefix. It must
    // create no entry, which the size check of 1 confirms.
    db.add_decision("z", "item_specifics.", "manual", "Nothing", "user", "2026-01-04T00:00:00+00:00");
    const auto context = db.context();
    auto written = write_field_provenance_projection(
        db.memo(), db.pool(), {.listing_id = "L1", .provenance = Json::object(), .context = &context});
    ASSERT_TRUE(written) << written.error();
    const Json stored = stored_json(db);
    ASSERT_EQ(stored.size(), 1u) << c.name;
    const Json& candidates = stored.at("brand").at("candidates");
    ASSERT_EQ(candidates.size(), 1u) << c.name;
    EXPECT_EQ(candidates[0].at("value"), "Newer") << c.name;
  }
}

TEST(ProvenanceWriter, DroppedNewestDecisionLetsNoOlderOneIn) {
  ProvenanceDb db;
  // A system decision from a source no evidence backs is dropped; the older
  // user decision of the same key must not stand in for it.
  db.add_decision("a", "item_specifics.Brand", "manual", "Older", "user", "2026-01-02T00:00:00+00:00");
  db.add_decision("b", "item_specifics.brand", "discogs", "Unbacked", "system", "2026-01-03T00:00:00+00:00");
  const auto context = db.context();
  const Json base = Json{{"brand", Json{{"chosen", "kerboai"}}}};
  auto written = write_field_provenance_projection(
      db.memo(), db.pool(), {.listing_id = "L1", .provenance = base, .context = &context});
  ASSERT_TRUE(written) << written.error();
  // The newest decision is picked per key before its backing is judged: "b" wins on time, is
  // dropped, and "a" is not reconsidered. The base entry comes back exactly as given, without even
  // an empty candidates array.
  EXPECT_EQ(stored_json(db).at("brand"), (Json{{"chosen", "kerboai"}}));
}

// Without expected signatures, a listing id that matches no row isn't noticed as a failure. A
// returned text therefore doesn't prove that a row was changed.
TEST(ProvenanceWriter, UnknownListingChangesNoRowButAnswersTheText) {
  ProvenanceDb db;
  const auto context = db.context();
  auto written = write_field_provenance_projection(
      db.memo(), db.pool(), {.listing_id = "nope", .provenance = Json::object(), .context = &context});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, std::optional<std::string>("{}"));
  EXPECT_EQ(db.column("field_provenance_json"), "old");
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
