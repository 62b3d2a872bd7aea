// The field resolution commands as the front end calls them: the resolve_fields
// preview and the recomputation of a listing's stored field provenance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "resolution/provenance/projections.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "services/app_state.hpp"
#include "settings/source_auto_use.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Drives resolve_fields and refresh_listing_field_provenance through the app's command entry,
// against a database seeded anew for each test. The first command only answers a preview; the
// second stores provenance on the listing and, unless gate settings are sent, also moves
// updated_at and records a plan snapshot. Tests seed or alter rows with SQL, invoke a command,
// then compare its answer with what the tables hold. The last test checks that the background path
// finds the resolution a foreground refresh left in the cache, so there the refresh must come
// first.
class FieldResolutionCommands : public ::testing::Test {
 protected:
  // L1 is built to disagree with its sources in one place: its own format is "CD" while both
  // stored summaries say "Vinyl", and the record label is "Blue Note" everywhere. Colour appears
  // only in the discogs summary and only template t2 asks for it. L2 has no template and serves
  // the refusals. The fixed updated_at is the mark by which later tests tell whether a row was
  // touched.
  void SetUp() override {
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"record_label"},{"key":"format"}]', '{}', '', '{}', 'x', 'x', '["discogs"]'),
             ('t2', 'Other', '[{"key":"colour"}]', '{}', '', '{}', 'x', 'x', '[]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        discogs_summary_json, wikidata_summary_json, created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Record Label":"Blue Note","Format":"CD"}',
        '{"fields":{"record_label":"Blue Note","format":"Vinyl","colour":"Black"}}',
        '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}',
        'x', '2026-01-01T00:00:00.000Z');
    )sql");
    ::kerbonix::testing::insert_listing_without_template(*app.state().db, "L2", "2026-01-01T00:00:00.000Z");
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  // Returns the provenance text and updated_at. NULL provenance is read as an empty text, so a
  // listing never refreshed gives "". The outer test is for a failed query, the inner one for a
  // missing row; either records a failure and returns two empty texts, because ASSERT macros can't
  // be used in a function that returns a value.
  std::pair<std::string, std::string> stored(std::string_view id) {
    auto row = db::pool_query_one(*app.state().db,
                                  "SELECT COALESCE(field_provenance_json, ''), updated_at FROM listings WHERE id = ?1",
                                  id);
    EXPECT_TRUE(row && *row);
    if (!row || !*row) return {};
    return {(*row)->get_text(0), (*row)->get_text(1)};
  }
  // The pointer leads into the answer passed in, so that answer must outlive it. A path that isn't
  // there gives nullptr, which callers check before reading on.
  static const Json* field(const Json& answer, std::string_view path) {
    for (const auto& f : answer.at("fields")) {
      if (f.at("field_path") == path) return &f;
    }
    return nullptr;
  }
  // GoogleTest makes a new fixture object for each test, so each one gets its own app and no rows
  // or cached results carry over.
  testing::TempApp app;
};

TEST_F(FieldResolutionCommands, ResolveFieldsAnswersFieldsAndSuggestions) {
  // The threshold of 50 is sent only to be overruled; the check on the decision's formula below
  // expects 80.
  auto answer = app.invoke("resolve_fields", Json{{"listingId", "L1"}, {"options", {{"review_threshold", 50}}}});
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> members;
  for (const auto& [k, v] : answer->items()) members.push_back(k);
  // The expected order isn't alphabetical, so this checks the order in which the members are
  // written as well as their names.
  EXPECT_EQ(members, (std::vector<std::string>{"listing_id", "fields", "suggestions"}));
  EXPECT_EQ(answer->at("listing_id"), "L1");

  const Json* format = field(*answer, "item_specifics.format");
  ASSERT_NE(format, nullptr) << answer->dump();
  EXPECT_EQ(format->at("current_value"), "CD");
  // The decision follows the two summaries that agree on "Vinyl", while current_value keeps
  // reporting the seller's "CD". That difference is what makes format a suggestion.
  EXPECT_EQ(format->at("decision").at("value"), "Vinyl");
  // The preview always reviews at 80, whatever the caller sent.
  EXPECT_EQ(format->at("decision").at("confidence_formula_json").at("threshold"), 80.0);

  const Json* label = field(*answer, "item_specifics.record_label");
  ASSERT_NE(label, nullptr);
  bool label_suggested = false;
  bool format_suggested = false;
  // The whole list is read before judging, since the test relies on no position within it and must
  // also prove that one path is absent.
  for (const auto& s : answer->at("suggestions")) {
    label_suggested = label_suggested || s.at("field_path") == "item_specifics.record_label";
    if (s.at("field_path") == "item_specifics.format") {
      format_suggested = true;
      EXPECT_EQ(s.at("current_value"), "CD");
      EXPECT_EQ(s.at("value"), "Vinyl");
    }
  }
  EXPECT_TRUE(format_suggested);
  EXPECT_FALSE(label_suggested);  // the decision equals the current value

  // Another template's fields; nothing is written.
  auto other = app.invoke("resolve_fields", Json{{"listingId", "L1"}, {"templateId", "t2"}});
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(field(*other, "item_specifics.colour"), nullptr);
  // The seeded time is still there after two previews, one with the listing's own template and one
  // with t2.
  EXPECT_EQ(stored("L1").second, "2026-01-01T00:00:00.000Z");
}

