/*
 * Answers eBay's category, policy, search and item requests on the fake cloud from answers that
 * tests script beforehand. Two stateful fakes do the serving, one keyed by route and one by search
 * text or item path. Each registers handlers with the cloud that reach its state through a weak
 * pointer, wait while the test holds that kind of request, pick an answer under a mutex, then
 * sleep out the answer's delay with the mutex released. Routes that contain a tree or item id are
 * registered when they are scripted, so a test scripts them before the program asks. The remaining
 * functions are stateless builders of routes and reply bodies.
 */
#include "support/fake_ebay_categories.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/url_text.hpp"

namespace kerbonix::testing {

namespace fake_ebay_categories_detail {

// Shared by the route builders further down, which append the tree id and an operation name to it.
constexpr std::string_view kTreeRoutePrefix = "/ebay/app/commerce/taxonomy/v1/category_tree/";

// What serve_snapshot was given. An absent total is replaced by the number of nodes, while an
// absent tree id or version leaves its key out of the page.
struct Snapshot {
  std::vector<Json> nodes;
  std::optional<std::int64_t> total;
  std::optional<std::string> tree_id;
  std::optional<std::string> tree_version;
};

// Reads a paging parameter without failing the request: a missing text, or one stoull throws on,
// gives the fallback. stoull stops at the first character that is not a digit, so "12abc" reads as
// 12.
std::size_t number_param(const FakeRequest& request, std::string_view name, std::size_t fallback) {
  const auto text = request.param(name);
  if (!text) return fallback;
  try {
    return static_cast<std::size_t>(std::stoull(*text));
  } catch (...) {
    return fallback;
  }
}

// Cuts one page out of the nodes. With 5 nodes, offset 3 and limit 10, end is min(5, 13) = 5 and
// the page holds the last two. An offset past the end is cut to the node count and gives an empty
// page, and a request without a limit gets all nodes from its offset on.
FakeResponse snapshot_page(const Snapshot& snapshot, const FakeRequest& request) {
  const std::size_t offset = std::min(number_param(request, "offset", 0), snapshot.nodes.size());
  const std::size_t limit = number_param(request, "limit", snapshot.nodes.size());
  const std::size_t end = std::min(snapshot.nodes.size(), offset + limit);
  // The total describes the whole snapshot, not this page, and a scripted total goes out even when
  // it disagrees with the number of nodes.
  Json page{
      {"categories", Json(std::vector<Json>(snapshot.nodes.begin() + offset,
                                                                snapshot.nodes.begin() + end))},
      {"total", snapshot.total.value_or(static_cast<std::int64_t>(snapshot.nodes.size()))}};
  if (snapshot.tree_id) page["category_tree_id"] = *snapshot.tree_id;
  if (snapshot.tree_version) page["category_tree_version"] = *snapshot.tree_version;
  return FakeEbayCategories::json_answer(page);
}

}  // namespace fake_ebay_categories_detail

// State shared by the test's thread and the cloud's handlers; the mutex guards every other field.
// Routes are keyed without the prefix. std::less<> lets the maps be searched by string_view
// without building a string.
struct FakeEbayCategories::Impl {
  mutable std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, std::vector<ScriptedAnswer>, std::less<>> scripts;
  // How many scripted answers each route has given, which is the index of its next one. script()
  // sets it back to 0.
  std::map<std::string, std::size_t, std::less<>> served;
  std::map<std::string, std::set<std::string>, std::less<>> members;  // by subtree route
  std::optional<fake_ebay_categories_detail::Snapshot> snapshot;
  std::set<std::string, std::less<>> held;
  // Requests now blocked in answer(), by route. An entry stays in the map at 0 after its last
  // request has gone on.
  std::map<std::string, std::size_t, std::less<>> waiting;
  bool closing = false;

