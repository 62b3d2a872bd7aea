/*
 * Checks the JSON form of the plan timings, alone and with the nested resolution record. Optional
 * values that are unset leave no key, while plain counters and flags are written even at zero,
 * empty or false. Key order is part of the contract, so the tests look at the first and last keys
 * or compare whole texts. The last test covers the writers that add a single key to an object that
 * already has content.
 */
#include "auto_fill/model/plan_timings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "records/encode.hpp"

namespace kerbonix::auto_fill::model {
namespace {

TEST(PlanTimingsJson, OptionalKeysAreLeftOutAndEveryOtherIsWritten) {
  AutoFillPlanTimings timings;
  const Json plain = records::encode(timings);
  // The key itself must be absent; a key holding null would fail here.
  for (const char* absent : {"plan_trace_id", "backend_total", "rules_max_values_per_field", "rules_value_support_mode",
                             "rules_consensus_min_support", "rules_min_sources", "snapshot_expected_evidence_hash",
                             "snapshot_mismatch_component", "snapshot_row_updated_at", "projection_core_outcome",
                             "resolution_generation"}) {
    EXPECT_FALSE(plain.contains(absent)) << absent;
  }
  // A plan without a projection bundle still carries every projection counter.
  EXPECT_EQ(plain.at("projection_core_row_count"), 0);
  EXPECT_EQ(plain.at("projection_overlay_patch_count"), 0);
  EXPECT_EQ(plain.at("projection_core_delivered"), false);
  EXPECT_EQ(plain.at("snapshot_read"), "");
  // With no trace id the counters start the object. Once the id is set it goes in front of them,
  // as checked further down.
  EXPECT_EQ(plain.begin().key(), "plan_change_count");
  EXPECT_EQ(std::prev(plain.end()).key(), "response_assembly");

  timings.plan_trace_id = "trace-1";
  // The largest 64-bit value exposes a lossy path: going through a double would give
  // 18446744073709551616, and a signed integer would give -1.
  timings.backend_total = std::numeric_limits<std::uint64_t>::max();
  timings.projection_core_outcome = "joined";
  // A record with all its defaults is enough to make the key appear: being set counts, not what is
  // inside.
  timings.resolution_generation = ResolutionTimings{};
  const Json full = records::encode(timings);
  EXPECT_EQ(full.begin().key(), "plan_trace_id");
  // u64 counters keep every digit.
  EXPECT_NE(records::json_text(full).find(R"("backend_total":18446744073709551615,)"), std::string::npos);
  EXPECT_EQ(full.at("projection_core_outcome"), "joined");
  EXPECT_EQ(std::prev(full.end()).key(), "resolution_generation");
}

TEST(PlanTimingsJson, TheResolutionRecordIsWrittenWholeInItsOrder) {
  // Three members are changed and the rest left alone, so the expected text also shows that zeros
  // and false flags are written out.
  ResolutionTimings resolution;
  resolution.total = 12;
  resolution.attempt_count = 2;
  resolution.provenance_completed = true;
  EXPECT_EQ(records::encode_text(resolution),
            R"({"total":12,"lock_wait":0,"signature_load":0,"settings_evidence_load":0,"input_load":0,)"
            R"("snapshot_check":0,"field_inventory":0,"candidate_build":0,"candidate_assessment":0,)"
            R"("resolve_projection":0,"snapshot_save":0,"provenance_projection":0,"decision_overlay":0,)"
            R"("provenance_save":0,"field_count":0,"candidate_count":0,"attempt_count":2,)"
            R"("snapshot_cache_hit":false,"shared_with_provenance":false,"provenance_completed":true})");
}

TEST(ResolutionGenerationWriters, WriteTheirOneKeyInItsValueForm) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*write)(Json&);
    const char* text;
  };
  // The typed arguments choose between the number form and the record form. An empty record is
  // written as null here, unlike in the encoded plan timings, where the key is left out.
  const Case cases[] = {
      {"plan generation", [](Json& o) { write_resolution_generation(o, std::int64_t{7}); },
       R"({"before":1,"resolution_generation":7})"},
      {"negative generation", [](Json& o) { write_resolution_generation(o, std::int64_t{-3}); },
       R"({"before":1,"resolution_generation":-3})"},
      {"no resolution timings",
       [](Json& o) { write_resolution_generation(o, std::optional<ResolutionTimings>()); },
       R"({"before":1,"resolution_generation":null})"},
  };
  for (const auto& c : cases) {
    Json object = Json::object();
    // The existing key must stay in place and come first, which shows that the writer adds to the
    // object and does not replace it.
    object["before"] = 1;
    c.write(object);
    EXPECT_EQ(records::json_text(object), c.text) << c.name;
  }
  Json object = Json::object();
  ResolutionTimings timings;
  // A non-default count makes sure the given record is written, not a fresh one.
  timings.field_count = 4;
  write_resolution_generation(object, std::optional<ResolutionTimings>(timings));
  EXPECT_EQ(records::json_text(object.at("resolution_generation")), records::encode_text(timings));
}

}  // namespace
}  // namespace kerbonix::auto_fill::model
