#pragma once
// The cloud's category routes on the fake cloud: its category cache ("meta",
// "snapshot", "search", "children" under /ebay/category-cache/) and the
// application-scope Taxonomy calls of the eBay proxy (the default tree of a
// marketplace, a tree's subtree and expired categories). Each route answers
// from a script, a sequence of answers with the last one repeated (unscripted:
// 404); the snapshot can also be served page by page from a list of nodes.
// A route can be held so that its requests wait until it is let go. Requests
// are recorded by the fake cloud, headers included.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

#include "support/fake_cloud.hpp"
#include "support/fake_kerboai.hpp"

namespace kerbonix::testing {

class FakeEbayCategories {
 public:
  // Routes live under `prefix` ("/integrations" is what the program derives
  // from a bare base URL).
  explicit FakeEbayCategories(FakeCloud& cloud, std::string prefix = "/integrations");
  ~FakeEbayCategories();
  FakeEbayCategories(const FakeEbayCategories&) = delete;
  FakeEbayCategories& operator=(const FakeEbayCategories&) = delete;

  static constexpr std::string_view kMetaRoute = "/ebay/category-cache/meta";
  static constexpr std::string_view kSnapshotRoute = "/ebay/category-cache/snapshot";
  static constexpr std::string_view kSearchRoute = "/ebay/category-cache/search";
  static constexpr std::string_view kChildrenRoute = "/ebay/category-cache/children";
  static constexpr std::string_view kDefaultTreeRoute = "/ebay/app/commerce/taxonomy/v1/get_default_category_tree_id";
  static std::string subtree_route(std::string_view tree_id);  // …/category_tree/<id>/get_category_subtree
  static std::string expired_route(std::string_view tree_id);  // …/category_tree/<id>/get_expired_categories

  std::string integrations_base_url() const;
  std::string path(std::string_view route) const;  // prefix + route

  // Forgets every script, snapshot and tree (routes then answer 404); the
  // recorded requests stay with the fake cloud.
  void reset();

  void script(std::string_view route, std::vector<ScriptedAnswer> answers);
  void script(std::string_view route, FakeResponse answer);
  // The snapshot served by offset and limit from `nodes`, each page carrying
  // `total` (the node count unless given) and the tree id and version.
  void serve_snapshot(std::vector<Json> nodes, std::optional<std::int64_t> total = std::nullopt,
                      std::optional<std::string> tree_id = std::nullopt,
                      std::optional<std::string> tree_version = std::nullopt);
  // The tree holds exactly these categories: 200 for them, eBay's 404 with
  // errorId 62005 for any other.
  void script_tree_members(std::string_view tree_id, std::set<std::string> category_ids);

  // Requests to the route wait until it is let go; `held_requests` counts
  // those waiting.
  void hold(std::string_view route);
  void let_go(std::string_view route);
  std::size_t held_requests(std::string_view route) const;

  std::vector<FakeRequest> requests(std::string_view route) const;
  std::size_t request_count(std::string_view route) const;

  // {category_id, name, parent_id, leaf, path, level}; a root without a parent.
  static Json node(std::string_view id, std::string_view name,
                             std::optional<std::string> parent_id = std::nullopt, bool leaf = true,
                             std::int64_t level = 1);
  static FakeResponse json_answer(const Json& body, int status = 200);
  // eBay's reply for a category outside the tree.
  static FakeResponse not_in_tree_answer();

 private:
  struct Impl;
  FakeCloud& cloud_;
  std::string prefix_;
  std::shared_ptr<Impl> impl_;

  void route(std::string_view route);
};

}  // namespace kerbonix::testing

// ---- The market searches of the eBay proxy ----
// The Browse item summary search (application scope) and the Catalog product
// summary search (seller scope). FakeEbayCategories scripts and counts them
// like its own routes: script(route, …), requests(route), request_count(route).

#include <utility>