  // Waits first and chooses afterwards, so a script set while a request is held is the one that
  // answers it. A non-empty script wins over the snapshot, which wins over the tree members; a
  // route with none of these gets a 404.
  FakeResponse answer(const std::string& route, const FakeRequest& request) {
    ScriptedAnswer chosen;
    {
      std::unique_lock lock(mutex);
      // Raised before the wait, which gives up the mutex while it blocks, so held_requests can see
      // the request. On a route that is not held the wait returns without unlocking, and the count
      // is back down before another thread can read it.
      ++waiting[route];
      // Bounded, so a test that forgets to let go fails instead of hanging.
      released.wait_for(lock, std::chrono::seconds(20), [&] { return closing || !held.contains(route); });
      --waiting[route];
      if (auto it = scripts.find(route); it != scripts.end() && !it->second.empty()) {
        // The last answer repeats: with two answers, four requests get indexes 0, 1, 1 and 1.
        const std::size_t n = served[route]++;
        chosen = it->second[std::min(n, it->second.size() - 1)];
      } else if (route == kSnapshotRoute && snapshot) {
        return fake_ebay_categories_detail::snapshot_page(*snapshot, request);
      } else if (auto found = members.find(route); found != members.end()) {
        const auto category = request.param("category_id").value_or("");
        if (found->second.contains(category)) return FakeResponse{200, "{}"};
        return not_in_tree_answer();
      } else {
        return FakeResponse{404, R"({"error":"no category route scripted"})"};
      }
    }
    // Slept after the mutex is released, so a slow answer holds up neither other requests nor the
    // test's own calls.
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }
};

// Registers the routes whose paths are fixed, so they answer this fake's 404 until scripted.
// Routes that contain a tree id wait for script or script_tree_members.
FakeEbayCategories::FakeEbayCategories(FakeCloud& cloud, std::string prefix)
    : cloud_(cloud), prefix_(std::move(prefix)), impl_(std::make_shared<Impl>()) {
  for (const std::string_view r : {kMetaRoute, kSnapshotRoute, kSearchRoute, kChildrenRoute, kDefaultTreeRoute}) {
    route(r);
  }
}

// Frees the held requests at once instead of leaving them to their 20 second limit. The flag is
// set under the mutex so that a request between checking it and going to sleep cannot miss the
// notification. A handler already running keeps Impl alive through its own shared_ptr.
FakeEbayCategories::~FakeEbayCategories() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
  }
  impl_->released.notify_all();
}

// The cloud may keep the handler longer than this object lives, so it captures a weak pointer and
// its own copy of the route; once Impl is gone it answers 503. Registering a route again gives a
// handler with the same key, which reads the same state.
void FakeEbayCategories::route(std::string_view route) {
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("GET", path(route), FakeHandler([weak, key = std::string(route)](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->answer(key, request);
              return FakeResponse{503, "{}"};
            }));
}

std::string FakeEbayCategories::subtree_route(std::string_view tree_id) {
  return std::string(fake_ebay_categories_detail::kTreeRoutePrefix) + std::string(tree_id) + "/get_category_subtree";
}

std::string FakeEbayCategories::expired_route(std::string_view tree_id) {
  return std::string(fake_ebay_categories_detail::kTreeRoutePrefix) + std::string(tree_id) + "/get_expired_categories";
}

std::string FakeEbayCategories::integrations_base_url() const { return cloud_.base_url() + prefix_; }
std::string FakeEbayCategories::path(std::string_view route) const { return prefix_ + std::string(route); }

// Forgets the answers but not the holds: a held route stays held until let_go. Registered routes
// stay registered and answer 404 until scripted again.
void FakeEbayCategories::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
  impl_->served.clear();
  impl_->members.clear();
  impl_->snapshot.reset();
}

// Replaces the route's whole sequence and starts again at its first answer. An empty list counts
// as no script, so answer() falls through to the snapshot, the members or the 404.
void FakeEbayCategories::script(std::string_view route, std::vector<ScriptedAnswer> answers) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[std::string(route)] = std::move(answers);
    impl_->served[std::string(route)] = 0;
  }
  // The parameter hides the method of the same name, hence this->.
  this->route(route);
}

void FakeEbayCategories::script(std::string_view route, FakeResponse answer) {
  script(route, std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), {}}});
}

// Drops any script on the snapshot route, since answer() would prefer it to the snapshot. The
// constructor has already registered the route.
void FakeEbayCategories::serve_snapshot(std::vector<Json> nodes, std::optional<std::int64_t> total,
                                        std::optional<std::string> tree_id,
                                        std::optional<std::string> tree_version) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.erase(std::string(kSnapshotRoute));
  impl_->snapshot =
      fake_ebay_categories_detail::Snapshot{std::move(nodes), total, std::move(tree_id), std::move(tree_version)};
}

