/*
 * Covers short title suggestions from reading options out of free text up to the whole command.
 * Answer text is split into lines, each line is cleaned of list marks, quotes and labels, and
 * usable options are gathered until there are three, from the title first, then the description,
 * then the item specifics. The command skips the cloud for a title that is blank or already short
 * enough; otherwise it sends a request without images and turns the answer into a status with
 * suggestions and notes.
 */
#include "analysis/short_titles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/followup_fixture.hpp"
#include "common/hashing.hpp"

namespace kerbonix::analysis {
namespace {

using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeResponse;
using ::testing::ElementsAre;

// At 99 characters this is over the limit of 80, so the command has to ask for suggestions.
const std::string kLongTitle =
    "Vintage 1957 John Coltrane Blue Train Blue Note Records mono vinyl LP original pressing with sleeve";

// Uses a fresh collector each time, since the collector remembers earlier options for the
// duplicate check and the limit of three. The given title matters because an option equal to it is
// dropped.
std::vector<std::string> options_from(std::string_view text, std::string_view given = "Given title") {
  TitleOptions options;
  add_title_options(options, given, text);
  return options.options;
}

// ---- reading options out of answer text ----

TEST(ShortTitleOptions, ListMarksQuotesAndOptionLabelsAreCleanedAway) {
  struct Case {
    std::string line;
    std::string option;
  };
  // Cleaning is layered: marks go first, so "-1." loses its dash and then its number, and nested
  // quotes are peeled one pair after the other. A label is removed only if it is a known word,
  // which keeps "Brand:" as part of the title. The 20-digit number is too large for a 64-bit
  // integer and is left in place instead of being taken for a list number.
  const std::vector<Case> cases = {
      {"1. Short title", "Short title"},
      {"Option 2: Short title", "Short title"},
      {"- Short title", "Short title"},
      {"--* Short title", "Short title"},
      {"\"Short title\"", "Short title"},
      {"\"'Short title'\"", "Short title"},
      {"Title: Short title", "Short title"},
      {"+3) Short title", "Short title"},
      {"  Short    title  ", "Short title"},
      // The first separator kind present decides, and "1. Short" is no label.
      {"1. Short: title", "1. Short: title"},
      // "opt 1" and "Brand" are no labels.
      {"Opt 1: Short title", "Opt 1: Short title"},
      {"Option: Short title", "Short title"},
      {"Brand: Short title", "Brand: Short title"},
      {"Options: Short title", "Short title"},
      {"-1. Short title", "Short title"},
      {"99999999999999999999. Short title", "99999999999999999999. Short title"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(options_from(c.line), ElementsAre(c.option)) << c.line;
  }
}

TEST(ShortTitleOptions, DropsBlankOverlongRepeatedAndUnchangedOptionsAndStopsAtThree) {
  const std::string eighty(80, 'a');
  const std::string eighty_one(81, 'b');
  // Eighty characters that take more bytes: characters are counted, not bytes.
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "é";
  // The 80 é's take 160 bytes and still pass, while 81 plain letters do not.
  EXPECT_THAT(options_from(eighty + "\n" + eighty_one + "\n" + wide), ElementsAre(eighty, wide));
  // "GIVEN title" equals the given title apart from case, and "ONE" with its carriage return
  // repeats "One". The lone dash cleans to nothing. None of these uses up a place, so Three still
  // gets in and Four is the one cut off.
  EXPECT_THAT(options_from("GIVEN title\n\n - \nOne\nONE\r\nTwo\nThree\nFour"), ElementsAre("One", "Two", "Three"));
  // Lines made only of quotes, marks or a number leave nothing behind and must not become empty
  // options.
  EXPECT_TRUE(options_from("\"\"\n***\n1.").empty());
}

TEST(ShortTitleOptions, TitleThenDescriptionThenItemSpecificsInNameOrder) {
  kerboai::AnalyzeResponse answer;
  answer.success = true;
  answer.data.emplace();
  answer.data->title = "From title";
  answer.data->item_specifics = Json::parse(R"({"option_3": ["Zed", "Yak"], "a": "Alpha"})");
  // "a" sorts before "option_3", so Alpha comes ahead of Zed. An array gives its elements in their
  // own order, and Yak would be the fourth option.
  EXPECT_THAT(collect_title_options(answer, "x"), ElementsAre("From title", "Alpha", "Zed"));

  answer.data->title.reset();
  answer.data->description = "1. One\n2. Two\n3. Three";
  // The description alone fills all three places, so the item specifics are not reached.
  EXPECT_THAT(collect_title_options(answer, "x"), ElementsAre("One", "Two", "Three"));

  answer.data.reset();
  // An answer may come without any data; that gives no options and is not an error.
  EXPECT_TRUE(collect_title_options(answer, "x").empty());
}

TEST(ShortTitleRequest, KeyAndPromptAreFixedTexts) {
  const std::string hex = common::lower_hex(common::sha256_digest(std::string_view("A title")));
  // Only the first 16 of the 64 hex digits go into the key. Changing this text or the hash would
  // give the same title a new key.
  EXPECT_EQ(short_title_request_key("L1", "A title"), "short-title:L1:" + hex.substr(0, 16));
  EXPECT_EQ(build_short_title_prompt("A title", std::string("Music > Records")),
            "Create shorter eBay listing title options.\n"
            "Return exactly three options.\n"
            "Keep the most useful search words from the original title. Do not add facts that are not in the "
            "original title or listing context.\n"
            "\nOriginal title:\nA title\n"
            "\nCurrent category:\nMusic > Records\n");
  // Without a category the whole section disappears, heading included.
  EXPECT_FALSE(build_short_title_prompt("A title", std::nullopt).contains("Current category"));
}

// ---- the command ----

class SuggestShortTitles : public kerbonix::testing::FollowupFixture {
 protected:
  Result<Json> suggest(const std::string& listing, const std::string& title) {
    return invoke("suggest_short_titles", Json{{"listingId", listing}, {"title", title}});
  }
  void answer_with(const Json& analysis) { ai.script("/ai/analyze", FakeKerboAi::json_answer(analysis)); }
};

TEST_F(SuggestShortTitles, EveryStatusWithItsSuggestionsAndNotes) {
  struct Case {
    std::string name;
    std::string title;
    std::optional<Json> analysis;  // absent: no request may be made
    Json expected;
  };
  // The raw text has 40 + 5 + 39 = 84 characters, but the run of blanks counts as one space, which
  // makes exactly 80. The limit is inclusive, so no shorter title is needed.
  const std::string eighty_with_runs = std::string(40, 'a') + "   \t " + std::string(39, 'b');
  // Notes are ordered differently by status: for an error the fixed message comes before KerboAI's
  // own notes, for an invalid answer it comes after them. An unsuccessful answer gives no
  // suggestions even if it contains a title. In the invalid case the only title returned is the
  // original one, which is dropped as unchanged.
  const std::vector<Case> cases = {
      {"blank", "   ", std::nullopt,
       Json::parse(R"({"status":"empty","suggestions":[],"notes":["No title provided."]})")},
      {"eighty once collapsed", eighty_with_runs, std::nullopt,
       Json::parse(R"({"status":"not_needed","suggestions":[],"notes":[]})")},
      {"unsuccessful", kLongTitle,
       Json::parse(R"({"success":false,"data":{"title":"Ignored"},"notes":["Out of credit."]})"),
       Json{{"status", "error"},
            {"suggestions", Json::array()},
            {"notes",
             {"KerboAI is having trouble right now. You weren't charged. Try again in a few minutes.",
              "Out of credit."}}}},
      {"nothing usable", kLongTitle, Json{{"success", true}, {"data", {{"title", kLongTitle}}}, {"notes", {"n1"}}},
       Json::parse(
           R"({"status":"invalid","suggestions":[],"notes":["n1","No shorter title options were returned."]})")},
      {"options", kLongTitle,
       Json::parse(R"({"success":true,"data":{"title":"1. Coltrane Blue Train LP\n2. Blue Train Mono LP",
                       "item_specifics":{"option_3":"Coltrane Blue Train Vinyl"}}})"),
       Json::parse(R"({"status":"ok","suggestions":["Coltrane Blue Train LP","Blue Train Mono LP",
                       "Coltrane Blue Train Vinyl"],"notes":[]})")},
  };
  for (const auto& c : cases) {
    // Requests are counted per case, so those of the previous case have to go first.
    app.cloud().clear_requests();
    if (c.analysis) answer_with(*c.analysis);
    auto answer = suggest("L1", c.title);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, c.expected) << c.name;
    EXPECT_EQ(ai.requests("/ai/analyze").size(), c.analysis ? 1u : 0u) << c.name;
  }
}

