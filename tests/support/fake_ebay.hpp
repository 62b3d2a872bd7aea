#pragma once
// The cloud's eBay proxy on the fake cloud: the Trading endpoint, answered by
// the request's X-EBAY-API-CALL-NAME from a script per call name (a sequence
// of answers, the last one repeated, each with an optional delay), except
// that, as eBay does, an add (AddItem, AddFixedPriceItem, a container of
// AddItems) whose item UUID an earlier answered listing used is refused with
// error 488 naming that item, never listed twice, whether or not the item
// has ended since; a verify (VerifyAddItem, VerifyAddFixedPriceItem) under
// such a UUID is refused the same way unless the test says otherwise (eBay's
// documents do not say whether a verify checks the UUID: see
// verifies_check_used_uuids); a GetItem that is not scripted is answered from
// the items eBay listed (see end_item); an EndItem or a revise (ReviseItem,
// ReviseFixedPriceItem) naming an item it listed that has ended is refused as
// eBay refuses it (ended_item_answer); and an answer may be spoiled on its
// way after eBay took the request (spoil_trading_answers); the Media
// picture upload; the OAuth status; the Marketing campaign list (a sequence of
// answers in the same way, one per page asked for); the sign-in starts and
// finishes of both flows and the disconnect. Requests are recorded by the fake cloud,
// headers, bodies and form parts included.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_cloud.hpp"
#include "support/fake_kerboai.hpp"

namespace kerbonix::testing {

class FakeEbay {
 public:
  // Routes live under `prefix` ("/integrations" is what the program derives
  // from a bare base URL).
  explicit FakeEbay(FakeCloud& cloud, std::string prefix = "/integrations");
  ~FakeEbay();

  // The value for the `cloud_integrations_base_url` setting.
  std::string integrations_base_url() const;

  static constexpr std::string_view kTradingRoute = "/ebay/user/ws/api.dll";
  static constexpr std::string_view kUploadRoute = "/ebay/user/commerce/media/v1_beta/image/create_image_from_file";
  static constexpr std::string_view kOauthStatusRoute = "/ebay/oauth/status";
  static constexpr std::string_view kCampaignsRoute = "/ebay/user/sell/marketing/v1/ad_campaign";
  static constexpr std::string_view kIdentityRoute = "/ebay/user/commerce/identity/v1/user";
  static constexpr std::string_view kEligibilityRoute = "/ebay/user/sell/account/v1/advertising_eligibility";
  // A campaign's own route: kCampaignsRoute, "/", the id, "/", the operation
  // ("ad", "update_ad_rate_strategy", "bulk_update_ads_status_by_listing_id"…).
  static std::string campaign_route(std::string_view campaign_id, std::string_view operation);
  std::string path(std::string_view route) const;  // prefix + route

  // A call name without a script is answered 404.
  void script_trading(std::string call_name, std::vector<ScriptedAnswer> answers);
  void script_trading(std::string call_name, FakeResponse answer);
  // Unscripted, every upload is answered 201 with an imageUrl that ends in
  // the uploaded part's file name (picture_url_for).
  void script_uploads(std::vector<ScriptedAnswer> answers);
  void script_oauth_status(FakeResponse answer);
  // The Identity user lookup, at the route and at its trailing-slash form;
  // unscripted, both are answered 404.
  void script_identity(FakeResponse answer, std::optional<FakeResponse> slash_answer = std::nullopt);
  // Unscripted, the campaign list is answered 404.
  void script_campaigns(std::vector<ScriptedAnswer> answers);

