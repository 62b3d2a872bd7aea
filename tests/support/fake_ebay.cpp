/*
 * Plays eBay behind a FakeCloud: handlers for the Trading, picture upload and Marketing routes sit
 * under one path prefix and hand out the answers a test scripted, in order. Beside the scripts it
 * keeps a model of used UUIDs, listed and ended items, campaigns and ads, so a repeated add, a
 * revise of an ended item or a second campaign of one name is refused without a script. A handler
 * passes its request to Impl, which picks the answer and updates the model under one mutex, then
 * sleeps any scripted delay with the mutex released. The static builders write the same elements
 * that the string-search helpers here read back, so both sides have to agree on element names and
 * layout.
 */
#include "support/fake_ebay.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clock.hpp"

namespace kerbonix::testing {

namespace fake_ebay_detail {

// The fields go in as they are, with no XML escaping, so callers pass text that is already valid
// as element content. No issues gives an empty string, and the answer then has no Errors element.
std::string issues_xml(const std::vector<FakeEbay::TradingIssue>& issues) {
  std::string entries;
  for (const auto& issue : issues) {
    entries += "<Errors><ShortMessage>short</ShortMessage><LongMessage>" + issue.message + "</LongMessage><ErrorCode>" +
               issue.code + "</ErrorCode><SeverityCode>" + issue.severity + "</SeverityCode></Errors>";
  }
  return entries;
}

// Without fees the whole Fees element is left out rather than sent empty.
std::string fees_xml(const std::vector<FakeEbay::TradingFee>& fees) {
  if (fees.empty()) return {};
  std::string out = "<Fees>";
  for (const auto& fee : fees) {
    out += "<Fee><Name>" + fee.name + "</Name><Fee currencyID=\"" + fee.currency + "\">" + fee.amount +
           "</Fee></Fee>";
  }
  return out + "</Fees>";
}

// Failure is sticky: once an issue has a severity other than "Warning", no later one lowers the
// result. No issues gives Success, one Warning gives Warning, and Warning, Error, Warning gives
// Failure.
std::string ack_of(const std::vector<FakeEbay::TradingIssue>& issues) {
  std::string ack = issues.empty() ? "Success" : "Warning";
  for (const auto& issue : issues) {
    if (issue.severity != "Warning") ack = "Failure";
  }
  return ack;
}

// What stands between each <name> and the </name> after it, in document order
// (the elements read here carry no attributes and do not nest).
std::vector<std::string_view> element_bodies(std::string_view body, std::string_view name) {
  // The views point into `body`, so they may be used only while that text lives and stays
  // unchanged.
  std::vector<std::string_view> out;
  // The closing bracket is part of the search text, so looking for Fee does not stop at a Fees
  // tag.
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  std::size_t at = 0;
  while ((at = body.find(open, at)) != std::string_view::npos) {
    const std::size_t start = at + open.size();
    const std::size_t end = body.find(close, start);
    // An opening tag that is never closed ends the scan; the bodies found before it are still
    // returned.
    if (end == std::string_view::npos) break;
    out.push_back(body.substr(start, end - start));
    // The search goes on behind the closing tag, so "<A>1</A><A>2</A>" yields "1" and then "2".
    at = end + close.size();
  }
  return out;
}

// Tells an absent element (nullopt) from an empty one (an empty string). The text is copied, so
// the result may outlive the body it was read from.
std::optional<std::string> first_text(std::string_view body, std::string_view name) {
  const auto found = element_bodies(body, name);
  if (found.empty()) return std::nullopt;
  return std::string(found.front());
}

// The item an add answer (or one AddItems container) listed: a non-empty
// ItemID and no error among its Errors entries.
std::optional<std::string> listed_item_of(std::string_view answer) {
  // Severities are checked before the ItemID: an answer with an ItemID and a Warning counts as a
  // listing, one with an ItemID and an Error does not.
  for (std::string_view severity : element_bodies(answer, "SeverityCode")) {
    if (severity != "Warning") return std::nullopt;
  }
  auto item_id = first_text(answer, "ItemID");
  if (!item_id || item_id->empty()) return std::nullopt;
  return item_id;
}

// Marks the answer of lost_add_answer with the item eBay listed; never sent.
constexpr std::string_view kLostItemHeader = "X-Fake-Ebay-Lost-Item";

// These calls carry one item and its UUID directly in the body. AddItems is left out because its
// UUIDs sit in separate containers and are handled one by one.
bool is_single_add(std::string_view call) { return call == "AddItem" || call == "AddFixedPriceItem"; }
bool is_verify(std::string_view call) { return call == "VerifyAddItem" || call == "VerifyAddFixedPriceItem"; }
bool is_revise(std::string_view call) { return call == "ReviseItem" || call == "ReviseFixedPriceItem"; }

// The text without the spaces, tabs and line ends around it.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlank);
  // Text of blanks alone gives an empty string. Past this check a last non-blank character surely
  // exists, so the length below cannot wrap: for "  12\n" first is 2, last is 3 and the length is
  // 2.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// The item ID is always in the LongMessage; `in_parameters` repeats it as ParamID 1. With the flag
// off, a reader of this block has to take the ID from the message text.
std::string duplicate_uuid_errors_xml(std::string_view item_id, bool in_parameters) {
  std::string out =
      "<Errors><ShortMessage>Duplicate UUID used.</ShortMessage><LongMessage>The specified UUID has already been "
      "used; ListedByRequestAppId=1, item ID=" +
      std::string(item_id) +
      ".</LongMessage><ErrorCode>488</ErrorCode><SeverityCode>Error</SeverityCode>"
      "<ErrorParameters ParamID=\"0\"><Value>1</Value></ErrorParameters>";
  if (in_parameters) {
    out += "<ErrorParameters ParamID=\"1\"><Value>" + std::string(item_id) + "</Value></ErrorParameters>";
  }
  return out + "<ErrorClassification>RequestError</ErrorClassification></Errors>";
}

// Each optional part is written only when it is set. `listed_before` adds the 488 error behind the
// container's own issues, and its Error severity makes listed_item_of treat the container as not
// listed.
std::string container_xml(const FakeEbay::AddItemsContainer& container) {
  std::string body = "<AddItemResponseContainer>";
  if (container.item_id) body += "<ItemID>" + *container.item_id + "</ItemID>";
  body += fees_xml(container.fees);
  if (container.correlation_id) body += "<CorrelationID>" + *container.correlation_id + "</CorrelationID>";
  body += issues_xml(container.issues);
  if (container.listed_before) body += duplicate_uuid_errors_xml(*container.listed_before, true);
  return body + "</AddItemResponseContainer>";
}

// The status is 200 whatever the Ack says, since a refusal is told in the body. answer_add_items
// looks into the containers of a 200 answer only.
FakeResponse add_items_document(std::string_view ack, std::string_view inside) {
  return FakeResponse{200,
                      R"(<?xml version="1.0" encoding="utf-8"?><AddItemsResponse xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>)" +
                          std::string(ack) + "</Ack>" + std::string(inside) + "</AddItemsResponse>",
                      "text/xml",
                      {}};
}

// Marks the answer of lost_created_answer with the Location eBay gave the
// campaign or ad it made; never sent.
constexpr std::string_view kLostCreatedHeader = "X-Fake-Ebay-Lost-Created";

// The id a Location names: its last path segment, the query cut off.
std::string id_of_location(std::string_view location) {
  // Without a '?' find gives npos and the whole text stays. "/c/77/?a=1" becomes "/c/77/", then
  // "/c/77", then "77"; a text of slashes alone ends up empty.
  location = location.substr(0, location.find('?'));
  while (!location.empty() && location.back() == '/') location.remove_suffix(1);
  const std::size_t slash = location.rfind('/');
  return std::string(slash == std::string_view::npos ? location : location.substr(slash + 1));
}

// Anything but a string under `key` in an object reads as an empty string. That includes the
// discarded value of a failed parse, so callers can pass a parsed body on without checking it
// first.
std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// eBay's JSON error envelope with one error.
FakeResponse marketing_error(int status, std::string_view category, std::string_view message) {
  // A braced list of pairs that start with strings becomes a JSON object, so the list of errors
  // below has to be made an array explicitly.
  const nlohmann::json error{{"domain", "API_MARKETING"}, {"category", category}, {"message", message}};
  return FakeResponse{status, nlohmann::json{{"errors", nlohmann::json::array({error})}}.dump()};
}

}  // namespace fake_ebay_detail

// State shared by the request handlers and the test's own calls; `mutex` guards all of it. The
// answer_ methods bound to routes lock it themselves. answer_add_items, answer_get_item and the
// helpers that pick, look up or note things expect it to be held already, and as std::mutex is not
// recursive they must not lock it again.
struct FakeEbay::Impl {
  std::mutex mutex;
  // Answers by Trading call name. The matching counter in `trading_served` says how many have been
  // handed out and goes back to 0 when the call is scripted again.
  std::map<std::string, std::vector<ScriptedAnswer>> trading;
  std::map<std::string, std::size_t> trading_served;
  // One entry is used up by each answer to the call; when the queue is empty, answers go out
  // whole.
  std::map<std::string, std::deque<Unreadable>> spoiling;
  bool verifies_check_used_uuids = true;
  std::vector<ScriptedAnswer> uploads;
  std::size_t uploads_served = 0;
  std::vector<ScriptedAnswer> campaigns;
  std::size_t campaigns_served = 0;
  std::map<std::string, std::vector<ScriptedAnswer>> marketing;
  std::map<std::string, std::size_t> marketing_served;
  // The item each UUID listed, and the listings in the order they were made.
  std::map<std::string, std::string> listed_by_uuid;
  // Holds a listing only when its add carried a UUID, because note_item drops the others.
  std::vector<ListedItem> listed;
  // The items that have ended: by an EndItem eBay took, or by the seller.
  std::set<std::string> ended;
  // What eBay holds of each listed item for GetItem: what the add's Item
  // said of it, when eBay listed it, and when it ended.
  struct HeldItem {
    // This and the duration stay empty when the add did not send the element.
    std::string listing_type;
    std::string listing_duration;
    std::int64_t quantity = 1;
    std::chrono::system_clock::time_point start;
    std::optional<std::chrono::system_clock::time_point> end;
  };
  // Keyed by item ID. An entry is added once and then changes only by getting its end time.
  std::map<std::string, HeldItem> held_items;
  // What the Marketing API holds: campaigns as eBay describes them, and ads.
  std::vector<nlohmann::json> held_campaigns;
  std::vector<HeldAd> held_ads;