// Makes the subtree route answer by membership: 200 with an empty object for a listed category_id,
// not_in_tree_answer for others. An earlier script on the route is erased because it would win.
void FakeEbayCategories::script_tree_members(std::string_view tree_id, std::set<std::string> category_ids) {
  const std::string r = subtree_route(tree_id);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.erase(r);
    impl_->members[r] = std::move(category_ids);
  }
  route(r);
}

// Holds requests that reach answer() from now on; one already past its wait is not called back.
void FakeEbayCategories::hold(std::string_view route) {
  std::lock_guard lock(impl_->mutex);
  impl_->held.insert(std::string(route));
}

// Releasing a route that is not held does nothing. One condition variable serves all routes, so
// every waiter must be woken to check its own route again.
void FakeEbayCategories::let_go(std::string_view route) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->held.find(route); it != impl_->held.end()) impl_->held.erase(it);
  }
  impl_->released.notify_all();
}

// Lets a test wait until a request has really arrived and is blocked before it acts. Zero for a
// route that has had no request.
std::size_t FakeEbayCategories::held_requests(std::string_view route) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->waiting.find(route);
  return it == impl_->waiting.end() ? 0 : it->second;
}

// Reads the cloud's record rather than this fake's state, so reset() does not shorten it.
std::vector<FakeRequest> FakeEbayCategories::requests(std::string_view route) const {
  return cloud_.requests_to("GET", path(route));
}

std::size_t FakeEbayCategories::request_count(std::string_view route) const { return requests(route).size(); }

// parent_id is present in each node and null for a root. The path is just the name, even when a
// parent is given, so a test that needs the full path sets it on the result.
Json FakeEbayCategories::node(std::string_view id, std::string_view name,
                                        std::optional<std::string> parent_id, bool leaf, std::int64_t level) {
  Json out{{"category_id", id}, {"name", name}, {"parent_id", nullptr}, {"leaf", leaf},
                     {"path", name},      {"level", level}};
  if (parent_id) out["parent_id"] = *parent_id;
  return out;
}

FakeResponse FakeEbayCategories::json_answer(const Json& body, int status) {
  return FakeResponse{status, body.dump()};
}

// The 404 for a category outside the tree. Its errorId 62005 tells it apart from the plain 404 of
// an unscripted route.
FakeResponse FakeEbayCategories::not_in_tree_answer() {
  return FakeResponse{404,
                      R"({"errors":[{"errorId":62005,"domain":"API_TAXONOMY","category":"REQUEST",)"
                      R"("message":"The specified category ID does not belong to specified category tree."}]})"};
}

}  // namespace kerbonix::testing

// ---- The market searches of the eBay proxy ----

namespace kerbonix::testing {

// Both values go out as given, so a test can send a total of the wrong type, such as a text or
// null, to try the program's reader.
FakeResponse FakeEbayMarketSearch::browse_answer(const Json& total, const Json& items) {
  return FakeResponse{200, Json{{"total", total}, {"itemSummaries", items}}.dump()};
}

// The item id is made from the category: category 123 gives "v1|123|0", so two items of one
// category share an id. Without a name the categoryName key is left out, not sent as null.
Json FakeEbayMarketSearch::browse_item(std::string_view category_id, std::optional<std::string> category_name) {
  Json item{{"itemId", "v1|" + std::string(category_id) + "|0"}, {"categoryId", category_id}};
  if (category_name) item["categoryName"] = *category_name;
  return item;
}

// Nests the values under their aspect in the order given. Color with Red counted 3 and Blue
// uncounted gives one distribution of two entries, of which only Red's has a matchCount.
FakeResponse FakeEbayMarketSearch::catalog_answer(const std::vector<std::pair<std::string, CatalogValues>>& aspects) {
  Json distributions = Json::array();
  for (const auto& [name, values] : aspects) {
    Json value_list = Json::array();
    for (const auto& [value, count] : values) {
      Json entry{{"localizedAspectValue", value}};
      if (count) entry["matchCount"] = *count;
      value_list.push_back(std::move(entry));
    }
    distributions.push_back(Json{{"localizedAspectName", name}, {"aspectValueDistributions", std::move(value_list)}});
  }
  return FakeResponse{200, Json{{"refinement", {{"aspectDistributions", std::move(distributions)}}}}.dump()};
}

}  // namespace kerbonix::testing

