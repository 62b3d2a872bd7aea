// Taking over a listing's source authority through `kerbonix invoke`, as a
// script would: the answer names each claim as it was asked for and reports
// the command's waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "faces/program_fixture.hpp"

namespace kerbonix {
namespace {

class InvokeSourceClaims : public kerbonix::testing::ProgramFixture {
 protected:
  InvokeSourceClaims() : ProgramFixture("kerbonix-invoke-claims") {}
};

TEST_F(InvokeSourceClaims, ClaimsComeBackInRequestOrderWithCanonicalSourcesAndAllTimings) {
  const Json args = {{"listingId", "  listing-7 "},
                     {"claims",
                      {{{"sourceId", " Best-Buy "}, {"resultId", " SKU-12 "}},
                       {{"sourceId", "discogs"}, {"resultId", "Release:5"}, {"lotIndex", 0}},
                       {{"sourceId", "WIKIDATA"}},
                       {{"sourceId", " Best-Buy "}, {"resultId", " SKU-12 "}}}}};
  const Outcome outcome = run({"invoke", "supersede_source_authority_claims", args.dump()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Json answer = Json::parse(outcome.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(answer.is_object()) << outcome.out;

  EXPECT_EQ(answer["listing_id"], "listing-7");
  // result ids exactly as sent, absent members null, duplicates kept in place.
  const Json expected_claims = Json::parse(R"([
    {"source_id":"bestbuy","result_id":" SKU-12 ","lot_index":null},
    {"source_id":"discogs","result_id":"Release:5","lot_index":0},
    {"source_id":"wikidata","result_id":null,"lot_index":null},
    {"source_id":"bestbuy","result_id":" SKU-12 ","lot_index":null}])");
  EXPECT_EQ(answer["claims"], expected_claims);

  const Json& timings = answer["diagnostic_timings_ms"];
  ASSERT_TRUE(timings.is_object()) << outcome.out;
  EXPECT_EQ(timings.size(), 5u);
  for (const char* wait : {"backend_total", "authority_claim_lock_wait", "source_commit_lock_wait"}) {
    EXPECT_TRUE(timings[wait].is_number_unsigned()) << wait << ": " << timings.dump();
  }
  EXPECT_GE(timings["backend_total"].get<std::uint64_t>(),
            timings["authority_claim_lock_wait"].get<std::uint64_t>() +
                timings["source_commit_lock_wait"].get<std::uint64_t>());
  const std::int64_t ingress = timings["native_ingress_epoch_ms"].get<std::int64_t>();
  const std::int64_t ready = timings["native_response_ready_epoch_ms"].get<std::int64_t>();
  EXPECT_GT(ingress, 1'600'000'000'000);  // milliseconds, not seconds
  EXPECT_LE(ingress, ready);
}

}  // namespace
}  // namespace kerbonix
