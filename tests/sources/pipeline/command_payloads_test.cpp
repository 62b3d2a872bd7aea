// The replies the source commands send and the argument records they read:
// members and their order, what is left out, and which arguments are refused.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// Comparing serialized text instead of Json values makes member order and number spelling part of
// each expectation, so a reordered member fails here even when the content is the same.
std::string text(const Json& value) { return records::json_text(value); }

// One response is written twice, first without a reason and then with one. An unset reason drops
// its member, whereas an unset result_id or projection stays in the reply as null, so absence is
// spelled in two ways within one object.
TEST(CommandPayloads, MutationReplyLeavesTheReasonOutOnlyWhenThereIsNone) {
  SourceMutationResponse r;
  r.listing_id = "L";
  r.source_id = "discogs";
  r.partition = SourceResultPartition::discogs_lot_candidate(2, "r123");
  // The id is derived from the partition so that the two agree: lot index 2 and key r123 give
  // lot:2:r123. The response holds both separately, so a changed partition needs its id worked out
  // again.
  r.result_id = partition_result_id(r.partition);
  r.authority_generation = 7;
  r.authority_revision = -1;
  r.projection_revision = 3;
  // The status was never set above, so "applied" is the default of the struct. The revision of -1
  // must come out signed.
  EXPECT_EQ(text(source_mutation_response_to_json(r)),
            R"({"listing_id":"L","source_id":"discogs","result_id":"lot:2:r123","partition":{"kind":)"
            R"("discogs_lot_candidate","lot_index":2,"candidate_key":"r123"},"authority_generation":7,)"
            R"("authority_revision":-1,"projection_revision":3,"status":"applied","projection":null})");
  r.reason = SourceAuthorityOutcomeReason::authority_superseded;
  r.status = SourceFinalizeStatus::stale;
  r.partition = SourceResultPartition::results();
  // The results partition covers no single candidate and has no id, which the reply writes as a
  // null result_id.
  r.result_id = partition_result_id(r.partition);
  EXPECT_EQ(text(source_mutation_response_to_json(r)),
            R"({"listing_id":"L","source_id":"discogs","result_id":null,"partition":{"kind":"results"},)"
            R"("authority_generation":7,"authority_revision":-1,"projection_revision":3,"status":"stale",)"
            R"("reason":"authority_superseded","projection":null})");
}

// Each of the four partition forms is written and decoded again, then compared as a value. The lot
// index of -4 shows that the sign survives the trip; the assertion on the decode comes first
// because the next check dereferences it.
TEST(CommandPayloads, PartitionsReadBackAsWritten) {
  for (const auto& p : {SourceResultPartition::results(), SourceResultPartition::candidate("x"),
                        SourceResultPartition::discogs_lot(-4), SourceResultPartition::discogs_lot_candidate(1, "k")}) {
    auto back = records::decode<SourceResultPartition>(source_result_partition_to_json(p));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p) << text(source_result_partition_to_json(p));
  }
}