  // Hands out the answers in turn and then repeats the last: with two answers, four calls get the
  // first, second, second and second. `answers` must not be empty, or size() - 1 wraps round;
  // callers check that first. The result is a copy, so taking marks off or rewriting the body
  // leaves the script as it was.
  static ScriptedAnswer pick(const std::vector<ScriptedAnswer>& answers, std::size_t& served) {
    const std::size_t n = served++;
    return answers[std::min(n, answers.size() - 1)];
  }

  // A request without a UUID is never a repeat, hence the null. The pointer leads into a map node,
  // which stays valid while other UUIDs are added.
  const std::string* listed_under(const std::optional<std::string>& uuid) const {
    if (!uuid) return nullptr;
    auto it = listed_by_uuid.find(*uuid);
    return it == listed_by_uuid.end() ? nullptr : &it->second;
  }

  void note_item(const std::optional<std::string>& uuid, const std::string& item_id) {
    if (!uuid) return;
    // emplace leaves an existing entry alone, so a UUID goes on naming the item it listed first.
    listed_by_uuid.emplace(*uuid, item_id);
    listed.push_back(ListedItem{*uuid, item_id});
  }

  // A refused add leaves its UUID unrecorded, so the same UUID can still list an item on a later
  // try.
  void note_listed(const std::optional<std::string>& uuid, std::string_view answer) {
    if (auto item_id = fake_ebay_detail::listed_item_of(answer)) note_item(uuid, *item_id);
  }

  // The item of a lost answer, its mark taken off.
  static std::optional<std::string> take_lost_item(FakeResponse& response) {
    auto mark = std::ranges::find_if(response.headers, [](const auto& h) {
      return h.first == fake_ebay_detail::kLostItemHeader;
    });
    if (mark == response.headers.end()) return std::nullopt;
    // Copied before the erase, which destroys the header that holds it.
    std::string item_id = mark->second;
    response.headers.erase(mark);
    return item_id;
  }

