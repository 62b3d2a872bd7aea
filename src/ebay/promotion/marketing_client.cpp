/*
 * Makes the calls that create, change and look up eBay ad campaigns and their ads, and the one
 * that asks for advertising eligibility. Campaign calls build their address with campaign_url and
 * go out through post_json or get_unless_absent, which check the status before a header or body is
 * read. Creating calls take the new id from the Location header, bulk calls search the body for
 * failures of single listings, and lookups answer none on a 404. Nothing is remembered between
 * calls, so the caller has to carry a campaign's id from its creation or lookup to the later
 * calls.
 */
#include "ebay/promotion/marketing_client.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "common/url_text.hpp"
#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "records/decode.hpp"

namespace kerbonix::ebay::promotion {

namespace marketing_detail {

constexpr std::string_view kCampaignsPath = "/sell/marketing/v1/ad_campaign";
constexpr std::string_view kEligibilityPath = "/sell/account/v1/advertising_eligibility";
constexpr std::string_view kMarketplaceHeader = "X-EBAY-C-MARKETPLACE-ID";

// A header value counts only as visible ASCII (space and tab allowed): any
// other byte makes it unreadable, as if absent.
bool is_readable_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7f || c > 0x7f) return false;
  }
  return true;
}

// None covers three cases alike: no Location header, one with unreadable bytes, and one whose last
// path segment is blank. An empty header value passes the byte check and is turned away by the
// blank check in resource_id_from_location.
std::optional<std::string> id_from_location_header(const services::HttpResponse& response) {
  const auto location = response.header("Location");
  if (!location || !is_readable_header_value(*location)) return std::nullopt;
  return resource_id_from_location(*location);
}

// A campaign id goes into the path of every later call on the campaign, so
// only letters, digits, '-' and '_' are taken: a blank, '%', '#', '.' or '/'
// would make those calls reach another address.
bool is_plain_campaign_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

Error unusable_campaign_address(std::string_view address) {
  return Error(ErrorKind::remote,
               fmt::format("The cloud answered with a campaign address Kerbonix can't use ({}). Try the promotion "
                           "again later.",
                           services::reply_text_for_message(address)));
}

// The new campaign's id from its creation answer.
Result<std::string> campaign_id_from_answer(const services::HttpResponse& response) {
  // A missing id and an unusable one get different errors. A last segment such as "12%20" is found
  // but refused by the plain-id test, and the error is then built from the whole header value, not
  // just the segment.
  auto id = id_from_location_header(response);
  if (!id) return fail(ErrorKind::remote, "Missing campaign ID.");
  if (!is_plain_campaign_id(*id)) return fail(unusable_campaign_address(response.header("Location").value_or("")));
  return std::move(*id);
}

// Joins the parts as they are, without escaping, so the id must already be plain. Id "12" with
// operation "ad" ends in "/ad_campaign/12/ad"; with both empty the address is that of the campaign
// collection, which is where new campaigns are posted.
std::string campaign_url(const api::EbayProxyContext& context, std::string_view campaign_id,
                         std::string_view operation) {
  std::string url = api::build_ebay_user_base_url(context.integrations_base_url);
  url += kCampaignsPath;
  if (!campaign_id.empty()) {
    url += '/';
    url += campaign_id;
  }
  if (!operation.empty()) {
    url += '/';
    url += operation;
  }
  return url;
}

// Sends a GET; eBay's 404 ("none of those") is answered as none, any other
// answer passes the status check.
Result<std::optional<services::HttpResponse>> get_unless_absent(const services::HttpClient& client,
                                                                const api::EbayProxyContext& context,
                                                                std::string url, std::string_view detail,
                                                                std::string_view label) {
  services::HttpRequest request;
  request.url = std::move(url);
  api::build_ebay_user_request(request, context.app_token, context.sandbox, detail);
  auto response = TRY(client.send(request));
  // The 404 is picked out before the status check, so that "nothing found" reaches the caller as
  // an empty answer and not through the error path.
  if (response.status == 404) return std::optional<services::HttpResponse>{};
  return std::optional<services::HttpResponse>{TRY(api::ensure_ebay_response_success(std::move(response), label))};
}

// Sends a JSON POST and passes the answer through the status check.
Result<services::HttpResponse> post_json(const services::HttpClient& client, const api::EbayProxyContext& context,
                                         std::string url, const Json& body, std::string_view detail,
                                         std::string_view label) {
  services::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  // Texts placed in the body must be valid UTF-8, because nlohmann's dump throws on other bytes by
  // default.
  request.body = body.dump();
  api::build_ebay_user_request(request, context.app_token, context.sandbox, detail);
  request.set_header("Content-Type", "application/json");
  return api::ensure_ebay_response_success(TRY(client.send(request)), label);
}

