// The category inference records in their JSON forms: the stored inference and
// its contenders both ways, the strict decoder against the lenient read view of
// the same text, the positional forms, and the formula, contract and detail
// term inputs.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/category_inference_records.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {
namespace inference_records_test {

template <class T>
std::string inference_error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

// A stored inference with every field set, the chosen contender's explanation
// included.
Json full_inference_json() {
  const Json tree = {{"category_id", "31388"},      {"category_tree_id", "0"},       {"category_tree_version", "129"},
                     {"marketplace_id", "EBAY_US"}, {"site_id", 0},                  {"source", "taxonomy"},
                     {"confidence", 0.9},           {"mapped_from_category_id", nullptr}};
  const Json explain = {
      {"score_total", 76.25},
      {"score_components", Json::array({{{"key", "taxonomy_match"}, {"label", "Taxonomy suggestion contribution"},
                                         {"value", 35.0}, {"kind", "boost"}}})},
      {"thresholds", Json::array({{{"key", "review_threshold"}, {"label", "Review threshold (40)"}, {"value", 40.0},
                                   {"passed", true}}})},
      {"reasons", Json::array({"Taxonomy suggestion match"})},
      {"inputs", {{"detail_terms", Json::array({"film camera"})}, {"gtin", nullptr}, {"taxonomy_rank", 1}}},
      {"version", "v1"}};
  const Json contender = {{"category_id", "31388"},
                          {"name", "Film Cameras"},
                          {"path", "Cameras & Photo > Film Cameras"},
                          {"score", 76.25},
                          {"category_result_total", 30},
                          {"category_result_query_total", 120},
                          {"category_result_marketplace_id", "EBAY_US"},
                          {"sources", Json::array({"ebay", "kerboai"})},
                          {"reasons", Json::array({"Taxonomy suggestion match"})},
                          {"resolved_category_tree", tree},
                          {"explain", explain}};
  return {{"outcome", "committed"},
          {"status", "ok"},
          {"query", "Nikon F3"},
          {"gtin", "0012345678905"},
          {"input_signature", "v11|q=nikon f3"},
          {"marketplace_id", "EBAY_US"},
          {"site_id", 0},
          {"confidence", 76.25},
          {"confidence_label", "high"},
          {"category_id", "31388"},
          {"category_name", "Film Cameras"},
          {"category_path", "Cameras & Photo > Film Cameras"},
          {"taxonomy_category_id", "31388"},
          {"taxonomy_category_name", "Film Cameras"},
          {"browse_category_id", "31388"},
          {"browse_category_share", 0.25},
          {"resolved_category_tree", tree},
          {"selected_contender_id", "31388"},
          {"contenders", Json::array({contender})},
          {"explain", explain},
          {"notes", Json::array({"Browse sample used the query words."})}};
}

Json without(Json value, std::initializer_list<const char*> keys) {
  for (const char* key : keys) value.erase(key);
  return value;
}

Json with(Json value, const char* key, Json member) {
  value[key] = std::move(member);
  return value;
}

TEST(EbayCategoryInference, FullRecordReadsAndIsWrittenBackUnchanged) {
  const Json stored = full_inference_json();
  auto decoded = parse_ebay_category_inference_json(stored.dump());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->contenders.at(0).resolved_category_tree->category_tree_version, "129");
  EXPECT_EQ(decoded->explain->inputs.at("taxonomy_rank"), 1);
  // Written in declared order with the same members: the stored text is its own fixed point.
  const std::string written = serialize_ebay_category_inference(*decoded);
  EXPECT_EQ(written, records::json_text(stored));
  auto again = parse_ebay_category_inference_json(written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(serialize_ebay_category_inference(*again), written);
}

TEST(EbayCategoryInference, EmptyInferenceWritesEveryKeyWithNulls) {
  EbayCategoryInference empty;
  empty.status = "empty";
  empty.query = "x";
  empty.marketplace_id = "EBAY_GB";
  empty.site_id = 3;
  empty.confidence_label = "low";
  EXPECT_EQ(serialize_ebay_category_inference(empty),
            R"({"outcome":"committed","status":"empty","query":"x","gtin":null,"input_signature":null,)"
            R"("marketplace_id":"EBAY_GB","site_id":3,"confidence":0.0,"confidence_label":"low","category_id":null,)"
            R"("category_name":null,"category_path":null,"taxonomy_category_id":null,"taxonomy_category_name":null,)"
            R"("browse_category_id":null,"browse_category_share":null,"resolved_category_tree":null,)"
            R"("selected_contender_id":null,"contenders":[],"explain":null,"notes":[]})");
  empty.confidence = std::numeric_limits<double>::quiet_NaN();
  empty.browse_category_share = std::numeric_limits<double>::infinity();
  const Json written = Json::parse(serialize_ebay_category_inference(empty));
  EXPECT_TRUE(written.at("confidence").is_null());
  EXPECT_TRUE(written.at("browse_category_share").is_null());
}

TEST(EbayCategoryInference, ContenderLeavesOutUncountedTotalsButWritesEmptyLists) {
  EbayCategoryNormalizationCandidate contender;
  contender.category_id = "9355";
  contender.name = "Cell Phones";
  contender.path = "Phones > Cell Phones";
  contender.score = 17.5;
  EXPECT_EQ(records::encode_text(contender),
            R"({"category_id":"9355","name":"Cell Phones","path":"Phones > Cell Phones","score":17.5,)"
            R"("sources":[],"reasons":[],"resolved_category_tree":null,"explain":null})");
  contender.category_result_total = 0;
  contender.category_result_marketplace_id = "EBAY_US";
  EXPECT_EQ(records::encode_text(contender),
            R"({"category_id":"9355","name":"Cell Phones","path":"Phones > Cell Phones","score":17.5,)"
            R"("category_result_total":0,"category_result_marketplace_id":"EBAY_US","sources":[],"reasons":[],)"
            R"("resolved_category_tree":null,"explain":null})");
}

TEST(EbayCategoryInference, DecodingRules) {
  const Json full = full_inference_json();
  Json contender = full.at("contenders").at(0);
  struct Case {
    Json stored;
    const char* expected;  // an error, or "(decoded)"
  } cases[] = {
      {without(full, {"outcome"}), "(decoded)"},
      {with(full, "outcome", nullptr), "invalid type: null, expected string or map"},
      {with(full, "outcome", "Committed"), "unknown variant `Committed`, expected `committed` or `superseded`"},
      {with(full, "outcome", Json{{"superseded", 1}}), "invalid type: integer `1`, expected unit"},
      {without(full, {"status", "notes"}), "missing field `status`"},
      {without(full, {"notes"}), "missing field `notes`"},
      {without(full, {"contenders"}), "missing field `contenders`"},
      {with(full, "contenders", nullptr), "invalid type: null, expected a sequence"},
      {with(full, "site_id", 840.0), "invalid type: floating point `840.0`, expected i64"},
      {with(full, "site_id", "840"), "invalid type: string \"840\", expected i64"},
      {with(full, "confidence", nullptr), "invalid type: null, expected f64"},
      {with(full, "gtin", 12345678), "invalid type: integer `12345678`, expected a string"},
      {without(with(full, "browse_category_share", nullptr), {"gtin", "category_id", "explain", "resolved_category_tree"}),
       "(decoded)"},
      {with(full, "contenders", Json::array({without(contender, {"sources", "reasons"})})), "(decoded)"},
      {with(full, "contenders", Json::array({with(contender, "sources", nullptr)})),
       "invalid type: null, expected a sequence"},
      {with(full, "contenders", Json::array({with(contender, "category_result_total", 1.5)})),
       "invalid type: floating point `1.5`, expected i64"},
      {with(full, "contenders", Json::array({with(contender, "category_result_total", nullptr)})), "(decoded)"},
      {with(full, "resolved_category_tree", without(full.at("resolved_category_tree"), {"source"})),
       "missing field `source`"},
      {with(full, "explain", without(full.at("explain"), {"inputs"})), "missing field `inputs`"},
      {with(full, "explain", with(full.at("explain"), "inputs", nullptr)), "(decoded)"},
      {with(full, "Category_ID", 5), "(decoded)"},
      {Json::array(), "invalid length 1, expected struct EbayCategoryInference with 21 elements"},
      {Json("ok"), "invalid type: string \"ok\", expected struct EbayCategoryInference"},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(inference_error_of(deserialize_ebay_category_inference(stored)), expected) << stored.dump();
  }
}

TEST(EbayCategoryInference, OutcomeFormsAndWhatIsWrittenBack) {
  const Json full = full_inference_json();
  auto absent = deserialize_ebay_category_inference(without(full, {"outcome"}));
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(absent->outcome, EbayCategoryInferenceOutcome::committed);
  EXPECT_EQ(Json::parse(serialize_ebay_category_inference(*absent)).at("outcome"), "committed");

  auto single_key = deserialize_ebay_category_inference(with(full, "outcome", Json{{"superseded", nullptr}}));
  ASSERT_TRUE(single_key) << single_key.error();
  EXPECT_EQ(Json::parse(serialize_ebay_category_inference(*single_key)).at("outcome"), "superseded");
  EXPECT_EQ(inference_error_of(deserialize_ebay_category_inference(with(full, "outcome", Json::object()))),
            "invalid value: map, expected map with a single key");

  // An extra key is read over and not written back.
  auto extra = deserialize_ebay_category_inference(with(full, "legacy_score", 3));
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_FALSE(Json::parse(serialize_ebay_category_inference(*extra)).contains("legacy_score"));
}

TEST(EbayCategoryInference, TextRules) {
  const std::string text = full_inference_json().dump();
  EXPECT_TRUE(parse_ebay_category_inference_json(text + " \n\t"));
  EXPECT_FALSE(parse_ebay_category_inference_json(text + " x"));
  EXPECT_FALSE(parse_ebay_category_inference_json(text + text));
  // A key given twice is refused in text, where a parsed value could not tell.
  const std::string twice = R"({"status":"ok",)" + text.substr(1);
  EXPECT_EQ(inference_error_of(parse_ebay_category_inference_json(twice)).rfind("duplicate field `status`", 0), 0U)
      << inference_error_of(parse_ebay_category_inference_json(twice));
}

TEST(EbayCategoryInference, OptionalParseDropsEveryFailure) {
  EXPECT_FALSE(parse_optional_category_inference(std::nullopt));
  EXPECT_FALSE(parse_optional_category_inference(std::string()));
  EXPECT_FALSE(parse_optional_category_inference(std::string("{")));
  EXPECT_FALSE(parse_optional_category_inference(without(full_inference_json(), {"notes"}).dump()));
  auto stored = parse_optional_category_inference(full_inference_json().dump());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->category_id, "31388");
}