  // The scripted AddItems answer as eBay gives it: each container whose UUID
  // listed an item before is the 488 refusal naming that item, the others the
  // scripted container with their CorrelationID (none when the script has
  // none). Without a repeated UUID the scripted answer goes out unchanged.
  FakeResponse answer_add_items(std::string_view request_body, FakeResponse scripted) {
    using namespace fake_ebay_detail;
    struct Sent {
      std::string message_id;
      std::optional<std::string> uuid;
    };
    std::vector<Sent> sent;
    for (std::string_view piece : element_bodies(request_body, "AddItemRequestContainer")) {
      // A container without a MessageID gets an empty one, which can match only a scripted
      // container whose CorrelationID is present and empty.
      sent.push_back(Sent{first_text(piece, "MessageID").value_or(""), first_text(piece, "UUID")});
    }
    // A scripted failure of the whole call goes out even when a UUID is repeated, and nothing is
    // recorded as listed.
    if (scripted.status != 200) return scripted;
    // These views look into scripted.body, so it must stay unmoved and unchanged until the last
    // container has been copied out.
    const auto pieces = element_bodies(scripted.body, "AddItemResponseContainer");
    const auto scripted_for = [&](const std::string& message_id) -> std::optional<std::string_view> {
      for (std::string_view piece : pieces) {
        // A scripted container without a CorrelationID compares as nullopt and so matches no
        // message.
        if (first_text(piece, "CorrelationID") == message_id) return piece;
      }
      return std::nullopt;
    };
    // Looks at what was listed before this request. Nothing of the request itself has been
    // recorded yet.
    const bool repeated = std::ranges::any_of(sent, [&](const Sent& s) { return listed_under(s.uuid) != nullptr; });
    if (!repeated) {
      for (const Sent& s : sent) {
        if (auto piece = scripted_for(s.message_id)) note_listed(s.uuid, *piece);
      }
      return scripted;
    }
    std::string containers;
    bool failed = false;
    bool succeeded = false;
    for (const Sent& s : sent) {
      // Asked afresh for each container, after the ones before it were noted. On this path a UUID
      // that comes twice in the request is therefore refused the second time, naming the item its
      // first container has just listed.
      if (const std::string* earlier = listed_under(s.uuid)) {
        containers += container_xml(FakeEbay::AddItemsContainer{.correlation_id = s.message_id, .listed_before = *earlier});
        failed = true;
      } else if (auto piece = scripted_for(s.message_id)) {
        // The piece is only what stood between the tags, so the container element is put round it
        // again.
        containers += "<AddItemResponseContainer>" + std::string(*piece) + "</AddItemResponseContainer>";
        // Feeds the Ack: a repeat beside a container that listed gives PartialFailure, a repeat
        // alone gives Failure. A message with no scripted container sets neither flag and adds
        // nothing.
        const bool made = listed_item_of(*piece).has_value();
        note_listed(s.uuid, *piece);
        (made ? succeeded : failed) = true;
      }
    }
    return add_items_document(failed ? (succeeded ? "PartialFailure" : "Failure") : "Success", containers);
  }

  // Takes any item ID, even one not held here. Ending an item again keeps the first end time.
  void note_ended(const std::string& item_id) {
    ended.insert(item_id);
    if (auto held = held_items.find(item_id); held != held_items.end() && !held->second.end) {
      held->second.end = std::chrono::system_clock::now();
    }
  }

  // Each item the add listed (a single add, or each container of AddItems)
  // as its Item was sent, the first time eBay lists it.
  void note_held_items(std::string_view call, std::string_view request_body) {
    using namespace fake_ebay_detail;
    std::vector<std::string_view> items;
    if (call == "AddItems") {
      items = element_bodies(request_body, "AddItemRequestContainer");
    } else if (is_single_add(call)) {
      // For a single add the whole request stands for the item, since its elements are found by
      // name anywhere in the text.
      items.push_back(request_body);
    }
    for (std::string_view item : items) {
      // Whether the item was listed is read from the UUID records, not from the answer, so this
      // has to run after the add was noted. A refused add has no record and is skipped here, and
      // so is an item without a UUID.
      const std::string* item_id = listed_under(first_text(item, "UUID"));
      if (!item_id || held_items.contains(*item_id)) continue;
      // A missing or empty Quantity counts as 1.
      const std::string quantity = first_text(item, "Quantity").value_or("1");
      held_items.emplace(*item_id, HeldItem{first_text(item, "ListingType").value_or(""),
                                            first_text(item, "ListingDuration").value_or(""),
                                            std::stoll(quantity.empty() ? "1" : quantity),
                                            std::chrono::system_clock::now(), std::nullopt});
    }
  }

  // GetItem of an item eBay listed, as eBay answers it: ListingStatus
  // "Active" while it is live, "Completed" once it ended; ListingDetails with
  // its start and its end (the end of its duration while live, 30 days for
  // GTC). An item it never listed is refused with error 17.
  FakeResponse answer_get_item(std::string_view request_body) const {
    // No ItemID becomes an empty string, which goes through the same lookup as any other ID.
    const std::string item_id = fake_ebay_detail::first_text(request_body, "ItemID").value_or("");
    const auto held = held_items.find(item_id);
    if (held == held_items.end()) {
      return trading_issues_answer(
          "GetItem", {{"17", "Item " + item_id + " is invalid, not activated, or no longer in our database.", "Error"}});
    }
    const HeldItem& item = held->second;
    const bool live = !ended.contains(item_id);
    int days = 30;
    // The number starts after the five characters of "Days_", so "Days_7" gives 7. A duration of
    // another form keeps the 30 set above.
    if (item.listing_duration.starts_with("Days_")) days = std::stoi(item.listing_duration.substr(5));
    // The recorded end is used once the item has ended. An ID that was ended before its item was
    // held has no recorded time, and falls back to start plus duration.
    const auto end = item.end && !live ? *item.end : item.start + std::chrono::days(days);
    const std::string inside =
        "<Item><ItemID>" + item_id + "</ItemID><ListingDetails><StartTime>" + format_timestamp_millis_z(item.start) +
        "</StartTime><EndTime>" + format_timestamp_millis_z(end) + "</EndTime></ListingDetails><ListingDuration>" +
        item.listing_duration + "</ListingDuration><ListingType>" + item.listing_type + "</ListingType><Quantity>" +
        std::to_string(item.quantity) + "</Quantity><SellingStatus><BidCount>0</BidCount><QuantitySold>0"
        "</QuantitySold><ListingStatus>" + (live ? "Active" : "Completed") + "</ListingStatus></SellingStatus></Item>";
    // With no issues the Ack comes out as Success.
    return trading_issues_answer("GetItem", {}, inside);
  }

  // eBay's refusal of a call that names an item it listed and that has ended:
  // an EndItem gets 1047, a revise 291. None for any other call, nor for an
  // item this fake never listed, which keeps its scripted answers.
  std::optional<FakeResponse> ended_item_refusal(std::string_view call, std::string_view request_body) const {
    using namespace fake_ebay_detail;
    if (call != "EndItem" && !is_revise(call)) return std::nullopt;
    const std::optional<std::string> named = first_text(request_body, "ItemID");
    if (!named) return std::nullopt;
    // Blanks around the ID are dropped before comparing, so an ID written on its own indented line
    // still finds the ended item.
    const std::string item_id = trimmed(*named);
    // Being in `ended` is not enough, because IDs that were never listed here can be put there
    // too.
    const bool was_listed = std::ranges::any_of(listed, [&](const ListedItem& item) { return item.item_id == item_id; });
    if (!was_listed || !ended.contains(item_id)) return std::nullopt;
    return ended_item_answer(call);
  }

