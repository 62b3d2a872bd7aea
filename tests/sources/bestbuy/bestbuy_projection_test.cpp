/*
 * Checks how Best Buy products and stored summaries are turned into the data the pipeline works
 * with. The first tests cover the selection: merging a manual choice into an earlier match, and
 * carrying a stored selection over to a newly fetched summary. Later ones cover the two field
 * maps, one copying values as stored and one trimming them for evidence, and then the source
 * snapshot that gathers status, query, candidates, evidence and selections. Everything runs on
 * values in memory, built by the small helpers at the top.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/bestbuy/bestbuy_projection.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_projection_test_detail {

using pipeline::SourceSelectionUseOrigin;
using pipeline::SourceStatus;

// Makes a product with just a SKU and a name. An empty name is replaced by one such as "P5", so a
// test that needs a blank name has to pass spaces.
BestBuyProduct item(std::int64_t sku, std::string name = "") {
  BestBuyProduct product;
  product.sku = sku;
  product.name = name.empty() ? "P" + std::to_string(sku) : std::move(name);
  return product;
}

// Reduces a list to its SKUs in order, so that comparisons check the order as well as the content.
std::vector<std::int64_t> skus(const std::vector<BestBuyProduct>& products) {
  std::vector<std::int64_t> out;
  for (const auto& p : products) out.push_back(p.sku);
  return out;
}

// Builds a summary with a match. Its field value "stored", its note "n" and its reason "UPC match"
// are fixed here, and tests below look for them to tell what was kept, replaced or dropped.
BestBuySummary with_match(std::vector<BestBuyProduct> selected_results, std::optional<BestBuyProduct> selected,
                          std::vector<BestBuyProduct> candidates) {
  BestBuySummary summary;
  summary.status = "ok";
  summary.fields = BestBuyFieldMap{{"name", "stored"}};
  summary.notes = std::vector<std::string>{"n"};
  summary.match_info = BestBuyMatch{"upc", "UPC match", std::move(selected), std::move(selected_results),
                                    std::move(candidates), BestBuyQuery{"1", std::nullopt, std::nullopt}};
  return summary;
}

// The manual selection: which products end up chosen, primary, and offered.
TEST(BestBuyManualSummary, MergesTheChoiceIntoThePreviousMatch) {
  struct Case {
    const char* name;
    std::optional<BestBuySummary> previous;
    std::vector<BestBuyProduct> chosen;
    std::vector<std::int64_t> selected_results;
    std::int64_t selected;
    std::vector<std::int64_t> candidates;
  };
  // Earlier selections come first and the new choice is appended; a product chosen again moves to
  // the end. With {1, 2} stored, choosing 1 gives {2, 1}, and the last product chosen becomes the
  // primary one. It also leads the candidates, so choosing 1 and then 2 offers {2, 1}. When only a
  // primary was stored, as with 9, it counts as the earlier selection, but it is not added to the
  // candidates.
  const Case cases[] = {
      {"no previous summary", std::nullopt, {item(1), item(2)}, {1, 2}, 2, {2, 1}},
      {"previous selection list", with_match({item(1), item(2)}, item(2), {item(1), item(2), item(3)}),
       {item(1)}, {2, 1}, 1, {1, 2, 3}},
      {"previous primary only", with_match({}, item(9), {}), {item(4)}, {9, 4}, 4, {4}},
      {"a previous summary without a match", BestBuySummary{"nomatch", std::nullopt, std::nullopt, std::nullopt},
       {item(5)}, {5}, 5, {5}},
      {"one SKU chosen twice", std::nullopt, {item(1, "first"), item(1, "second")}, {1}, 1, {1}},
  };
  for (const Case& c : cases) {
    const auto summary = build_bestbuy_manual_summary(c.previous, c.chosen);
    ASSERT_TRUE(summary) << c.name;
    EXPECT_EQ(summary->status, "matched") << c.name;
    ASSERT_TRUE(summary->match_info) << c.name;
    const BestBuyMatch& match = *summary->match_info;
    EXPECT_EQ(skus(match.selected_results), c.selected_results) << c.name;
    ASSERT_TRUE(match.selected) << c.name;
    EXPECT_EQ(match.selected->sku, c.selected) << c.name;
    EXPECT_EQ(skus(match.candidates), c.candidates) << c.name;
    EXPECT_EQ(match.match_type, "manual");
    EXPECT_EQ(match.reason, "Manual selection");
    // The notes belonged to the earlier match and are dropped, although with_match supplied one.
    EXPECT_EQ(summary->notes, std::nullopt) << c.name;
    // The field values are computed anew from the primary product, so the "stored" value of the
    // previous summary must not survive.
    EXPECT_EQ(summary->fields, bestbuy_product_field_values(*match.selected)) << c.name;
  }
  // The table compares SKUs only and cannot show which copy of a repeated product was kept. The
  // names show that the later one replaces the earlier, both as primary and in the list.
  const auto twice = build_bestbuy_manual_summary(std::nullopt, {item(1, "first"), item(1, "second")});
  EXPECT_EQ(twice->match_info->selected->name, "second");
  EXPECT_EQ(twice->match_info->selected_results.back().name, "second");
}

TEST(BestBuyManualSummary, TheQueryDescribesTheSelectedProductAndNothingChosenFails) {
  BestBuyProduct chosen = item(3, "Hub");
  chosen.upc = "0042";
  chosen.model_number = "HB-1";
  const auto summary = build_bestbuy_manual_summary(std::nullopt, {chosen});
  // The query is filled from the chosen product itself: its UPC, its model number and its name as
  // the search text.
  EXPECT_EQ(summary->match_info->query, (BestBuyQuery{"0042", "HB-1", "Hub"}));

  // An empty choice is an error even though the previous summary has a selection that could have
  // been kept.
  const auto none = build_bestbuy_manual_summary(with_match({item(1)}, item(1), {}), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Missing Best Buy matches.");
}

TEST(BestBuyCarryOver, KeepsTheStoredSelectionAndItsFields) {
  // The new summary brings candidates but no selection, and its field value differs from the
  // stored one, so the checks below can tell which side each part came from.
  BestBuySummary fresh = with_match({}, std::nullopt, {item(7), item(8)});
  fresh.status = "ok";
  fresh.fields = BestBuyFieldMap{{"name", "fresh"}};
  carry_over_bestbuy_selection(fresh, with_match({item(1), item(2)}, item(2), {}));
  EXPECT_EQ(fresh.status, "matched");
  EXPECT_EQ(skus(fresh.match_info->selected_results), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(fresh.match_info->selected->sku, 2);
  EXPECT_EQ(fresh.fields, (BestBuyFieldMap{{"name", "stored"}}));
  // Only the selection and its fields move across. The candidates remain those of the new summary,
  // and 1 and 2 are not added to them.
  EXPECT_EQ(skus(fresh.match_info->candidates), (std::vector<std::int64_t>{7, 8}));
  EXPECT_EQ(fresh.match_info->match_type, "upc");

  // Stored fields replace the new ones even when they are absent. The other summary starts with a
  // name value and ends with no fields, so its values cannot be mistaken for those of the carried
  // product.
  BestBuySummary stored_without_fields = with_match({}, item(4), {});
  stored_without_fields.fields.reset();
  BestBuySummary other = with_match({}, std::nullopt, {});
  carry_over_bestbuy_selection(other, stored_without_fields);
  EXPECT_EQ(other.fields, std::nullopt);
  EXPECT_EQ(other.match_info->selected->sku, 4);
}

TEST(BestBuyCarryOver, ChangesNothingWithoutAMatchOnEitherSideOrWithoutASelection) {
  const BestBuySummary no_match{"nomatch", std::nullopt, BestBuyFieldMap{{"a", "b"}}, std::nullopt};
  // Each pair is the new summary followed by the stored one. The three cases lack, in turn, a
  // match on the new side, a selection on the stored side and a match on the stored side.
  const BestBuySummary cases[][2] = {
      {no_match, with_match({item(1)}, item(1), {})},
      {with_match({}, std::nullopt, {item(3)}), with_match({}, std::nullopt, {item(3)})},
      {with_match({}, std::nullopt, {item(3)}), no_match},
  };
  for (const auto& c : cases) {
    // The call changes its first argument in place, so it works on a copy and the original serves
    // as the expected value.
    BestBuySummary fresh = c[0];
    carry_over_bestbuy_selection(fresh, c[1]);
    EXPECT_EQ(fresh, c[0]);
  }
}

TEST(BestBuyFieldValues, CopyStoredValuesAndNameTheLastCategory) {
  // The spaces around the name are deliberate: this map keeps them, while the evidence values
  // tested further down are trimmed.
  BestBuyProduct product = item(-7, " Hub ");
  product.model_number = "M1";
  product.manufacturer = "Acme";
  // The middle category has no name. It is left out of the joined path, which gives "Audio >
  // Headphones" without an empty step between.
  product.category_path = std::vector<BestBuyCategoryPath>{{"1", "Audio"}, {"2", std::nullopt}, {"3", "Headphones"}};
  // The model number and the manufacturer are each written under two keys. A product without them,
  // like the one below, has none of those keys instead of empty values.
  EXPECT_EQ(bestbuy_product_field_values(product),
            (BestBuyFieldMap{{"name", " Hub "},
                             {"sku", "-7"},
                             {"model", "M1"},
                             {"model_number", "M1"},
                             {"manufacturer", "Acme"},
                             {"brand", "Acme"},
                             {"category", "Headphones"},
                             {"category_path", "Audio > Headphones"}}));
  // A path in which no category has a name produces neither category nor category_path.
  BestBuyProduct unnamed_path = item(1, "x");
  unnamed_path.category_path = std::vector<BestBuyCategoryPath>{{"1", std::nullopt}};
  EXPECT_EQ(bestbuy_product_field_values(unnamed_path), (BestBuyFieldMap{{"name", "x"}, {"sku", "1"}}));
}

// Evidence field values: trimmed, blank ones left out, the short description
// only for a product without a long one.
TEST(BestBuyEvidence, FieldValuesPerProduct) {
  struct Case {
    const char* name;
    BestBuyProduct product;
    std::map<std::string, std::string> values;  // empty: no evidence
  };
  BestBuyProduct full = item(5, " Hub ");
  full.upc = " 042 ";
  full.model_number = "M";
  full.manufacturer = "Acme";
  full.short_description = "short";
  full.long_description = " long ";
  // Covers the kinds of entry a path may hold: a name with spaces around it, no name, a blank name
  // and a plain one. Only the first and last remain, trimmed and joined as "Audio > Headphones".
  full.category_path = std::vector<BestBuyCategoryPath>{{std::nullopt, " Audio "}, {"x", std::nullopt},
                                                        {std::nullopt, " "}, {std::nullopt, "Headphones"}};
  // A long description that is only blanks still counts as present and holds back the short one,
  // so this product ends up with no description at all.
  BestBuyProduct blank_long = item(6, "N");
  blank_long.long_description = "  ";
  blank_long.short_description = "short";
  BestBuyProduct short_only = item(7, "N");
  short_only.short_description = " s ";
  // The name is made of spaces, since item() would replace an empty one. With a blank UPC as well,
  // no value is left and no evidence is made.
  BestBuyProduct nothing = item(8, "   ");
  nothing.upc = "";
  const Case cases[] = {
      {"full", full,
       {{"title", "Hub"}, {"name", "Hub"}, {"description", "long"}, {"long_description", "long"}, {"upc", "042"},
        {"model_number", "M"}, {"brand", "Acme"}, {"manufacturer", "Acme"}, {"category", "Audio > Headphones"}}},
      {"blank long description", blank_long, {{"title", "N"}, {"name", "N"}}},
      {"short description only", short_only,
       {{"title", "N"}, {"name", "N"}, {"description", "s"}, {"short_description", "s"}}},
      {"nothing but blanks", nothing, {}},
  };
  for (const Case& c : cases) {
    const auto evidence = bestbuy_product_evidence(c.product);
    // An evidence object without values is not an accepted outcome: the function has to return
    // nothing.
    if (c.values.empty()) {
      EXPECT_FALSE(evidence) << c.name;
      continue;
    }
    ASSERT_TRUE(evidence) << c.name;
    EXPECT_EQ(evidence->field_values, c.values) << c.name;
  }
}

TEST(BestBuySnapshot, OfASummaryWithAMatch) {
  BestBuyProduct blank = item(-7, " ");
  BestBuyProduct chosen = item(12, "Hub");
  chosen.short_description = "desc";
  // The selection list holds 3 and 12, the candidates are 12 and -7, and 12 is the primary. The
  // lists differ on purpose, so a snapshot part filled from the wrong one shows up below.
  BestBuySummary summary = with_match({item(3), chosen}, chosen, {chosen, blank});
  // There is no search text here, so the UPC becomes the query of the request context. The last
  // test with a snapshot shows that search text takes precedence when it is present.
  summary.match_info->query = BestBuyQuery{"0042", "HB-1", std::nullopt};
  const auto snapshot = build_bestbuy_source_snapshot(summary, "2026-05-01T12:00:00Z", SourceSelectionUseOrigin::observed);

  EXPECT_EQ(snapshot.status, SourceStatus::success);
  EXPECT_EQ(snapshot.summary, bestbuy_summary_to_json_value(summary));
  EXPECT_EQ(snapshot.notes, (std::vector<std::string>{"n"}));
  ASSERT_TRUE(snapshot.request_context);
  EXPECT_EQ(snapshot.request_context->query, "0042");
  // The source name is "bestbuy." followed by the match type, which with_match sets to "upc".
  EXPECT_EQ(snapshot.request_context->query_source, "bestbuy.upc");
  EXPECT_EQ(snapshot.request_context->request_id, std::nullopt);
  // The metadata lists the three query parts whether they are set or not, and an absent one is
  // written as null.
  EXPECT_EQ(snapshot.request_context->metadata,
            Json::parse(R"({"model_number":"HB-1","query":null,"upc":"0042"})"));

  ASSERT_EQ(snapshot.candidates.size(), 2u);
  // Identifiers are the SKU as decimal text, so a negative SKU keeps its sign.
  EXPECT_EQ(snapshot.candidates[0].id, "12");
  EXPECT_EQ(snapshot.candidates[0].label, "Hub");
  EXPECT_EQ(snapshot.candidates[0].description, "desc");
  EXPECT_EQ(snapshot.candidates[0].payload, bestbuy_product_to_json_value(chosen));
  EXPECT_EQ(snapshot.candidates[1].id, "-7");
  EXPECT_EQ(snapshot.candidates[1].description, std::nullopt);

  // The blank candidate is offered but gives no evidence.
  ASSERT_EQ(snapshot.evidence.size(), 1u);
  const auto& evidence = snapshot.evidence[0];
  EXPECT_EQ(evidence.result_id, "12");
  EXPECT_EQ(evidence.raw_ref, "bestbuy.products.12");
  EXPECT_EQ(evidence.source_id, "bestbuy");
  EXPECT_EQ(evidence.display_label, "Best Buy");
  EXPECT_EQ(evidence.evidence_kind, "cached_result");
  EXPECT_EQ(evidence.support_count, 1);

  ASSERT_TRUE(snapshot.selection);
  EXPECT_EQ(snapshot.selection->candidate_id, "12");
  // The match's reason text becomes the single entry in the list of reasons.
  EXPECT_EQ(snapshot.selection->reasons, (std::vector<std::string>{"UPC match"}));
  EXPECT_EQ(snapshot.selection->use_origin, SourceSelectionUseOrigin::observed);
  // The single selection above is the primary product, while this list follows the selected
  // results in their order and so includes product 3, which is not a candidate.
  ASSERT_EQ(snapshot.selections.size(), 2u);
  EXPECT_EQ(snapshot.selections[0].candidate_id, "3");
  EXPECT_EQ(snapshot.selections[1].metadata, bestbuy_product_to_json_value(chosen));
  EXPECT_EQ(snapshot.run_id, std::nullopt);
  EXPECT_EQ(snapshot.updated_at, "2026-05-01T12:00:00Z");

  const auto evidence_minus = bestbuy_product_evidence(item(-7, "x"));
  EXPECT_EQ(evidence_minus->raw_ref, "bestbuy.products.-7");
}

TEST(BestBuySnapshot, StatusWordsAndASummaryWithoutAMatch) {
  struct Case {
    const char* word;
    SourceStatus status;
  };
  // An unknown word such as "splendid" is treated as success, so a new failure word would need its
  // own mapping to be reported as one.
  const Case cases[] = {{"ok", SourceStatus::success},
                        {"matched", SourceStatus::success},
                        {"nomatch", SourceStatus::no_match},
                        {"settings_incomplete", SourceStatus::unavailable},
                        {"splendid", SourceStatus::success}};
  for (const Case& c : cases) {
    // Without a match there is nothing to take a query, candidates or selections from, and those
    // parts stay empty for each of the status words.
    const BestBuySummary summary{c.word, std::nullopt, std::nullopt, std::nullopt};
    const auto snapshot = build_bestbuy_source_snapshot(summary, "t", SourceSelectionUseOrigin::manual);
    EXPECT_EQ(snapshot.status, c.status) << c.word;
    EXPECT_EQ(snapshot.request_context, std::nullopt);
    EXPECT_TRUE(snapshot.candidates.empty());
    EXPECT_TRUE(snapshot.selections.empty());
    EXPECT_FALSE(snapshot.selection);
    EXPECT_TRUE(snapshot.notes.empty());
  }

  BestBuySummary queried = with_match({}, std::nullopt, {});
  queried.match_info->match_type = "candidate";
  // The UPC, the model number and the search text are all set, so the expected "usb hub" shows
  // which of them is used as the query.
  queried.match_info->query = BestBuyQuery{"1", "M", "usb hub"};
  const auto snapshot = build_bestbuy_source_snapshot(queried, "t", SourceSelectionUseOrigin::manual);
  EXPECT_EQ(snapshot.request_context->query, "usb hub");
  EXPECT_EQ(snapshot.request_context->query_source, "bestbuy.candidate");
}

TEST(BestBuyOverrideRestores, OneUseOfEachSkuInOrder) {
  // The result follows the order of the input, with one entry for each product. std::get throws if
  // an entry holds another alternative, so reading the key also checks the kind of restore.
  const auto restores = bestbuy_override_restores({item(5), item(-2)});
  ASSERT_EQ(restores.size(), 2u);
  EXPECT_EQ(std::get<pipeline::SourceMatchOverrideUse>(restores[0]).candidate_key, "5");
  EXPECT_EQ(std::get<pipeline::SourceMatchOverrideUse>(restores[1]).candidate_key, "-2");
}

}  // namespace bestbuy_projection_test_detail
}  // namespace kerbonix::sources::bestbuy
