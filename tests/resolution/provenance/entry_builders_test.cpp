/*
 * Checks how provenance entries are built from ranked candidates, and how they are stored and
 * keyed. An entry compares the field's current value with the candidates, picks a source and marks
 * the winner in the candidate list. Further tests cover the serialized text, the parsing of
 * decision paths and reasons, and finally a whole listing, where current values are read by path
 * and the entries are collected under their field keys.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/provenance/candidate_entries.hpp"
#include "resolution/provenance/provenance_record.hpp"

namespace kerbonix::resolution::provenance {
namespace {

// Reasons and reference are derived from the source, so a test can tell which candidate an entry
// copied them from. They read c.source because the parameter has already been moved from.
RankedFieldCandidate ranked(std::string source, std::string value, double score) {
  RankedFieldCandidate c;
  c.source = std::move(source);
  c.value = std::move(value);
  c.score = score;
  c.reasons = {"from " + c.source};
  c.evidence_ref = c.source + ".r1";
  return c;
}

// Also checks the shape: at() and get throw if a candidate lacks the flag or holds something other
// than a boolean.
std::vector<bool> won_flags(const Json& entry) {
  std::vector<bool> flags;
  for (const auto& c : entry.at("candidates")) flags.push_back(c.at("won").get<bool>());
  return flags;
}

TEST(CandidateEntry, CurrentValueMatchesTheBestRankedCandidateOfItsSource) {
  // Ranked best first: discogs (90) before kerboai (80); both match "Sony".
  const std::vector<RankedFieldCandidate> candidates{ranked("discogs", "SONY", 90), ranked("kerboai", "sony", 80)};
  const Json entry = build_candidate_provenance_entry("Sony", candidates);
  EXPECT_EQ(entry.at("chosen"), "discogs");
  EXPECT_EQ(entry.at("score"), 90.0);
  EXPECT_EQ(entry.at("reasons"), Json::array({"from discogs"}));
  EXPECT_EQ(entry.at("evidence_ref"), "discogs.r1");
  // Only the chosen source wins, although the other value matches too.
  EXPECT_EQ(won_flags(entry), (std::vector<bool>{true, false}));
}

// The candidates stay listed but none is marked as won, and the entry borrows no data from them.
TEST(CandidateEntry, ManualWhenNothingMatches) {
  struct Case {
    const char* name;
    const char* current;
    std::vector<RankedFieldCandidate> candidates;
    Json reasons;
  };
  // The manual reason explains a value that no source accounts for. A blank value without
  // candidates has nothing to explain, so its reasons stay empty.
  const Case cases[] = {
      {"value matches no candidate", "Philips", {ranked("discogs", "Sony", 90)},
       Json::array({"Manual entry or no matching source"})},
      {"value without candidates", "Philips", {}, Json::array({"Manual entry or no matching source"})},
      {"nothing at all", "  ", {}, Json::array()},
  };
  for (const auto& c : cases) {
    const Json entry = build_candidate_provenance_entry(c.current, c.candidates);
    EXPECT_EQ(entry.at("chosen"), "manual") << c.name;
    EXPECT_EQ(entry.at("reasons"), c.reasons) << c.name;
    EXPECT_TRUE(entry.at("evidence_ref").is_null()) << c.name;
    EXPECT_TRUE(entry.at("confidence_formula_json").is_null()) << c.name;
    // The score is left out altogether, whereas the reference and the formula are present as null.
    EXPECT_FALSE(entry.contains("score")) << c.name;
    for (bool won : won_flags(entry)) EXPECT_FALSE(won) << c.name;
  }
}

// A blank field has no value to compare, so the first candidate is chosen without a match, along
// with its reasons and formula.
TEST(CandidateEntry, EmptyFieldTakesTheBestCandidateWithoutTheManualReason) {
  auto best = ranked("bestbuy", "Model X", 75);
  best.confidence_formula = Json{{"inputs", 1}};
  const std::vector<RankedFieldCandidate> candidates{best, ranked("kerboai", "Model Y", 60)};
  const Json entry = build_candidate_provenance_entry("", candidates);
  EXPECT_EQ(entry.at("chosen"), "bestbuy");
  EXPECT_EQ(entry.at("reasons"), Json::array({"from bestbuy"}));
  EXPECT_EQ(entry.at("confidence_formula_json"), (Json{{"inputs", 1}}));
  EXPECT_EQ(won_flags(entry), (std::vector<bool>{true, false}));
}

// The match on "sony" supplies the score of 50 and the first reason. The chosen source is still
// manual, so the usual manual reason is appended and no candidate is marked.
TEST(CandidateEntry, MatchingManualCandidateKeepsItsDataButNeverWins) {
  const std::vector<RankedFieldCandidate> candidates{ranked("manual", "Sony", 50)};
  const Json entry = build_candidate_provenance_entry("sony", candidates);
  EXPECT_EQ(entry.at("chosen"), "manual");
  EXPECT_EQ(entry.at("score"), 50.0);
  EXPECT_EQ(entry.at("reasons"), Json::array({"from manual", "Manual entry or no matching source"}));
  EXPECT_EQ(won_flags(entry), (std::vector<bool>{false}));
}

TEST(CandidateEntry, ScoresClampAndReasonsFallBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double score;
    double written;
  };
  // Scores are held within 0 to 100, and fractions are kept: 87.25 is not rounded. NaN needs its
  // own case, since comparisons with it are false and a plain clamp would let it through.
  for (const Case c : {Case{130, 100.0}, Case{-5, 0.0}, Case{nan, 0.0}, Case{87.25, 87.25}}) {
    auto candidate = ranked("discogs", "x", c.score);
    const Json entry = build_candidate_provenance_entry("", std::vector{candidate});
    EXPECT_EQ(entry.at("score"), c.written);
    // The limit has to apply in both places where the score is written, the entry and its
    // candidate.
    EXPECT_EQ(entry.at("candidates")[0].at("score"), c.written);
  }
  auto blank = ranked("discogs", "x", 1);
  // With the list empty, the single reason is the fallback. It is ignored when blank, but
  // otherwise kept with its outer spaces.
  blank.reasons.clear();
  blank.reason = "   ";
  EXPECT_TRUE(candidate_reason_list(blank).empty());
  blank.reason = " single ";
  EXPECT_EQ(candidate_reason_list(blank), std::vector<std::string>{" single "});
}

// Pins the exact stored text, so a change in member order, spacing or number format shows up here.
// The score of 90 must be written as 90.0, while the integer support count stays 2.
TEST(ProvenanceRecord, StoredTextHoldsMembersInByteOrderWithWholeScoresAsFloats) {
  auto c = ranked("discogs", "Sony", 90);
  c.support_count = 2;
  const Json entry = build_candidate_provenance_entry("Sony", std::vector{c});
  const std::string text = serialize_field_provenance(Json{{"brand", entry}});
  EXPECT_EQ(text,
            R"({"brand":{"candidates":[{"confidence_formula_json":null,"created_at":null,)"
            R"("evidence_ref":"discogs.r1","reasons":["from discogs"],"result_id":null,"score":90.0,)"
            R"("source":"discogs","source_result_count":null,"support_count":2,"value":"Sony","won":true}],)"
            R"("chosen":"discogs","confidence_formula_json":null,"evidence_ref":"discogs.r1",)"
            R"("reasons":["from discogs"],"score":90.0}})");
}

TEST(ProvenanceRecord, DecisionKeysAndReasons) {
  EXPECT_EQ(decision_provenance_key("item_specifics.Record Label"), "record_label");
  EXPECT_EQ(decision_provenance_key("  title "), "title");
  // A prefix with no name after it gives an empty key, so callers have to expect one.
  EXPECT_EQ(decision_provenance_key("item_specifics."), "");
  EXPECT_EQ(decision_provenance_key("product_details.Brand"), "product_details.Brand");
  EXPECT_EQ(parse_decision_reasons_json(R"( ["a","b"] )"), (std::vector<std::string>{"a", "b"}));
  // Parsing is all or nothing: one number among the strings, or text after the array, discards the
  // valid "a" as well.
  for (const char* bad : {R"(["a",1])", R"({"a":1})", R"(["a"] x)", "not json", ""}) {
    EXPECT_TRUE(parse_decision_reasons_json(bad).empty()) << bad;
  }
}

// The two record_label fields share a key, so the later one decides the entry. Its path reads
// "Blue Note" from the item specifics, which matches the discogs candidate "blue note".
TEST(ResolutionProvenance, ReadsCurrentValuesByPathAndLaterKeysReplaceEarlier) {
  ProvenanceListingRow listing;
  listing.scoring.title = "Blue Train";
  listing.description = "An LP";
  listing.scoring.item_specifics_json = R"({"Record Label":"Blue Note"})";
  const std::vector<RankedFieldCandidate> label{ranked("discogs", "blue note", 70)};
  const std::vector<RankedFieldCandidate> other{ranked("kerboai", "Verve", 50)};
  const std::vector<ResolvedFieldView> fields{
      {"title", "title", {}},
      {"record_label", "item_specifics.record_label", other},
      {"record_label", "item_specifics.Record Label", label},
  };
  const Json provenance = build_resolution_field_provenance(fields, listing);
  // The title has a current value but no candidates, so it counts as a manual entry.
  EXPECT_EQ(provenance.at("title").at("chosen"), "manual");
  EXPECT_EQ(provenance.at("record_label").at("chosen"), "discogs");
  // Three fields give two entries because of the shared key. The description is set on the listing
  // but was not among the fields, so it gets none.
  EXPECT_EQ(provenance.size(), 2u);
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