  // The first case that applies decides: a used UUID, GetItem from the model, an ended item, then
  // the script. Only the script case moves the call's counter, so a built-in refusal does not use
  // up a scripted answer.
  FakeResponse answer_trading(const FakeRequest& request) {
    ScriptedAnswer chosen;
    {
      std::lock_guard lock(mutex);
      // A request without the header is treated as a call with an empty name and takes the same
      // path as any other.
      const std::string call = request.header("X-EBAY-API-CALL-NAME").value_or("");
      const bool single_add = fake_ebay_detail::is_single_add(call);
      // A verify under a UUID that listed an item is refused as its add would
      // be, while the test has it checked.
      const bool checked_verify = verifies_check_used_uuids && fake_ebay_detail::is_verify(call);
      // Left empty for every other call, which makes the lookup below find nothing. AddItems
      // checks its UUIDs per container further down.
      const std::optional<std::string> uuid =
          single_add || checked_verify ? fake_ebay_detail::first_text(request.body, "UUID") : std::nullopt;
      if (const std::string* earlier = listed_under(uuid)) {
        chosen.response = duplicate_uuid_answer(call, *uuid, *earlier);
      } else if (call == "GetItem" && !trading.contains(call)) {
        // Used only while GetItem is unscripted. Any script for it, even an empty list, switches
        // the model's answer off.
        chosen.response = answer_get_item(request.body);
      } else if (auto refused = ended_item_refusal(call, request.body)) {
        chosen.response = std::move(*refused);
      } else {
        auto it = trading.find(call);
        if (it == trading.end() || it->second.empty()) {
          // Leaves at once: nothing is recorded, no spoiling is used up and no delay applies.
          return FakeResponse{404, R"({"error":"no Trading call scripted"})"};
        }
        chosen = pick(it->second, trading_served[call]);
        // eBay lists the item when it takes the request, whether or not its
        // answer ever arrives.
        if (auto lost = take_lost_item(chosen.response)) {
          // The mark names the item directly, since the answer the client gets need not mention
          // it.
          if (single_add) note_item(uuid, *lost);
        } else if (single_add && chosen.response.status == 200) {
          note_listed(uuid, chosen.response.body);
        }
        // Works on the picked copy, and records the UUIDs of the containers that listed an item.
        if (call == "AddItems") chosen.response = answer_add_items(request.body, std::move(chosen.response));
        // Has to follow the steps above, because it finds the listed items by the UUIDs they have
        // just recorded.
        note_held_items(call, request.body);
        // An EndItem answered without errors ended the item it names.
        if (call == "EndItem" && chosen.response.status == 200) {
          const auto severities = fake_ebay_detail::element_bodies(chosen.response.body, "SeverityCode");
          // The severities decide here, not the Ack. all_of holds for an empty list, so an answer
          // without Errors entries counts as taken.
          if (std::ranges::all_of(severities, [](std::string_view s) { return s == "Warning"; })) {
            if (auto item = fake_ebay_detail::first_text(request.body, "ItemID")) note_ended(*item);
          }
        }
      }
      // Spoiled on the way, after eBay took the request.
      if (auto spoil = spoiling.find(call); spoil != spoiling.end() && !spoil->second.empty()) {
        chosen.response = spoiled(std::move(chosen.response), spoil->second.front());
        spoil->second.pop_front();
      }
    }
    // The lock is gone by now, so a slow answer does not hold up other requests or the test's own
    // calls.
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }

  // Plays the script alone: campaigns in `held_campaigns` do not appear in this list. They are
  // found by name, and their ads through their own route.
  FakeResponse answer_campaigns() {
    ScriptedAnswer chosen;
    {
      std::lock_guard lock(mutex);
      if (campaigns.empty()) return FakeResponse{404, R"({"error":"no campaign list scripted"})"};
      chosen = pick(campaigns, campaigns_served);
    }
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }

  // The pointer leads into a vector, so it is good only under the mutex and until a campaign is
  // added or all are cleared.
  const nlohmann::json* campaign_named(std::string_view name) const {
    for (const auto& campaign : held_campaigns) {
      if (fake_ebay_detail::text_member(campaign, "campaignName") == name) return &campaign;
    }
    return nullptr;
  }

  // Campaign and listing are matched as a pair, so one listing may have an ad in each of several
  // campaigns.
  bool holds_ad(std::string_view campaign_id, std::string_view listing_id) const {
    return std::ranges::any_of(held_ads, [&](const HeldAd& ad) {
      return ad.campaign_id == campaign_id && ad.listing_id == listing_id;
    });
  }

  // eBay's refusal of a create that would repeat a campaign name or a
  // listing's ad in one campaign; none for any other request.
  std::optional<FakeResponse> refusal_of(const std::string& route, const FakeRequest& request) const {
    using namespace fake_ebay_detail;
    // With exceptions switched off, a body that is not JSON gives a discarded value, whose members
    // text_member reads as empty.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (route == kCampaignsRoute) {
      const std::string name = text_member(body, "campaignName");
      if (!campaign_named(name)) return std::nullopt;
      return marketing_error(409, "BUSINESS", "The campaign name " + name + " is already in use.");
    }
    if (auto campaign = ad_route_campaign(route)) {
      const std::string listing = text_member(body, "listingId");
      if (!holds_ad(*campaign, listing)) return std::nullopt;
      return marketing_error(409, "BUSINESS", "The listing " + listing + " already has an ad in this campaign.");
    }
    return std::nullopt;
  }

  // What eBay made for a create it took: a 2xx answer with a Location, or a
  // lost one (its mark taken off); what a successful delete removed.
  void keep(const std::string& route, const FakeRequest& request, FakeResponse& answer) {
    using namespace fake_ebay_detail;
    std::optional<std::string> location;
    auto mark = std::ranges::find_if(answer.headers, [](const auto& h) { return h.first == kLostCreatedHeader; });
    if (mark != answer.headers.end()) {
      location = mark->second;
      answer.headers.erase(mark);
    } else if (answer.status >= 200 && answer.status <= 299) {
      // Reached only without a mark. A marked answer counts as a create whatever its status, an
      // unmarked one only when it is 2xx.
      for (const auto& [name, value] : answer.headers) {
        if (name == "Location") location = value;
      }
    }
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    // Without a Location the id stays empty and the create leaves no trace in the model, even with
    // a 2xx status.
    const std::string id = location ? id_of_location(*location) : std::string();
    if (route == kCampaignsRoute && !id.empty()) {
      // json::value throws on anything but an object, hence the check. A fundingStrategy of
      // another type is harmless, as text_member then reads its model as empty.
      const auto funding = body.is_object() ? body.value("fundingStrategy", nlohmann::json::object())
                                            : nlohmann::json::object();
      // From here on the name is taken: a second create with it is refused, and the lookup by name
      // finds it.
      held_campaigns.push_back(nlohmann::json{{"campaignId", id},
                                              {"campaignName", text_member(body, "campaignName")},
                                              {"campaignStatus", "RUNNING"},
                                              {"marketplaceId", text_member(body, "marketplaceId")},
                                              {"fundingStrategy", {{"fundingModel", text_member(funding, "fundingModel")}}}});
    } else if (auto campaign = ad_route_campaign(route); campaign && !id.empty()) {
      held_ads.push_back(HeldAd{*campaign, text_member(body, "listingId"), id});
    } else if (route.ends_with("/bulk_delete_ads_by_listing_id") && answer.status >= 200 && answer.status <= 299) {
      forget_deleted_ads(route, body, answer.body);
    }
  }