// ---- category requirements and policies ----
namespace kerbonix::testing::category_policy_routes {

std::string item_aspects_route(std::string_view tree_id) {
  return std::string(fake_ebay_categories_detail::kTreeRoutePrefix) + std::string(tree_id) +
         "/get_item_aspects_for_category";
}

std::string category_policies_route(std::string_view marketplace_id) {
  return "/ebay/app/sell/metadata/v1/marketplace/" + std::string(marketplace_id) + "/get_category_policies";
}

// Sits under /ebay/user, unlike the category policies route, which sits under /ebay/app.
std::string item_condition_policies_route(std::string_view marketplace_id) {
  return "/ebay/user/sell/metadata/v1/marketplace/" + std::string(marketplace_id) + "/get_item_condition_policies";
}

// Adds the id to a copy of the given fields, replacing any categoryId among them. A null
// support_words gives a policy with just the id.
FakeResponse category_policies_answer(std::string_view category_id, const Json& support_words) {
  Json policy = support_words;
  policy["categoryId"] = category_id;
  return FakeEbayCategories::json_answer(Json{{"categoryPolicies", Json::array({policy})}});
}

FakeResponse item_condition_policies_answer(std::string_view category_id, bool required, const Json& conditions) {
  const Json policy{{"categoryId", category_id}, {"itemConditionRequired", required}, {"itemConditions", conditions}};
  return FakeEbayCategories::json_answer(Json{{"itemConditionPolicies", Json::array({policy})}});
}

}  // namespace kerbonix::testing::category_policy_routes

// ---- Taxonomy category suggestions ----

namespace kerbonix::testing {

std::string FakeEbayTaxonomySuggestions::suggestions_route(std::string_view tree_id) {
  return std::string(fake_ebay_categories_detail::kTreeRoutePrefix) + std::string(tree_id) + "/get_category_suggestions";
}

// Keeps suggestions and ancestors in the order given. Both lists start as Json::array() because a
// default Json is null, and would go out as null instead of [] when there is nothing to add.
FakeResponse FakeEbayTaxonomySuggestions::suggestions_answer(const std::vector<Suggestion>& suggestions) {
  Json list = Json::array();
  for (const auto& suggestion : suggestions) {
    Json ancestors = Json::array();
    for (const auto& [id, name] : suggestion.ancestors) ancestors.push_back(Json{{"categoryId", id}, {"categoryName", name}});
    list.push_back(Json{{"category", {{"categoryId", suggestion.category_id}, {"categoryName", suggestion.category_name}}},
                        {"categoryTreeNodeAncestors", std::move(ancestors)}});
  }
  return FakeResponse{200, Json{{"categorySuggestions", std::move(list)}}.dump()};
}

}  // namespace kerbonix::testing

// ---- The Browse search and item routes of the comparable-listings lookups ----

namespace kerbonix::testing {

namespace fake_ebay_browse_detail {

// A sequence of answers with its own position, the last one repeated. Calls to next() are made
// with the owner's mutex held.
struct Script {
  std::vector<ScriptedAnswer> answers;
  std::size_t served = 0;

  // Needs at least one answer: with none, size() - 1 would wrap round and the index would be out
  // of range. Both callers check for an empty list first.
  ScriptedAnswer next() {
    const std::size_t n = served++;
    return answers[std::min(n, answers.size() - 1)];
  }
};

// Offsets are compared as text, so a first page asked for without an offset matches a script for
// offset 0.
std::string offset_of(const FakeRequest& request) { return request.param("offset").value_or("0"); }

// The rest of the path after the prefix, or an empty text when the path is not under the prefix.
std::string item_path_id(std::string_view path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return {};
  return std::string(path.substr(prefix.size()));
}

}  // namespace fake_ebay_browse_detail

// State of the Browse fake, guarded by its mutex. Searches and items are held separately but share
// one condition variable and one count of waiting requests.
struct FakeEbayBrowse::Impl {
  mutable std::mutex mutex;
  std::condition_variable released;
  // By (search text, offset text).
  std::map<std::pair<std::string, std::string>, fake_ebay_browse_detail::Script> searches;
  std::optional<FakeResponse> default_search;
  // By the path the item is asked under (raw and percent-encoded).
  std::map<std::string, std::shared_ptr<fake_ebay_browse_detail::Script>> items;
  bool searches_held = false;
  bool items_held = false;
  std::size_t waiting = 0;
  bool closing = false;

  // Takes the flag by reference so that each check sees what let_go_searches or let_go_items has
  // set since; a copy would keep the request waiting to the limit. After 20 seconds the request
  // goes on as if released.
  void wait_while(std::unique_lock<std::mutex>& lock, const bool& held) {
    ++waiting;
    released.wait_for(lock, std::chrono::seconds(20), [&] { return closing || !held; });
    --waiting;
  }

