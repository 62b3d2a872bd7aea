// The promoted-listings records (campaign summaries, advertising eligibility)
// and the category inference outcome, in their JSON forms both ways.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/category_records.hpp"
#include "ebay/api/promotion_records.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {
namespace {

// Gives the error message, or "(decoded)" when there is none, so the refusal tables can compare
// whole messages with one equality check. A value accepted by mistake then shows up as a plain
// text mismatch.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

TEST(EbayCampaignSummary, OptionalMembersAreLeftOutWhenAbsent) {
  // The first row mixes the member order and adds an unknown member; the output drops the extra
  // and follows the record's own order. An absent strategy and a null status are both left out
  // when written, while empty texts are kept. The last row reads the array form, which is still
  // written as an object.
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {R"({"status":"RUNNING","ad_rate_strategy":"FIXED","funding_model":"COST_PER_SALE","campaign_name":"Spring",)"
       R"("campaign_id":"C1","extra":[1]})",
       R"({"campaign_id":"C1","campaign_name":"Spring","funding_model":"COST_PER_SALE","ad_rate_strategy":"FIXED",)"
       R"("status":"RUNNING"})"},
      {R"({"campaign_id":"C2","campaign_name":"","funding_model":"","status":null})",
       R"({"campaign_id":"C2","campaign_name":"","funding_model":""})"},
      {R"({"campaign_id":"C3","campaign_name":"n","funding_model":"f","status":"ENDED"})",
       R"({"campaign_id":"C3","campaign_name":"n","funding_model":"f","status":"ENDED"})"},
      {R"(["C4","n","f",null,"PAUSED"])", R"({"campaign_id":"C4","campaign_name":"n","funding_model":"f","status":"PAUSED"})"},
  };
  for (const auto& c : cases) {
    auto summary = records::decode_text<EbayCampaignSummary>(c.given);
    ASSERT_TRUE(summary) << c.given << ": " << summary.error();
    // Compares the exact text, so member order and the absence of spaces are part of the written
    // form.
    EXPECT_EQ(records::encode_text(*summary), c.written);
    // What is written reads back as the same summary.
    auto again = records::decode_text<EbayCampaignSummary>(c.written);
    ASSERT_TRUE(again) << again.error();
    // Equality is checked through the encoded text, which also shows that writing a second time
    // changes nothing.
    EXPECT_EQ(records::encode_text(*again), c.written);
  }
  // Absent optional members have no value at all, which keeps them apart from an empty text that
  // was sent.
  auto partial = records::decode_text<EbayCampaignSummary>(R"({"campaign_id":"C","campaign_name":"n","funding_model":"f"})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->ad_rate_strategy, std::nullopt);
  EXPECT_EQ(partial->status, std::nullopt);

  // A list is an array of such objects, in list order.
  const std::vector<EbayCampaignSummary> list{{"B", "b", "", std::nullopt, "RUNNING"}, {"A", "a", "CPS", "X", std::nullopt}};
  // "B" stays ahead of "A", so nothing is sorted. In the first object the empty funding model is
  // written as "" while the unset strategy disappears.
  EXPECT_EQ(records::encode_text(list),
            R"([{"campaign_id":"B","campaign_name":"b","funding_model":"","status":"RUNNING"},)"
            R"({"campaign_id":"A","campaign_name":"a","funding_model":"CPS","ad_rate_strategy":"X"}])");
}

TEST(EbayCampaignSummary, Refusals) {
  // Absent members are reported one at a time in record order, so the empty object names
  // campaign_id although three are lacking. The array form is stricter than the object form: the
  // two optional members still need a place, with null for no value, so four elements are too few
  // and six too many.
  const std::pair<Json, const char*> cases[] = {
      {Json::object(), "missing field `campaign_id`"},
      {Json{{"funding_model", "f"}, {"campaign_id", "C"}}, "missing field `campaign_name`"},
      {Json{{"campaign_id", "C"}, {"campaign_name", "n"}}, "missing field `funding_model`"},
      {Json{{"campaign_id", "C"}, {"campaign_name", "n"}, {"funding_model", nullptr}},
       "invalid type: null, expected a string"},
      {Json::array({"C", "n", "f", nullptr}), "invalid length 4, expected struct EbayCampaignSummary with 5 elements"},
      {Json::array({"C", "n", "f", nullptr, nullptr, 1}), "invalid length 6, expected fewer elements in array"},
      {Json("C"), "invalid type: string \"C\", expected struct EbayCampaignSummary"},
  };
  for (const auto& [value, message] : cases) {
    // Here the whole message has to match, not just a part of it; the dumped value tells which row
    // failed.
    EXPECT_EQ(error_of(records::decode<EbayCampaignSummary>(value)), message) << value.dump();
  }
}

// These records write null for an absent value, where the campaign summary leaves the member out.
// Code that reads the output can count on the three members being there for each program.
TEST(SellerEligibility, AbsentValuesAreWrittenAsNull) {
  // An empty response gains its list when written, and an empty entry becomes three nulls. In the
  // last row the brackets are, from the outside in, the response, its list and one entry, each in
  // array form.
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {R"({})", R"({"advertisingEligibility":[]})"},
      {R"([])", R"({"advertisingEligibility":[]})"},
      {R"({"advertisingEligibility":[]})", R"({"advertisingEligibility":[]})"},
      {R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS"}]})",
       R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS","status":null,"reason":null}]})"},
      {R"({"advertisingEligibility":[{"reason":"r","status":"INELIGIBLE","programType":"P","x":1},{},[null,"S",null]]})",
       R"({"advertisingEligibility":[{"programType":"P","status":"INELIGIBLE","reason":"r"},)"
       R"({"programType":null,"status":null,"reason":null},{"programType":null,"status":"S","reason":null}]})"},
      {R"([[["P","ELIGIBLE",null]]])",
       R"({"advertisingEligibility":[{"programType":"P","status":"ELIGIBLE","reason":null}]})"},
  };
  for (const auto& c : cases) {
    auto answer = records::decode_text<SellerEligibilityMultiProgramResponse>(c.given);
    ASSERT_TRUE(answer) << c.given << ": " << answer.error();
    EXPECT_EQ(records::encode_text(*answer), c.written);
    // The nulls just written have to be readable as absent values, or the output could not be
    // decoded again.
    auto again = records::decode_text<SellerEligibilityMultiProgramResponse>(c.written);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(records::encode_text(*again), c.written);
  }
}

