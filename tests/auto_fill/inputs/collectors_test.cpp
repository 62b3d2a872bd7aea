// The collectors between the Auto Fill plan's stages: value match forms, and
// candidate views copied into snapshot candidates.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auto_fill/inputs/collectors.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;

TEST(AutoFillCollectors, MatchFormsFoldSpellingAndDropEmptyForms) {
  // Case, spaces and punctuation are dropped, so the first three spellings all become "bluenote"
  // and "33 RPM" becomes "33rpm". "  --  " has nothing left and is dropped like the empty text;
  // kept, it would make unrelated blanks match each other.
  const std::vector<std::string> values = {"Blue Note", " blue-note ", "BLUENOTE!", "  --  ", "", "33 RPM"};
  EXPECT_EQ(collect_value_match_forms(values), (std::set<std::string>{"bluenote", "33rpm"}));
}

TEST(AutoFillCollectors, CandidateViewsCopyEveryMemberInOrder) {
  // Both views point to the same value source, and each copied candidate must hold its text: Vinyl
  // and discogs.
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
  // Only the source is set, so the other members must come out at their defaults and not carry
  // over from the full view before it.
  AutoFillCandidateView bare;
  bare.value_source = shared;

  // Starts with an entry because the function appends: what is there has to stay, and stay in
  // front.
  std::vector<AutoFillPlanSnapshotCandidate> out = {AutoFillPlanSnapshotCandidate{.value = "kept", .source = "s"}};
  append_snapshot_candidates(std::vector<AutoFillCandidateView>{full, bare}, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].value, "kept");
  // Whole candidates are compared, so a member that the copy forgets shows up here.
  EXPECT_EQ(out[1], (AutoFillPlanSnapshotCandidate{.value = "Vinyl",
                                                   .source = "discogs",
                                                   .score = 88.0,
                                                   .reasons = {"exact"},
                                                   .evidence_ref = "ev",
                                                   .confidence_formula_json = Json::parse(R"({"k":1})"),
                                                   .support_count = 2,
                                                   .source_result_count = 5,
                                                   .result_id = "r1"}));
  EXPECT_EQ(out[2], (AutoFillPlanSnapshotCandidate{.value = "Vinyl", .source = "discogs"}));
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