  // A listing's ad goes when the bulk delete names it and the answer reports
  // no failure for it.
  void forget_deleted_ads(const std::string& route, const nlohmann::json& body, std::string_view answer_text) {
    // Cuts out what lies between the campaigns route and the last slash, so for campaign C1 this
    // gives "C1". The caller tests only the end of the route, so a bulk delete route has to start
    // with the campaigns route, as campaign_route builds it.
    const std::string prefix = std::string(kCampaignsRoute) + "/";
    const std::string campaign = route.substr(prefix.size(), route.rfind('/') - prefix.size());
    const auto answer = nlohmann::json::parse(answer_text, nullptr, false);
    // An ad stays only when an entry for its listing has an integer statusCode of 300 or more: 200
    // lets it go, 404 keeps it. A listing the answer does not mention counts as deleted.
    const auto failed = [&](const std::string& listing) {
      // contains comes before the subscript because `answer` is const, and the const operator[] is
      // undefined for a missing key.
      if (!answer.is_object() || !answer.contains("responses") || !answer["responses"].is_array()) return false;
      for (const auto& entry : answer["responses"]) {
        // For an entry that is no object this is the end iterator, which the test below rejects
        // before it is dereferenced.
        const auto status = entry.is_object() ? entry.find("statusCode") : entry.end();
        if (fake_ebay_detail::text_member(entry, "listingId") == listing && status != entry.end() &&
            status->is_number_integer() && status->get<std::int64_t>() >= 300) {
          return true;
        }
      }
      return false;
    };
    if (!body.is_object() || !body.contains("requests") || !body["requests"].is_array()) return;
    for (const auto& entry : body["requests"]) {
      const std::string listing = fake_ebay_detail::text_member(entry, "listingId");
      if (failed(listing)) continue;
      // The campaign is compared too, so the listing's ads in other campaigns stay.
      std::erase_if(held_ads, [&](const HeldAd& ad) { return ad.campaign_id == campaign && ad.listing_id == listing; });
    }
  }

  // One scripted sequence per route; the handler of a route is set when it is
  // first scripted.
  FakeResponse answer_marketing(const std::string& route, const FakeRequest& request) {
    ScriptedAnswer chosen;
    {
      std::lock_guard lock(mutex);
      // Comes before the pick, so a refused repeat leaves the scripted sequence where it was.
      if (auto refused = refusal_of(route, request)) return *refused;
      auto it = marketing.find(route);
      if (it == marketing.end() || it->second.empty()) {
        return FakeResponse{404, R"({"error":"no Marketing route scripted"})"};
      }
      chosen = pick(it->second, marketing_served[route]);
      // Runs under the same lock as the pick, so the next request already sees what was made. It
      // also takes the mark off the copy that goes out.
      keep(route, request, chosen.response);
    }
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }

  FakeResponse answer_campaign_by_name(const FakeRequest& request) {
    std::lock_guard lock(mutex);
    // A request without the parameter is looked up under an empty name.
    if (const auto* campaign = campaign_named(request.param("campaign_name").value_or(""))) {
      return FakeResponse{200, campaign->dump()};
    }
    return fake_ebay_detail::marketing_error(404, "REQUEST", "No campaign was found with this name.");
  }

  // The campaign's ads, only those of the listings `listing_ids` names when
  // it is given; 404 for a campaign eBay does not hold.
  FakeResponse answer_ads(const std::string& campaign_id, const FakeRequest& request) {
    std::lock_guard lock(mutex);
    // Checked on each request, because the route stays registered after its campaign has been
    // deleted.
    const bool held = std::ranges::any_of(held_campaigns, [&](const nlohmann::json& c) {
      return fake_ebay_detail::text_member(c, "campaignId") == campaign_id;
    });
    if (!held) return fake_ebay_detail::marketing_error(404, "REQUEST", "The campaign was not found.");
    const auto wanted = request.param("listing_ids");
    nlohmann::json ads = nlohmann::json::array();
    for (const HeldAd& ad : held_ads) {
      if (ad.campaign_id != campaign_id) continue;
      // Commas on both sides make the match whole: listing 34 is not found in ",12,345,", while
      // 345 is. The list has to be written without blanks.
      if (wanted && ("," + *wanted + ",").find("," + ad.listing_id + ",") == std::string::npos) continue;
      ads.push_back({{"adId", ad.ad_id}, {"listingId", ad.listing_id}, {"adStatus", "ACTIVE"}});
    }
    // Taken before `ads` is moved into the answer below.
    const auto total = ads.size();
    return FakeResponse{200, nlohmann::json{{"ads", std::move(ads)}, {"total", total}, {"offset", 0}}.dump()};
  }

