// Checking one value of a field against the field's other values and the
// sources' stored data: alignment, the identifier, type, identity and title
// guards in their order, the caps, and what the user reads.

#include "resolution/scoring/cross_source.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "resolution/scoring/candidate_scoring.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::StartsWith;

// Runs assess_cross_source_agreement on one value at a time and checks the status, score, reason
// and compared source it returns. cross_candidate builds a value, and Assess holds the stored
// source data, tuning and options that its run method passes on. The tests start from a value with
// nothing to compare, then cover alignment, the guards and the weight, and end with
// assess_all_field_values, which does the same for every value of a field. A later guard replaces
// the reason of an earlier one, so the order of the guards is part of the expected results.
FieldValueCandidate cross_candidate(const char* source, const char* value, double score = 80) {
  FieldValueCandidate c;
  c.source = source;
  c.value = value;
  c.score = score;
  c.reasons = {std::string(source) + " said so"};
  return c;
}

// The defaults mean no stored data, default tuning and default options, so a test sets only what
// it is about. run is const and changes nothing, which lets one instance serve several runs, and a
// copy can be altered for a variant.
struct Assess {
  SourcePanelComparison context;
  ResolverTuning tuning = build_resolver_tuning({});
  CrossSourceOptions options;

  // The assessed value against the others, all of them the field's raw values.
  CrossSourceAssessment run(const char* field, const FieldValueCandidate& assessed,
                            const std::vector<FieldValueCandidate>& others) const {
    // The raw list includes the assessed value, while others must leave it out, or the value would
    // be compared with itself.
    std::vector<FieldValueCandidate> raw = others;
    raw.push_back(assessed);
    return assess_cross_source_agreement(context, field, assessed, others, raw, tuning, options);
  }
};

TEST(CrossSourceAssessment, NothingToCompareKeepsTheBucketVerdict) {
  Assess a;
  a.options.include_score_breakdown = true;
  const auto result = a.run("color", cross_candidate("kerboai", "Blue"), {});
  EXPECT_EQ(result.status, "single_source");
  EXPECT_EQ(result.reason, "Only KerboAI has a value for this field.");
  // The candidate came in with 80; as the only source for the field it leaves with 60. Later tests
  // use this 60 as the score of a lone value that no guard or cap has touched.
  EXPECT_EQ(result.score, 60);
  EXPECT_EQ(result.label, "Color");
  EXPECT_FALSE(result.compared_source);
  ASSERT_TRUE(result.score_breakdown);
  EXPECT_EQ(result.score_breakdown->at("final_score"), 60.0);
  EXPECT_EQ(result.score_breakdown->at("status"), "single_source");
  EXPECT_EQ(result.score_breakdown->at("reasons"), Json::array({"kerboai said so"}));
  // The value's own family is counted, so a lone value has 1 here and not 0.
  EXPECT_EQ(result.score_breakdown->at("agreeing_family_count"), 1u);

  // Switching the breakdown off removes only the JSON; the family counts remain on the result
  // itself.
  a.options.include_score_breakdown = false;
  const auto bare = a.run("color", cross_candidate("kerboai", "Blue"), {});
  EXPECT_FALSE(bare.score_breakdown);
  EXPECT_EQ(bare.agreeing_family_count, 1u);
  EXPECT_EQ(bare.corroborating_family_count, 1u);
}

TEST(CrossSourceAssessment, ALoneValueCloseToAnotherFamilyIsAligned) {
  struct Case {
    const char* other_source;
    const char* status;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"ebay", "aligned", "Close to eBay: Dark Blue vs Blue."},
      {"wikipedia", "aligned", "Close to Wikipedia: Dark Blue vs Blue."},
      {"scanned", "single_source", "Only KerboAI has a value for this field."},  // the KerboAI family itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other_source);
    Assess a;
    const auto result = a.run("color", cross_candidate("kerboai", "Dark Blue"), {cross_candidate(c.other_source, "Blue", 50)});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.score, 60);  // alignment leaves the score
    // This holds for the scanned row too: the closest value is named even where the verdict stays
    // single_source.
    EXPECT_EQ(result.compared_value, "Blue");
  }
}