// Every entry, candidate and decision writes all its keys; without the
// explanations a candidate's formula is written as null, not left out.
TEST_F(FieldResolutionCommands, ResolveFieldsWritesEveryKey) {
  auto answer = app.invoke("resolve_fields",
                           Json{{"listingId", "L1"}, {"options", {{"include_explanation_payloads", false}}}});
  ASSERT_TRUE(answer) << answer.error();
  // Collects keys in iteration order, so the comparisons below fail on a reordered key as well as
  // on a missing or extra one.
  const auto keys = [](const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
  };
  // Without this flag the test would pass with no candidates at all, as the inner loop would then
  // check nothing.
  bool saw_candidate = false;
  for (const Json& entry : answer->at("fields")) {
    EXPECT_EQ(keys(entry),
              (std::vector<std::string>{"field_path", "current_value", "candidates", "decision", "review_needed"}));
    for (const Json& candidate : entry.at("candidates")) {
      saw_candidate = true;
      EXPECT_EQ(keys(candidate), (std::vector<std::string>{"value", "source", "score", "reasons", "evidence_ref",
                                                           "confidence_formula_json", "support_count",
                                                           "source_result_count", "result_id"}));
      EXPECT_TRUE(candidate.at("confidence_formula_json").is_null());
    }
    // A field may end without a decision. The key must still be present, as the entry's key list
    // above demands, but a null has no keys of its own to compare.
    if (!entry.at("decision").is_null()) {
      EXPECT_EQ(keys(entry.at("decision")), (std::vector<std::string>{"value", "source", "score", "reasons",
                                                                       "evidence_ref", "confidence_formula_json"}));
    }
  }
  EXPECT_TRUE(saw_candidate);
}