  // The campaign of a campaign's "ad" route.
  static std::optional<std::string> ad_route_campaign(std::string_view route) {
    const std::string prefix = std::string(kCampaignsRoute) + "/";
    if (!route.starts_with(prefix) || !route.ends_with("/ad")) return std::nullopt;
    // The 3 is the length of "/ad". With campaign C1 the part left is "C1".
    const std::string_view campaign = route.substr(prefix.size(), route.size() - prefix.size() - 3);
    // A slash inside means a longer path that only happens to end in "/ad", so it is not taken for
    // a campaign's ads.
    if (campaign.empty() || campaign.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(campaign);
  }

  FakeResponse answer_upload(const FakeRequest& request) {
    ScriptedAnswer chosen;
    {
      std::lock_guard lock(mutex);
      // Uploads work without a script: the picture URL is made from the first part's file name, so
      // a test can work it out beforehand. Scripting an empty list brings this back.
      if (uploads.empty()) {
        const std::string name = request.parts.empty() ? "" : request.parts.front().filename;
        return image_answer(picture_url_for(name));
      }
      chosen = pick(uploads, uploads_served);
    }
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }
};

FakeEbay::FakeEbay(FakeCloud& cloud, std::string prefix)
    : cloud_(cloud), prefix_(std::move(prefix)), impl_(std::make_shared<Impl>()) {
  // The cloud keeps the handlers, so a shared pointer in them would keep Impl alive with it. A
  // locked weak pointer keeps Impl alive just for the request being answered; once the FakeEbay is
  // gone, the lock fails and the answer is 503.
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("POST", path(kTradingRoute), FakeHandler([weak](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->answer_trading(request);
              return FakeResponse{503, "{}"};
            }));
  cloud_.on("POST", path(kUploadRoute), FakeHandler([weak](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->answer_upload(request);
              return FakeResponse{503, "{}"};
            }));
  cloud_.on("GET", path(kCampaignsRoute), FakeHandler([weak](const FakeRequest&) {
              if (auto impl = weak.lock()) return impl->answer_campaigns();
              return FakeResponse{503, "{}"};
            }));
  cloud_.on("GET", path(kCampaignByNameRoute), FakeHandler([weak](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->answer_campaign_by_name(request);
              return FakeResponse{503, "{}"};
            }));
}

// Adds the GET side of a campaign's ad route, answered from the model. The handler checks for the
// campaign itself, so this may be called before the campaign exists.
void FakeEbay::serve_ads_of(const std::string& campaign_id) {
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("GET", path(campaign_route(campaign_id, "ad")), FakeHandler([weak, campaign_id](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->answer_ads(campaign_id, request);
              return FakeResponse{503, "{}"};
            }));
}

void FakeEbay::add_campaign(nlohmann::json campaign) {
  // Read before the campaign is moved into the list below.
  const std::string id = fake_ebay_detail::text_member(campaign, "campaignId");
  {
    std::lock_guard lock(impl_->mutex);
    impl_->held_campaigns.push_back(std::move(campaign));
  }
  // Called with the mutex released, so it is not held while the cloud is asked to register the
  // route.
  serve_ads_of(id);
}

// Scripts and their counters stay as they are. The ad routes stay registered too, and answer 404
// until a campaign with that ID is held again.
void FakeEbay::delete_all_campaigns() {
  std::lock_guard lock(impl_->mutex);
  impl_->held_campaigns.clear();
  impl_->held_ads.clear();
}

// Returns a copy, so the caller can read it without the lock while requests go on.
std::vector<nlohmann::json> FakeEbay::campaigns_held() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held_campaigns;
}

std::vector<FakeEbay::HeldAd> FakeEbay::ads_held() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held_ads;
}

// The client sees `instead`, while the model records the create under the ID in `location`. With a
// 504 as `instead`, a repeat of the same create then gets 409. It belongs in a marketing script,
// where keep takes the mark off again.
FakeResponse FakeEbay::lost_created_answer(std::string_view location, FakeResponse instead) {
  instead.headers.emplace_back(fake_ebay_detail::kLostCreatedHeader, location);
  return instead;
}

FakeEbay::~FakeEbay() = default;

std::string FakeEbay::integrations_base_url() const { return cloud_.base_url() + prefix_; }
std::string FakeEbay::path(std::string_view route) const { return prefix_ + std::string(route); }

// Replaces the call's sequence and starts it from the beginning. What has been listed or ended so
// far is kept, so refusals based on it still come first.
void FakeEbay::script_trading(std::string call_name, std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  impl_->trading[call_name] = std::move(answers);
  impl_->trading_served[call_name] = 0;
}

// One answer serves every call of this name that reaches the script, as the last answer of a
// sequence repeats.
void FakeEbay::script_trading(std::string call_name, FakeResponse answer) {
  script_trading(std::move(call_name), std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), {}}});
}

void FakeEbay::script_uploads(std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  impl_->uploads = std::move(answers);
  impl_->uploads_served = 0;
}

std::string FakeEbay::campaign_route(std::string_view campaign_id, std::string_view operation) {
  return std::string(kCampaignsRoute) + "/" + std::string(campaign_id) + "/" + std::string(operation);
}

void FakeEbay::script_marketing(std::string route, std::vector<ScriptedAnswer> answers) {
  {
    // Stored before the route is registered, so the first request to reach the handler finds its
    // answers.
    std::lock_guard lock(impl_->mutex);
    impl_->marketing[route] = std::move(answers);
    impl_->marketing_served[route] = 0;
  }
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("POST", path(route), FakeHandler([weak, route](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->answer_marketing(route, request);
              return FakeResponse{503, "{}"};
            }));
  // Scripting the POST that creates ads also opens the GET that reads them back, for a campaign
  // that add_campaign never saw.
  if (auto campaign = Impl::ad_route_campaign(route)) serve_ads_of(*campaign);
}

void FakeEbay::script_marketing(std::string route, FakeResponse answer) {
  script_marketing(std::move(route), std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), {}}});
}

// The route is a GET, so it cannot go through script_marketing, which registers a POST. The
// sequence lives in the same map and is answered by the same method.
void FakeEbay::script_eligibility(std::vector<ScriptedAnswer> answers) {
  const std::string route(kEligibilityRoute);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->marketing[route] = std::move(answers);
    impl_->marketing_served[route] = 0;
  }
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("GET", path(route), FakeHandler([weak, route](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->answer_marketing(route, request);
              return FakeResponse{503, "{}"};
            }));
}

void FakeEbay::script_eligibility(FakeResponse answer) {
  script_eligibility(std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), {}}});
}

std::vector<FakeRequest> FakeEbay::marketing_requests(std::string_view route) const {
  return cloud_.requests_to("POST", path(route));
}

std::vector<FakeRequest> FakeEbay::eligibility_requests() const {
  return cloud_.requests_to("GET", path(kEligibilityRoute));
}

std::vector<std::string> FakeEbay::promotion_calls() const {
  const std::string user = path("/ebay/user");
  std::vector<std::string> calls;
  for (const auto& request : cloud_.requests()) {
    // rfind from position 0 is a test for the start of the path. What is kept begins behind the
    // user path, so a POST to "/ebay/user/sell/x" under the prefix is given as "POST /sell/x".
    if (request.path.rfind(user + "/sell/", 0) != 0) continue;
    calls.push_back(request.method + " " + request.path.substr(user.size()));
  }
  return calls;
}

// The body is empty; the new ID is only in the Location, which is where keep reads it from.
FakeResponse FakeEbay::created_answer(std::string_view location) {
  return FakeResponse{201, "", "application/json", {{"Location", std::string(location)}}};
}

// `status` belongs to the whole answer, and each entry brings its own statusCode. A delete is
// applied only when the whole is 2xx, and then entry by entry.
FakeResponse FakeEbay::bulk_answer(const nlohmann::json& responses, int status) {
  return FakeResponse{status, nlohmann::json{{"responses", responses}}.dump()};
}

FakeResponse FakeEbay::eligibility_answer(const nlohmann::json& entries) {
  return FakeResponse{200, nlohmann::json{{"advertisingEligibility", entries}}.dump()};
}