TEST(EbayCategoryInference, PositionalForms) {
  // Elements 0 and 16 (outcome, resolved tree) have defaults, yet the required
  // element after each still counts, so every short array fails.
  const Json full = full_inference_json();
  Json positional = Json::array();
  for (const auto& [key, member] : full.items()) positional.push_back(member);
  auto decoded = deserialize_ebay_category_inference(positional);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->notes.size(), 1U);
  Json short_array(positional.begin(), positional.begin() + 16);
  EXPECT_EQ(inference_error_of(deserialize_ebay_category_inference(short_array)),
            "invalid length 17, expected struct EbayCategoryInference with 21 elements");

  const Json contender = full.at("contenders").at(0);
  Json candidate_array = Json::array();
  for (const auto& [key, member] : contender.items()) candidate_array.push_back(member);
  EXPECT_TRUE(records::decode<EbayCategoryNormalizationCandidate>(candidate_array));
  Json seven(candidate_array.begin(), candidate_array.begin() + 7);
  EXPECT_EQ(inference_error_of(records::decode<EbayCategoryNormalizationCandidate>(seven)),
            "invalid length 10, expected struct EbayCategoryNormalizationCandidate with 11 elements");
}

TEST(ScoreExplain, DecodingRules) {
  const Json component = Json::array({"taxonomy_match", "Taxonomy suggestion contribution", 3, "boost"});
  const Json explain = {{"score_total", 40},
                        {"score_components", Json::array({component})},
                        {"thresholds", Json::array()},
                        {"reasons", Json::array()},
                        {"inputs", {{"nested", Json::array({1, -2, 2.5, Json::array({"x"})})}}},
                        {"version", "v1"}};
  auto decoded = records::decode<ScoreExplain>(explain);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->score_total, 40.0);
  EXPECT_EQ(decoded->score_components.at(0).value, 3.0);
  EXPECT_EQ(decoded->inputs, explain.at("inputs"));  // number kinds and nesting kept
  EXPECT_EQ(records::encode_text(*decoded),
            R"({"score_total":40.0,"score_components":[{"key":"taxonomy_match",)"
            R"("label":"Taxonomy suggestion contribution","value":3.0,"kind":"boost"}],"thresholds":[],)"
            R"("reasons":[],"inputs":{"nested":[1,-2,2.5,["x"]]},"version":"v1"})");

  const std::pair<Json, const char*> cases[] = {
      {Json::object(), "missing field `score_total`"},
      {with(explain, "score_total", nullptr), "invalid type: null, expected f64"},
      {with(explain, "score_components", Json::array({Json::array({"k", "l", "boost", 3})})),
       "invalid type: string \"boost\", expected f64"},
      {with(explain, "score_components", Json::array({Json::array({"k", "l", 3})})),
       "invalid length 3, expected struct ScoreExplainComponent with 4 elements"},
      {with(explain, "score_components", Json::array({{{"key", "k"}, {"label", "l"}, {"value", "3"}, {"kind", "b"}}})),
       "invalid type: string \"3\", expected f64"},
      {with(explain, "thresholds", Json::array({{{"key", "k"}, {"label", "l"}, {"value", 40}}})),
       "missing field `passed`"},
      {with(explain, "thresholds", Json::array({{{"key", "k"}, {"label", "l"}, {"value", 40}, {"passed", "true"}}})),
       "invalid type: string \"true\", expected a boolean"},
      {Json::array({1, Json::array(), Json::array(), Json::array(), nullptr}),
       "invalid length 5, expected struct ScoreExplain with 6 elements"},
      {Json::array({1, Json::array(), Json::array(), Json::array(), nullptr, "v1", 7}),
       "invalid length 7, expected fewer elements in array"},
  };
  for (const auto& [value, message] : cases) {
    EXPECT_EQ(inference_error_of(records::decode<ScoreExplain>(value)), message) << value.dump();
  }
}

