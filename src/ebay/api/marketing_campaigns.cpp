/*
 * Fetches the seller's campaigns page by page and maps each usable element to a summary. Each
 * round builds a proxied request from the current offset, checks the answer, parses it, appends
 * the summaries and moves the offset on by the number of elements received. An empty or missing
 * page, the reported total or the offset limit ends the loop with what was gathered; a failed
 * request or an unparsable body returns the error instead.
 */
#include "ebay/api/marketing_campaigns.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "records/decode.hpp"

namespace kerbonix::ebay::api {

namespace campaign_detail {

// The pointer refers into `object`, so it must not outlive it. A value that is not a JSON object
// has no members to find and gives null, which lets callers pass any element unchecked.
const std::string* string_member(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// eBay's `total` counts only as a whole number that fits 64 signed bits.
std::optional<std::int64_t> reply_total(const Json& reply) {
  auto found = reply.find("total");
  if (found == reply.end()) return std::nullopt;
  // The unsigned test comes first because the library's integer test is true for unsigned numbers
  // as well, and a value above the signed maximum would turn negative in the cast.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return std::nullopt;
}

std::string campaign_page_url(const EbayProxyContext& context, std::int64_t offset) {
  return build_ebay_user_base_url(context.integrations_base_url) + "/sell/marketing/v1/ad_campaign?limit=" +
         std::to_string(kCampaignPageSize) + "&offset=" + std::to_string(offset);
}

}  // namespace campaign_detail

std::optional<EbayCampaignSummary> campaign_summary_from_json(const Json& campaign) {
  using campaign_detail::string_member;
  const std::string* id = string_member(campaign, "campaignId");
  if (!id) return std::nullopt;
  EbayCampaignSummary summary;
  summary.campaign_id = std::string(trim_unicode_whitespace(*id));
  if (summary.campaign_id.empty()) return std::nullopt;
  if (const std::string* name = string_member(campaign, "campaignName")) {
    summary.campaign_name = std::string(trim_unicode_whitespace(*name));
  }
  if (auto funding = campaign.find("fundingStrategy"); funding != campaign.end()) {
    // A `fundingStrategy` that is null or not an object leaves both fields at their defaults.
    // These texts are stored as sent, while the id and name are trimmed.
    if (const std::string* model = string_member(*funding, "fundingModel")) summary.funding_model = *model;
    if (const std::string* rate = string_member(*funding, "adRateStrategy")) summary.ad_rate_strategy = *rate;
  }
  if (const std::string* status = string_member(campaign, "status")) summary.status = *status;
  return summary;
}

Result<std::vector<EbayCampaignSummary>> fetch_ebay_campaigns(const services::HttpClient& client,
                                                              const EbayProxyContext& context) {
  std::vector<EbayCampaignSummary> campaigns;
  std::optional<std::int64_t> total;
  std::int64_t offset = 0;
  while (true) {
    services::HttpRequest request;
    request.url = campaign_detail::campaign_page_url(context, offset);
    build_ebay_user_request(request, context.app_token, context.sandbox, kListCampaignsUsageDetail);
    // The inner TRY passes on a failure to send, the outer one a status that is not a success.
    auto response = TRY(ensure_ebay_response_success(TRY(client.send(request)), kListCampaignsLabel));
    auto reply = records::parse_json_text(response.body);
    if (!reply) return fail(services::reply_text_for_message(reply.error().message));

    const auto page = reply->find("campaigns");
    // An empty page has to end the loop: the offset would not move and the same request would
    // repeat forever.
    if (page == reply->end() || !page->is_array() || page->empty()) return campaigns;
    for (const Json& element : *page) {
      if (auto summary = campaign_summary_from_json(element)) campaigns.push_back(std::move(*summary));
    }
    // The first usable total is kept for the whole fetch. With a total of 450 and full pages, the
    // offsets asked for are 0, 200 and 400; the last page brings the offset to 450 and the fetch
    // ends.
    if (!total) total = campaign_detail::reply_total(*reply);
    // Skipped elements still took their place in eBay's paging.
    offset += static_cast<std::int64_t>(page->size());
    if (offset >= kCampaignOffsetLimit) return campaigns;
    if (total && offset >= *total) return campaigns;
  }
}

}  // namespace kerbonix::ebay::api
