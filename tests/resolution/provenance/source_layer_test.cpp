/*
 * Checks how source evidence becomes candidates inside a field provenance record. Small evidence
 * entries pass through the local wrapper into the candidate builder, and the returned JSON is
 * inspected field by field. The cases cover which entry a field lands in, which fields are
 * skipped, how scores are bounded, and when an existing candidate blocks or gives way to a new
 * one. That last decision rests on an identity key of source family, value and reference, which
 * the final test checks directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/provenance/source_candidates.hpp"

namespace kerbonix::resolution::provenance {
namespace {

// Fills in a valid score, support count and reason, so a test states just the source, reference
// and fields it is about and overrides the rest afterwards.
resolution::scoring::SourceEvidenceEntry source_evidence(std::string source, std::optional<std::string> ref,
                                       std::map<std::string, std::string> fields) {
  resolution::scoring::SourceEvidenceEntry e;
  e.source = std::move(source);
  e.evidence_ref = std::move(ref);
  e.fields = std::move(fields);
  e.reasons = {"Used source result"};
  e.score = 75;
  e.support_count = 2;
  return e;
}

// With no aspects to look up, values can't be rewritten to category terms, so the candidates below
// carry a null taxonomy_transformation.
const resolution::scoring::CategoryAspectIndex kNoSourceAspects{};

Json run(Json provenance, std::vector<resolution::scoring::SourceEvidenceEntry> list) {
  return build_source_provenance_candidates(std::move(provenance), list, kNoSourceAspects);
}

TEST(SourceCandidates, LandInTheEntryOfTheFieldKey) {
  Json provenance = Json::object();
  provenance["Brand"] = Json{{"candidates", Json::array()}};
  provenance["brand"] = Json{{"candidates", Json::array()}};
  const Json out = run(provenance, {source_evidence("discogs", "discogs.r1",
                                             {{"item_specifics.Record Label", "Blue Note"}, {"brand", " Sony "}})});
  // Byte order puts "Brand" first.
  ASSERT_EQ(out.at("Brand").at("candidates").size(), 1u);
  // Both spellings fold to the same key as the evidence field "brand", and the first match takes
  // the candidate; the value arrives trimmed from " Sony ".
  EXPECT_EQ(out.at("Brand").at("candidates")[0].at("value"), "Sony");
  EXPECT_TRUE(out.at("brand").at("candidates").empty());
  // No entry existed for this field, so one is created under the folded key:
  // "item_specifics.Record Label" loses its prefix and becomes "record_label", with nothing chosen
  // yet.
  const Json& label = out.at("record_label");
  EXPECT_TRUE(label.at("chosen").is_null());
  const Json& c = label.at("candidates")[0];
  EXPECT_EQ(c.at("source"), "discogs");
  EXPECT_EQ(c.at("score"), 75.0);
  EXPECT_EQ(c.at("support_count"), 2);
  EXPECT_TRUE(c.at("taxonomy_transformation").is_null());
  EXPECT_FALSE(c.contains("won"));
}

// Price and page_id are dropped by key although they hold values, while artist is dropped because
// its value is blank once trimmed. A dropped field creates no entry at all.
TEST(SourceCandidates, SkipsFieldsThatAreNeverListingContent) {
  const Json out = run(Json::object(), {source_evidence("discogs", "discogs.r1",
                                                 {{"price", "12"},
                                                  {"page_id", "7"},
                                                  {"artist", "   "},
                                                  {"title", "Blue Train"}})});
  EXPECT_FALSE(out.contains("price"));
  EXPECT_FALSE(out.contains("page_id"));
  EXPECT_FALSE(out.contains("artist"));
  EXPECT_TRUE(out.contains("title"));
}

TEST(SourceCandidates, ScoresClampOrStayAbsent) {
  struct Case {
    std::optional<double> score;
    std::optional<double> written;
  };
  // 250 is cut to 100 and -3 is raised to 0; a missing score leaves the key out instead of writing
  // null or zero.
  for (const Case c : {Case{250, 100.0}, Case{-3, 0.0}, Case{std::nullopt, std::nullopt}}) {
    auto e = source_evidence("discogs", "discogs.r1", {{"artist", "Coltrane"}});
    e.score = c.score;
    const Json candidate = run(Json::object(), {e}).at("artist").at("candidates")[0];
    EXPECT_EQ(candidate.contains("score"), c.written.has_value());
    if (c.written) { EXPECT_EQ(candidate.at("score"), *c.written); }
  }
}

TEST(SourceCandidates, IdentityBlocksRepeatsAndGeneratedCandidatesAreReplaced) {
  struct Case {
    const char* name;
    Json existing;
    std::size_t count_after;
    const char* last_value;
  };
  // The existing candidate comes first in the array, so the last value tells the outcomes apart:
  // "COLTRANE!" last means the new one was blocked, "Coltrane" alone means it replaced the old
  // one, and a count of 2 means both stand.
  const Case cases[] = {
      {"same family, same reference up to case: blocked",
       Json{{"source", "discogs"}, {"value", "COLTRANE!"}, {"evidence_ref", " DISCOGS.R1 "}}, 1, "COLTRANE!"},
      {"generated summary reference of the family: replaced",
       Json{{"source", "discogs"}, {"value", "Old"}, {"evidence_ref", "discogs.SUMMARY.FIELDS"}}, 1, "Coltrane"},
      {"consensus marker in other case: kept",
       Json{{"source", "discogs"}, {"value", "Old"}, {"evidence_ref", "discogs.CONSENSUS.x"}}, 2, "Coltrane"},
      {"other family's generated candidate: kept",
       Json{{"source", "kerboai"}, {"value", "Old"}, {"evidence_ref", "kerboai.summary.fields"}}, 2, "Coltrane"},
      {"wikidata generated candidate, wikipedia evidence: same family, replaced",
       Json{{"source", "wikidata"}, {"value", "Old"}, {"evidence_ref", "wikidata.results.fields.artist"}}, 1,
       "Coltrane"},
  };
  for (const auto& c : cases) {
    Json provenance = Json::object();
    provenance["artist"] = Json{{"candidates", Json::array({c.existing})}};
    const bool wiki = c.existing.at("source") == "wikidata";
    const auto e = source_evidence(wiki ? "wikipedia" : "discogs", wiki ? "wikipedia.r1" : "discogs.r1",
                            {{"artist", "Coltrane"}});
    const Json candidates = run(provenance, {e}).at("artist").at("candidates");
    // The count has to stop the test on failure, because back() on an empty array is undefined.
    ASSERT_EQ(candidates.size(), c.count_after) << c.name;
    EXPECT_EQ(candidates.back().at("value"), c.last_value) << c.name;
  }
}

TEST(SourceCandidates, IdentityKeyParts) {
  // The expected strings need explicit lengths, since a plain literal would end at the first NUL
  // separator. "wikimedia", "bluenote" and "ref" with two separators give 9+1+8+1+3 = 22 bytes. A
  // missing reference still leaves its separator, hence 10 bytes for "discogs", "x" and two NULs.
  EXPECT_EQ(provenance_candidate_identity_key("Wikipedia", " Blue  Note ", std::string_view(" Ref ")),
            std::string("wikimedia\0bluenote\0ref", 22));
  EXPECT_EQ(provenance_candidate_identity_key("discogs", "x", std::nullopt), std::string("discogs\0x\0", 10));
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