TEST(CrossSourceAssessment, AnotherIdentifierIsAConflict) {
  Assess a;
  // No other candidate is passed in the first run, so the conflict can come only from this stored
  // field.
  a.context.discogs_fields = {{"barcode", "5099999"}};
  const auto against_stored = a.run("barcode", cross_candidate("kerboai", "0123456789012"), {});
  EXPECT_EQ(against_stored.status, "conflict");
  EXPECT_EQ(against_stored.reason, "Differs from Discogs: 0123456789012 vs 5099999.");
  EXPECT_EQ(against_stored.compared_source, "Discogs");
  EXPECT_EQ(against_stored.score, 0);  // the shipped conflict cap

  // The strongest differing candidate speaks when there is one.
  const auto against_candidate =
      a.run("barcode", cross_candidate("kerboai", "0123456789012"), {cross_candidate("discogs", "5099998", 90)});
  // The stored code ends in 9 and the candidate's in 8, so the reason shows which of the two was
  // used.
  EXPECT_EQ(against_candidate.reason, "Differs from Discogs: 0123456789012 vs 5099998.");

  // A weak differing value of the assessed source itself is no comparison
  // source: no conflict.
  Assess own;
  const auto lone = own.run("barcode", cross_candidate("kerboai", "0123456789012"), {cross_candidate("kerboai", "5099998", 60)});
  EXPECT_NE(lone.status, "conflict");
  // Another source's differing code conflicts whatever its score.
  const auto other = own.run("barcode", cross_candidate("kerboai", "0123456789012"), {cross_candidate("ebay", "5099998", 60)});
  // Score and code are the same as in the run before; only the source has changed, and that alone
  // makes the conflict.
  EXPECT_EQ(other.status, "conflict");
  EXPECT_EQ(other.reason, "Differs from eBay: 0123456789012 vs 5099998.");
}

