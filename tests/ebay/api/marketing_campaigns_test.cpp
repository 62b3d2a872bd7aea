// Paging through the Marketing campaign list and reading each campaign into a
// summary: where paging stops, what each request carries, what a failed page
// leaves.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/api/marketing_campaigns.hpp"
#include "records/encode.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {
namespace {

using kerbonix::testing::FakeResponse;
using kerbonix::testing::ScriptedAnswer;

// `count` campaigns numbered from `first`; the first `blank` of them have a
// blank id.
Json campaign_page(int count, int first = 0, int blank = 0) {
  Json campaigns = Json::array();
  for (int i = 0; i < count; ++i) {
    // A blank campaign still uses up its number: with count 200 and blank 3, the ids that can be
    // read run from C3 to C199.
    campaigns.push_back({{"campaignId", i < blank ? "  " : "C" + std::to_string(first + i)},
                         {"campaignName", "n"},
                         {"fundingStrategy", {{"fundingModel", "COST_PER_SALE"}}}});
  }
  return campaigns;
}

// `total` is any JSON value, not an integer, so that a page can carry a total of the wrong type.
// Without it the member is missing from the body.
ScriptedAnswer page_answer(Json campaigns, std::optional<Json> total = std::nullopt) {
  Json body{{"campaigns", std::move(campaigns)}};
  if (total) body["total"] = *total;
  return {FakeResponse{200, body.dump()}, {}};
}

class MarketingCampaigns : public kerbonix::testing::EbayProxyFixture {
 protected:
  Result<std::vector<EbayCampaignSummary>> fetch(bool sandbox = true) {
    return fetch_ebay_campaigns(*services::shared_http_client(), context(sandbox));
  }

  std::vector<std::string> offsets() {
    std::vector<std::string> out;
    // A request without an offset is listed as "?", so it fails the comparison instead of going
    // unnoticed.
    for (const auto& request : ebay.campaign_requests()) out.push_back(request.param("offset").value_or("?"));
    return out;
  }
};

TEST_F(MarketingCampaigns, TwoPagesAreFetchedInTurnWithTheUserHeaders) {
  for (bool sandbox : {true, false}) {
    SCOPED_TRACE(sandbox);
    // Without this, offsets() would also list the requests of the previous pass.
    cloud.clear_requests();
    // The total of 250 stands on the first page alone and must be remembered. The second page is
    // numbered from 200, so the ids C0 and C249 at the ends show that the pages were joined in
    // order.
    ebay.script_campaigns({page_answer(campaign_page(200), 250), page_answer(campaign_page(50, 200))});
    auto campaigns = fetch(sandbox);
    ASSERT_TRUE(campaigns) << campaigns.error();
    ASSERT_EQ(campaigns->size(), 250u);
    EXPECT_EQ(campaigns->front().campaign_id, "C0");
    EXPECT_EQ(campaigns->back().campaign_id, "C249");
    EXPECT_EQ(offsets(), (std::vector<std::string>{"0", "200"}));
    for (const auto& request : ebay.campaign_requests()) {
      EXPECT_EQ(request.param("limit"), "200");
      EXPECT_EQ(request.body, "");
      EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
      EXPECT_EQ(request.header("X-Kerbonix-Client"), "desktop");
      EXPECT_TRUE(request.header("X-Kerbonix-Version"));
      EXPECT_EQ(request.header("X-Usage-Action"), "ebay.user.request");
      EXPECT_EQ(request.header("X-Usage-Action-Detail"), "ebay.user.marketing.list_campaigns");
      EXPECT_EQ(request.header("X-EBAY-Sandbox"), sandbox ? "true" : "false");
    }
  }
}

// The context is built by hand, as the fixture's own has no extra slashes. Two are added, so
// cutting off a single one would not be enough.
TEST_F(MarketingCampaigns, ABaseUrlEndingInSlashesStillGivesOneSlash) {
  ebay.script_campaigns({page_answer(campaign_page(1), 1)});
  auto campaigns =
      fetch_ebay_campaigns(*services::shared_http_client(), {ebay.integrations_base_url() + "//", kToken, true});
  ASSERT_TRUE(campaigns) << campaigns.error();
  EXPECT_EQ(campaigns->size(), 1u);
  EXPECT_EQ(ebay.campaign_requests().size(), 1u);
}

// Paging goes on while the offset is below the total, or below 1000 if no usable total was sent,
// and an empty page ends it at once. The first valid total stands: with 300 and later 5000, paging
// stops at offset 400, and the whole second page is kept, which makes 400 campaigns. A total of
// zero or less also stops after the first page but keeps its 5 campaigns. Three skipped campaigns
// leave 197 summaries, yet the next request still asks for offset 200.
TEST_F(MarketingCampaigns, PagingStopsAtTheTotalAtAThousandOrAtAnEmptyPage) {
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> pages;
    std::vector<std::string> offsets;
    std::size_t count;
  };
  // Where fewer pages are scripted than requested, the last answer is repeated, so one page of 200
  // serves all five requests up to 1000. The total 450.0 stays a floating point number in the JSON
  // text and is therefore not taken as an integer. 1 << 63 is one more than the largest signed
  // 64-bit value.
  const std::vector<Case> cases = {
      {"total met by the first page", {page_answer(campaign_page(150), 150)}, {"0"}, 150},
      {"total zero", {page_answer(campaign_page(5), 0)}, {"0"}, 5},
      {"negative total", {page_answer(campaign_page(5), -3)}, {"0"}, 5},
      {"no total ever", {page_answer(campaign_page(200))}, {"0", "200", "400", "600", "800"}, 1000},
      {"fractional total is none", {page_answer(campaign_page(200), 450.0)}, {"0", "200", "400", "600", "800"}, 1000},
      {"text total is none", {page_answer(campaign_page(200), "300")}, {"0", "200", "400", "600", "800"}, 1000},
      {"total beyond 64 bits is none",
       {page_answer(campaign_page(200), Json(std::uint64_t{1} << 63))},
       {"0", "200", "400", "600", "800"},
       1000},
      {"total read from a later page",
       {page_answer(campaign_page(200)), page_answer(campaign_page(100, 200), 300)},
       {"0", "200"},
       300},
      {"total kept once set",
       {page_answer(campaign_page(200), 300), page_answer(campaign_page(200, 200), 5000)},
       {"0", "200"},
       400},
      {"an empty page ends it", {page_answer(campaign_page(200)), page_answer(Json::array())}, {"0", "200"}, 200},
      {"no campaigns member", {{FakeResponse{200, R"({"total":5})"}, {}}}, {"0"}, 0},
      {"campaigns not a list", {{FakeResponse{200, R"({"campaigns":{"a":1}})"}, {}}}, {"0"}, 0},
      {"skipped campaigns still move the offset",
       {page_answer(campaign_page(200, 0, 3)), page_answer(Json::array())},
       {"0", "200"},
       197},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud.clear_requests();
    ebay.script_campaigns(c.pages);
    auto campaigns = fetch();
    ASSERT_TRUE(campaigns) << campaigns.error();
    EXPECT_EQ(campaigns->size(), c.count);
    EXPECT_EQ(offsets(), c.offsets);
  }
}