TEST(StoredEbayCategorySuggestion, ReadsWhatTheStrictDecoderRefuses) {
  const Json full = full_inference_json();
  struct Case {
    Json stored;
    bool strict_reads;
    const char* view;  // the view's error, or "(decoded)"
  } cases[] = {
      {full, true, "(decoded)"},
      {Json::object(), false, "(decoded)"},
      {with(full, "outcome", "Committed"), false, "(decoded)"},
      {without(full, {"notes", "contenders"}), false, "(decoded)"},
      {with(full, "site_id", "0"), false, "(decoded)"},  // a key the view does not name
      {with(full, "contenders", nullptr), false, "invalid type: null, expected a sequence"},
      {with(full, "contenders", Json::array({Json{{"name", "x"}}})), false, "missing field `category_id`"},
      {with(full, "confidence", "76"), false, "invalid type: string \"76\", expected f64"},
      {with(full, "explain", "reasons"), false, "invalid type: string \"reasons\", expected struct StoredEbayCategoryExplain"},
      {with(full, "explain", Json{{"reasons", nullptr}}), false, "invalid type: null, expected a sequence"},
  };
  for (const auto& [stored, strict_reads, view] : cases) {
    const std::string text = stored.dump();
    EXPECT_EQ(static_cast<bool>(parse_ebay_category_inference_json(text)), strict_reads) << text;
    // From text a message ends with where reading stopped.
    const std::string got = inference_error_of(parse_stored_ebay_category_suggestion(text));
    EXPECT_EQ(got.substr(0, std::string(view).size()), view) << text << ": " << got;
  }
}