  // Tries the texts of q, gtin and category_ids in that order, each together with the offset, and
  // takes the first that has a script. A request with q "lamp" and category_ids "123" is answered
  // from the script for "123" when "lamp" has none at that offset.
  FakeResponse search(const FakeRequest& request) {
    ScriptedAnswer chosen;
    {
      std::unique_lock lock(mutex);
      wait_while(lock, searches_held);
      const std::string offset = fake_ebay_browse_detail::offset_of(request);
      fake_ebay_browse_detail::Script* script = nullptr;
      for (const std::string_view name : {"q", "gtin", "category_ids"}) {
        const auto text = request.param(name);
        if (!text) continue;
        if (auto it = searches.find({*text, offset}); it != searches.end() && !it->second.answers.empty()) {
          script = &it->second;
          break;
        }
      }
      if (script) {
        chosen = script->next();
      } else {
        // A search nobody scripted is a success that found nothing, not an error, unless the test
        // set a default.
        return default_search.value_or(FakeEbayBrowse::search_page(0, {}));
      }
    }
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }

  // The fieldgroups check comes before the lookup, so a request refused with 400 does not use up a
  // scripted answer. An item without a script gets eBay's not-found reply.
  FakeResponse item(const FakeRequest& request) {
    ScriptedAnswer chosen;
    {
      std::unique_lock lock(mutex);
      wait_while(lock, items_held);
      if (request.param("fieldgroups") != std::optional<std::string>("PRODUCT")) {
        return FakeResponse{400, R"({"errors":[{"errorId":12003,"message":"fieldgroups must be PRODUCT"}]})"};
      }
      auto it = items.find(request.path);
      if (it == items.end() || it->second->answers.empty()) return FakeEbayBrowse::item_not_found_answer();
      chosen = it->second->next();
    }
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }
};

// Only the search route is fixed; script_item registers each item's path.
FakeEbayBrowse::FakeEbayBrowse(FakeCloud& cloud, std::string prefix)
    : cloud_(cloud), prefix_(std::move(prefix)), impl_(std::make_shared<Impl>()) {
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("GET", prefix_ + std::string(kSearchRoute), FakeHandler([weak](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->search(request);
              return FakeResponse{503, "{}"};
            }));
}

FakeEbayBrowse::~FakeEbayBrowse() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
  }
  impl_->released.notify_all();
}

std::string FakeEbayBrowse::integrations_base_url() const { return cloud_.base_url() + prefix_; }

// The text is matched against category_ids too, not just q and gtin. Each offset has a separate
// script, so every page of a search is scripted by its own call, and scripting a pair again
// restarts its sequence.
void FakeEbayBrowse::script_search(std::string_view query_or_gtin, std::uint64_t offset,
                                   std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  impl_->searches[{std::string(query_or_gtin), std::to_string(offset)}] =
      fake_ebay_browse_detail::Script{std::move(answers), 0};
}

void FakeEbayBrowse::script_search(std::string_view query_or_gtin, std::uint64_t offset, FakeResponse answer,
                                   std::chrono::milliseconds delay) {
  script_search(query_or_gtin, offset, std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), delay}});
}

void FakeEbayBrowse::script_default_search(FakeResponse answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_search = std::move(answer);
}

void FakeEbayBrowse::route_item(const std::string& path) {
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("GET", path, FakeHandler([weak](const FakeRequest& request) {
              if (auto impl = weak.lock()) return impl->item(request);
              return FakeResponse{503, "{}"};
            }));
}

// Serves the item under its raw and its percent-encoded path, since an id such as "v1|123|0" holds
// bars that encoding changes.
void FakeEbayBrowse::script_item(std::string_view item_id, std::vector<ScriptedAnswer> answers) {
  const std::string base = prefix_ + std::string(kItemRoutePrefix);
  const std::string raw = base + std::string(item_id);
  const std::string encoded = base + common::percent_encode(item_id);
  // One Script shared by both paths, so they advance a single sequence: a request by the raw path
  // followed by one by the encoded path gets the first answer, then the second.
  auto script = std::make_shared<fake_ebay_browse_detail::Script>(fake_ebay_browse_detail::Script{std::move(answers), 0});
  {
    std::lock_guard lock(impl_->mutex);
    impl_->items[raw] = script;
    impl_->items[encoded] = script;
  }
  // The server may hand the path over decoded or as sent; both lead here.
  route_item(raw);
  // An id with nothing to encode gives the same path twice, and one registration is enough.
  if (encoded != raw) route_item(encoded);
}