namespace kerbonix::testing {

struct FakeEbayMarketSearch {
  static constexpr std::string_view kBrowseSearchRoute = "/ebay/app/buy/browse/v1/item_summary/search";
  static constexpr std::string_view kCatalogSearchRoute = "/ebay/user/commerce/catalog/v1_beta/product_summary/search";

  // A Browse search page: {"total": total, "itemSummaries": items}.
  static FakeResponse browse_answer(const Json& total, const Json& items = Json::array());
  // One item summary of a category, with its name when given.
  static Json browse_item(std::string_view category_id, std::optional<std::string> category_name = std::nullopt);
  // A Catalog reply with these aspect distributions, each value with its
  // count, or without "matchCount" when the count is absent.
  using CatalogValues = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;
  static FakeResponse catalog_answer(const std::vector<std::pair<std::string, CatalogValues>>& aspects);
};

}  // namespace kerbonix::testing

// ---- category requirements and policies ----
// Scripted and counted through FakeEbayCategories::script and request_count
// like the routes above: the cloud's requirements cache, the app-scope
// Taxonomy aspects of a category and Metadata category policies, and the
// user-scope Metadata item condition policies.
namespace kerbonix::testing::category_policy_routes {

inline constexpr std::string_view kRequirementsRoute = "/ebay/category-cache/requirements";
// …/ebay/app/commerce/taxonomy/v1/category_tree/<id>/get_item_aspects_for_category
std::string item_aspects_route(std::string_view tree_id);
// …/ebay/app/sell/metadata/v1/marketplace/<id>/get_category_policies
std::string category_policies_route(std::string_view marketplace_id);
// …/ebay/user/sell/metadata/v1/marketplace/<id>/get_item_condition_policies
std::string item_condition_policies_route(std::string_view marketplace_id);

// {"categoryPolicies":[{"categoryId": id, …support words}]}, status 200.
FakeResponse category_policies_answer(std::string_view category_id, const Json& support_words);
// {"itemConditionPolicies":[{"categoryId": id, "itemConditionRequired": required,
// "itemConditions": conditions}]}, status 200.
FakeResponse item_condition_policies_answer(std::string_view category_id, bool required, const Json& conditions);

}  // namespace kerbonix::testing::category_policy_routes

// ---- Taxonomy category suggestions ----
// The get_category_suggestions call of a category tree. Scripted and counted
// through FakeEbayCategories like its other routes.

namespace kerbonix::testing {

struct FakeEbayTaxonomySuggestions {
  // …/category_tree/<id>/get_category_suggestions
  static std::string suggestions_route(std::string_view tree_id);

  struct Suggestion {
    std::string category_id;
    std::string category_name;
    // From the parent up, as eBay lists them: (id, name).
    std::vector<std::pair<std::string, std::string>> ancestors = {};
  };
  // {"categorySuggestions": [{"category": {...}, "categoryTreeNodeAncestors": [...]}, ...]}
  static FakeResponse suggestions_answer(const std::vector<Suggestion>& suggestions);
};

}  // namespace kerbonix::testing

