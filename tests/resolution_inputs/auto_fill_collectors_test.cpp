// The collectors between the Auto Fill plan's stages: field rows with their
// value rows (kind and lookup key), value match forms, and candidate views
// copied into snapshot candidates.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resolution_inputs/auto_fill_collectors.hpp"

namespace kerbonix::resolution_inputs {
namespace {

using auto_fill::AutoFillPlanSnapshotCandidate;
using auto_fill::AutoFillPlanSnapshotField;

// Calls the three collectors directly with hand-built input, without a database or an app. The
// field-row test passes in recording callbacks, so it sees both the rows that come back and which
// fields were classified or looked up on the way. The other two compare whole results, a set of
// folded forms and complete snapshot candidates, so a missing or extra item shows.
TEST(AutoFillCollectors, FieldRowsGetTheirKindAndTheirKnownEntry) {
  std::vector<AutoFillPlanSnapshotField> fields(4);
  fields[0].field_path = "item_specifics.Record Label";
  fields[1].field_path = " Item_Specifics.Format ";  // prefix in other letter case: kind 0
  fields[2].field_path = "title";
  fields[3].field_path = "item_specifics.   ";  // no canonical key: kind 0
  // The keys are trimmed, lower-case paths. The record label is left out on purpose, to cover a
  // field without a known entry.
  const std::map<std::string, FieldCandidateInfo> known = {
      {"item_specifics.format", {.value_key = "vinyl", .max_source_support = 2}},
      {"title", {.value_key = "lamp", .max_source_support = 1}},
  };
  std::vector<std::string> classified;
  // Returns 7 so that a kind of 0 in the output can only have come from the collector itself,
  // never from this callback.
  const ItemSpecificKindOf kind_of = [&](std::string_view key) -> std::uint8_t {
    classified.emplace_back(key);
    return 7;
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> built;
  // The number of rows depends on the kind received, two for 7 and one otherwise, so the row count
  // shows that the classified kind reached the builder.
  const FieldValueRowsBuilder build = [&](const AutoFillPlanSnapshotField& field, std::uint8_t kind,
                                          const std::optional<FieldCandidateInfo>& info) {
    built.emplace_back(field.field_path, info ? std::optional(info->value_key) : std::nullopt);
    std::vector<FieldValueRow> rows(kind == 7 ? 2 : 1);
    return rows;
  };

  const auto out = collect_field_value_rows(fields, known, kind_of, build);
  ASSERT_EQ(out.size(), 4u);
  // The result points into the caller's vector and keeps no copy, so the fields must stay alive
  // and must not be reallocated while the rows are in use.
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].field, &fields[i]);
  EXPECT_EQ(out[0].item_specific_kind, 7);
  EXPECT_EQ(out[0].value_rows.size(), 2u);
  EXPECT_EQ(out[1].item_specific_kind, 0);
  EXPECT_EQ(out[2].item_specific_kind, 0);
  EXPECT_EQ(out[3].item_specific_kind, 0);
  // Only the first of the four fields was put to the classifier; the other three got kind 0
  // without a call.
  EXPECT_EQ(classified.size(), 1u);
  ASSERT_EQ(built.size(), 4u);
  EXPECT_EQ(built[0].second, std::nullopt);
  EXPECT_EQ(built[1].second, "vinyl");  // still looked up under its lower-cased path
  EXPECT_EQ(built[2].second, "lamp");

  EXPECT_TRUE(collect_field_value_rows({}, known, kind_of, build).empty());
}

TEST(AutoFillCollectors, MatchFormsFoldSpellingAndDropEmptyForms) {
  // The first three spellings lose case, spaces and punctuation and meet in "bluenote". "  --  "
  // and "" have nothing left and are dropped, while digits stay, so "33 RPM" gives "33rpm".
  const std::vector<std::string> values = {"Blue Note", " blue-note ", "BLUENOTE!", "  --  ", "", "33 RPM"};
  EXPECT_EQ(collect_value_match_forms(values), (std::set<std::string>{"bluenote", "33rpm"}));
}

TEST(AutoFillCollectors, CandidateViewsCopyEveryMemberInOrder) {
  // Both views hold the same source object, so value and source must be read through the pointer
  // for each candidate and not be taken away from it.
  const auto shared = std::make_shared<const AutoFillValueSource>(AutoFillValueSource{"Vinyl", "discogs"});
  AutoFillCandidateView full;
  full.value_source = shared;
  full.score = 88.0;
  full.support_count = 2;
  full.source_result_count = 5;
  full.reasons = {"exact"};
  full.evidence_ref = "ev";
  full.result_id = "r1";
  full.confidence_formula_json = Json::parse(R"({"k":1})");
  AutoFillCandidateView bare;
  bare.value_source = shared;

  // One candidate is already in the list, to show that the collector appends and leaves earlier
  // entries in place.
  std::vector<AutoFillPlanSnapshotCandidate> out = {AutoFillPlanSnapshotCandidate{.value = "kept", .source = "s"}};
  append_snapshot_candidates(std::vector<AutoFillCandidateView>{full, bare}, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].value, "kept");
  EXPECT_EQ(out[1], (AutoFillPlanSnapshotCandidate{.value = "Vinyl",
                                                   .source = "discogs",
                                                   .score = 88.0,
                                                   .reasons = {"exact"},
                                                   .evidence_ref = "ev",
                                                   .confidence_formula_json = Json::parse(R"({"k":1})"),
                                                   .support_count = 2,
                                                   .source_result_count = 5,
                                                   .result_id = "r1"}));
  // The bare view sets nothing but its value source, so the other members must equal the defaults
  // of a snapshot candidate.
  EXPECT_EQ(out[2], (AutoFillPlanSnapshotCandidate{.value = "Vinyl", .source = "discogs"}));
}

}  // namespace
}  // namespace kerbonix::resolution_inputs