  // POSTs to a Marketing route (kCampaignsRoute creates a campaign, the GET
  // there stays the campaign list); unscripted, a route is answered 404.
  //
  // The Marketing API keeps what it made, as eBay does. An answer makes the
  // campaign (or the ad) when it has a 2xx status and a Location, whose last
  // path segment is the id, or is a lost_created_answer. eBay keeps a seller's
  // campaign names unique and one ad per listing in a campaign: a campaign
  // create whose campaignName a held campaign has, and an ad create for a
  // listing with an ad in that campaign, are refused with 409 before any
  // script is read. A bulk delete by listing id answered 2xx removes each
  // listing's ad its answer reports no failure for. GET kCampaignByNameRoute
  // answers the held campaign of exactly `campaign_name` (404 when none); GET
  // on a campaign's "ad" route (served once that route is scripted, or the
  // campaign added) answers its ads, those of `listing_ids` when given (404
  // for a campaign eBay does not hold).
  void script_marketing(std::string route, std::vector<ScriptedAnswer> answers);
  void script_marketing(std::string route, FakeResponse answer);
  static constexpr std::string_view kCampaignByNameRoute =
      "/ebay/user/sell/marketing/v1/ad_campaign/get_campaign_by_name";
  // A campaign eBay holds that no scripted answer made, as eBay describes
  // one: campaignId, campaignName, campaignStatus, fundingStrategy…
  void add_campaign(nlohmann::json campaign);
  // The seller deleted every campaign and ad.
  void delete_all_campaigns();
  struct HeldAd {
    std::string campaign_id;
    std::string listing_id;
    std::string ad_id;
    friend bool operator==(const HeldAd&, const HeldAd&) = default;
  };
  std::vector<nlohmann::json> campaigns_held() const;
  std::vector<HeldAd> ads_held() const;
  // Unscripted, the eligibility check is answered 404.
  void script_eligibility(std::vector<ScriptedAnswer> answers);
  void script_eligibility(FakeResponse answer);

  // Whether a verify under a UUID that listed an item is refused with 488
  // naming that item, as its add would be (true, the default), or answered
  // from its script like any verify (false). The adds are refused either way.
  void verifies_check_used_uuids(bool check);

  // The ways an answer arrives whole and is still not eBay's readable
  // document, as a proxy or a network box in between can leave it.
  enum class Unreadable {
    nul_inside,       // a NUL byte right after the answer's Ack element
    trailing_lt,      // a lone "<" after the root element
    second_document,  // the answer twice over, each with its declaration
    html_page,        // a well-formed HTML error page in its place, status 200
  };
  // The next answers to `call_name`, one per entry in order, reach the program
  // spoiled that way. eBay takes each request as ever (an add lists its item,
  // a repeat of its UUID is refused with 488 naming the item): only the bytes
  // that arrive change. After the last entry, answers arrive as they are.
  void spoil_trading_answers(std::string call_name, std::vector<Unreadable> spoiled);
  // The answer as that spoiling leaves it.
  static FakeResponse spoiled(FakeResponse answer, Unreadable how);
  static std::string_view name_of(Unreadable how);

  // Every item an add listed, in the order eBay took them: the request's
  // UUID and the item id of its answer. An answer counts as listing its item
  // when it has status 200, a non-empty ItemID and no Errors entry whose
  // SeverityCode is not "Warning"; it counts when the request arrives, so an
  // answer held (its delay) or never read still leaves the item listed.
  struct ListedItem {
    std::string uuid;
    std::string item_id;
    friend bool operator==(const ListedItem&, const ListedItem&) = default;
  };
  std::vector<ListedItem> listed_items() const;
  // The listed items that have not ended, in listing order. An item ends by
  // an EndItem (its request's ItemID) answered with status 200 and no Errors
  // entry whose SeverityCode is not "Warning", or by end_item. eBay keeps an
  // ended item's UUID as taken: an add under it is still refused with 488
  // naming that item.
  std::vector<ListedItem> live_items() const;
  // The seller ended the item on eBay, outside the program.
  void end_item(std::string item_id);
  // GetItem, while the test has not scripted it, answers as eBay documents:
  // for an item an add listed, Item with its ItemID, ListingType,
  // ListingDuration and Quantity as the add sent them, ListingDetails with
  // its StartTime (when it was listed) and EndTime (when it ended, else the
  // end of its duration, 30 days on for GTC), and SellingStatus with
  // BidCount and QuantitySold 0 and ListingStatus "Active" while it is live,
  // "Completed" once it ended. Any other item id is refused with error 17,
  // "Item <id> is invalid, not activated, or no longer in our database."
  // eBay's refusal of a call naming an item that has ended, Ack Failure with
  // one RequestError: for EndItem error 1047 "The auction has already been
  // closed.", for ReviseItem and ReviseFixedPriceItem error 291 "You are not
  // allowed to revise ended listings.". Sent for an item this fake listed and
  // holds as ended before any script is read, whatever the script says.
  static FakeResponse ended_item_answer(std::string_view call_name);