TEST_F(SuggestShortTitles, SendsATextOnlyRequestWithTheListingsCategoryAndItsOwnKey) {
  exec("UPDATE listings SET category_path = '  Music > Vinyl  ', category_id = '176985' WHERE id = 'L1'");
  answer_with(FakeKerboAi::analysis("Short"));
  ASSERT_TRUE(suggest(" L1 ", kLongTitle));

  const Json check = Json::parse(ai.requests("/ai/cache-check").at(0).body);
  const Json body = Json::parse(ai.requests("/ai/analyze").at(0).body);
  // The expected key is built from the bare id, so the blanks around " L1 " must be trimmed before
  // hashing and lookup.
  EXPECT_EQ(body["idempotencyKey"], short_title_request_key("L1", kLongTitle));
  // The cache check and the analysis must use the same key, or an earlier answer could not be
  // matched to this request.
  EXPECT_EQ(check["idempotencyKey"], body["idempotencyKey"]);
  EXPECT_EQ(body["imageHashes"], Json::array());
  EXPECT_EQ(body["gcsUris"], Json::array());
  EXPECT_TRUE(ai.uploads().empty());
  const Json& payload = body["payload"];
  EXPECT_EQ(payload["template"]["name"], "short_title_suggestions");
  EXPECT_EQ(payload["template"]["ai_prompt"], build_short_title_prompt(kLongTitle, std::string("Music > Vinyl")));
  // The schema has three slots for three options: title, description and option_3. They are the
  // same places, in the same order, that the options are collected from.
  EXPECT_EQ(payload["template"]["ai_schema"],
            Json::parse(R"({"title":"string","description":"string","item_specifics":{"option_3":"string"}})"));
  EXPECT_EQ(payload["options"], Json::parse(R"({"language":"en"})"));
}