// A bulk call by listing id: the answer must be JSON and report no failure.
Result<void> post_bulk(const services::HttpClient& client, const api::EbayProxyContext& context, std::string url,
                       const Json& body, std::string_view detail, std::string_view label) {
  // A success status covers only the request as a whole; each listing's own result is in the body,
  // so the body has to be read as well.
  const auto response = TRY(post_json(client, context, std::move(url), body, detail, label));
  auto answer = records::parse_json_text(response.body);
  // The status was already a success here, so the change may have been made even though the call
  // is reported as failed.
  if (!answer) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
  if (auto failures = collect_bulk_ad_errors(*answer)) return fail(ErrorKind::remote, std::move(*failures));
  return {};
}

// The value is sent as text with two decimals: 12.5 in "USD" becomes an amount with currency "USD"
// and value "12.50".
Json amount_of(std::string_view currency, double value) {
  return Json{{"amount", Json{{"currency", currency}, {"value", format_money_value(value)}}}};
}

// Without a bid percentage the member is left out altogether, not sent as null. A bid of 5 is sent
// as the text "5.0".
Json rate_body(const AdRateStrategy& rate) {
  Json body{{"adRateStrategy", rate.strategy}};
  if (rate.bid_percentage) body["bidPercentage"] = format_percent_value(*rate.bid_percentage);
  return body;
}

// The entry's statusCode as a whole signed number, 200 when it is not one.
std::int64_t bulk_entry_status(const Json& entry) {
  // find on a JSON value that is not an object gives end(), so such an entry also counts as 200.
  const auto found = entry.find("statusCode");
  if (found == entry.end()) return 200;
  // Unsigned is tested first because is_number_integer is true for unsigned numbers too. A parsed
  // 404 takes this branch and a parsed -1 the next one; a value above the signed maximum is
  // answered as 200 before the cast could wrap it. A text "404" or a fraction 404.0 falls through
  // to 200.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 200;
    return static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return 200;
}

// The pointer leads into the object itself, so it may be used only while that object lives
// unchanged. A wrong type is answered like a missing key, with null.
const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// Answers a copy, which makes it fit for a temporary object, as find_campaign_by_name needs for
// the nested funding strategy.
std::string text_member(const Json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text ? *text : std::string();
}

}  // namespace marketing_detail

// For "/ad_campaign/123/?a=b/c" the query goes first, since its slash would otherwise be taken for
// the last one; then the trailing slash is dropped, and "123" is left. Text without a slash is
// taken whole.
std::optional<std::string> resource_id_from_location(std::string_view location) {
  if (const auto query = location.find('?'); query != std::string_view::npos) location = location.substr(0, query);
  while (!location.empty() && location.back() == '/') location.remove_suffix(1);
  if (const auto slash = location.rfind('/'); slash != std::string_view::npos) location = location.substr(slash + 1);
  if (is_unicode_blank(location)) return std::nullopt;
  return std::string(location);
}

// fmt writes a point as the decimal sign whatever the locale, which the request bodies rely on.
// 12.34 gives "12.3".
std::string format_percent_value(double value) { return fmt::format("{:.1f}", value); }

std::string format_money_value(double value) { return fmt::format("{:.2f}", value); }

// The millisecond form cut before its fraction: "2026-03-04T05:06:07Z".
std::string rfc3339_now_seconds() { return format_timestamp_millis_z(now_utc()).substr(0, 19) + "Z"; }

