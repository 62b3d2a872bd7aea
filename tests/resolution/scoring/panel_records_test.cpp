// The panel scoring records: what the page sends to be scored, and the stored
// results read back. Decoders are tested at the edges where a wrong table
// declaration would slip through: required members, aliases, null against
// absence, and the accepted array lengths.

#include "resolution/scoring/panel_records.hpp"

#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::HasSubstr;

// Gives the decoder's message, or "(decoded)" on success, so that an unexpected success shows up
// as readable text in a failed expectation.
template <class T>
std::string error_of(std::string_view text) {
  auto decoded = records::decode<T>(Json::parse(text));
  return decoded ? std::string("(decoded)") : decoded.error().message;
}

TEST(PanelInputRecords, CandidateNeedsItsValuesAsTexts) {
  // The values must be texts already: the number 1999 is refused below, not converted. The map
  // itself must be present, and null does not stand for an empty one.
  auto c = records::decode<ResolverPanelCandidateInput>(
      Json::parse(R"({"id": "c1", "source": "discogs", "fieldValues": {"Artist": "Nirvana"}})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->field_values.at("Artist"), "Nirvana");
  EXPECT_FALSE(c->source_hint.has_value());
  EXPECT_THAT(error_of<ResolverPanelCandidateInput>(R"({"id": "c1", "source": "discogs"})"),
              HasSubstr("missing field `fieldValues`"));
  EXPECT_THAT(error_of<ResolverPanelCandidateInput>(R"({"source": "discogs", "fieldValues": {}})"),
              HasSubstr("missing field `id`"));
  EXPECT_THAT(error_of<ResolverPanelCandidateInput>(R"({"id": "c1", "source": "x", "fieldValues": {"Year": 1999}})"),
              HasSubstr("invalid type"));
  EXPECT_THAT(error_of<ResolverPanelCandidateInput>(R"({"id": "c1", "source": "x", "fieldValues": null})"),
              HasSubstr("invalid type"));
  // This one decodes from text because a parsed object holds each key once; the repeated "id"
  // would be gone before the decoder could see it.
  auto twice = records::decode_text<ResolverPanelCandidateInput>(R"({"id": "a", "id": "b", "source": "x", "fieldValues": {}})");
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error().message, HasSubstr("duplicate field `id`"));
  // The array form has no names, so each position must be filled: the source hint is optional in
  // an object, but here it still needs its null.
  EXPECT_TRUE(records::decode<ResolverPanelCandidateInput>(Json::parse(R"(["c1", "ebay", {}, null])")));
  EXPECT_THAT(error_of<ResolverPanelCandidateInput>(R"(["c1", "ebay", {}])"),
              HasSubstr("struct ResolverPanelCandidateInput with 4 elements"));
}

TEST(PanelInputRecords, EvidenceCandidatesTakeSnakeCaseAliasesButComparisonCandidatesDoNot) {
  // The two forms must fill the same members, so the snake_case result is checked partly against
  // this one.
  auto camel = records::decode<ResolverPanelEvidenceCandidateInput>(
      Json::parse(R"({"source": "ebay", "createdAt": "t", "supportCount": 2, "sourceResultCount": 3, "evidenceRef": "r"})"));
  auto snake = records::decode<ResolverPanelEvidenceCandidateInput>(Json::parse(
      R"({"source": "ebay", "created_at": "t", "support_count": 2, "source_result_count": 3, "evidence_ref": "r"})"));
  ASSERT_TRUE(camel && snake);
  EXPECT_EQ(snake->created_at, camel->created_at);
  EXPECT_EQ(snake->support_count, 2U);
  EXPECT_EQ(snake->source_result_count, 3U);
  EXPECT_EQ(snake->evidence_ref, "r");
  // These are two different JSON keys, so both survive parsing and the decoder sees them. They
  // name one member and are reported as a duplicate under its camelCase name.
  EXPECT_THAT(error_of<ResolverPanelEvidenceCandidateInput>(R"({"source": "x", "createdAt": "a", "created_at": "b"})"),
              HasSubstr("duplicate field `createdAt`"));
  // The two errors differ: -1 is a whole number outside the range, an invalid value, while 2.0 is
  // a floating-point number and so the wrong type, even though it is whole.
  EXPECT_THAT(error_of<ResolverPanelEvidenceCandidateInput>(R"({"source": "x", "supportCount": -1})"),
              HasSubstr("invalid value"));
  EXPECT_THAT(error_of<ResolverPanelEvidenceCandidateInput>(R"({"source": "x", "supportCount": 2.0})"),
              HasSubstr("invalid type"));
  EXPECT_THAT(error_of<ResolverPanelEvidenceCandidateInput>(R"({"source": "x", "value": 5})"), HasSubstr("invalid type"));
  // The other direction is allowed: a score is a floating-point member and accepts the whole
  // number -7.
  auto whole_score = records::decode<ResolverPanelEvidenceCandidateInput>(Json::parse(R"({"source": "x", "score": -7})"));
  ASSERT_TRUE(whole_score);
  EXPECT_EQ(whole_score->score, -7.0);

  // Here the snake_case names are simply unknown keys. They are skipped without an error, so the
  // members stay empty rather than the decoding failing.
  auto comparison = records::decode<ResolverPanelComparisonCandidateInput>(
      Json::parse(R"({"source": "ebay", "fieldValues": {}, "created_at": "t", "support_count": 2})"));
  ASSERT_TRUE(comparison) << comparison.error();
  EXPECT_FALSE(comparison->created_at.has_value());
  EXPECT_FALSE(comparison->support_count.has_value());
  EXPECT_THAT(error_of<ResolverPanelComparisonCandidateInput>(R"({"source": "x", "fieldValues": {}, "supportCount": -3})"),
              HasSubstr("invalid value"));
}

TEST(PanelInputRecords, ArrayFormsAcceptTheirLengths) {
  struct Case {
    const char* record;
    std::string json;
    bool decodes;
    const char* error;  // part of the message when it fails
  };
  // Eight values with the closing bracket left off, so that a row can close it or append further
  // values first.
  const std::string eight = R"([{}, null, null, null, null, null, null, null)";
  // Some trailing values may be left out, but only in the shown amounts. The local input takes 8,
  // 9 or 10 values, refusing 7 and 11; an evidence candidate takes 3 or 7 but not 2. A message
  // that asks for more names the full length, not the shortest accepted one.
  const std::vector<Case> cases = {
      {"local", eight + "]", true, ""},
      {"local", eight + R"(, "EBAY_US"])", true, ""},
      {"local", eight + R"(, null, ["brand"]])", true, ""},
      {"local", R"([{}, null, null, null, null, null, null])", false, "struct ResolverPanelLocalInput with 10 elements"},
      {"local", eight + ", null, null, null]", false, "fewer elements in array"},
      {"evidence", R"(["ebay", 50, "v"])", true, ""},
      {"evidence", R"(["ebay", 50, "v", "t", 1, 2, "r"])", true, ""},
      {"evidence", R"(["ebay", 50])", false, "struct ResolverPanelEvidenceCandidateInput with 7 elements"},
      {"comparison", R"(["ebay", {}])", true, ""},
      {"comparison", R"(["ebay"])", false, "struct ResolverPanelComparisonCandidateInput with 7 elements"},
      {"entry", R"([null])", true, ""},
      {"entry", R"([])", false, "struct ResolverPanelEvidenceEntryInput with 1 element"},
      {"listing", R"(["t", "d", {}, null, null, null])", true, ""},
      {"listing", R"(["t", "d"])", false, "struct ResolverPanelScoringListingValues with 6 elements"},
      {"persistence", R"(["k", 3, null])", true, ""},
      {"persistence", R"(["k", 3, null, "explicit"])", true, ""},
      {"persistence", R"(["k", 3])", false, "struct ResolverPanelScorePersistenceInput with 4 elements"},
  };
  for (const auto& c : cases) {
    const std::string_view record = c.record;
    std::string error;
    // The record type is a template argument and cannot come from the table, hence the names. A
    // name that matches none leaves the error empty, which fails either expectation below.
    if (record == "local") error = error_of<ResolverPanelLocalInput>(c.json);
    if (record == "evidence") error = error_of<ResolverPanelEvidenceCandidateInput>(c.json);
    if (record == "comparison") error = error_of<ResolverPanelComparisonCandidateInput>(c.json);
    if (record == "entry") error = error_of<ResolverPanelEvidenceEntryInput>(c.json);
    if (record == "listing") error = error_of<ResolverPanelScoringListingValues>(c.json);
    if (record == "persistence") error = error_of<ResolverPanelScorePersistenceInput>(c.json);
    if (c.decodes) {
      EXPECT_EQ(error, "(decoded)") << c.record << " " << c.json;
    } else {
      EXPECT_THAT(error, HasSubstr(c.error)) << c.record << " " << c.json;
    }
  }
  // Members beyond the end of a short array are absent, the same as if an object had not named
  // them.
  auto eight_local = records::decode<ResolverPanelLocalInput>(Json::parse(eight + "]"));
  ASSERT_TRUE(eight_local);
  EXPECT_FALSE(eight_local->target_marketplace.has_value());
  EXPECT_FALSE(eight_local->target_category_field_keys.has_value());
}

TEST(PanelInputRecords, LocalInputAndListingValuesPresence) {
  // The provenance map is the one required member here. Null is refused both for the map and for
  // an entry in it, whereas an empty object is a valid entry without candidates.
  EXPECT_THAT(error_of<ResolverPanelLocalInput>(R"({"listingTitle": "x"})"), HasSubstr("missing field `fieldProvenance`"));
  EXPECT_THAT(error_of<ResolverPanelLocalInput>(R"({"fieldProvenance": null})"), HasSubstr("invalid type"));
  EXPECT_THAT(error_of<ResolverPanelLocalInput>(R"({"fieldProvenance": {"title": null}})"), HasSubstr("invalid type"));
  // The nested brackets are three array forms in one: the outermost is the entry with its single
  // member, the next is the list of candidates, and the innermost is one candidate in its form of
  // three values.
  auto local = records::decode<ResolverPanelLocalInput>(
      Json::parse(R"({"fieldProvenance": {"Title ": {}, "brand": [[["ebay", null, null]]]}, "listingConditionSelected": null})"));
  ASSERT_TRUE(local) << local.error();
  EXPECT_TRUE(local->field_provenance.contains("Title "));  // keys stay as written
  EXPECT_FALSE(local->field_provenance.at("Title ").candidates.has_value());
  EXPECT_EQ(local->field_provenance.at("brand").candidates->at(0).source, "ebay");
  EXPECT_FALSE(local->listing_condition_selected.has_value());

  // Item specifics may be missing, which reads as an empty map, yet an explicit null is refused
  // just below. Title and description have no such default.
  auto listing = records::decode<ResolverPanelScoringListingValues>(Json::parse(R"({"title": "t", "description": "d"})"));
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->item_specifics.empty());
  EXPECT_THAT(error_of<ResolverPanelScoringListingValues>(R"({"title": "t", "description": "d", "itemSpecifics": null})"),
              HasSubstr("invalid type"));
  EXPECT_THAT(error_of<ResolverPanelScoringListingValues>(R"({"description": "d"})"), HasSubstr("missing field `title`"));
}