// The status decides which members an entry has. A missing entry carries only its source and
// projection revision, an invalid one adds a null authority_revision and the diagnostic, and an
// authoritative one has a real revision and its selections.
TEST(CommandPayloads, HydrationEntriesHaveTheMembersOfTheirStatus) {
  SourceAuthorityHydration h;
  h.listing_id = "L";
  // No status is given here, so this entry relies on missing being the default.
  SourceAuthorityHydrationEntry missing{.source_id = "kerboai", .projection_revision = 1};
  SourceAuthorityHydrationEntry invalid{.status = SourceAuthorityHydrationEntry::Status::invalid,
                                        .source_id = "discogs",
                                        .projection_revision = 2,
                                        .diagnostic = "bad"};
  SourceAuthorityHydrationEntry good{.status = SourceAuthorityHydrationEntry::Status::authoritative,
                                     .source_id = "ebay",
                                     .authority_revision = 4,
                                     .projection_revision = 5};
  // Aliases, evidence and use_origin are left at their defaults, which the expected text shows as
  // two empty lists and "manual". Changing a default therefore changes this reply.
  good.selections.push_back(SourceAuthoritySelectionProjection{.result_id = "item:1",
                                                               .partition = SourceResultPartition::candidate("item:1"),
                                                               .authority_generation = 9});
  h.sources = {missing, invalid, good};
  EXPECT_EQ(text(source_authority_hydration_to_json(h)),
            R"({"listing_id":"L","sources":[{"status":"missing","source_id":"kerboai","projection_revision":1},)"
            R"({"status":"invalid","source_id":"discogs","authority_revision":null,"projection_revision":2,)"
            R"("diagnostic":"bad"},{"status":"authoritative","source_id":"ebay","authority_revision":4,)"
            R"("projection_revision":5,"selections":[{"result_id":"item:1","aliases":[],"partition":{"kind":)"
            R"("candidate","candidate_key":"item:1"},"authority_generation":9,"use_origin":"manual","evidence":[]}]}]})");
}