// None means that no failure was found, which includes an answer that is no object or has no
// "responses" list. Otherwise the messages are joined in the order of the entries.
std::optional<std::string> collect_bulk_ad_errors(const Json& answer) {
  using marketing_detail::string_member;
  if (!answer.is_object()) return std::nullopt;
  const auto responses = answer.find("responses");
  if (responses == answer.end() || !responses->is_array()) return std::nullopt;
  std::vector<std::string> messages;
  for (const Json& entry : *responses) {
    const std::int64_t status = marketing_detail::bulk_entry_status(entry);
    // The status line doesn't replace the entry's own errors. Status 404 for listing 110 with one
    // error "Not found" gives "Listing 110 returned status 404; Not found", and an entry with
    // status 200 still counts as failed when its error list isn't empty.
    if (status >= 300) {
      const std::string* listing = string_member(entry, "listingId");
      messages.push_back("Listing " + (listing ? *listing : std::string()) + " returned status " +
                         std::to_string(status));
    }
    // An entry that is no object has passed as status 200 above and adds nothing.
    if (!entry.is_object()) continue;
    const auto errors = entry.find("errors");
    if (errors == entry.end() || !errors->is_array()) continue;
    for (const Json& error : *errors) {
      // The short message is preferred to the long one. An error with neither still adds a text,
      // so that a non-empty error list can't end up looking like success.
      if (const std::string* message = string_member(error, "message")) {
        messages.push_back(*message);
      } else if (const std::string* long_message = string_member(error, "longMessage")) {
        messages.push_back(*long_message);
      } else {
        messages.emplace_back("Unknown error");
      }
    }
  }
  if (messages.empty()) return std::nullopt;
  std::string joined = messages.front();
  for (std::size_t i = 1; i < messages.size(); ++i) joined += "; " + messages[i];
  return joined;
}

bool is_listing_not_ready_error(std::string_view message) {
  const std::string lower = unicode_lowercase(message);
  // The needle is lower case because the message was lowered, and it has no blank after the colon,
  // so it matches only compact JSON quoted in the message.
  if (lower.find("errorid\":35048") != std::string::npos) return true;
  // The wording test needs "listing id" together with one of the two phrases: "Listing ID 110 is
  // invalid" matches, while "invalid bid" alone does not.
  if (lower.find("listing id") == std::string::npos) return false;
  return lower.find("invalid") != std::string::npos || lower.find("has ended") != std::string::npos;
}

Result<std::string> create_promoted_ad(const services::HttpClient& client, const api::EbayProxyContext& context,
                                       std::string_view campaign_id, std::string_view item_id,
                                       std::optional<double> bid_percentage) {
  Json body{{"listingId", item_id}};
  if (bid_percentage) body["bidPercentage"] = format_percent_value(*bid_percentage);
  const auto response = TRY(marketing_detail::post_json(client, context,
                                                        marketing_detail::campaign_url(context, campaign_id, "ad"),
                                                        body, "ebay.user.marketing.create_ad", "Create ad"));
  auto id = marketing_detail::id_from_location_header(response);
  // The status check has passed by now, so the ad may exist on eBay although this call fails.
  if (!id) return fail(ErrorKind::remote, "Missing ad ID.");
  return std::move(*id);
}

Result<void> update_promoted_ad_status(const services::HttpClient& client, const api::EbayProxyContext& context,
                                       std::string_view campaign_id, std::string_view item_id,
                                       std::string_view status) {
  // Json::array keeps "requests" a list even with its single entry, where bare braces could be
  // read as that entry itself.
  const Json body{{"requests", Json::array({Json{{"listingId", item_id}, {"adStatus", status}}})}};
  return marketing_detail::post_bulk(
      client, context, marketing_detail::campaign_url(context, campaign_id, "bulk_update_ads_status_by_listing_id"),
      body, "ebay.user.marketing.update_ad_status", "Update ad status");
}

// The name is built from the listing id alone, so it can be made again and handed to
// find_campaign_by_name. Changing the wording would leave campaigns created under the old name
// unfound.
std::string general_campaign_name(std::string_view listing_id) {
  return "Kerbonix " + std::string(listing_id) + " General";
}

// The different ending keeps this campaign apart from the general one of the same listing when
// searching by name.
std::string priority_campaign_name(std::string_view listing_id) {
  return "Kerbonix " + std::string(listing_id) + " Priority";
}

Result<std::string> create_general_campaign(const services::HttpClient& client, const api::EbayProxyContext& context,
                                            std::string_view listing_id, std::string_view marketplace_id,
                                            const AdRateStrategy& rate) {
  // Holds the same two rate members as rate_body, with the funding model added; a change to how a
  // rate is written has to be made in both places.
  Json funding{{"fundingModel", "COST_PER_SALE"}, {"adRateStrategy", rate.strategy}};
  if (rate.bid_percentage) funding["bidPercentage"] = format_percent_value(*rate.bid_percentage);
  const Json body{{"campaignName", general_campaign_name(listing_id)},
                  {"marketplaceId", marketplace_id},
                  {"startDate", rfc3339_now_seconds()},
                  {"fundingStrategy", std::move(funding)}};
  const auto response = TRY(marketing_detail::post_json(client, context, marketing_detail::campaign_url(context, "", ""),
                                                        body, "ebay.user.marketing.create_general_campaign",
                                                        "Create general campaign"));
  // A failure at this point follows a successful status, so the campaign may already exist under
  // its name.
  return marketing_detail::campaign_id_from_answer(response);
}

