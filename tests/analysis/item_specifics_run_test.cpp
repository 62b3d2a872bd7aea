/*
 * Exercises the analyze_item_specifics command against a fake KerboAI cloud and a test database,
 * and pins the prompt text it sends. The fixture gives listing L1 two photos and a default
 * request; the command tests then compare what the command returned with the requests the cloud
 * received and the columns stored on the listing. A successful run commits its answer, repeats a
 * saved answer of the same scope without a request, or gives way to newer work and writes nothing.
 * Tests about changed or competing state alter the listing by SQL or start a competing operation,
 * some of them from inside the cloud handler.
 */
#include "analysis/item_specifics_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/followup_fixture.hpp"
#include "analysis/item_specifics_scope.hpp"
#include "records/encode.hpp"
#include "services/settings_access.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::analysis {
namespace {

using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// ---- the prompt ----

TEST(ItemSpecificsPrompt, KnownValuesAreListedTrimmedSortedCutAndOnOneLine) {
  std::map<std::string, std::string> known;
  // Names and values are trimmed before sorting, so " k100 " comes out as "k100". The loop yields
  // k100 to k159.
  for (int i = 0; i < 60; ++i) known[" k" + std::to_string(100 + i) + " "] = "v" + std::to_string(i);
  known["  "] = "blank name";
  // A blank name or a blank value drops the pair. This leaves the 60 numbered pairs plus the two
  // "a" names, 62 in all, which is more than the limit of 50.
  known["k000"] = "   ";
  known["a\nb"] = std::string(250, 'x');
  known["a2"] = std::string(199, 'y') + "é";  // the cut never splits a character
  const KnownPairs pairs = known_item_specific_pairs(known);
  ASSERT_EQ(pairs.size(), 50u);
  // A newline sorts before the digit 2, so "a\nb" precedes "a2". The pair still holds its newline
  // and all 250 characters here, because shortening and joining lines happen only when the prompt
  // is built.
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a\nb", std::string(250, 'x')}));
  EXPECT_EQ(pairs[1].first, "a2");
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"k100", "v0"}));
  // The two "a" names take the first places, which leaves 48 of the 50 for k100 to k147.
  EXPECT_EQ(pairs.back().first, "k147");

  const KnownPairs shown(pairs.begin(), pairs.begin() + 3);
  // Values are cut at 200 bytes. The 250 x's become 200 and "...", while 199 y's plus a two-byte é
  // make 201 bytes, so the cut falls back to 199 to keep the é from being halved. Line breaks turn
  // into a space in the item specifics, where each pair must stay on its own line, but the title
  // keeps its line break.
  EXPECT_EQ(build_item_specifics_prompt("Music > Vinyl", std::string("Blue\nTrain"), std::nullopt, shown),
            "Extract listing details from the photos. Return title, description, and any item specifics you can "
            "confidently identify.\n\n"
            "Category: Music > Vinyl\n"
            "Known title: Blue\nTrain\n"
            "Known item specifics:\n"
            "- a b: " +
                std::string(200, 'x') +
                "...\n"
                "- a2: " +
                std::string(199, 'y') +
                "...\n"
                "- k100: v0\n"
                "Focus on filling only the item_specifics fields provided by the schema. Use empty strings for unknown "
                "values. Do not invent or guess.");
  // Absent parts leave out their whole line: with no title and no pairs, neither of those headings
  // appears.
  EXPECT_EQ(build_item_specifics_prompt("Unknown category", std::nullopt, std::string("D"), {}),
            "Extract listing details from the photos. Return title, description, and any item specifics you can "
            "confidently identify.\n\nCategory: Unknown category\nKnown description: D\n"
            "Focus on filling only the item_specifics fields provided by the schema. Use empty strings for unknown "
            "values. Do not invent or guess.");
}

// ---- the command ----

Json specifics_answer(Json item_specifics) {
  return Json{{"success", true}, {"data", {{"item_specifics", std::move(item_specifics)}}}};
}

// SetUp runs the base set-up before it adds to it. The two photos matter because a listing without
// photos is refused before anything is sent.
class AnalyzeItemSpecifics : public kerbonix::testing::FollowupFixture {
 protected:
  void SetUp() override {
    FollowupFixture::SetUp();
    add_photos(2);
    ai.sign_automatically();
  }