TEST(StoredEbayCategorySuggestion, KeepsTheFieldsItNames) {
  auto view = parse_stored_ebay_category_suggestion(full_inference_json().dump());
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->outcome, "committed");
  EXPECT_EQ(view->confidence, 76.25);
  ASSERT_EQ(view->contenders.size(), 1U);
  EXPECT_EQ(view->contenders[0].path, "Cameras & Photo > Film Cameras");
  EXPECT_EQ(view->contenders[0].reasons, std::vector<std::string>{"Taxonomy suggestion match"});
  EXPECT_EQ(view->explain->reasons, std::vector<std::string>{"Taxonomy suggestion match"});

  auto bare = parse_stored_ebay_category_suggestion(R"({"contenders":[{"category_id":"1"}],"explain":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->contenders[0].name, std::nullopt);
  EXPECT_TRUE(bare->contenders[0].reasons.empty());
  EXPECT_FALSE(bare->explain);
  auto empty_explain = parse_stored_ebay_category_suggestion(R"({"explain":{}})");
  ASSERT_TRUE(empty_explain) << empty_explain.error();
  ASSERT_TRUE(empty_explain->explain);
  EXPECT_TRUE(empty_explain->explain->reasons.empty());
}

TEST(StoredEbayCategorySuggestion, PositionalForms) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"explain":[]})", "(decoded)"},
      {R"({"explain":[["a","b"]]})", "(decoded)"},
      {R"({"explain":[["a"],["b"]]})", "trailing characters"},
      {R"({"contenders":[["1",null,null,null]]})", "(decoded)"},
      {R"([null,null,null,null,null,null,null])", "invalid length 8, expected struct StoredEbayCategorySuggestion with 9 elements"},
      {R"([null,null,null,null,null,null,null,[],null])", "(decoded)"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = inference_error_of(parse_stored_ebay_category_suggestion(text));
    EXPECT_EQ(got.substr(0, std::string(expected).size()), expected) << text << ": " << got;
  }
}