Result<void> update_ad_rate_strategy(const services::HttpClient& client, const api::EbayProxyContext& context,
                                     std::string_view campaign_id, const AdRateStrategy& rate) {
  // Only the status is judged here. The answer's body is not searched for errors, as it is for the
  // bulk calls.
  TRY(marketing_detail::post_json(client, context,
                                  marketing_detail::campaign_url(context, campaign_id, "update_ad_rate_strategy"),
                                  marketing_detail::rate_body(rate), "ebay.user.marketing.update_ad_rate_strategy",
                                  "Update ad rate strategy"));
  return {};
}

// Changes the bid of one listing's ad and leaves the campaign's own rate alone. The ad is named by
// the item id, so its ad id need not be known.
Result<void> update_ad_bid(const services::HttpClient& client, const api::EbayProxyContext& context,
                           std::string_view campaign_id, std::string_view item_id, double bid_percentage) {
  const Json body{
      {"requests", Json::array({Json{{"listingId", item_id}, {"bidPercentage", format_percent_value(bid_percentage)}}})}};
  return marketing_detail::post_bulk(
      client, context, marketing_detail::campaign_url(context, campaign_id, "bulk_update_ads_bid_by_listing_id"), body,
      "ebay.user.marketing.update_ad_bid", "Update ad rate");
}

// The campaign id alone decides which campaign loses the ad; nothing here checks that it is a
// general one.
Result<void> delete_general_ad(const services::HttpClient& client, const api::EbayProxyContext& context,
                               std::string_view campaign_id, std::string_view item_id) {
  const Json body{{"requests", Json::array({Json{{"listingId", item_id}}})}};
  return marketing_detail::post_bulk(
      client, context, marketing_detail::campaign_url(context, campaign_id, "bulk_delete_ads_by_listing_id"), body,
      "ebay.user.marketing.delete_ad", "Delete ad");
}

Result<std::string> create_priority_campaign(const services::HttpClient& client, const api::EbayProxyContext& context,
                                             std::string_view listing_id, std::string_view marketplace_id,
                                             const PriorityCampaignMoney& money) {
  using marketing_detail::amount_of;
  // Both sums carry the same currency. With a click limit of 0.5 and a daily budget of 10, the
  // body holds "0.50" under the bid preferences and "10.00" under the daily budget.
  const Json body{
      {"campaignName", priority_campaign_name(listing_id)},
      {"marketplaceId", marketplace_id},
      {"startDate", rfc3339_now_seconds()},
      {"campaignTargetingType", "SMART"},
      {"channels", Json::array({"ON_SITE"})},
      {"fundingStrategy",
       Json{{"fundingModel", "COST_PER_CLICK"},
            {"bidPreferences", Json::array({Json{{"maxCpc", amount_of(money.currency, money.max_cpc)}}})}}},
      {"budget", Json{{"daily", amount_of(money.currency, money.daily_budget)}}}};
  const auto response = TRY(marketing_detail::post_json(client, context, marketing_detail::campaign_url(context, "", ""),
                                                        body, "ebay.user.marketing.create_priority_campaign",
                                                        "Create priority campaign"));
  return marketing_detail::campaign_id_from_answer(response);
}

Result<void> update_campaign_budget(const services::HttpClient& client, const api::EbayProxyContext& context,
                                    std::string_view campaign_id, const PriorityCampaignMoney& money) {
  // "daily" stands at the top level here, while the creation body has it under "budget". Only the
  // budget is sent; a changed click limit needs update_bidding_strategy.
  const Json body{{"daily", marketing_detail::amount_of(money.currency, money.daily_budget)}};
  TRY(marketing_detail::post_json(client, context,
                                  marketing_detail::campaign_url(context, campaign_id, "update_campaign_budget"), body,
                                  "ebay.user.marketing.update_campaign_budget", "Update campaign budget"));
  return {};
}

Result<void> update_bidding_strategy(const services::HttpClient& client, const api::EbayProxyContext& context,
                                     std::string_view campaign_id, const PriorityCampaignMoney& money) {
  // The bid preferences stand at the top level here, not inside "fundingStrategy" as at creation,
  // and the daily budget is not sent.
  const Json body{
      {"bidPreferences", Json::array({Json{{"maxCpc", marketing_detail::amount_of(money.currency, money.max_cpc)}}})}};
  TRY(marketing_detail::post_json(client, context,
                                  marketing_detail::campaign_url(context, campaign_id, "update_bidding_strategy"), body,
                                  "ebay.user.marketing.update_bidding_strategy", "Update bidding strategy"));
  return {};
}