TEST_F(FieldResolutionCommands, ResolveFieldsRefusals) {
  struct Case {
    Json args;
    std::string message_part;
  };
  // A blank id and an unknown one get the same answer. A template the caller names but that
  // doesn't exist is reported differently from a listing that has none, because the user has to
  // act differently. The negative min_sources is refused while the options are read, and only the
  // argument's name is looked for in that message.
  for (const Case& c : std::vector<Case>{
           {Json{{"listingId", "   "}}, "Listing not found. Refresh the list."},
           {Json{{"listingId", "L9"}}, "Listing not found. Refresh the list."},
           {Json{{"listingId", "L1"}, {"templateId", "nope"}}, "Template not found. Refresh templates or select another one."},
           {Json{{"listingId", "L2"}}, "Template not found for this listing. Restore the template or choose another listing."},
           {Json::parse(R"({"listingId":"L1","options":{"min_sources":-1}})"), "options"},
       }) {
    auto answer = app.invoke("resolve_fields", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_NE(answer.error().message.find(c.message_part), std::string::npos) << answer.error();
  }
}

// Sent as the faces send it, as text: a key given twice is refused in the
// options record as at the top.
TEST_F(FieldResolutionCommands, ResolveFieldsRefusesAKeyGivenTwice) {
  struct Case {
    // Kept as text because a Json object can't hold one key twice; building the arguments as Json
    // would lose the repeat before the command saw it.
    std::string_view text;
    std::string error;  // empty: answered
  };
  // A repeat is refused even if both values are equal, as with the two 70s, and even if another
  // key stands between them. The error names the argument the repeat lies in: `options` for a key
  // inside the record, the key itself at the top. An unknown key may repeat without harm, so the
  // last case is answered.
  const Case cases[] = {
      {R"({"listingId":"L1","options":{"min_sources":1,"min_sources":2}})",
       "invalid args `options` for command `resolve_fields`: duplicate field `min_sources`"},
      {R"({"listingId":"L1","options":{"review_threshold":70,"min_sources":1,"review_threshold":70}})",
       "invalid args `options` for command `resolve_fields`: duplicate field `review_threshold`"},
      {R"({"listingId":"L1","options":{"min_sources":2},"listingId":"L1"})",
       "invalid args `listingId` for command `resolve_fields`: duplicate field `listingId`"},
      {R"({"listingId":"L1","options":{"min_sources":2},"options":{"min_sources":2}})",
       "invalid args `options` for command `resolve_fields`: duplicate field `options`"},
      {R"({"listingId":"L1","options":{"min_sources":2,"unknown":1,"unknown":2}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto answer = app.invoke("resolve_fields", c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(answer) << answer.error();
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

TEST_F(FieldResolutionCommands, RefreshStoresProvenanceAndBumpsUpdatedAt) {
  // The id is sent with blanks around it and must still reach the row "L1".
  auto answer = app.invoke("refresh_listing_field_provenance", Json{{"listingId", " L1 "}});
  ASSERT_TRUE(answer) << answer.error();
  const auto [text, updated_at] = stored("L1");
  // The answer carries exactly the text that was stored, so a caller can use it without reading
  // the listing again.
  EXPECT_EQ(answer->at("fieldProvenanceJson"), text);
  EXPECT_FALSE(text.empty());
  const Json provenance = Json::parse(text);
  EXPECT_TRUE(provenance.is_object());
  EXPECT_NE(updated_at, "2026-01-01T00:00:00.000Z");
}

TEST_F(FieldResolutionCommands, RefreshKeepsTheAutoFillPlanSnapshot) {
  // Gives "(none)" when the listing has no snapshot, so a missing row can't be mistaken for a
  // stored value. The column name is joined into the SQL because a bound parameter can stand for a
  // value but not for a name.
  const auto snapshot = [&](std::string_view column) {
    auto row = db::pool_query_one(*app.state().db,
                                  "SELECT " + std::string(column) +
                                      " FROM listing_auto_fill_plan_snapshots WHERE listing_id = 'L1'");
    return row && *row ? (*row)->get_text(0) : std::string("(none)");
  };
  ASSERT_TRUE(app.invoke("refresh_listing_field_provenance", Json{{"listingId", "L1"}}));
  // Loaded after the refresh and expected to equal what the refresh recorded: evidence signature,
  // "#", settings clock. This holds only because storing provenance and a new updated_at doesn't
  // change those inputs.
  const auto signatures = resolution::inputs::load_resolution_input_signatures(resolution::inputs::signature_hash_memo(app.state()), *app.state().db, "L1");
  ASSERT_TRUE(signatures) << signatures.error();
  EXPECT_EQ(snapshot("inputs_signature"), signatures->evidence_signature + "#" + signatures->settings_clock);
  EXPECT_NE(snapshot("resolved_fields_json").find("\"field_path\":\"item_specifics.record_label\""),
            std::string::npos)
      << snapshot("resolved_fields_json");
  EXPECT_EQ(snapshot("resolution_generation"), "1");
  // Nothing the resolution reads moved: the snapshot stays as it is.
  ASSERT_TRUE(app.invoke("refresh_listing_field_provenance", Json{{"listingId", "L1"}}));
  // The generation would have moved on from 1 if the second refresh had written the snapshot
  // again.
  EXPECT_EQ(snapshot("resolution_generation"), "1");
  // A gated refresh resolves under settings that are not stored: it leaves the snapshot alone.
  exec("DELETE FROM listing_auto_fill_plan_snapshots");
  // The row was deleted first so that any write by the gated refresh would show up as a new one.
  ASSERT_TRUE(app.invoke("refresh_listing_field_provenance",
                         Json{{"listingId", "L1"}, {"gateSettings", {{"source_panel_auto_use_threshold", "90"}}}}));
  EXPECT_EQ(snapshot("resolution_generation"), "(none)");
}

TEST_F(FieldResolutionCommands, GatedRefreshKeepsUpdatedAt) {
  auto answer = app.invoke(
      "refresh_listing_field_provenance",
      Json{{"listingId", "L1"},
           {"gateSettings",
            {{"source_panel_auto_use_threshold_enabled", "true"}, {"source_panel_auto_use_threshold", "90"}}}});
  ASSERT_TRUE(answer) << answer.error();
  const auto [text, updated_at] = stored("L1");
  // A gated refresh still stores its provenance; it is only the listing's time that stays.
  EXPECT_EQ(answer->at("fieldProvenanceJson"), text);
  EXPECT_EQ(updated_at, "2026-01-01T00:00:00.000Z");

  // An empty gate object counts as a gate: its presence decides, not its content, so updated_at
  // stays here too. Leaving the argument out is what moves the time.
  auto empty_gate = app.invoke("refresh_listing_field_provenance", Json{{"listingId", "L1"}, {"gateSettings", Json::object()}});
  ASSERT_TRUE(empty_gate) << empty_gate.error();
  EXPECT_EQ(stored("L1").second, "2026-01-01T00:00:00.000Z");
}

TEST_F(FieldResolutionCommands, RefreshRefusals) {
  struct Case {
    Json args;
    std::string message;
  };
  // Taken before the refusals and compared after them, to show that L1's provenance and time stay
  // as they were while other ids are refused.
  const auto before = stored("L1");
  // The L9 case sends a gate as well, showing that the gated path also refuses an unknown listing.
  for (const Case& c : std::vector<Case>{
           {Json{{"listingId", "   "}}, "Listing not found. Refresh the list."},
           {Json{{"listingId", "L2"}}, "Listing L2 has no template for resolution generation."},
           {Json{{"listingId", "L9"}, {"gateSettings", Json::object()}}, "Listing not found. Refresh the list."},
       }) {
    auto answer = app.invoke("refresh_listing_field_provenance", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error(), c.message);
  }
  EXPECT_EQ(stored("L1"), before);
  // Gate values must be texts, as in the other tests: the number 90 is refused where "90" is
  // accepted.
  auto not_texts = app.invoke("refresh_listing_field_provenance",
                              Json{{"listingId", "L1"}, {"gateSettings", {{"source_panel_auto_use_threshold", 90}}}});
  ASSERT_FALSE(not_texts);
  EXPECT_NE(not_texts.error().message.find("gateSettings"), std::string::npos) << not_texts.error();
}


TEST_F(FieldResolutionCommands, BackgroundProjectionsReuseTheCachedResolution) {
  db::Pool& pool = *app.state().db;
  // Repeats the lookup a background projection makes: thresholds first, since the evidence needs
  // them, then the context built from that evidence, then the signatures. All are loaded afresh on
  // each call, so a change made by SQL between two calls is seen. An empty result means a miss.
  const auto hit_now = [&]() -> std::optional<Json> {
    const auto thresholds = settings::load_source_auto_use_thresholds(pool, "L1");
    EXPECT_TRUE(thresholds);
    const auto evidence = resolution::runs::stored_source_evidence_loader()(pool, "L1", {}, *thresholds);
    EXPECT_TRUE(evidence);
    const auto context =
        resolution::provenance::load_field_provenance_context(pool, "L1", resolution::runs::context_evidence_of(*evidence));
    EXPECT_TRUE(context);
    const auto signatures = resolution::inputs::load_resolution_input_signatures(resolution::inputs::signature_hash_memo(app.state()), pool, "L1");
    EXPECT_TRUE(signatures);
    const auto installed = resolution::provenance::current_projection_resolution(app.state());
    EXPECT_TRUE(installed.cached);
    // The expectations above don't stop the lambda, so this keeps a failed load from being
    // dereferenced.
    if (!installed.cached || !context || !signatures) return std::nullopt;
    // On a hit the cache hands back a function that yields the provenance; on a miss it hands back
    // nothing, and nothing is resolved here in its place.
    auto build = installed.cached(*context, *thresholds, *signatures);
    if (!build) return std::nullopt;
    return (*build)();
  };
  // The foreground refresh resolves through the cache the background uses.
  ASSERT_TRUE(app.invoke("refresh_listing_field_provenance", Json{{"listingId", "L1"}}));
  const auto cached = hit_now();
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->is_object());
  EXPECT_FALSE(cached->empty());

  // The seller's own item specifics are no resolution input: still a hit.
  exec(R"sql(UPDATE listings SET item_specifics_json = '{"Format":"LP"}' WHERE id = 'L1')sql");
  // The refresh ran before this edit and isn't repeated, so a hit means the cached result still
  // matches the freshly loaded inputs.
  EXPECT_TRUE(hit_now());
  // A source's stored data is: no stale reuse.
  exec(R"sql(UPDATE listings SET wikidata_summary_json = '{"fields":{"format":"CD"}}' WHERE id = 'L1')sql");
  EXPECT_FALSE(hit_now());
}

}  // namespace
}  // namespace kerbonix
