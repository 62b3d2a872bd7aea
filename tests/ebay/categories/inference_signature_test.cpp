// The fixed inputs of the inference (the compiled contract and the formula of
// the setting), the input signature and the reuse of a stored inference.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/category_inference_records.hpp"
#include "ebay/categories/detail_terms.hpp"
#include "ebay/categories/inference_contract.hpp"
#include "ebay/categories/inference_signature.hpp"

namespace kerbonix::ebay::categories {
namespace inference_signature_test {

using Texts = std::vector<std::string>;
using api::EbayCategoryScoringFormula;

// The identifier, marketplace, site and weights are held fixed here, so two results can differ
// only through the query or the terms. Terms are handed on as given, which is why the tests below
// pass them through normalize_detail_terms first.
std::string default_signature(std::string_view query, const Texts& terms = {}) {
  return build_category_inference_signature(query, std::nullopt, "EBAY_US", 0, EbayCategoryScoringFormula{}, terms);
}

TEST(EbayCategoryInferenceContract, CompiledDocument) {
  const api::EbayCategoryInferenceContract& contract = load_ebay_category_inference_contract();
  EXPECT_EQ(contract.schema_version, 1U);
  EXPECT_EQ(contract.signature_version, "v11");
  EXPECT_EQ(contract.market_signal, "category_totals");
  // Addresses are compared, not contents: a second call must return the very same object, so an
  // equal but freshly decoded copy would fail here.
  EXPECT_EQ(&load_ebay_category_inference_contract(), &contract);
}

TEST(EbayCategoryInferenceContractDeathTest, BrokenDocumentsEndTheProgram) {
  // The threadsafe style starts the test binary afresh for each death test instead of only forking
  // it, so the child does not inherit a half-finished state from other threads. It has to be set
  // before the first EXPECT_DEATH.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The third document breaks every rule at once (version 0, "x", empty signal) and only the
  // schema version is reported, which fixes the order of the checks. The last two hold non-ASCII
  // text: U+0661 is a digit in Unicode but not accepted after "v", and a signal of a space and
  // U+3000 counts as blank.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"schemaVersion":1,"signatureVersion":"v11"})",
       "shared eBay category inference contract must be valid JSON: missing field `marketSignal`"},
      {R"({"schemaVersion":1,"signatureVersion":"v11","marketSignal":"m"} x)",
       "shared eBay category inference contract must be valid JSON: trailing characters"},
      {R"({"schemaVersion":0,"signatureVersion":"x","marketSignal":""})",
       "must declare a schema version"},  // the first rule broken is told
      {R"({"schemaVersion":1,"signatureVersion":"v","marketSignal":"m"})", "must declare a vN signature version"},
      {R"({"schemaVersion":1,"signatureVersion":"V11","marketSignal":"m"})", "must declare a vN signature version"},
      {R"({"schemaVersion":1,"signatureVersion":"v11a","marketSignal":"m"})", "must declare a vN signature version"},
      {"{\"schemaVersion\":1,\"signatureVersion\":\"v1\u0661\",\"marketSignal\":\"m\"}",
       "must declare a vN signature version"},
      {"{\"schemaVersion\":1,\"signatureVersion\":\"v1\",\"marketSignal\":\" \u3000\"}",
       "must declare a market signal"},
  };
  // Each decode runs in a child process that must end with a failure. The message is searched for
  // as a regular expression in the child's error output, so a part of the full text is enough.
  for (const auto& [text, message] : cases) {
    EXPECT_DEATH(decode_ebay_category_inference_contract(text), message) << text;
  }
  // A schema version other than 1 decodes as well, and the signature version is kept as written:
  // "v007" is not shortened to "v7".
  EXPECT_EQ(decode_ebay_category_inference_contract(R"({"schemaVersion":2,"signatureVersion":"v007","marketSignal":"m"})")
                .signature_version,
            "v007");
}