  // Every Trading request, or those of one call name (exact header value).
  std::vector<FakeRequest> trading_requests(std::optional<std::string_view> call_name = std::nullopt) const;
  std::vector<FakeRequest> upload_requests() const;
  std::vector<FakeRequest> oauth_status_requests() const;
  std::vector<FakeRequest> campaign_requests() const;
  // The Identity requests: those of the plain route, then the slash form's.
  std::vector<FakeRequest> identity_requests() const;
  std::vector<FakeRequest> marketing_requests(std::string_view route) const;
  std::vector<FakeRequest> eligibility_requests() const;
  // Every Marketing and Account request in arrival order, as "<method> <route
  // after /ebay/user>": "POST /sell/marketing/v1/ad_campaign/C1/ad".
  std::vector<std::string> promotion_calls() const;

  static std::string picture_url_for(std::string_view file_name);
  // A Trading reply document with the given Ack.
  static FakeResponse trading_answer(std::string_view call_name, std::string_view ack = "Success", int status = 200);
  struct TradingIssue {
    std::string code;
    std::string message;
    std::string severity;
  };
  // A Trading reply with one Errors entry per issue (ErrorCode, LongMessage,
  // SeverityCode), Ack "Failure" when one is not exactly "Warning", else
  // "Warning" (or "Success" without issues); `extra_xml` goes in after Ack.
  static FakeResponse trading_issues_answer(std::string_view call_name, const std::vector<TradingIssue>& issues,
                                            std::string_view extra_xml = "");
  // One Fee line of an answer's Fees; the amount is the element's text as it
  // goes out, so "1,5" gives a fee the program's reader refuses.
  struct TradingFee {
    std::string name;
    std::string amount;
    std::string currency = "USD";
  };
  static TradingFee unparsable_fee() { return TradingFee{"InsertionFee", "1,5", "USD"}; }
  // The answer of an item call (AddItem, AddFixedPriceItem, VerifyAddItem,
  // VerifyAddFixedPriceItem): ItemID when given (an empty text gives an empty
  // element), its Fees when any, one Errors entry per issue, and Ack as
  // trading_issues_answer sets it.
  static FakeResponse item_call_answer(std::string_view call_name, std::optional<std::string> item_id,
                                       const std::vector<TradingFee>& fees = {},
                                       const std::vector<TradingIssue>& issues = {});
  // A published item: its id and one insertion fee of 0.35 USD.
  static FakeResponse added_item_answer(std::string_view call_name, std::string_view item_id);
  // eBay's refusal of an add whose UUID listed an item before: Ack Failure
  // and error 488 "Duplicate UUID used" whose parameter 0 is the listing
  // application (1) and parameter 1 the item id, then DuplicateInvocationDetails
  // with the UUID, Status "Success" and the item id as InvocationTrackingID.
  // Without `in_parameters` the error has no parameter 1; without `in_details`
  // the answer has no DuplicateInvocationDetails.
  static FakeResponse duplicate_uuid_answer(std::string_view call_name, std::string_view uuid,
                                            std::string_view item_id, bool in_parameters = true,
                                            bool in_details = true);
  // An add answer that never reaches the program: eBay lists `item_id` under
  // the request's UUID when the request arrives, and the program gets
  // `instead`, by default the cloud proxy's 504 when it gave up waiting on eBay.
  static FakeResponse lost_add_answer(std::string_view item_id, FakeResponse instead = gateway_timeout());
  static FakeResponse gateway_timeout() { return FakeResponse{504, R"({"error":"eBay did not answer in time"})"}; }
  // A reply whose transfer breaks off after its headers: the program's HTTP
  // client fails it without an answer, as it fails a request that ran out of time.
  static FakeResponse broken_transfer() { return FakeResponse{200, "<", "text/xml", {{"Transfer-Encoding", "chunked"}}}; }
  // One AddItemResponseContainer of an AddItems answer; CorrelationID echoes
  // the MessageID of the request's container (none when not given).
  struct AddItemsContainer {
    std::optional<std::string> correlation_id;
    std::optional<std::string> item_id;
    std::vector<TradingFee> fees;
    std::vector<TradingIssue> issues;
    // When set, the container ends with the 488 error of duplicate_uuid_answer
    // naming this item.
    std::optional<std::string> listed_before;
  };
  // An AddItems answer: the containers in the given order, then one top-level
  // Errors entry per issue.
  static FakeResponse add_items_answer(const std::vector<AddItemsContainer>& containers,
                                       const std::vector<TradingIssue>& top_level_issues = {});
  // The texts of every MessageID element of a request body, in document order
  // (an AddItems request: its containers' ids).
  static std::vector<std::string> message_ids(const FakeRequest& request);
  static FakeResponse image_answer(std::string_view image_url, int status = 201);
  // The cloud's status JSON as given, with status 200.
  static FakeResponse oauth_status_answer(std::string_view json);
  // A campaign page with status 200: `campaigns` as given and, when set, `total`.
  static FakeResponse campaigns_answer(const nlohmann::json& campaigns,
                                       std::optional<std::int64_t> total = std::nullopt);