// ---- The Browse search and item routes of the comparable-listings lookups ----
// FakeEbayBrowse answers the Browse item summary search and the get-item call
// of the application-scope eBay proxy:
//   GET <prefix>/ebay/app/buy/browse/v1/item_summary/search
//   GET <prefix>/ebay/app/buy/browse/v1/item/<id>?fieldgroups=PRODUCT
//
// Search pages are scripted per search text and offset:
//   browse.script_search("Nikon F3", 0, FakeEbayBrowse::search_page(120, {…}));
//   browse.script_search("036000291452", 50, FakeResponse{503, "busy"});
// A search request is matched by its "q" parameter, then its "gtin", then its
// "category_ids" (so a GTIN-only search, sent with q = the GTIN, matches
// either way), at its "offset" (0 when absent). An unscripted page answers
// 200 {"total":0,"itemSummaries":[]} unless script_default_search says
// otherwise.
//
// Items are scripted per id (the id as the program asks for it, before
// percent-encoding):
//   browse.script_item("v1|123|0", FakeEbayBrowse::item_answer("v1|123|0", "Nikon F3", 199.5));
//   browse.script_item("1234567", FakeEbayBrowse::item_not_found_answer());
// A get-item request without fieldgroups=PRODUCT answers 400; an unscripted
// item gets the fake cloud's plain 404, which the program reads as not found
// as well (script item_not_found_answer() for eBay's own reply).
//
// Every script is a sequence of answers, the last one repeated, each with an
// optional delay. hold_searches()/hold_items() make requests wait until
// let_go_*() (bounded at 20 seconds). Requests are recorded by the fake cloud
// with their headers and query; search_requests(), item_requests() and the
// counts read them back. Do not also script kBrowseSearchRoute through
// FakeEbayCategories on the same cloud: the later registration wins.

#include <chrono>

namespace kerbonix::testing {

class FakeEbayBrowse {
 public:
  static constexpr std::string_view kSearchRoute = FakeEbayMarketSearch::kBrowseSearchRoute;
  static constexpr std::string_view kItemRoutePrefix = "/ebay/app/buy/browse/v1/item/";

  explicit FakeEbayBrowse(FakeCloud& cloud, std::string prefix = "/integrations");
  ~FakeEbayBrowse();
  FakeEbayBrowse(const FakeEbayBrowse&) = delete;
  FakeEbayBrowse& operator=(const FakeEbayBrowse&) = delete;

  std::string integrations_base_url() const;

  void script_search(std::string_view query_or_gtin, std::uint64_t offset, std::vector<ScriptedAnswer> answers);
  void script_search(std::string_view query_or_gtin, std::uint64_t offset, FakeResponse answer,
                     std::chrono::milliseconds delay = {});
  // The answer of every search page no script matches.
  void script_default_search(FakeResponse answer);

  void script_item(std::string_view item_id, std::vector<ScriptedAnswer> answers);
  void script_item(std::string_view item_id, FakeResponse answer, std::chrono::milliseconds delay = {});
  // 200 with the item.
  void script_item(std::string_view item_id, const Json& item);

  // Forgets every script (the recorded requests stay with the fake cloud).
  void reset();

  void hold_searches();
  void let_go_searches();
  void hold_items();
  void let_go_items();
  // Requests waiting at a hold.
  std::size_t held_requests() const;

  std::vector<FakeRequest> search_requests() const;
  std::size_t search_count() const;
  // The get-item requests for that id, or for every id when none is given.
  std::vector<FakeRequest> item_requests(std::optional<std::string_view> item_id = std::nullopt) const;
  std::size_t item_count(std::optional<std::string_view> item_id = std::nullopt) const;

  // {"total": total (left out when none), "itemSummaries": items}, status 200.
  static FakeResponse search_page(std::optional<std::int64_t> total, const std::vector<Json>& items);
  // An item summary: itemId, title, price {value (text), currency},
  // itemWebUrl "https://www.ebay.com/itm/<id>"; add members to it as needed.
  static Json item_summary(std::string_view item_id, std::string_view title, double price,
                           std::string_view currency = "USD");
  // A get-item answer: itemId, title, price, itemWebUrl, condition, and
  // localizedAspects from the (name, value) pairs.
  static Json item_answer(std::string_view item_id, std::string_view title, double price,
                          std::string_view currency = "USD",
                          const std::vector<std::pair<std::string, std::string>>& aspects = {});
  // eBay's 404 for an unknown item id: errorId 11001.
  static FakeResponse item_not_found_answer();

 private:
  struct Impl;
  FakeCloud& cloud_;
  std::string prefix_;
  std::shared_ptr<Impl> impl_;

  void route_item(const std::string& item_id);
};

}  // namespace kerbonix::testing
