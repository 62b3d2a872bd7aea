/*
 * Checks the text of the analysis prompt and the helpers that pick, order and shape item specifics
 * for it. The prompt tests compare whole strings, so wording, order and line breaks all count. A
 * fixed head comes first, known listing context follows only when there is something to list, and
 * an instruction about item specifics closes the prompt. The later tests hand small JSON values
 * straight to the helpers for context pairs, requested names, schema entries and blank detection.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kerboai/prompt.hpp"

namespace kerbonix::kerboai {
namespace {

// Spelled out here so that a change of wording in the built prompt fails the comparison until this
// copy is changed as well.
const std::string kHead =
    "Extract listing details from the photos. Return title, description, and any item specifics you can confidently "
    "identify.\n\nAlso fill product_details with product details that are useful across marketplaces (e.g., "
    "product_type, brand, model, variant, color, material, compatibility, platform, upc_ean, features, size, "
    "condition, artist, album, format, label, catalog_number). Use empty strings if unknown.\n\nIf a visible track "
    "listing exists in the photos, fill tracklist. Leave tracklist empty when no track listing is visible. Do not "
    "guess.";
const std::string kContextIntro =
    "\n\nKnown listing context. These values may come from current fields or previous KerboAI results. Use them to "
    "understand the item. Do not treat field values or previous KerboAI results as proof from the current photos, "
    "and do not replace a current value unless the photos clearly support a better value.";
const std::string kNoNames =
    "\n\nDo not create custom item specifics. Leave item_specifics empty unless specific fields are provided. Use "
    "product_details for broad visible details. Do not guess.";

TEST(AnalysisPrompt, EmptyListingGetsOnlyTheFixedTexts) {
  // The intro does not appear in an empty listing's prompt, so its length is checked separately. A
  // space lost where two literals join would change the count.
  EXPECT_EQ(kContextIntro.size(), 301u);
  EXPECT_EQ(build_analysis_prompt(PromptListing{}, Json::object(), {}), kHead + kNoNames);
}

TEST(AnalysisPrompt, GoldenTextWithContextAndRequestedNames) {
  PromptListing listing;
  // Outer blanks are trimmed and the inner run of space, newline and space becomes one space,
  // which gives "Blue vase".
  listing.title = " \t Blue \n vase ";
  // One character over the limit: the prompt keeps 300 and adds "...".
  listing.description = std::string(301, 'd');
  listing.condition = "   ";
  // A blank path counts as missing, so category_name supplies "Vases" in both places where the
  // category is shown. The blank condition above simply gets no line.
  listing.category_path = "   ";
  listing.category_name = "Vases";
  // The analysis is nested under "response" here, while the next test has it at the top level;
  // both forms are read. Weight is null and Size was not requested, so neither reaches the
  // expected text.
  listing.ai_raw_json =
      R"({"request":{},"response":{"success":true,"data":{"title":"Vase","description":"Old",)"
      R"("product_details":{"brand":"Acme","Weight":null},"item_specifics":{"Color":"Blue","Size":"L"}}}})";
  // With success false this answer adds nothing, so "Ignored" must not show up.
  listing.ai_specifics_raw_json = R"({"success":false,"data":{"title":"Ignored"}})";
  // "brand" matches the requested "Brand" without regard to case and keeps its own spelling. The
  // array is joined with a comma and the number is printed as text. Notes is null, so it is left
  // out of the context but still named in the closing instruction.
  const Json current = Json::parse(R"({"brand":"Acme","Color":["Red","Blue"],"Notes":null,"Weight":2})");
  const std::vector<std::string> names{"Brand", "Color", "Notes", "Weight"};

  const std::string expected =
      kHead + "\n\nSelected eBay category: Vases" + kContextIntro +
      "\nCurrent title: Blue vase"
      "\nCurrent description: " +
      std::string(300, 'd') +
      "..."
      "\nCurrent eBay category: Vases"
      "\nPrevious KerboAI title: Vase"
      "\nPrevious KerboAI description: Old"
      "\nCurrent item specifics:\n- brand: Acme\n- Color: Red, Blue\n- Weight: 2"
      "\nPrevious KerboAI product details:\n- brand: Acme"
      "\nPrevious KerboAI item specifics:\n- Color: Blue"
      "\n\nFill only these item-specific fields when visible in the photos: Brand, Color, Notes, Weight. Do not add "
      "other item-specific names. Use product_details for broad visible details. Use empty strings when a value is "
      "not visible. Do not guess.";
  EXPECT_EQ(build_analysis_prompt(listing, current, names), expected);
}

TEST(AnalysisPrompt, PreviousAnalysesAndCurrentSpecificsNeedTheirConditions) {
  PromptListing listing;
  // Product details do not depend on the requested names, so "type: pot" is listed while both
  // Color values are held back.
  listing.ai_raw_json = R"({"success":true,"data":{"title":"Vase","item_specifics":{"Color":"Blue"},)"
                        R"("product_details":{"type":"pot"}}})";
  // With no requested names neither current nor previous item specifics are listed.
  std::string prompt;
  append_known_listing_context(prompt, listing, Json::parse(R"({"Color":"Red"})"), {});
  EXPECT_EQ(prompt, kContextIntro + "\nPrevious KerboAI title: Vase\nPrevious KerboAI product details:\n- type: pot");

  // Covers empty, blank and unparsable text, and a success that is a string instead of true. With
  // nothing left to list, the intro is withheld too and the string stays empty.
  for (const char* unusable : {"", "   ", "not json", R"({"response":{"success":"yes"}})"}) {
    listing.ai_raw_json = unusable;
    std::string none;
    append_known_listing_context(none, listing, Json::object(), {"Color"});
    EXPECT_EQ(none, "") << unusable;
  }
}

TEST(ContextPairs, SortedCaseInsensitivelyFilteredAndCapped) {
  Json many = Json::object();
  // Starting at 100 keeps the numbers three digits long, so text order equals number order and the
  // first 50 of the 60 names end at "Name 149".
  for (int i = 0; i < 60; ++i) many["Name " + std::to_string(100 + i)] = "v";
  EXPECT_EQ(item_specific_context_pairs(many, nullptr).size(), 50u);
  EXPECT_EQ(item_specific_context_pairs(many, nullptr).back().first, "Name 149");

  // "A" and "a" are equal without case, yet both stay, with "A" first. The blank name and the
  // object value are dropped.
  const Json mixed = Json::parse(R"({"b":"1","A":"2","a":"3"," ":"x","obj":{"k":1}})");
  auto pairs = item_specific_context_pairs(mixed, nullptr);
  EXPECT_EQ(pairs, (ContextPairs{{"A", "2"}, {"a", "3"}, {"b", "1"}}));
  // A null pointer means no filter, whereas an empty list lets nothing through.
  const std::vector<std::string> none;
  EXPECT_TRUE(item_specific_context_pairs(mixed, &none).empty());
}

TEST(RequestedNames, DedupeMissingAndSchemaShaping) {
  // The first spelling wins, and names are compared trimmed and without case. A name made only of
  // punctuation is dropped like an empty one.
  EXPECT_EQ(dedupe_item_specific_names({"Brand", "  brand ", "BRAND", "Color", "!!", ""}),
            (std::vector<std::string>{"Brand", "Color"}));
  // Brand is missing because its value is blank and Size because it is absent; "model" satisfies
  // both spellings of Model.
  EXPECT_EQ(
      missing_item_specific_names({"Brand", "Model", " model ", "Size"}, Json::parse(R"({"brand":"  ","model":"X1"})")),
      (std::vector<std::string>{"Brand", "Size"}));

  // "brand" finds the existing "Brand", whose spelling and shape are kept. Color is new and gets
  // "string", and Size goes because it was not requested.
  Json schema = Json::parse(R"({"item_specifics":{"Brand":{"type":"x"},"Size":"string"},"title":"string"})");
  restrict_schema_item_specifics(schema, {"brand", "Color"});
  EXPECT_EQ(schema, Json::parse(R"({"item_specifics":{"Brand":{"type":"x"},"Color":"string"},"title":"string"})"));
  restrict_schema_item_specifics(schema, {});
  EXPECT_FALSE(schema.contains("item_specifics"));

  // A schema that is not an object is replaced by a fresh one before the names are added.
  Json array_schema = Json::array({1});
  add_schema_item_specific_names(array_schema, {"Brand", "brand", " Color "});
  EXPECT_EQ(array_schema, Json::parse(R"({"item_specifics":{"Brand":"string","Color":"string"}})"));
}

// Content is judged recursively. False and 0 are real values, while null, blank strings and
// containers holding only such things are not.
TEST(JsonValueHasContent, Table) {
  struct Case {
    const char* json;
    bool content;
  } cases[] = {{"null", false},
               {"\"  \"", false},
               {"\"x\"", true},
               {"false", true},
               {"0", true},
               {"[]", false},
               {"[null,\" \"]", false},
               {"[null,\"a\"]", true},
               {"{\"a\":{\"b\":\"\"}}", false},
               {"{\"a\":{\"b\":1}}", true}};
  for (const auto& c : cases) EXPECT_EQ(json_value_has_content(Json::parse(c.json)), c.content) << c.json;
}

}  // namespace
}  // namespace kerbonix::kerboai
