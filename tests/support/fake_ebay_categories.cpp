#include "support/fake_ebay_categories.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kerbonix::testing {

namespace fake_ebay_categories_detail {

constexpr std::string_view kTreeRoutePrefix = "/ebay/app/commerce/taxonomy/v1/category_tree/";

struct Snapshot {
  std::vector<Json> nodes;
  std::optional<std::int64_t> total;
  std::optional<std::string> tree_id;
  std::optional<std::string> tree_version;
};

std::size_t number_param(const FakeRequest& request, std::string_view name, std::size_t fallback) {
  const auto text = request.param(name);
  if (!text) return fallback;
  try {
    return static_cast<std::size_t>(std::stoull(*text));
  } catch (...) {
    return fallback;
  }
}

FakeResponse snapshot_page(const Snapshot& snapshot, const FakeRequest& request) {
  const std::size_t offset = std::min(number_param(request, "offset", 0), snapshot.nodes.size());
  const std::size_t limit = number_param(request, "limit", snapshot.nodes.size());
  const std::size_t end = std::min(snapshot.nodes.size(), offset + limit);
  Json page{
      {"categories", Json(std::vector<Json>(snapshot.nodes.begin() + offset,
                                                                snapshot.nodes.begin() + end))},
      {"total", snapshot.total.value_or(static_cast<std::int64_t>(snapshot.nodes.size()))}};
  if (snapshot.tree_id) page["category_tree_id"] = *snapshot.tree_id;
  if (snapshot.tree_version) page["category_tree_version"] = *snapshot.tree_version;
  return FakeEbayCategories::json_answer(page);
}

}  // namespace fake_ebay_categories_detail

struct FakeEbayCategories::Impl {
  mutable std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, std::vector<ScriptedAnswer>, std::less<>> scripts;
  std::map<std::string, std::size_t, std::less<>> served;
  std::map<std::string, std::set<std::string>, std::less<>> members;  // by subtree route
  std::optional<fake_ebay_categories_detail::Snapshot> snapshot;
  std::set<std::string, std::less<>> held;
  std::map<std::string, std::size_t, std::less<>> waiting;
  bool closing = false;

  FakeResponse answer(const std::string& route, const FakeRequest& request) {
    ScriptedAnswer chosen;
    {
      std::unique_lock lock(mutex);
      ++waiting[route];
      // Bounded, so a test that forgets to let go fails instead of hanging.
      released.wait_for(lock, std::chrono::seconds(20), [&] { return closing || !held.contains(route); });
      --waiting[route];
      if (auto it = scripts.find(route); it != scripts.end() && !it->second.empty()) {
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
    if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
    return chosen.response;
  }
};

FakeEbayCategories::FakeEbayCategories(FakeCloud& cloud, std::string prefix)
    : cloud_(cloud), prefix_(std::move(prefix)), impl_(std::make_shared<Impl>()) {
  for (const std::string_view r : {kMetaRoute, kSnapshotRoute, kSearchRoute, kChildrenRoute, kDefaultTreeRoute}) {
    route(r);
  }
}

FakeEbayCategories::~FakeEbayCategories() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
  }
  impl_->released.notify_all();
}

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

void FakeEbayCategories::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
  impl_->served.clear();
  impl_->members.clear();
  impl_->snapshot.reset();
}

void FakeEbayCategories::script(std::string_view route, std::vector<ScriptedAnswer> answers) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[std::string(route)] = std::move(answers);
    impl_->served[std::string(route)] = 0;
  }
  this->route(route);
}

void FakeEbayCategories::script(std::string_view route, FakeResponse answer) {
  script(route, std::vector<ScriptedAnswer>{ScriptedAnswer{std::move(answer), {}}});
}

void FakeEbayCategories::serve_snapshot(std::vector<Json> nodes, std::optional<std::int64_t> total,
                                        std::optional<std::string> tree_id,
                                        std::optional<std::string> tree_version) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.erase(std::string(kSnapshotRoute));
  impl_->snapshot =
      fake_ebay_categories_detail::Snapshot{std::move(nodes), total, std::move(tree_id), std::move(tree_version)};
}

void FakeEbayCategories::script_tree_members(std::string_view tree_id, std::set<std::string> category_ids) {
  const std::string r = subtree_route(tree_id);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.erase(r);
    impl_->members[r] = std::move(category_ids);
  }
  route(r);
}

void FakeEbayCategories::hold(std::string_view route) {
  std::lock_guard lock(impl_->mutex);
  impl_->held.insert(std::string(route));
}

void FakeEbayCategories::let_go(std::string_view route) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->held.find(route); it != impl_->held.end()) impl_->held.erase(it);
  }
  impl_->released.notify_all();
}

std::size_t FakeEbayCategories::held_requests(std::string_view route) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->waiting.find(route);
  return it == impl_->waiting.end() ? 0 : it->second;
}

std::vector<FakeRequest> FakeEbayCategories::requests(std::string_view route) const {
  return cloud_.requests_to("GET", path(route));
}

std::size_t FakeEbayCategories::request_count(std::string_view route) const { return requests(route).size(); }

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

FakeResponse FakeEbayCategories::not_in_tree_answer() {
  return FakeResponse{404,
                      R"({"errors":[{"errorId":62005,"domain":"API_TAXONOMY","category":"REQUEST",)"
                      R"("message":"The specified category ID does not belong to specified category tree."}]})"};
}

}  // namespace kerbonix::testing

// ---- The market searches of the eBay proxy ----

namespace kerbonix::testing {

FakeResponse FakeEbayMarketSearch::browse_answer(const Json& total, const Json& items) {
  return FakeResponse{200, Json{{"total", total}, {"itemSummaries", items}}.dump()};
}

Json FakeEbayMarketSearch::browse_item(std::string_view category_id, std::optional<std::string> category_name) {
  Json item{{"itemId", "v1|" + std::string(category_id) + "|0"}, {"categoryId", category_id}};
  if (category_name) item["categoryName"] = *category_name;
  return item;
}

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

std::string item_condition_policies_route(std::string_view marketplace_id) {
  return "/ebay/user/sell/metadata/v1/marketplace/" + std::string(marketplace_id) + "/get_item_condition_policies";
}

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
