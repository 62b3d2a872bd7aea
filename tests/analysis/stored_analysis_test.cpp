/*
 * Covers reading a listing's saved analysis: from the source result stored for the listing when
 * there is one, otherwise from the two raw JSON columns of its row. The fixture gives each test
 * its own TempApp; a test inserts L1 with add_listing, may put a source result over it with
 * store_source_result, and then reads it back with load_stored_analysis. The last test calls
 * decode_stored_source_snapshot directly, with no state, with a good snapshot and with a damaged
 * one.
 */
#include "analysis/stored_analysis.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/analysis_snapshot.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/temp_app.hpp"
#include "services/not_found.hpp"

namespace kerbonix::analysis {
namespace {

using testing::TempApp;

// data has to hold an AnalyzeData before its title can be set, so an empty one is put in first.
kerboai::AnalyzeResponse titled(std::string title) {
  kerboai::AnalyzeResponse answer;
  answer.success = true;
  answer.data = kerboai::AnalyzeData{};
  answer.data->title = std::move(title);
  return answer;
}

class StoredAnalysis : public ::testing::Test {
 protected:
  TempApp app;

  // primary goes into ai_raw_json and specifics into ai_specifics_raw_json. The insert relies on
  // the new database already holding a template, and the id is fixed at L1.
  void add_listing(const std::optional<std::string>& primary, const std::optional<std::string>& specifics) {
    MUST(db::pool_execute(*app.state().db,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " item_specifics_json, created_at, updated_at, ai_raw_json, ai_specifics_raw_json)"
                          " VALUES ('L1', (SELECT id FROM templates LIMIT 1), 'draft', 'T', '', 0.0, '', '{}',"
                          " 't0', 't0', ?1, ?2)",
                          primary, specifics));
  }

  // Goes through the real snapshot builder and the finalize step inside one immediate write, so
  // the reads are tested on what the program stores and not on hand-written JSON.
  void store_source_result(const kerboai::AnalyzeResponse& answer) {
    auto snapshot = build_kerboai_source_result(Json::object(), answer, {}, {}, "key", "2026-01-01T00:00:00+00:00");
    MUST(db::begin_immediate_write(*app.state().db, [&](db::Connection& conn) {
      return sources::pipeline::finalize_source_result_material(conn, "L1", SourceId::kerboai, snapshot,
                                                              sources::pipeline::new_source_finalize_options());
    }));
  }
};

struct ColumnCase {
  const char* name;
  std::optional<std::string> primary;
  std::optional<std::string> specifics;
  std::optional<std::string> title;  // none: the unavailable message
};

TEST_F(StoredAnalysis, ReadsTheListingsColumnsWhenThereIsNoSourceResult) {
  // The answer may sit under "response" or be stored bare. With an answer in both columns the
  // specifics column wins, so Old and Newer read back as Newer. Empty columns, broken JSON and a
  // "success" that is text instead of a boolean all end in the same message.
  const ColumnCase cases[] = {
      {"wrapper", R"({"request":{"x":1},"response":{"success":true,"data":{"title":"Vase"}}})", std::nullopt, "Vase"},
      {"bare answer", R"({"success":true,"data":{"title":"Bowl"}})", std::nullopt, "Bowl"},
      {"item specifics win", R"({"response":{"success":true,"data":{"title":"Old"}}})",
       R"({"response":{"success":true,"data":{"title":"Newer"}}})", "Newer"},
      {"both empty", std::nullopt, std::nullopt, std::nullopt},
      {"not json", "not json", std::nullopt, std::nullopt},
      {"not an answer", R"({"response":{"success":"yes"}})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case inserts L1 again, so the row of the case before has to go first.
    MUST(db::pool_execute(*app.state().db, "DELETE FROM listings"));
    add_listing(c.primary, c.specifics);
    auto read = load_stored_analysis(*app.state().db, "L1");
    if (c.title) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->data->title, *c.title);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), kStoredAnalysisUnavailableMessage);
    }
  }
  // An id without a row has its own error, distinct from a listing that exists but holds no usable
  // answer.
  auto missing = load_stored_analysis(*app.state().db, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kerbonix::services::kSourceListingNotFound);
}

TEST_F(StoredAnalysis, TheSourceResultsSummaryWinsOverTheColumns) {
  // Without a source result this row would have to be read from its columns; the broken specifics
  // text must not disturb the answer either.
  add_listing(R"({"response":{"success":true,"data":{"title":"Column"}}})", "not json");
  store_source_result(titled("Source"));
  auto read = load_stored_analysis(*app.state().db, "L1");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->data->title, "Source");
}

TEST_F(StoredAnalysis, DecodingTheStoredSourceResultFailsLoudlyOnlyWhenOneIsThere) {
  auto none = decode_stored_source_snapshot(std::nullopt);
  ASSERT_TRUE(none);
  // The outer result succeeded and the inner optional is empty: having nothing stored is a normal
  // answer, not an error.
  EXPECT_FALSE(*none);

  add_listing(std::nullopt, std::nullopt);
  store_source_result(titled("Source"));
  auto state = MUST(sources::pipeline::load_source_result_state(*app.state().db, "L1", SourceId::kerboai));
  auto decoded = decode_stored_source_snapshot(state);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_TRUE(*decoded);
  EXPECT_EQ((*decoded)->candidates.at(0).id, "title");

  // Only the loaded copy is damaged, so the failure can come from nothing but the decoding.
  state->snapshot["candidates"] = "not a list";
  auto broken = decode_stored_source_snapshot(state);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), kUnreadableSavedEvidenceMessage);
}

}  // namespace
}  // namespace kerbonix::analysis