TEST(ResolveEbayCategoryScoringFormula, DefaultsUnlessTheWholeTextDecodes) {
  // The order of the four weights is suggested_category_match, browse_trend_max,
  // source_agreement_bonus, kerboai_detail_match. The array form of the setting is read in this
  // same order.
  const EbayCategoryScoringFormula defaults{35, 45, 20, 20};
  // The setting is taken whole or not at all: three of the four weights, a repeated weight or a
  // stray closing brace give the defaults, never a mixture. Unknown members such as "note" and
  // trailing newlines do no harm. Weights that decode are then limited to 0 through 100, so 150
  // becomes 100 and -5 becomes 0, while 20.5 stays. An array must have exactly four numbers.
  struct Case {
    std::optional<std::string> text;
    EbayCategoryScoringFormula expected;
  } cases[] = {
      {std::nullopt, defaults},
      {"", defaults},
      {"{}", defaults},
      {"null", defaults},
      {R"({"suggested_category_match":50,"browse_trend_max":45,"source_agreement_bonus":20})", defaults},
      {R"({"suggested_category_match":150,"browse_trend_max":-5,"source_agreement_bonus":20,"kerboai_detail_match":20.5})",
       {100, 0, 20, 20.5}},
      {R"({"note":"mine","suggested_category_match":1,"browse_trend_max":2,"source_agreement_bonus":3,"kerboai_detail_match":4})",
       {1, 2, 3, 4}},
      {R"({"suggested_category_match":1,"suggested_category_match":2,"browse_trend_max":2,"source_agreement_bonus":3,"kerboai_detail_match":4})",
       defaults},
      {R"({"suggested_category_match":1,"browse_trend_max":2,"source_agreement_bonus":3,"kerboai_detail_match":4}})",
       defaults},
      {"{\"suggested_category_match\":1,\"browse_trend_max\":2,\"source_agreement_bonus\":3,\"kerboai_detail_match\":4}\n\n",
       {1, 2, 3, 4}},
      {"[10, 20, 30, 40]", {10, 20, 30, 40}},
      {"[10, 20, 30]", defaults},
      {"[10, 20, 30, 40, 50]", defaults},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_ebay_category_scoring_formula(c.text), c.expected) << c.text.value_or("(no setting)");
  }
}

TEST(FormatSignatureWeight, ThreeDecimalsAtMost) {
  // Weights are rounded to three decimals and then lose their trailing zeros: 12.3456 gives
  // "12.346", while 20.0004 rounds to 20.000 and prints as "20". Negative zero must lose its sign,
  // or two equal weights would give different signatures.
  const std::pair<double, const char*> cases[] = {
      {35, "35"},        {20.5, "20.5"}, {12.3456, "12.346"}, {0.0004, "0"},  {20.0004, "20"},
      {20.0005, "20.001"}, {100, "100"}, {0, "0"},            {0.1, "0.1"},   {-0.0, "0"},
  };
  for (const auto& [weight, expected] : cases) EXPECT_EQ(format_signature_weight(weight), expected) << weight;
}

TEST(BuildCategoryInferenceSignature, WorkedExampleAndParts) {
  // The query is trimmed, lower-cased and has each run of blanks, tabs included, cut to one space.
  // A missing identifier and an empty term list keep their labels with nothing after them, so the
  // parts stay in fixed places.
  EXPECT_EQ(default_signature("  Nikon   F3\tCamera  "),
            "v11|q=nikon f3 camera|gtin=|market=EBAY_US|site=0|sc=35|bt=45|ab=20|dt=20|details=|market_signal=category_totals");
  // Lower-casing reaches beyond ASCII here (Ü becomes ü), while the marketplace keeps its own
  // capitals. The terms come out sorted and joined with "~", with "&" spelled "and", and 33.3333
  // is cut to 33.333.
  EXPECT_EQ(build_category_inference_signature("Ünïcode", "0012345678905", "EBAY_motors", -1,
                                               EbayCategoryScoringFormula{10.25, 0, 100, 33.3333},
                                               normalize_detail_terms(Texts{"Red", "blue & green"})),
            "v11|q=ünïcode|gtin=0012345678905|market=EBAY_motors|site=-1|sc=10.25|bt=0|ab=100|dt=33.333|"
            "details=blue and green~red|market_signal=category_totals");
}