TEST(PanelInputRecords, PersistenceAndItsAuthority) {
  // Every member has a default, so an empty object is a complete record, and a request that does
  // not name its authority counts as automatic.
  auto empty = records::decode<ResolverPanelScorePersistenceInput>(Json::parse("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->request_authority, ResolverPanelScoreRequestAuthority::automatic);
  EXPECT_FALSE(empty->request_sequence.has_value());
  EXPECT_FALSE(empty->candidate_persist_keys.has_value());

  // An absent expected value means that decoding must fail with the given part of a message.
  struct Case {
    const char* authority;
    std::optional<ResolverPanelScoreRequestAuthority> expected;
    const char* error;
  };
  // A variant can be written as its bare name or as a map with that name as single key and null as
  // its content. Names are matched by case, and null is not read as the default: only leaving the
  // member out gives that.
  const std::vector<Case> cases = {
      {R"("explicit")", ResolverPanelScoreRequestAuthority::explicit_request, ""},
      {R"({"explicit": null})", ResolverPanelScoreRequestAuthority::explicit_request, ""},
      {R"("automatic")", ResolverPanelScoreRequestAuthority::automatic, ""},
      {R"("manual")", std::nullopt, "unknown variant `manual`"},
      {R"("Explicit")", std::nullopt, "unknown variant"},
      {"null", std::nullopt, "invalid type"},
      {R"({"explicit": true})", std::nullopt, "invalid type"},
      {"{}", std::nullopt, "map with a single key"},
      {"1", std::nullopt, "string or map"},
  };
  for (const auto& c : cases) {
    const auto decoded = records::decode<ResolverPanelScorePersistenceInput>(
        Json::parse(std::string(R"({"requestAuthority": )") + c.authority + "}"));
    if (c.expected) {
      ASSERT_TRUE(decoded) << c.authority << ": " << decoded.error();
      EXPECT_EQ(decoded->request_authority, *c.expected) << c.authority;
    } else {
      ASSERT_FALSE(decoded) << c.authority;
      EXPECT_THAT(decoded.error().message, HasSubstr(c.error)) << c.authority;
    }
  }

  auto keyed = records::decode<ResolverPanelScorePersistenceInput>(
      Json::parse(R"({"requestSequence": -3, "candidatePersistKeys": {"c1": ["a", "b"]}})"));
  ASSERT_TRUE(keyed) << keyed.error();
  // The sequence is signed, so a negative number survives unchanged.
  EXPECT_EQ(keyed->request_sequence, -3);
  EXPECT_THAT(keyed->candidate_persist_keys->at("c1"), ::testing::ElementsAre("a", "b"));
  EXPECT_THAT(error_of<ResolverPanelScorePersistenceInput>(R"({"candidatePersistKeys": {"c1": "a"}})"),
              HasSubstr("invalid type"));
  // This is one more than the largest signed 64-bit number, 9223372036854775807. It is still a
  // whole number, so the error speaks of the value and not of the type.
  EXPECT_THAT(error_of<ResolverPanelScorePersistenceInput>(R"({"requestSequence": 9223372036854775808})"),
              HasSubstr("invalid value"));
  EXPECT_THAT(error_of<ResolverPanelScorePersistenceInput>(R"({"requestSequence": 1.5})"), HasSubstr("invalid type"));
  // For this member null and absence mean the same, unlike the authority above.
  auto null_keys = records::decode<ResolverPanelScorePersistenceInput>(Json::parse(R"({"candidatePersistKeys": null})"));
  ASSERT_TRUE(null_keys);
  EXPECT_FALSE(null_keys->candidate_persist_keys.has_value());
}

// ---- stored results ----

ResolverPanelFieldAssessment sample_assessment() {
  // A complete assessment without score, compared source, review reason or the payload members.
  // Tests start from it and change only what they are about.
  ResolverPanelFieldAssessment a;
  a.key = "brand";
  a.field_path = "item_specifics.brand";
  a.label = "Brand";
  a.value = "Sony";
  a.role = "identity_text";
  a.default_weight = 2.5;
  a.effective_weight = 2.5;
  a.weight = 2.5;
  a.status = "base";
  a.reason = "Only one source";
  a.can_auto_use = false;
  return a;
}

TEST(PanelResultRecords, AssessmentWritesNullsButLeavesOutAbsentPayloads) {
  auto a = sample_assessment();
  // NaN has no form in JSON, so the weight is written as null, which is checked below.
  a.weight = std::numeric_limits<double>::quiet_NaN();
  const Json encoded = records::encode(a);
  // Two kinds of absence are kept apart. The four payloads leave no key at all, while plain
  // optional members such as the score are written as null.
  EXPECT_FALSE(encoded.contains("sourceValues"));
  EXPECT_FALSE(encoded.contains("scoreBreakdown"));
  EXPECT_FALSE(encoded.contains("fieldMath"));
  EXPECT_FALSE(encoded.contains("taxonomyTransformation"));
  EXPECT_TRUE(encoded.at("comparedSource").is_null());
  EXPECT_TRUE(encoded.at("score").is_null());
  EXPECT_TRUE(encoded.at("reviewReason").is_null());
  EXPECT_TRUE(encoded.at("weight").is_null());
  // The record has 22 members; less the four absent payloads, 18 keys remain.
  EXPECT_EQ(encoded.size(), 18U);
  std::vector<std::string> keys;
  for (const auto& [key, value] : encoded.items()) keys.push_back(key);
  // The keys follow the order of the record rather than the alphabet, which would not put "key"
  // first.
  EXPECT_EQ(keys.front(), "key");
  EXPECT_EQ(keys.back(), "reviewReason");

  // A real weight replaces the NaN before the round trip, since that one was written as null.
  a.weight = 2.5;
  a.field_math = Json::object({{"final", 1}});
  const auto back = records::decode<ResolverPanelFieldAssessment>(records::encode(a));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->field_math, a.field_math);
  EXPECT_FALSE(back->source_values.has_value());
}

TEST(PanelResultRecords, AssessmentPresenceAndArrayLengths) {
  Json object = records::encode(sample_assessment());
  // "canAutoUse" has no default, so its absence is an error, while the review reason may be
  // missing. A null score or confidence flag reads as absent.
  object.erase("canAutoUse");
  auto missing = records::decode<ResolverPanelFieldAssessment>(object);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, HasSubstr("missing field `canAutoUse`"));
  object = records::encode(sample_assessment());
  object.erase("reviewReason");
  object["score"] = nullptr;
  object["countsTowardConfidence"] = nullptr;
  auto optional = records::decode<ResolverPanelFieldAssessment>(object);
  ASSERT_TRUE(optional) << optional.error();
  EXPECT_FALSE(optional->review_reason.has_value());
  EXPECT_FALSE(optional->score.has_value());
  EXPECT_FALSE(optional->counts_toward_confidence.has_value());

  // The array form: 22 values, or 21 without the review reason.
  Json values = Json::array({"brand", "item_specifics.brand", "Brand", "Sony", "identity_text", 80, 2.5, 2.5, 2.5,
                             "supported", "r", Json::array(), Json::array(), nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, true, true, "unchecked_identifier"});
  auto full = records::decode<ResolverPanelFieldAssessment>(values);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->review_reason, "unchecked_identifier");
  EXPECT_EQ(full->score, 80);
  // Only the last position may be dropped. The values before it keep their places, which the check
  // on "canAutoUse", now the last one, confirms.
  values.erase(values.size() - 1);
  auto twenty_one = records::decode<ResolverPanelFieldAssessment>(values);
  ASSERT_TRUE(twenty_one) << twenty_one.error();
  EXPECT_FALSE(twenty_one->review_reason.has_value());
  EXPECT_TRUE(twenty_one->can_auto_use);
  // Cut to 18 values, as many as the object form wrote above. That count works with names, where
  // absent payloads can be told apart, but not by position.
  Json eighteen = values;
  while (eighteen.size() > 18) eighteen.erase(eighteen.size() - 1);
  auto short_form = records::decode<ResolverPanelFieldAssessment>(eighteen);
  ASSERT_FALSE(short_form);
  EXPECT_THAT(short_form.error().message, HasSubstr("struct ResolverPanelFieldAssessment with 22 elements"));
}