TEST(CommandPayloads, BatchTimingsWriteNullForAbsentMeasurementsAndLeaveTheErrorOut) {
  SourceResultSelectionsUseOriginResponse r;
  r.diagnostic_timings_ms.auto_fill_preparation_status = "not_requested";
  const std::string out = text(source_result_selections_use_origin_response_to_json(r));
  EXPECT_NE(out.find(R"("auto_fill_preparation_join_wait":null)"), std::string::npos) << out;
  // The closing brace in the pattern matters: it shows that the status is the last member of its
  // object, so no error member follows it.
  EXPECT_NE(out.find(R"("auto_fill_preparation_promoted":null,"auto_fill_preparation_status":"not_requested"})"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("auto_fill_preparation_error"), std::string::npos);
  // With nothing superseded the claims member is still written as an empty list, while the timings
  // member, which has no value, is left out altogether.
  EXPECT_EQ(text(source_authority_supersede_response_to_json({.listing_id = "L"})),
            R"({"listing_id":"L","claims":[]})");
}

TEST(CommandPayloads, SupersedeAnswerWritesEveryClaimMemberAndTheFiveTimingsInOrder) {
  SourceAuthoritySupersedeResponse r{.listing_id = "L"};
  // The blanks and the capital in " Release:5 " must reach the reply unchanged, since the writer
  // does not normalize ids. Lot index 0 is a real index and must stay distinct from an absent one,
  // which becomes null.
  r.claims = {{.source_id = "discogs", .result_id = " Release:5 ", .lot_index = 0},
              {.source_id = "ebay", .result_id = std::nullopt, .lot_index = std::nullopt}};
  // The total is the largest unsigned 64-bit value, which would turn into -1 if it passed through
  // a signed integer. The epoch members are signed, so -1 has to survive there.
  r.diagnostic_timings_ms = SourceAuthoritySupersedeTimings{.backend_total = 18446744073709551615ULL,
                                                            .authority_claim_lock_wait = 0,
                                                            .source_commit_lock_wait = 7,
                                                            .native_ingress_epoch_ms = -1,
                                                            .native_response_ready_epoch_ms = 1700000000123};
  EXPECT_EQ(text(source_authority_supersede_response_to_json(r)),
            R"({"listing_id":"L","claims":[{"source_id":"discogs","result_id":" Release:5 ","lot_index":0},)"
            R"({"source_id":"ebay","result_id":null,"lot_index":null}],"diagnostic_timings_ms":)"
            R"({"backend_total":18446744073709551615,"authority_claim_lock_wait":0,"source_commit_lock_wait":7,)"
            R"("native_ingress_epoch_ms":-1,"native_response_ready_epoch_ms":1700000000123}})");
}

TEST(CommandPayloads, ArgumentRecordsReadWhatTheyMustAndRefuseTheRest) {
  struct Case {
    const char* json;
    const char* expect;  // "ok" or a part of the message
  };
  // Keys are matched in camelCase, so source_id counts as a missing sourceId. For the revision,
  // 3.5 has the wrong type, while 9223372036854775808 is an integer one above the signed 64-bit
  // maximum and so has an invalid value. A record may also come as an array, but only with its ten
  // members in place: nine are refused although the last one may be null.
  const Case updates[] = {
      {R"({"sourceId":"discogs"})", "ok"},
      {R"({"resultId":"x"})", "missing field `sourceId`"},
      {R"({"sourceId":null})", "invalid type: null"},
      {R"({"source_id":"discogs"})", "missing field `sourceId`"},
      {R"({"sourceId":"discogs","used":1})", "invalid type"},
      {R"({"sourceId":"discogs","useOrigin":"Manual"})", "unknown variant `Manual`"},
      {R"({"sourceId":"discogs","clearScope":{"all":null}})", "ok"},
      {R"({"sourceId":"discogs","evidence":{"fieldValues":{"title":"A","year":1999}}})", "invalid type"},
      {R"({"sourceId":"discogs","evidence":{"evidenceRef":"x"}})", "missing field `fieldValues`"},
      {R"({"sourceId":"discogs","expectedAuthorityRevision":3.5})", "invalid type"},
      {R"({"sourceId":"discogs","expectedAuthorityRevision":9223372036854775808})", "invalid value"},
      {R"(["discogs",null,null,null,null,null,null,null,null])", "invalid length"},
      {R"(["discogs",null,null,null,null,null,null,null,null,null])", "ok"},
  };
  for (const Case& c : updates) {
    auto got = records::decode<SourceResultSelectionUseOriginUpdate>(Json::parse(c.json));
    // Success is turned into the word "ok", so one substring search serves both accepted and
    // refused cases.
    const std::string message = got ? "ok" : got.error().message;
    EXPECT_NE(message.find(c.expect), std::string::npos) << c.json << " gave " << message;
  }
  auto bare = records::decode<SourceResultSelectionUseOriginUpdate>(Json::parse(R"({"sourceId":"x"})"));
  ASSERT_TRUE(bare);
  // A list that was not sent and a list sent empty must stay distinguishable, so the first decodes
  // to no value and the second to a value holding an empty list.
  EXPECT_FALSE(bare->supportingSourceIds);
  auto empty_list =
      records::decode<SourceResultSelectionUseOriginUpdate>(Json::parse(R"({"sourceId":"x","supportingSourceIds":[]})"));
  ASSERT_TRUE(empty_list && empty_list->supportingSourceIds);
  // Unlike the reason in a mutation reply, absent members of this record are written as null, so
  // the text names its ten members in order.
  EXPECT_EQ(text(source_result_selection_use_origin_update_to_json(*bare)),
            R"({"sourceId":"x","resultId":null,"useOrigin":null,"assessmentScore":null,"supportingSourceIds":null,)"
            R"("assessmentRefreshOnly":null,"used":null,"clearScope":null,"evidence":null,)"
            R"("expectedAuthorityRevision":null})");

  // The number's JSON type counts, not its value: 2.0 is refused although it is whole. A negative
  // index and null are both accepted.
  const Case claims[] = {
      {R"({"sourceId":"discogs","lotIndex":1.5})", "invalid type"},
      {R"({"sourceId":"discogs","lotIndex":2.0})", "invalid type"},
      {R"({"sourceId":"discogs","lotIndex":null})", "ok"},
      {R"({"sourceId":"discogs","lotIndex":-1})", "ok"},
  };
  for (const Case& c : claims) {
    auto got = records::decode<SourceAuthoritySupersedeClaimRequest>(Json::parse(c.json));
    const std::string message = got ? "ok" : got.error().message;
    EXPECT_NE(message.find(c.expect), std::string::npos) << c.json << " gave " << message;
  }
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