TEST_F(SuggestShortTitles, WithoutAListingTheKeyNamesNoneAndThePromptHasNoCategory) {
  answer_with(FakeKerboAi::analysis("Short"));
  for (const std::string listing : {"  ", "no-such-listing"}) {
    app.cloud().clear_requests();
    // The trailing blanks must not reach the key or the prompt, or one title would produce two
    // different keys.
    auto answer = suggest(listing, kLongTitle + "  ");
    ASSERT_TRUE(answer) << answer.error();
    const Json body = Json::parse(ai.requests("/ai/analyze").at(0).body);
    // A blank id is replaced by the word "listing", while an unknown id goes into the key as
    // given. Neither is an error here; the request just goes out without a category.
    const std::string part = listing == "  " ? "listing" : listing;
    EXPECT_EQ(body["idempotencyKey"], short_title_request_key(part, kLongTitle));
    EXPECT_EQ(body["payload"]["template"]["ai_prompt"], build_short_title_prompt(kLongTitle, std::nullopt));
  }
}

TEST_F(SuggestShortTitles, ACloudRefusalIsTheCommandsMessage) {
  // A refused request fails the command itself, unlike an answer with success false, which is
  // returned as a normal result with the status "error".
  ai.script("/ai/analyze", FakeKerboAi::json_answer(Json{{"error", "nope"}}, 402));
  auto answer = suggest("L1", kLongTitle);
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().message, ::testing::Not(::testing::IsEmpty()));
}

// Stands outside the fixture because the app has to be created without a token from the start. The
// long title matters, as a blank or short one could be answered without the cloud.
TEST(SuggestShortTitlesWithoutToken, AsksToConnectUsageBeforeSendingAnything) {
  kerbonix::testing::TempApp::Options options;
  options.cloud_token = std::nullopt;
  kerbonix::testing::TempApp app(options);
  auto answer = app.invoke("suggest_short_titles", Json{{"listingId", "L1"}, {"title", kLongTitle}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Connect Kerbonix usage in Settings → Integrations.");
  EXPECT_TRUE(app.cloud().requests().empty());
}

}  // namespace
}  // namespace kerbonix::analysis