  // Keys in extra replace the defaults whole, so passing "specifics" drops "Brand" instead of
  // adding to it.
  Result<Json> run(Json extra = Json::object()) {
    Json args{{"listingId", "L1"}, {"specifics", {"Brand"}}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return invoke("analyze_item_specifics", args);
  }

  // The at() call throws when the request was never made, so a missing request fails the test
  // instead of reading out of bounds.
  Json sent_payload(std::size_t i = 0) { return Json::parse(ai.requests("/ai/analyze").at(i).body)["payload"]; }
};

TEST_F(AnalyzeItemSpecifics, StoresTheAnswerThenAnswersTheSameScopeWithoutARequest) {
  ai.script("/ai/analyze", FakeKerboAi::json_answer(specifics_answer({{"Brand", "Blue Note"}})));
  auto first = run();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["outcome"], "committed");
  EXPECT_THAT((*first)["request_signature"].get<std::string>(), StartsWith("kerboai:item-specifics:L1:"));
  EXPECT_EQ((*first)["response"]["data"]["item_specifics"], Json::parse(R"({"Brand":"Blue Note"})"));
  const std::string stored = column("ai_specifics_raw_json");
  // The material signature is the hash of the exact stored text, so writing the same JSON with
  // other spacing would change it.
  EXPECT_EQ((*first)["material_signature"], text_sha256_hex(std::string_view(stored)));
  const Json stored_json = Json::parse(stored);
  EXPECT_EQ(stored_json["request"], sent_payload());
  // The scope is a SHA-256 in hex, hence 64 characters.
  EXPECT_EQ(stored_json["scope"].get<std::string>().size(), 64u);
  // The answer goes to its own column. The primary analysis is part of the scope, so writing to
  // ai_raw_json here would make the next identical run miss its saved answer.
  EXPECT_EQ(column("ai_raw_json"), "<null>");
  // The source result carries the item specifics.
  auto source = db::pool_query_one(*app.state().db,
                                   "SELECT snapshot_json FROM listing_source_results WHERE listing_id = 'L1' AND "
                                   "source_id = 'kerboai'");
  ASSERT_TRUE(source && *source);
  EXPECT_THAT((*source)->get_text("snapshot_json"), HasSubstr("\"item_specifics.brand\""));
  ASSERT_TRUE(app.app().wait_for_events_named("listings:changed", 1));
  // This counts requests to every path, so the second run may not even make a cache check.
  const std::size_t requests = app.cloud().request_count();