FakeResponse FakeEbay::not_ready_answer() {
  return FakeResponse{400, R"({"errors":[{"errorId":35048,"domain":"API_MARKETING","category":"REQUEST",)"
                           R"("message":"The listing ID is not valid or the listing has ended."}]})"};
}

// Goes straight to the cloud as one fixed answer, outside Impl: no sequence, no delay and no
// mutex.
void FakeEbay::script_oauth_status(FakeResponse answer) {
  cloud_.on("GET", path(kOauthStatusRoute), std::move(answer));
}

void FakeEbay::script_identity(FakeResponse answer, std::optional<FakeResponse> slash_answer) {
  // The address with the slash is set first, because it may need a copy of `answer`, which the
  // next line moves away. Without a `slash_answer` both addresses answer alike.
  cloud_.on("GET", path(kIdentityRoute) + "/", slash_answer ? std::move(*slash_answer) : answer);
  cloud_.on("GET", path(kIdentityRoute), std::move(answer));
}

void FakeEbay::script_campaigns(std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  impl_->campaigns = std::move(answers);
  impl_->campaigns_served = 0;
}

std::vector<FakeEbay::ListedItem> FakeEbay::listed_items() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->listed;
}

std::vector<FakeEbay::ListedItem> FakeEbay::live_items() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ListedItem> live;
  for (const ListedItem& item : impl_->listed) {
    if (!impl_->ended.contains(item.item_id)) live.push_back(item);
  }
  return live;
}

// Ends an item with no request from the client, as a seller would. For an item listed here a later
// EndItem or revise is refused, and the built-in GetItem reports it as Completed.
void FakeEbay::end_item(std::string item_id) {
  std::lock_guard lock(impl_->mutex);
  impl_->note_ended(item_id);
}

std::vector<FakeRequest> FakeEbay::trading_requests(std::optional<std::string_view> call_name) const {
  auto all = cloud_.requests_to("POST", path(kTradingRoute));
  if (!call_name) return all;
  // A request without the header compares as nullopt, differs from the name and is dropped as
  // well.
  std::erase_if(all, [&](const FakeRequest& r) { return r.header("X-EBAY-API-CALL-NAME") != *call_name; });
  return all;
}

std::vector<FakeRequest> FakeEbay::upload_requests() const { return cloud_.requests_to("POST", path(kUploadRoute)); }

std::vector<FakeRequest> FakeEbay::oauth_status_requests() const {
  return cloud_.requests_to("GET", path(kOauthStatusRoute));
}

std::vector<FakeRequest> FakeEbay::campaign_requests() const {
  return cloud_.requests_to("GET", path(kCampaignsRoute));
}

std::vector<FakeRequest> FakeEbay::identity_requests() const {
  auto all = cloud_.requests_to("GET", path(kIdentityRoute));
  auto slash = cloud_.requests_to("GET", path(kIdentityRoute) + "/");
  // Requests with the slash follow all those without it, so the result is not in order of arrival
  // across the two.
  all.insert(all.end(), slash.begin(), slash.end());
  return all;
}

std::string FakeEbay::picture_url_for(std::string_view file_name) {
  return "https://i.ebayimg.test/images/" + std::string(file_name);
}

// The Ack is the caller's word and no Errors are written. Code that goes by severities, as the
// EndItem step does, sees no error here even when the Ack is "Failure".
FakeResponse FakeEbay::trading_answer(std::string_view call_name, std::string_view ack, int status) {
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><)" + std::string(call_name) +
                    R"(Response xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>)" + std::string(ack) + "</Ack></" +
                    std::string(call_name) + "Response>";
  return FakeResponse{status, std::move(xml), "text/xml", {}};
}

// The Ack follows from the issues, so the two cannot disagree. The status is 200 even for a
// Failure, and `extra_xml` stands before the Errors.
FakeResponse FakeEbay::trading_issues_answer(std::string_view call_name, const std::vector<TradingIssue>& issues,
                                             std::string_view extra_xml) {
  const std::string ack = fake_ebay_detail::ack_of(issues);
  const std::string entries = fake_ebay_detail::issues_xml(issues);
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><)" + std::string(call_name) +
                    R"(Response xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>)" + ack + "</Ack>" +
                    std::string(extra_xml) + entries + "</" + std::string(call_name) + "Response>";
  return FakeResponse{200, std::move(xml), "text/xml", {}};
}

// An ItemID with Warnings alone makes the add count as listed. Leaving the ID out, or adding an
// issue of another severity, makes it a refusal that keeps the UUID free.
FakeResponse FakeEbay::item_call_answer(std::string_view call_name, std::optional<std::string> item_id,
                                        const std::vector<TradingFee>& fees,
                                        const std::vector<TradingIssue>& issues) {
  std::string inner;
  if (item_id) inner += "<ItemID>" + *item_id + "</ItemID>";
  inner += fake_ebay_detail::fees_xml(fees);
  return trading_issues_answer(call_name, issues, inner);
}

FakeResponse FakeEbay::added_item_answer(std::string_view call_name, std::string_view item_id) {
  return item_call_answer(call_name, std::string(item_id), {TradingFee{"InsertionFee", "0.35", "USD"}});
}

// The two flags choose where the earlier item can be read besides the message text: in the error
// parameters, in the invocation details, or both. `uuid` appears in the details only.
FakeResponse FakeEbay::duplicate_uuid_answer(std::string_view call_name, std::string_view uuid,
                                             std::string_view item_id, bool in_parameters, bool in_details) {
  std::string details;
  if (in_details) {
    details = "<DuplicateInvocationDetails><DuplicateInvocationID>" + std::string(uuid) +
              "</DuplicateInvocationID><Status>Success</Status><InvocationTrackingID>" + std::string(item_id) +
              "</InvocationTrackingID></DuplicateInvocationDetails>";
  }
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><)" + std::string(call_name) +
                    R"(Response xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>Failure</Ack>)" +
                    fake_ebay_detail::duplicate_uuid_errors_xml(item_id, in_parameters) + details + "</" +
                    std::string(call_name) + "Response>";
  return FakeResponse{200, std::move(xml), "text/xml", {}};
}

// Only "EndItem" gets the closed wording; any other name gets the one for a revise.
FakeResponse FakeEbay::ended_item_answer(std::string_view call_name) {
  const bool end = call_name == "EndItem";
  const std::string short_message = end ? "Auction closed." : "Auction ended.";
  const std::string long_message =
      end ? "The auction has already been closed." : "You are not allowed to revise ended listings.";
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><)" + std::string(call_name) +
                    R"(Response xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>Failure</Ack><Errors><ShortMessage>)" +
                    short_message + "</ShortMessage><LongMessage>" + long_message + "</LongMessage><ErrorCode>" +
                    (end ? "1047" : "291") +
                    "</ErrorCode><SeverityCode>Error</SeverityCode><ErrorClassification>RequestError"
                    "</ErrorClassification></Errors></" +
                    std::string(call_name) + "Response>";
  return FakeResponse{200, std::move(xml), "text/xml", {}};
}