TEST(PanelResultRecords, ConfidenceResultKeepsSignedPercentAndOptionalCounts) {
  // The percent may be negative and must come back as it is. The text has seven members and leaves
  // out the scoreable count.
  auto stored = sources::pipeline::parse_resolver_panel_confidence_json(
      R"({"percent": -2, "fieldCount": 0, "supportedFieldCount": 0, "conflictingFieldCount": 0,
          "corroboration": 0, "fields": [], "notes": ["n"]})");
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->percent, -2);
  EXPECT_FALSE((*stored)->scoreable_field_count.has_value());
  // All nine members are written whatever the input held: the missing count becomes an explicit
  // null instead of a missing key, unlike the payloads of an assessment.
  const Json written = records::encode(**stored);
  EXPECT_TRUE(written.at("scoreableFieldCount").is_null());
  EXPECT_EQ(written.size(), 9U);

  // The result has two layers. The outer one tells whether decoding worked, the inner one whether
  // there was a result, so the text "null" succeeds and holds nothing.
  auto null_text = sources::pipeline::parse_resolver_panel_confidence_json(" null");
  ASSERT_TRUE(null_text);
  EXPECT_FALSE(null_text->has_value());
  // Eight values where nine are needed; this record has no shorter array form to fall back on.
  auto short_array = sources::pipeline::parse_resolver_panel_confidence_json("[1, 0, null, null, 0, 0, 0, []]");
  ASSERT_FALSE(short_array);
  EXPECT_THAT(short_array.error().message, HasSubstr("struct ResolverPanelConfidenceResult with 9 elements"));
  // The function starts from text, so it can still see the repeated key, and it reports that
  // before the members missing here.
  auto twice = sources::pipeline::parse_resolver_panel_confidence_json(R"({"percent": 1, "percent": 2})");
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error().message, HasSubstr("duplicate field `percent`"));
}

TEST(PanelResultRecords, BuildTimingsAreWrittenInTheirOrder) {
  // The values are assigned by position, so reordering the members would move them. Almost all
  // differ, so the exact text below shows both a swapped value and a changed key order.
  FieldConfidenceBuildTimings t{1, 2, 3, 6, 0, 4, 5};
  EXPECT_EQ(records::encode_text(t),
            R"({"baseLoad":1,"evidenceLoad":2,"scoring":3,"total":6,"cutOffCount":0,"fieldCount":4,"candidateCount":5})");
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