TEST(BuildCategoryInferenceSignature, WhatChangesItAndWhatDoesNot) {
  const std::string base = default_signature("Nikon F3-T", normalize_detail_terms(Texts{"film camera", "Tom & Jerry"}));
  // Spelling that normalization removes must not matter: capitals, double spaces, term order, and
  // "FILM-camera" beside "film camera", which become one term. A hyphen in the query does count,
  // so "F3T" differs from "F3-T". Weights count only as printed: 20.0004 prints as "20" and
  // matches the default, 20.0005 prints as "20.001" and does not.
  struct Case {
    std::string signature;
    bool same;
  } cases[] = {
      {default_signature("nikon  f3-t", normalize_detail_terms(Texts{"Tom and Jerry", "FILM-camera", "film camera"})), true},
      {default_signature("Nikon F3T", normalize_detail_terms(Texts{"film camera", "Tom & Jerry"})), false},
      {default_signature("Nikon F3-T", normalize_detail_terms(Texts{"film camera"})), false},
      {build_category_inference_signature("Nikon F3-T", std::nullopt, "EBAY_US", 0,
                                          resolve_ebay_category_scoring_formula(
                                              "[ 35.0,\n45, 20.0004, 20 ]"),
                                          normalize_detail_terms(Texts{"film camera", "Tom & Jerry"})),
       true},
      {build_category_inference_signature("Nikon F3-T", std::nullopt, "EBAY_US", 0,
                                          EbayCategoryScoringFormula{35, 45, 20.0005, 20},
                                          normalize_detail_terms(Texts{"film camera", "Tom & Jerry"})),
       false},
      {build_category_inference_signature("Nikon F3-T", std::nullopt, "EBAY_US", 100, EbayCategoryScoringFormula{},
                                          normalize_detail_terms(Texts{"film camera", "Tom & Jerry"})),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.signature == base, c.same) << c.signature;
}

TEST(LoadReusableCategoryInference, OnlyAMatchingSignatureThatDecodes) {
  const std::string signature = default_signature("Nikon F3");
  // This record is complete enough to decode. The failing cases below are made by changing one
  // thing in it, so each refusal can be traced to that change.
  Json stored = {{"outcome", "superseded"},  {"status", "ok"},       {"query", "Nikon F3"},
                 {"input_signature", signature}, {"marketplace_id", "EBAY_US"}, {"site_id", 0},
                 {"confidence", 80},          {"confidence_label", "high"}, {"category_id", "31388"},
                 {"contenders", Json::array()}, {"notes", Json::array()}};
  const std::string text = stored.dump();
  auto reused = load_reusable_category_inference(text, signature);
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->outcome, api::EbayCategoryInferenceOutcome::superseded);  // kept as stored
  EXPECT_EQ(reused->category_id, "31388");

  Json no_notes = stored;
  no_notes.erase("notes");
  Json numeric_signature = stored;
  numeric_signature["input_signature"] = 11;
  // Signatures are compared exactly, so an added space or a capital "V" prevents reuse. Whitespace
  // after the stored JSON is accepted, other trailing text is not. A record that lacks "notes",
  // has a number as its signature or sits inside an array is treated like no record: the result is
  // empty and nothing is thrown.
  struct Case {
    std::string stored_text;
    std::string wanted;
    bool reused;
  } cases[] = {
      {text + " \n", signature, true},
      {text + " x", signature, false},
      {text, signature + " ", false},
      {text, std::string("V") + signature.substr(1), false},
      {no_notes.dump(), signature, false},
      {numeric_signature.dump(), signature, false},
      {Json::array({stored}).dump(), signature, false},
      {"not json", signature, false},
      {"", signature, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_reusable_category_inference(c.stored_text, c.wanted).has_value(), c.reused)
        << c.stored_text << " / " << c.wanted;
  }
}

}  // namespace inference_signature_test
}  // namespace kerbonix::ebay::categories
