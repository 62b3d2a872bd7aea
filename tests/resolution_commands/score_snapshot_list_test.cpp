// The stored-score listing through the command: the newest cohort's active
// scores when the cohort still fits the listing, nothing (and no revision) when
// it does not, and explanation parts shared across the answer's entries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "records/encode.hpp"
#include "resolution/runs/score_context.hpp"
#include "resolution/runs/score_signature.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// The caller picks the supporting sources, which decide how many source families a score compares:
// a discogs row supported by ebay has two, one with an empty list has just its own. The breakdown
// is the same each time, so that all entries can share one payload.
std::string confidence_text(std::vector<std::string> supporting) {
  sources::pipeline::ResolverPanelConfidenceResult result;
  result.percent = 70;
  result.field_count = 1;
  sources::pipeline::ResolverPanelFieldAssessment field;
  field.key = "artist";
  field.score = 60;
  field.supporting_sources = std::move(supporting);
  field.score_breakdown = Json::array({Json::object({{"weight", 1}, {"base", 60}})});
  result.fields.push_back(field);
  return records::encode_text(result);
}

class ScoreSnapshotList : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"artist"}]', '{}', '', '{}', 'x', 'x', '["discogs","ebay"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', '', 0, '', '{}', 'x', 'x');
    )sql");
    // The context is loaded only after the listing and template are in place, because its hash is
    // taken from them. Computing the hash instead of writing it out keeps the cohorts fitting the
    // listing when the hashing changes.
    auto context = resolution::runs::load_resolver_panel_listing_context(*app.state().db, "L1", std::nullopt, std::nullopt);
    ASSERT_TRUE(context && *context);
    const std::string revision = resolution::runs::compute_context_content_hash(**context);
    // Cohorts hold the hash of the request key, while the tests ask with the plain key.
    const std::string key_hash = resolution::runs::sha256_hex("front-key");
    // Both cohorts share key and context, so the sequence alone makes sr3:new the newer one.
    insert_cohort("sr3:old", 1, key_hash, revision);
    insert_cohort("sr3:new", 2, key_hash, revision);
    const std::string good = confidence_text({"ebay"});
    // b is inserted before a with the same date, so their order in the answer must come from the
    // candidate key and not from insertion. The persist keys are padded here and doubled in the
    // next row to show that they are trimmed and made unique.
    insert_score("sr3:new", "discogs:b", "discogs", R"([" r2 "])", good, 1, "2026-01-02");
    insert_score("sr3:new", "discogs:a", "discogs", R"(["r1","r1"])", good, 1, "2026-01-02");
    insert_score("sr3:new", "ebay:e", "ebay", "[]", confidence_text({"discogs"}), 1, "2026-01-01");
    insert_score("sr3:new", "discogs:off", "discogs", "[]", good, 0, "2026-01-01");    // retired
    insert_score("sr3:new", "bestbuy:x", "bestbuy", "[]", good, 1, "2026-01-01");      // not available
    insert_score("sr3:new", "discogs:solo", "discogs", "[]", confidence_text({}), 1, "2026-01-01");  // one family
    // This row is active too. An answer that went by active rows instead of the newest cohort
    // would include it.
    insert_score("sr3:old", "discogs:old", "discogs", "[]", good, 1, "2025-12-01");
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  void insert_cohort(const std::string& signature, int sequence, const std::string& key_hash,
                     const std::string& revision) {
    auto conn = app.state().db->acquire();
    ASSERT_TRUE(conn);
    // The key hash and context revision are parameters of the stored cohort, and a listing is
    // answered from it only while both still match.
    auto done = (*conn)->execute(
        "INSERT INTO resolver_panel_score_cohorts (listing_id, request_signature, request_sequence, "
        "request_key_hash, context_revision, updated_at) VALUES ('L1', ?1, ?2, ?3, ?4, '2026-01-01')",
        signature, sequence, key_hash, revision);
    ASSERT_TRUE(done) << done.error().message;
  }
  void insert_score(const std::string& signature, const std::string& key, const std::string& source,
                    const std::string& persist_keys, const std::string& confidence, int active,
                    const std::string& updated_at) {
    auto conn = app.state().db->acquire();
    ASSERT_TRUE(conn);
    // The row's own sequence is fixed at 1 even under sr3:new, whose cohort has 2. The expected
    // answers therefore rest on the cohort's sequence and not on this column.
    auto done = (*conn)->execute(
        "INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, request_sequence, candidate_key, "
        "source_id, persist_keys_json, confidence_json, score_authority_active, updated_at) "
        "VALUES ('L1', ?1, 1, ?2, ?3, ?4, ?5, ?6, ?7)",
        signature, key, source, persist_keys, confidence, active, updated_at);
    ASSERT_TRUE(done) << done.error().message;
  }
  Json list(const Json& args) {
    auto answer = app.invoke("list_resolver_panel_score_snapshots", args);
    if (!answer) ADD_FAILURE() << answer.error();
    return answer ? *answer : Json();
  }
  // Keeps the order of the answer, so the comparisons check sorting as well as membership.
  static std::vector<std::string> keys_of(const Json& answer) {
    std::vector<std::string> keys;
    for (const auto& entry : answer["entries"]) keys.push_back(entry["candidateKey"]);
    return keys;
  }
  testing::TempApp app;
};