void FakeEbay::verifies_check_used_uuids(bool check) {
  std::lock_guard lock(impl_->mutex);
  impl_->verifies_check_used_uuids = check;
}

// Replaces what was queued for the call. Two entries spoil its next two answers, and the third
// goes out whole.
void FakeEbay::spoil_trading_answers(std::string call_name, std::vector<Unreadable> spoiled) {
  std::lock_guard lock(impl_->mutex);
  impl_->spoiling[std::move(call_name)] = std::deque<Unreadable>(spoiled.begin(), spoiled.end());
}

FakeResponse FakeEbay::spoiled(FakeResponse answer, Unreadable how) {
  std::string& body = answer.body;
  switch (how) {
    case Unreadable::nul_inside: {
      const std::size_t ack = body.find("</Ack>");
      // The NUL goes right behind the closing Ack tag, whose text is 6 characters long, so the Ack
      // can still be read before it. A body without an Ack gets it in the middle.
      body.insert(ack == std::string::npos ? body.size() / 2 : ack + 6, 1, '\0');
      break;
    }
    case Unreadable::trailing_lt:
      body += "<";
      break;
    case Unreadable::second_document:
      body += body;
      break;
    case Unreadable::html_page:
      // Replaces the whole answer, so the status and headers it had are gone as well.
      answer = FakeResponse{200,
                            "<!DOCTYPE html>\n<html><head><title>Service Unavailable</title></head>"
                            "<body><h1>Service Unavailable</h1><p>The server is temporarily unable to service "
                            "your request. Please try again later.</p></body></html>",
                            "text/html",
                            {}};
      break;
  }
  return answer;
}

std::string_view FakeEbay::name_of(Unreadable how) {
  switch (how) {
    case Unreadable::nul_inside: return "a NUL inside";
    case Unreadable::trailing_lt: return "a trailing <";
    case Unreadable::second_document: return "a second document";
    case Unreadable::html_page: return "an HTML page with status 200";
  }
  // Reached only by a value that none of the cases names.
  return "?";
}

// The client gets `instead`, while the item counts as listed under the UUID of the request. A
// retry with that UUID is then refused with 488 and names this item. This holds for the single
// adds; for other calls the mark is just taken off.
FakeResponse FakeEbay::lost_add_answer(std::string_view item_id, FakeResponse instead) {
  instead.headers.emplace_back(fake_ebay_detail::kLostItemHeader, item_id);
  return instead;
}

FakeResponse FakeEbay::add_items_answer(const std::vector<AddItemsContainer>& containers,
                                        const std::vector<TradingIssue>& top_level_issues) {
  std::string body;
  bool failure = false;
  for (const auto& container : containers) {
    body += fake_ebay_detail::container_xml(container);
    // Only failures in containers count here, so a container with nothing but Warnings leaves the
    // Ack alone.
    failure = failure || container.listed_before || fake_ebay_detail::ack_of(container.issues) == "Failure";
  }
  std::string ack = fake_ebay_detail::ack_of(top_level_issues);
  // A failed container turns Success or Warning into PartialFailure, even when all of them failed.
  // Failure comes only from a top-level issue that is not a Warning.
  if (failure) ack = ack == "Failure" ? ack : "PartialFailure";
  return fake_ebay_detail::add_items_document(ack, body + fake_ebay_detail::issues_xml(top_level_issues));
}

// The IDs come in the order they were sent, ready to be used as the CorrelationIDs of an
// add_items_answer.
std::vector<std::string> FakeEbay::message_ids(const FakeRequest& request) {
  std::vector<std::string> out;
  for (std::string_view id : fake_ebay_detail::element_bodies(request.body, "MessageID")) out.emplace_back(id);
  return out;
}

FakeResponse FakeEbay::image_answer(std::string_view image_url, int status) {
  return FakeResponse{status, nlohmann::json{{"imageUrl", image_url}}.dump()};
}

FakeResponse FakeEbay::oauth_status_answer(std::string_view json) { return FakeResponse{200, std::string(json)}; }

// `total` is left out, not sent as null or 0, when it is not given.
FakeResponse FakeEbay::campaigns_answer(const nlohmann::json& campaigns, std::optional<std::int64_t> total) {
  nlohmann::json body{{"campaigns", campaigns}};
  if (total) body["total"] = *total;
  return FakeResponse{200, body.dump()};
}

// Sign-in and disconnect routes.

std::string FakeEbay::sign_in_start_route(std::string_view flow) { return "/ebay/" + std::string(flow) + "/start"; }

std::string FakeEbay::sign_in_finish_route(std::string_view flow) {
  return "/ebay/" + std::string(flow) + "/finish";
}

// One fixed answer per flow, registered under that flow's own path, so each flow has to be
// scripted separately.
void FakeEbay::script_sign_in_start(std::string_view flow, FakeResponse answer) {
  cloud_.on("GET", path(sign_in_start_route(flow)), std::move(answer));
}

void FakeEbay::script_sign_in_finish(std::string_view flow, FakeResponse answer) {
  cloud_.on("POST", path(sign_in_finish_route(flow)), std::move(answer));
}

void FakeEbay::script_disconnect(FakeResponse answer) {
  cloud_.on("POST", path(kOauthDisconnectRoute), std::move(answer));
}

std::vector<FakeRequest> FakeEbay::sign_in_start_requests(std::string_view flow) const {
  return cloud_.requests_to("GET", path(sign_in_start_route(flow)));
}

std::vector<FakeRequest> FakeEbay::sign_in_finish_requests(std::string_view flow) const {
  return cloud_.requests_to("POST", path(sign_in_finish_route(flow)));
}

std::vector<FakeRequest> FakeEbay::disconnect_requests() const {
  return cloud_.requests_to("POST", path(kOauthDisconnectRoute));
}

FakeResponse FakeEbay::authorize_answer(std::string_view url) {
  return FakeResponse{200, nlohmann::json{{"authorize_url", url}}.dump()};
}

// Adds no Ack or Errors of its own, so whatever the reader needs has to be in `inside`.
FakeResponse FakeEbay::get_user_reply(std::string_view inside) {
  return FakeResponse{200,
                      R"(<?xml version="1.0" encoding="utf-8"?><GetUserResponse xmlns="urn:ebay:apis:eBLBaseComponents">)" +
                          std::string(inside) + "</GetUserResponse>",
                      "text/xml",
                      {}};
}

}  // namespace kerbonix::testing