  // A creation answer: 201, the Location header, no body.
  static FakeResponse created_answer(std::string_view location);
  // A creation answer that never reaches the program: eBay makes the campaign
  // or ad under `location` when the request arrives, and the program gets
  // `instead`, by default a transfer that breaks off.
  static FakeResponse lost_created_answer(std::string_view location, FakeResponse instead = broken_transfer());
  // A bulk answer by listing id: {"responses": responses} with status 207.
  static FakeResponse bulk_answer(const nlohmann::json& responses, int status = 207);
  // An eligibility answer with status 200: {"advertisingEligibility": entries}.
  static FakeResponse eligibility_answer(const nlohmann::json& entries);
  // eBay's refusal of a listing its Marketing API does not know yet: 400 with
  // error 35048 in the JSON error body.
  static FakeResponse not_ready_answer();

  // Sign-in and disconnect. A flow is its path word, "oauth" or "authnauth";
  // its start is "/ebay/<flow>/start", its finish "/ebay/<flow>/finish".
  // Unscripted, each is answered 404.
  static constexpr std::string_view kOauthDisconnectRoute = "/ebay/oauth/disconnect";
  static std::string sign_in_start_route(std::string_view flow);
  static std::string sign_in_finish_route(std::string_view flow);
  void script_sign_in_start(std::string_view flow, FakeResponse answer);
  void script_sign_in_finish(std::string_view flow, FakeResponse answer);
  void script_disconnect(FakeResponse answer);
  std::vector<FakeRequest> sign_in_start_requests(std::string_view flow) const;
  std::vector<FakeRequest> sign_in_finish_requests(std::string_view flow) const;
  std::vector<FakeRequest> disconnect_requests() const;
  // A start reply with status 200: {"authorize_url": url}.
  static FakeResponse authorize_answer(std::string_view url);
  // A GetUser reply with status 200 holding `inside` (Ack, User, Errors…).
  static FakeResponse get_user_reply(std::string_view inside);

 private:
  void serve_ads_of(const std::string& campaign_id);
  struct Impl;
  FakeCloud& cloud_;
  std::string prefix_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kerbonix::testing