TEST_F(ScoreSnapshotList, AnswersTheNewestCohortsUsableScores) {
  const Json answer = list(Json{{"listingId", " L1 "}, {"requestKey", " front-key "}});
  EXPECT_EQ(answer["schemaVersion"], 1);
  EXPECT_EQ(answer["scoreRevision"], "sr3:new");
  EXPECT_FALSE(answer.contains("scoreOutcome"));
  // Three of the six rows of sr3:new remain: discogs:off is retired, bestbuy is not among the
  // template's services, and discogs:solo compares no second family. The oldest update comes
  // first, so ebay:e with 2026-01-01 precedes the two rows of 2026-01-02.
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"ebay:e", "discogs:a", "discogs:b"}));

  // Index 1 is discogs:a, whose stored keys ["r1","r1"] come back as one.
  const Json& first = answer["entries"][1];
  EXPECT_EQ(first["requestSignature"], "sr3:new");
  EXPECT_EQ(first["persistKeys"], Json::array({"r1"}));
  // The row's own source, discogs, is joined with ebay, which supports its field.
  EXPECT_EQ(first["comparisonSourceFamilyIds"], Json::array({"discogs", "ebay"}));
  EXPECT_EQ(first["confidenceSignature"].get<std::string>().size(), 64u);
  // Equal explanation parts are sent once and referenced from every entry.
  ASSERT_EQ(answer["explanationPayloads"].size(), 1u);
  for (const auto& entry : answer["entries"]) {
    EXPECT_EQ(entry["confidence"]["fields"][0]["scoreBreakdown"], Json::object({{"__resolverPanelPayloadRef", 0}}));
  }
}

TEST_F(ScoreSnapshotList, KeysNarrowTheEntries) {
  // The two filters add up instead of narrowing each other: ebay:e matches by candidate key, and
  // discogs:b by its persist key, stored as " r2 ". discogs:a matches neither, and the blank key
  // selects nothing.
  const Json answer = list(Json{{"listingId", "L1"}, {"candidateKeys", Json::array({" ebay:e ", ""})},
                                {"persistKeys", Json::array({"r2"})}});
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"ebay:e", "discogs:b"}));
}

TEST_F(ScoreSnapshotList, ACohortThatNoLongerFitsAnswersNothing) {
  // Each fixture is undone after its case, so every case alone empties the answer.
  struct Case {
    const char* name;
    const char* fixture;
    const char* undo;
    Json args;
  };
  // FRONT-KEY differs from the stored key in letter case alone, so it shows that request keys are
  // compared exactly. The template cases change what the context hash or the available sources are
  // built from, without touching the cohort rows.
  const Case cases[] = {
      {"blank listing id", "", "", Json{{"listingId", "  "}}},
      {"another request key", "", "", Json{{"listingId", "L1"}, {"requestKey", "FRONT-KEY"}}},
      {"template fields changed", R"(UPDATE templates SET fields_json = '[{"key":"label"}]')",
       R"(UPDATE templates SET fields_json = '[{"key":"artist"}]')", Json{{"listingId", "L1"}}},
      {"sources changed", R"(UPDATE templates SET services_json = '["discogs"]')",
       R"(UPDATE templates SET services_json = '["discogs","ebay"]')", Json{{"listingId", "L1"}}},
      {"listing deleted", "DELETE FROM listings", "", Json{{"listingId", "L1"}}},
      {"no cohort left", "DELETE FROM resolver_panel_score_cohorts", "", Json{{"listingId", "L1"}}},
  };
  // The unchanged fixture must give entries first, otherwise the empty answers below would prove
  // nothing.
  ASSERT_FALSE(list(Json{{"listingId", "L1"}})["entries"].empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.fixture) exec(c.fixture);
    // Comparing the whole text also shows that scoreRevision is absent. That sets these cases
    // apart from a cohort that still fits but has no active scores.
    EXPECT_EQ(list(c.args).dump(), R"({"schemaVersion":1,"entries":[],"explanationPayloads":[]})");
    if (*c.undo) exec(c.undo);
  }
}

TEST_F(ScoreSnapshotList, ARetiredNewestCohortAnswersItsRevisionWithoutEntries) {
  // Retiring keeps the rows and the cohort and clears the active flags of both signatures. The
  // update that follows makes sr3:old active again, so the older cohort has a usable row and the
  // newer one has none.
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots",
                         Json{{"listingId", "L1"}, {"retainCalculationSnapshots", true}}));
  exec("UPDATE resolver_panel_score_snapshots SET score_authority_active = 1 WHERE request_signature = 'sr3:old'");
  const Json answer = list(Json{{"listingId", "L1"}});
  // The newest cohort still decides the answer. Falling back to sr3:old would bring back scores
  // that a newer request had replaced.
  EXPECT_EQ(answer["scoreRevision"], "sr3:new");
  EXPECT_TRUE(answer["entries"].empty());
  // The member listing goes by active rows instead.
  auto members = app.invoke("list_resolver_panel_score_cohort_members", Json{{"listingId", "L1"}});
  ASSERT_TRUE(members) << members.error();
  // discogs:old is the one row made active again, so it is the single member listed.
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0]["requestSignature"], "sr3:old");
}

}  // namespace
}  // namespace kerbonix