TEST(SellerEligibility, Refusals) {
  // Arrays are built with Json::array because nested braces holding pairs that start with a string
  // would become an object: {{"P","S"}} means {"P":"S"}. The response has one member, so its array
  // form fails with two elements, and an entry needs its three places filled. Null is refused for
  // the list and for the whole response, though it is accepted for the texts of an entry.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"advertisingEligibility", nullptr}}, "invalid type: null, expected a sequence"},
      {Json{{"advertisingEligibility", Json::array({1})}}, "invalid type: integer `1`, expected struct SellerEligibilityResponse"},
      {Json{{"advertisingEligibility", Json::array({Json::array({"P", "S"})})}},
       "invalid length 2, expected struct SellerEligibilityResponse with 3 elements"},
      {Json{{"advertisingEligibility", Json::array({Json{{"programType", 5}}})}},
       "invalid type: integer `5`, expected a string"},
      {Json::array({Json::array(), 1}), "invalid length 2, expected fewer elements in array"},
      {Json(nullptr), "invalid type: null, expected struct SellerEligibilityMultiProgramResponse"},
  };
  for (const auto& [value, message] : cases) {
    EXPECT_EQ(error_of(records::decode<SellerEligibilityMultiProgramResponse>(value)), message) << value.dump();
  }
}

TEST(EbayCategoryInferenceOutcome, VariantsAndRefusals) {
  using Outcome = EbayCategoryInferenceOutcome;
  // A variant can be read from its bare name or from an object with that name as its one key and
  // null as the value. Writing uses the bare name, so text that came in as an object goes out as a
  // string.
  for (const auto& [text, outcome] : {std::pair{"committed", Outcome::committed}, std::pair{"superseded", Outcome::superseded}}) {
    EXPECT_EQ(records::decode<Outcome>(Json(text)), outcome) << text;
    // The inner braces form a key and value pair, so this is the object {"committed":null} on the
    // first pass and not an array.
    EXPECT_EQ(records::decode<Outcome>(Json{{text, nullptr}}), outcome) << text;
    // The encoded form is JSON text, so the quotes belong to the expected value.
    EXPECT_EQ(records::encode_text(outcome), "\"" + std::string(text) + "\"");
  }
  // Variant names are matched with their case, and an unknown name gives the same message in both
  // forms. The object form takes no value but null and exactly one key: two keys fail even though
  // both are known variants.
  const std::pair<Json, const char*> cases[] = {
      {Json("Committed"), "unknown variant `Committed`, expected `committed` or `superseded`"},
      {Json{{"stored", nullptr}}, "unknown variant `stored`, expected `committed` or `superseded`"},
      {Json{{"committed", false}}, "invalid type: boolean `false`, expected unit"},
      {Json{{"committed", nullptr}, {"superseded", nullptr}}, "invalid value: map, expected map with a single key"},
      {Json(nullptr), "invalid type: null, expected string or map"},
      {Json(0), "invalid type: integer `0`, expected string or map"},
  };
  for (const auto& [value, message] : cases) {
    EXPECT_EQ(error_of(records::decode<Outcome>(value)), message) << value.dump();
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