void FakeEbayBrowse::script_item(std::string_view item_id, FakeResponse answer, std::chrono::milliseconds delay) {
  script_item(item_id, std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), delay}});
}

void FakeEbayBrowse::script_item(std::string_view item_id, const Json& item) {
  script_item(item_id, FakeResponse{200, item.dump()});
}

// Leaves the holds as they are and the item paths registered; those then give the not-found reply
// until scripted again.
void FakeEbayBrowse::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->searches.clear();
  impl_->default_search.reset();
  impl_->items.clear();
}

void FakeEbayBrowse::hold_searches() {
  std::lock_guard lock(impl_->mutex);
  impl_->searches_held = true;
}

// Wakes waiting item requests as well, which find their own flag still set and go back to waiting.
void FakeEbayBrowse::let_go_searches() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->searches_held = false;
  }
  impl_->released.notify_all();
}

void FakeEbayBrowse::hold_items() {
  std::lock_guard lock(impl_->mutex);
  impl_->items_held = true;
}

void FakeEbayBrowse::let_go_items() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->items_held = false;
  }
  impl_->released.notify_all();
}

// Counts held searches and held items together.
std::size_t FakeEbayBrowse::held_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->waiting;
}

std::vector<FakeRequest> FakeEbayBrowse::search_requests() const {
  return cloud_.requests_to("GET", prefix_ + std::string(kSearchRoute));
}

std::size_t FakeEbayBrowse::search_count() const { return search_requests().size(); }

// Picks item requests out of the cloud's whole record by path. The id is compared both raw and
// encoded, because the recorded path may have either form. Without an id, requests for every item
// are returned.
std::vector<FakeRequest> FakeEbayBrowse::item_requests(std::optional<std::string_view> item_id) const {
  const std::string base = prefix_ + std::string(kItemRoutePrefix);
  std::vector<FakeRequest> out;
  for (auto& request : cloud_.requests()) {
    if (request.method != "GET") continue;
    const std::string id = fake_ebay_browse_detail::item_path_id(request.path, base);
    if (id.empty()) continue;
    if (item_id && id != *item_id && id != common::percent_encode(*item_id)) continue;
    out.push_back(std::move(request));
  }
  return out;
}

std::size_t FakeEbayBrowse::item_count(std::optional<std::string_view> item_id) const {
  return item_requests(item_id).size();
}

// Without a total the key is left out, which differs from a total of 0. No items gives an empty
// list.
FakeResponse FakeEbayBrowse::search_page(std::optional<std::int64_t> total, const std::vector<Json>& items) {
  Json page = Json::object();
  if (total) page["total"] = *total;
  page["itemSummaries"] = Json(items);
  return FakeResponse{200, page.dump()};
}

// The price value is a text with two decimals, so 12.5 goes out as "12.50".
Json FakeEbayBrowse::item_summary(std::string_view item_id, std::string_view title, double price,
                                  std::string_view currency) {
  return Json{{"itemId", item_id},
              {"title", title},
              {"price", {{"value", fmt::format("{:.2f}", price)}, {"currency", currency}}},
              {"itemWebUrl", "https://www.ebay.com/itm/" + std::string(item_id)}};
}

// The search summary of the same item plus what the item route adds, so both agree on id, title
// and price. Aspects form a list, so their order and repeated names are kept.
Json FakeEbayBrowse::item_answer(std::string_view item_id, std::string_view title, double price,
                                 std::string_view currency,
                                 const std::vector<std::pair<std::string, std::string>>& aspects) {
  Json item = item_summary(item_id, title, price, currency);
  item["condition"] = "Used";
  Json list = Json::array();
  for (const auto& [name, value] : aspects) list.push_back(Json{{"name", name}, {"value", value}});
  item["localizedAspects"] = std::move(list);
  return item;
}

FakeResponse FakeEbayBrowse::item_not_found_answer() {
  return FakeResponse{404,
                      R"({"errors":[{"errorId":11001,"domain":"API_BROWSE","category":"REQUEST",)"
                      R"("message":"The specified item ID was not found."}]})"};
}

}  // namespace kerbonix::testing