// The 200 campaigns of the good first page are not returned as a partial result. The message holds
// the status code, its reason phrase and the unchanged body; 599 has no standard phrase, so a
// placeholder takes its place.
TEST_F(MarketingCampaigns, AFailedPageFailsTheWholeFetch) {
  struct Case {
    std::string name;
    FakeResponse second_page;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"status", FakeResponse{500, R"({"errors":[]})"}, R"(List campaigns failed (500 Internal Server Error): {"errors":[]})"},
      {"unknown status", FakeResponse{599, "x"}, "List campaigns failed (599 <unknown status code>): x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The total of 400 is what makes the fetch ask for the second, failing page.
    ebay.script_campaigns({page_answer(campaign_page(200), 400), {c.second_page, {}}});
    auto campaigns = fetch();
    ASSERT_FALSE(campaigns);
    EXPECT_EQ(campaigns.error().message, c.message);
  }
  // A body that is not JSON fails with the reader's words, not a status.
  ebay.script_campaigns({{FakeResponse{200, "not json"}, {}}});
  auto unreadable = fetch();
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(unreadable.error().message.empty());
  EXPECT_EQ(unreadable.error().message.find("List campaigns failed"), std::string::npos);
}

// The id and the name are trimmed, but the funding model and the status keep their blanks, as in "
// RUNNING". A name or funding model that is missing or not text becomes empty, whereas a missing
// status or ad rate strategy is left out of the encoded text. A campaign without a usable text id
// is skipped, so the number 42 does not count as one.
TEST(CampaignSummaryFromJson, ReadsEachMemberAsEbaySendsIt) {
  struct Case {
    const char* campaign;
    std::optional<std::string> summary;  // encoded; none when skipped
  };
  const std::vector<Case> cases = {
      {R"({"campaignId":" C1 ","campaignName":"  Spring sale ","status":" RUNNING",)"
       R"("fundingStrategy":{"fundingModel":" COST_PER_SALE","adRateStrategy":"DYNAMIC"}})",
       R"({"campaign_id":"C1","campaign_name":"Spring sale","funding_model":" COST_PER_SALE",)"
       R"("ad_rate_strategy":"DYNAMIC","status":" RUNNING"})"},
      {R"({"campaignId":"C2"})", R"({"campaign_id":"C2","campaign_name":"","funding_model":""})"},
      {R"({"campaignId":"C3","campaignName":7,"status":null,"fundingStrategy":"CPS"})",
       R"({"campaign_id":"C3","campaign_name":"","funding_model":""})"},
      {R"({"campaignId":"C4","fundingStrategy":{"fundingModel":1,"adRateStrategy":"FIXED"}})",
       R"({"campaign_id":"C4","campaign_name":"","funding_model":"","ad_rate_strategy":"FIXED"})"},
      {R"({"campaignId":"  ","campaignName":"blank id"})", std::nullopt},
      {R"({"campaignId":42})", std::nullopt},
      {R"({"campaignName":"no id"})", std::nullopt},
      {R"("C5")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.campaign);
    auto summary = campaign_summary_from_json(Json::parse(c.campaign));
    // Both sides must agree on being present before `*c.summary` is read below.
    ASSERT_EQ(summary.has_value(), c.summary.has_value());
    if (summary) {
      // Comparing the encoded text also checks the member order and that absent members are not
      // written.
      EXPECT_EQ(records::encode_text(*summary), *c.summary);
    }
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