TEST(CategoryDetailTermSource, ArgumentForms) {
  using Sources = std::optional<std::vector<CategoryDetailTermSource>>;
  auto pair = records::decode<Sources>(Json::array({Json::array({"blue", "title"})}));
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->value(), (std::vector<CategoryDetailTermSource>{{"blue", "title"}}));
  auto null_argument = records::decode<Sources>(Json(nullptr));
  ASSERT_TRUE(null_argument) << null_argument.error();
  EXPECT_FALSE(null_argument->has_value());

  const std::pair<Json, const char*> cases[] = {
      {Json::array({Json::array({"blue"})}), "invalid length 1, expected struct CategoryDetailTermSource with 2 elements"},
      {Json::array({Json::array({"blue", 7})}), "invalid type: integer `7`, expected a string"},
      {Json::array({Json::array({"a", "b", "c"})}), "invalid length 3, expected fewer elements in array"},
      {Json::array({"blue"}), "invalid type: string \"blue\", expected struct CategoryDetailTermSource"},
      {Json("blue"), "invalid type: string \"blue\", expected a sequence"},
  };
  for (const auto& [value, message] : cases) {
    EXPECT_EQ(inference_error_of(records::decode<Sources>(value)), message) << value.dump();
  }
}

TEST(EbayCategoryScoringFormula, TextRules) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"suggested_category_match":35,"browse_trend_max":45.5,"source_agreement_bonus":20,"kerboai_detail_match":20,"x":[]})",
       "(decoded)"},
      {"[10, 20, 30, 40]\n\n", "(decoded)"},
      {R"({"suggested_category_match":50,"browse_trend_max":45,"source_agreement_bonus":20})",
       "missing field `kerboai_detail_match`"},
      {R"({"browse_trend_max":45})", "missing field `suggested_category_match`"},
      {R"({"suggested_category_match":"35","browse_trend_max":45,"source_agreement_bonus":20,"kerboai_detail_match":20})",
       "invalid type: string \"35\", expected f64"},
      {"[10, 20, 30]", "invalid length 3, expected struct EbayCategoryScoringFormula with 4 elements"},
      {"[10, 20, 30, 40, 50]", "trailing characters"},  // from text, the extra element is what follows
      {R"({"suggested_category_match":35,"browse_trend_max":45,"source_agreement_bonus":20,"kerboai_detail_match":20} {})",
       "trailing characters"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = inference_error_of(parse_ebay_category_scoring_formula_json(text));
    EXPECT_EQ(got.substr(0, std::string(expected).size()), expected) << text << ": " << got;
  }
  auto positional = parse_ebay_category_scoring_formula_json("[10, 20, 30, 40]");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(*positional, (EbayCategoryScoringFormula{10, 20, 30, 40}));
}

TEST(EbayCategoryInferenceContract, TextRules) {
  auto contract = parse_ebay_category_inference_contract_json(
      R"({"marketSignal":"m","signatureVersion":"v2","schemaVersion":4294967295,"note":1})");
  ASSERT_TRUE(contract) << contract.error();
  EXPECT_EQ(contract->schema_version, 4294967295U);
  const std::pair<const char*, const char*> cases[] = {
      {R"({"schemaVersion":-1,"signatureVersion":"v1","marketSignal":"m"})", "invalid value: integer `-1`, expected u32"},
      {R"({"schemaVersion":4294967296,"signatureVersion":"v1","marketSignal":"m"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"schemaVersion":1,"signatureVersion":"v1"})", "missing field `marketSignal`"},
      {R"(["1","v1","m"])", "invalid type: string \"1\", expected u32"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = inference_error_of(parse_ebay_category_inference_contract_json(text));
    EXPECT_EQ(got.substr(0, std::string(expected).size()), expected) << text << ": " << got;
  }
}

}  // namespace inference_records_test
}  // namespace kerbonix::ebay::api