Result<std::optional<FoundCampaign>> find_campaign_by_name(const services::HttpClient& client,
                                                           const api::EbayProxyContext& context,
                                                           std::string_view campaign_name) {
  using marketing_detail::text_member;
  // The operation takes the place of the campaign id in the address. The name has to be escaped
  // because the names built above contain blanks.
  const std::string url = marketing_detail::campaign_url(context, "get_campaign_by_name", "") +
                          "?campaign_name=" + common::percent_encode(campaign_name);
  const auto response = TRY(marketing_detail::get_unless_absent(
      client, context, url, "ebay.user.marketing.get_campaign_by_name", "Find campaign"));
  // No campaign of that name is a normal result, kept apart from a failed call, so the caller can
  // tell when there is none to reuse.
  if (!response) return std::optional<FoundCampaign>{};
  const auto answer = records::parse_json_text(response->body);
  if (!answer || !answer->is_object()) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
  // Members that are missing or not text come out as empty strings. A "fundingStrategy" that is
  // absent or no object likewise gives an empty funding model; only the campaign id is insisted on
  // below.
  FoundCampaign found{.campaign_id = text_member(*answer, "campaignId"),
                      .campaign_name = text_member(*answer, "campaignName"),
                      .funding_model = text_member(answer->value("fundingStrategy", Json::object()), "fundingModel"),
                      .status = text_member(*answer, "campaignStatus")};
  // An answer without an id is refused here as well, since the empty text isn't plain. Handed on,
  // an empty id would make campaign_url leave that part out and address the whole collection.
  if (!marketing_detail::is_plain_campaign_id(found.campaign_id)) {
    return fail(marketing_detail::unusable_campaign_address(found.campaign_id));
  }
  return std::optional<FoundCampaign>{std::move(found)};
}

Result<std::optional<std::string>> find_listing_ad(const services::HttpClient& client,
                                                   const api::EbayProxyContext& context,
                                                   std::string_view campaign_id, std::string_view item_id) {
  using marketing_detail::string_member;
  const std::string url =
      marketing_detail::campaign_url(context, campaign_id, "ad") + "?listing_ids=" + common::percent_encode(item_id);
  const auto response =
      TRY(marketing_detail::get_unless_absent(client, context, url, "ebay.user.marketing.get_ads", "Find ad"));
  if (!response) return std::optional<std::string>{};
  const auto answer = records::parse_json_text(response->body);
  if (!answer || !answer->is_object()) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
  const auto ads = answer->find("ads");
  // An answer without a list of ads is read as "no ad", the same as a 404.
  if (ads == answer->end() || !ads->is_array()) return std::optional<std::string>{};
  for (const Json& ad : *ads) {
    const std::string* listing = string_member(ad, "listingId");
    const std::string* ad_id = string_member(ad, "adId");
    // The listing id is compared again although the query asked for it, so an ad of another
    // listing is never taken for this one. An ad whose id is blank is passed over and the search
    // goes on.
    if (listing && *listing == item_id && ad_id && !is_unicode_blank(*ad_id)) return std::optional<std::string>{*ad_id};
  }
  return std::optional<std::string>{};
}

Result<api::SellerEligibilityMultiProgramResponse> fetch_advertising_eligibility(
    const services::HttpClient& client, const api::EbayProxyContext& context, std::string_view marketplace_id) {
  // Sent directly and not through get_unless_absent, so a 404 goes to the status check like other
  // answers and is not turned into an empty one.
  services::HttpRequest request;
  request.url = api::build_ebay_user_base_url(context.integrations_base_url) +
                std::string(marketing_detail::kEligibilityPath);
  api::build_ebay_user_request(request, context.app_token, context.sandbox,
                               "ebay.user.account.advertising_eligibility");
  // The marketplace travels in this header and not in the address. It is set as given here;
  // load_ad_eligibility trims it beforehand.
  request.set_header(marketing_detail::kMarketplaceHeader, marketplace_id);
  const auto response =
      TRY(api::ensure_ebay_response_success(TRY(client.send(request)), "Check advertising eligibility"));
  auto answer = records::decode_text<api::SellerEligibilityMultiProgramResponse>(response.body);
  // An answer that can't be decoded fails the call, so load_ad_eligibility returns before it
  // writes either setting.
  if (!answer) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
  return std::move(*answer);
}

}  // namespace kerbonix::ebay::promotion