TEST(CrossSourceAssessment, UnconfirmedIdentifiersAreCappedUnlessFoundByThemselves) {
  struct Case {
    const char* name;
    const char* source;
    std::optional<std::string> match_value;
    std::optional<std::string> bestbuy_match_type;
    double score;
  };
  // 60 is the usual score of a lone value and 35 the cap for an unconfirmed identifier. A lookup
  // by barcode or UPC confirms the code it was made with; a lookup by catalog number does not
  // confirm a UPC.
  const std::vector<Case> cases = {
      {"nothing supports it", "kerboai", std::nullopt, std::nullopt, 35},
      {"discogs found by barcode", "discogs", "barcode", std::nullopt, 60},
      {"discogs found by catalog number", "discogs", "catno", std::nullopt, 35},
      {"best buy found by UPC", "bestbuy", std::nullopt, "upc", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Assess a;
    a.options.match_value = c.match_value;
    a.context.bestbuy_match_type = c.bestbuy_match_type;
    EXPECT_EQ(a.run("upc", cross_candidate(c.source, "123456789012"), {}).score, c.score);
  }
  Assess supported;  // a second source with the same code lifts the cap
  EXPECT_EQ(supported.run("upc", cross_candidate("kerboai", "123456789012"), {cross_candidate("ebay", "123456789012")}).status,
            "supported");
}

TEST(CrossSourceAssessment, IdentityGuardNeedsAStrongDifferingSource) {
  Assess a;
  // A differing brand at 82 is strong enough for a conflict; the same brand at 60 below is not,
  // and then the score of 60 stays.
  const auto strong = a.run("brand", cross_candidate("kerboai", "Sony"), {cross_candidate("ebay", "Panasonic", 82)});
  EXPECT_EQ(strong.status, "conflict");
  EXPECT_EQ(strong.reason, "Differs from eBay: Sony vs Panasonic.");
  EXPECT_EQ(strong.score, 0);

  const auto weak = a.run("brand", cross_candidate("kerboai", "Sony"), {cross_candidate("ebay", "Panasonic", 60)});
  EXPECT_EQ(weak.status, "single_source");
  EXPECT_EQ(weak.score, 60);
  EXPECT_EQ(weak.compared_source, "eBay");  // the closest value is named when nothing else is
  EXPECT_EQ(weak.compared_value, "Panasonic");

  // The other value scores 95, more than the 82 that made a brand conflict, so strength is not
  // what is missing here.
  const auto colour = a.run("color", cross_candidate("kerboai", "Red"), {cross_candidate("ebay", "Green", 95)});
  EXPECT_NE(colour.status, "conflict");  // colour is no identity field
}

TEST(CrossSourceAssessment, TitleGuardOnlyForUnrelatedTitles) {
  Assess a;
  const auto unrelated = a.run("title", cross_candidate("kerboai", "Abbey Road"), {cross_candidate("ebay", "Let It Be", 90)});
  EXPECT_EQ(unrelated.status, "conflict");
  EXPECT_EQ(unrelated.reason, "Differs from eBay: Abbey Road vs Let It Be.");

  const char* own = "Abbey Road Deluxe Box";
  const char* other = "Abbey Gardens Live Show";
  // The titles share one word, Abbey, out of 4 + 4 - 1, about 0.14. These assertions stop the test
  // if a change to the similarity moves the pair out of the intended range, where the result below
  // would no longer prove anything about overlapping titles.
  ASSERT_GE(title_token_similarity(own, other), 0.12);
  ASSERT_LT(title_token_similarity(own, other), 0.35);
  ASSERT_LT(title_token_similarity(other, own), 0.35);
  const auto overlapping = a.run("title", cross_candidate("kerboai", own), {cross_candidate("ebay", other, 90)});
  EXPECT_NE(overlapping.status, "conflict");
}

TEST(CrossSourceAssessment, GuardsRunInOrderAndTheLastOneSpeaks) {
  Assess a;
  a.context.wikidata_fields = {{"type", "musician"}};               // stored data: a person, trusted
  a.options.profile = build_item_type_profile({{"format", "CD"}});  // the assessed source: a disc, trusted

  // The type guard alone.
  const auto typed = a.run("description", cross_candidate("kerboai", "Remastered album"), {});
  EXPECT_EQ(typed.status, "conflict");
  EXPECT_THAT(typed.reason, StartsWith("Looks like "));
  EXPECT_THAT(typed.reason, ::testing::EndsWith(": Remastered album."));
  // No other candidate was passed, so the compared source is the one whose stored data gave the
  // differing type.
  EXPECT_EQ(typed.compared_source, "Wikidata");

  // Only when the score was above the limit.
  Assess lenient = a;
  // A lone value has 60, which is not above a limit of 70, so the type guard leaves it alone. With
  // the default limit the same value was a conflict.
  lenient.tuning.guard_limits.type = 70;
  const auto kept = lenient.run("description", cross_candidate("kerboai", "Remastered album"), {});
  EXPECT_EQ(kept.status, "single_source");
  EXPECT_EQ(kept.reason, "Only KerboAI has a value for this field.");

  // Not for fields outside the guard list.
  EXPECT_NE(a.run("color", cross_candidate("kerboai", "Black"), {}).status, "conflict");

  // Type guard, then title guard: the title guard's reason is the one left.
  const auto both = a.run("title", cross_candidate("kerboai", "Abbey Road"), {cross_candidate("ebay", "Let It Be", 90)});
  EXPECT_EQ(both.status, "conflict");
  EXPECT_EQ(both.reason, "Differs from eBay: Abbey Road vs Let It Be.");
  // The type guard alone named Wikidata, so eBay here shows that the title guard replaced the
  // compared source together with the reason.
  EXPECT_EQ(both.compared_source, "eBay");
}

TEST(CrossSourceAssessment, WeightFromImportanceAndTheFieldWeightSetting) {
  Assess a;
  EXPECT_EQ(a.run("title", cross_candidate("kerboai", "Abbey Road"), {}).weight, 3);
  EXPECT_EQ(a.run("color", cross_candidate("kerboai", "Blue"), {}).weight, 1);
  a.tuning = build_resolver_tuning({{"resolver_field_weights_json", R"({"color": 10})"}});
  // The weight does not grow in proportion to the setting: 10 lifts colour from 1 to 2, and 100
  // lifts it to 3, no higher than the title has by default.
  EXPECT_EQ(a.run("color", cross_candidate("kerboai", "Blue"), {}).weight, 2);
  a.tuning = build_resolver_tuning({{"resolver_field_weights_json", R"({"color": 100})"}});
  EXPECT_EQ(a.run("color", cross_candidate("kerboai", "Blue"), {}).weight, 3);
}

TEST(AllFieldValues, EachValueIsAssessedAgainstTheOthersOnly) {
  const auto tuning = build_resolver_tuning({});
  const std::vector<FieldValueCandidate> alone = {cross_candidate("kerboai", "Sony", 90)};
  const auto one = assess_all_field_values({}, "brand", alone, tuning, false, false, nullptr);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].compared_source);  // never compared with itself

  // Both values score 90, so each is a strong opponent for the other and both end as conflicts.
  // The results keep the input order, and each reason puts its own value first.
  const std::vector<FieldValueCandidate> two = {cross_candidate("kerboai", "Sony", 90), cross_candidate("ebay", "Panasonic", 90)};
  const auto both = assess_all_field_values({}, "brand", two, tuning, true, true, nullptr);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].reason, "Differs from eBay: Sony vs Panasonic.");
  EXPECT_EQ(both[1].reason, "Differs from KerboAI: Panasonic vs Sony.");
  EXPECT_EQ(both[1].source, "ebay");
  EXPECT_TRUE(both[1].source_values);
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