  // Other names, other known values and onlyEmpty are not part of the scope.
  auto second = run({{"specifics", {"Color"}}, {"knownTitle", "x"}, {"onlyEmpty", true}, {"categoryName", "Jazz"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(app.cloud().request_count(), requests);
  EXPECT_EQ((*second)["outcome"], "committed");
  // A reused answer is recognisable by its signature: it carries the saved prefix and the stored
  // scope instead of the listing id.
  EXPECT_EQ((*second)["request_signature"], "kerboai:item-specifics-saved:" + stored_json["scope"].get<std::string>());
  // The saved answer is returned as it stands, with Brand only, although the second run asked for
  // Color.
  EXPECT_EQ((*second)["response"], (*first)["response"]);
  EXPECT_EQ((*second)["material_signature"], (*first)["material_signature"]);
  EXPECT_EQ(column("ai_specifics_raw_json"), stored);
}

TEST_F(AnalyzeItemSpecifics, ANewScopeAsksAgainAndMergesOverTheEarlierAnswer) {
  ai.script("/ai/analyze", FakeKerboAi::json_answer(specifics_answer({{"Brand", "Blue Note"}, {"Label", "BN"}})));
  ASSERT_TRUE(run());
  // Another category id is another scope.
  ai.script("/ai/analyze", FakeKerboAi::json_answer(specifics_answer({{"label", "Blue Note"}, {"Color", " "}})));
  auto second = run({{"categoryId", "176985"}, {"specifics", {"Label", "Color"}}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(ai.requests("/ai/analyze").size(), 2u);
  // Names are merged without regard to case: the new "label" replaces the earlier "Label" and
  // brings its own spelling. The blank Color adds nothing, and Brand survives because the new
  // answer does not mention it.
  EXPECT_EQ((*second)["response"]["data"]["item_specifics"],
            Json::parse(R"({"Brand":"Blue Note","label":"Blue Note"})"));
  // The merged result is what gets stored, not the bare second answer, so values from earlier
  // scopes carry on into later merges.
  EXPECT_EQ(Json::parse(column("ai_specifics_raw_json"))["response"]["data"]["item_specifics"],
            (*second)["response"]["data"]["item_specifics"]);

  // A new primary analysis changes every scope of the listing.
  exec(R"(UPDATE listings SET ai_raw_json = '{"request":{},"response":{"success":true}}' WHERE id = 'L1')");
  // The category is the same as in the second run, so only the changed primary text can cause this
  // third request.
  ASSERT_TRUE(run({{"categoryId", "176985"}}));
  EXPECT_EQ(ai.requests("/ai/analyze").size(), 3u);
}

TEST_F(AnalyzeItemSpecifics, PromptAndOptionsComeFromTheArgumentsThenTheListing) {
  exec(
      "UPDATE listings SET category_id = '617', category_name = 'Records', title = '  Blue Train  ', "
      "description = '' WHERE id = 'L1'");
  exec(R"(UPDATE listings SET ai_raw_json = '{"response":{"success":false,"data":{"description":" From KerboAI "}}}')"
       " WHERE id = 'L1'");
  ai.script("/ai/analyze", FakeKerboAi::json_answer(specifics_answer({{"Brand", "Blue Note"}})));
  // Blank arguments count as absent, so the id and the title fall back to the listing. The
  // listing's own description is empty, so the one in the saved primary answer is used, even
  // though that answer says success is false.
  auto answer = run({{"categoryPath", " Music > Vinyl "},
                     {"categoryId", "  "},
                     {"knownTitle", " "},
                     {"specifics", {" Record Label ", "record-label", "RECORD LABEL", "!!", "", "Brand"}},
                     {"knownItemSpecifics", {{"Artist", "Coltrane"}}}});
  ASSERT_TRUE(answer) << answer.error();
  const Json payload = sent_payload();
  EXPECT_EQ(payload["template"]["name"], "Records");
  // Names that differ only in case or punctuation are one name, and the first spelling wins: three
  // forms of Record Label become one. "!!" and the empty name have no letters or digits and are
  // dropped.
  EXPECT_EQ(payload["template"]["ai_schema"],
            Json::parse(R"({"item_specifics":{"Brand":"string","Record Label":"string"}})"));
  // The array keeps the order of the request, so Record Label stays ahead of Brand.
  EXPECT_EQ(payload["options"],
            Json::parse(R"({"category":"Music > Vinyl","item_specifics":["Record Label","Brand"],"known_description":
                            "From KerboAI","known_title":"Blue Train","language":"en"})"));
  // The prompt's wording is pinned in the prompt test above. Here only the values passed into it
  // matter.
  EXPECT_EQ(payload["template"]["ai_prompt"],
            build_item_specifics_prompt("Music > Vinyl", std::string("Blue Train"), std::string("From KerboAI"),
                                        {{"Artist", "Coltrane"}}));
  EXPECT_EQ(payload["image_paths"], Json::array({"L1-p0.jpg", "L1-p1.jpg"}));
  // The blank category id leaves the listing's for the scope.
  ai.script("/ai/analyze", FakeKerboAi::json_answer(specifics_answer({})));
  // Naming 617 outright gives the scope that the blank id gave, and the different title, path and
  // names do not count. The request count therefore stays at one.
  ASSERT_TRUE(run({{"categoryId", "617"}}));
  EXPECT_EQ(ai.requests("/ai/analyze").size(), 1u) << "the same scope must be answered from the saved result";
}

TEST_F(AnalyzeItemSpecifics, RefusesWhatItCannotAsk) {
  struct Case {
    Json args;
    std::string message;
  };
  // The last case breaks two rules at once, no photos and no names, and so fixes the order of the
  // checks: photos come before names. A name made only of dashes counts as no name.
  const std::vector<Case> cases = {
      {{{"listingId", "nope"}, {"specifics", {"Brand"}}}, "Listing not found. Refresh the list."},
      {{{"listingId", "L1"}, {"specifics", Json::array()}}, "No item specifics requested."},
      {{{"listingId", "L1"}, {"specifics", {"  ", "--"}}}, "No item specifics requested."},
      {{{"listingId", "L2"}, {"specifics", Json::array()}}, "Listing has no photos to analyze."},
  };
  exec(
      "INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
      "created_at, updated_at) VALUES ('L2', 't1', 'draft', 'B', '', 0, '', '{}', 'x', 'x')");
  for (const auto& c : cases) {
    auto answer = invoke("analyze_item_specifics", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error(), c.message) << c.args.dump();
  }
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(AnalyzeItemSpecifics, APrimaryAnalysisStoredDuringTheRequestWinsAndNothingIsWritten) {
  // The primary analysis changes while KerboAI is answering.
  app.cloud().on("POST", "/ai/analyze", [this](const FakeRequest&) {
    // The handler runs while the command waits for its answer, so this write lands between the
    // moment the command read the listing and the moment it would store its result.
    exec(R"(UPDATE listings SET ai_raw_json = '{"request":{},"response":{"success":true}}' WHERE id = 'L1')");
    return FakeKerboAi::json_answer(specifics_answer({{"Brand", "Late"}}));
  });
  // A run that gives way answers with what is already saved. The title "Stored" exists only in
  // this row, neither in the late answer nor in the new primary text, so it shows where the
  // response came from.
  sources::pipeline::SourceResultSnapshot stored;
  stored.status = sources::pipeline::SourceStatus::success;
  stored.summary = Json::parse(R"({"success":true,"data":{"title":"Stored"}})");
  exec(
      "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, created_at, updated_at) "
      "VALUES ('L1', 'kerboai', 'success', '" +
      records::encode(stored).dump() + "', 'x', 'x')");
  auto answer = run();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["outcome"], "superseded");
  EXPECT_EQ((*answer)["response"]["data"]["title"], "Stored");
  // Nothing was written, so there is no stored text to sign.
  EXPECT_TRUE((*answer)["material_signature"].is_null());
  EXPECT_EQ(column("ai_specifics_raw_json"), "<null>");
}

TEST_F(AnalyzeItemSpecifics, WithoutATokenAsksToConnectUsageAndSendsNothing) {
  ASSERT_TRUE(services::delete_setting_value(*app.state().db, "cloud_app_token"));
  // Both commands must refuse in the same words. The arguments are a union of what the two take,
  // so one object serves both.
  for (const char* command : {"analyze_item_specifics", "rerun_ai_debug_payload"}) {
    auto answer = invoke(
        command,
        Json{{"listingId", "L1"}, {"specifics", {"Brand"}}, {"mode", "kerboai"}, {"requestPayload", Json::object()}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "Connect Kerbonix usage in Settings → Integrations.") << command;
  }
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(AnalyzeItemSpecifics, ALaterRunOnTheLaneOrAPrimaryAnalysisTakesOver) {
  sources::pipeline::SourceResultSnapshot stored;
  stored.status = sources::pipeline::SourceStatus::success;
  stored.summary = Json::parse(R"({"success":true,"data":{"title":"Stored"}})");
  exec(
      "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, created_at, updated_at) "
      "VALUES ('L1', 'kerboai', 'success', '" +
      records::encode(stored).dump() + "', 'x', 'x')");
  // Nothing is stored in the first pass, so the second finds no saved answer and has to ask again.
  for (const SourceMaterialLane lane : {SourceMaterialLane::item_specifics(), SourceMaterialLane::analysis()}) {
    app.cloud().on("POST", "/ai/analyze", [this, lane](const FakeRequest&) {
      (void)source_coordinator::begin_source_material_operation(*app.state().source_coordinator, ListingId::trusted("L1"),
                                                                SourceId::kerboai, lane);
      // The newer operation is only begun, never finished, and the listing's columns stay
      // untouched. Beginning it is enough to make the running one give way, on its own lane or on
      // the analysis lane.
      return FakeKerboAi::json_answer(specifics_answer({{"Brand", "Late"}}));
    });
    auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["outcome"], "superseded");
    EXPECT_EQ((*answer)["response"]["data"]["title"], "Stored");
    // The run that gave way still reports the signature of its own request, not that of a saved
    // answer.
    EXPECT_THAT((*answer)["request_signature"].get<std::string>(), StartsWith("kerboai:item-specifics:L1:"));
    EXPECT_EQ(column("ai_specifics_raw_json"), "<null>");
  }
}

}  // namespace
}  // namespace kerbonix::analysis
