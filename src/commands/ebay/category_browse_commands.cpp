/*
 * Connects five category, shipping and aspect lookups to the command table. A call's JSON is
 * decoded into an argument struct by way of its kFields entry, the handler fetches the AppState
 * and passes the values to ebay::categories, and the result is encoded back to JSON. An error at
 * either step ends the command and becomes its answer. The handlers keep no state of their own;
 * apart from forceRefresh, unset options are handed on unset, so their defaults belong to the
 * lookups.
 */
#include "commands/ebay/category_browse_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "ebay/categories/catalog_refinements.hpp"
#include "ebay/categories/category_search.hpp"
#include "ebay/categories/shipping_options.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace category_browse_commands_detail {

// An unset site or limit is passed on as nullopt, so the search itself decides which site and how
// many results that means.
struct SearchEbayCategoriesArgs {
  std::string query;
  std::optional<std::int64_t> site_id;
  std::optional<std::int64_t> limit;
};

// The parent is optional rather than an empty string, so a call without a parent stays distinct
// from one that names a blank id.
struct ListEbayCategoryChildrenArgs {
  std::optional<std::string> parent_id;
  std::optional<std::int64_t> site_id;
};

// Shared by the shipping services and the shipping packages commands: a field added or renamed
// here changes the arguments of both.
struct EbayShippingListArgs {
  std::optional<std::int64_t> site_id;
  std::optional<bool> force_refresh;
};

struct EbayCatalogAspectRefinementsArgs {
  std::string query;
  std::optional<std::string> category_id;
  std::optional<std::string> marketplace_id;
  std::optional<bool> force_refresh;
};

}  // namespace category_browse_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace category_browse_args = commands::category_browse_commands_detail;

// The quoted names are the keys callers send. A C++ member can be renamed freely as long as its
// pointer here follows, but changing a quoted name changes the command's interface.
template <>
inline constexpr auto kFields<category_browse_args::SearchEbayCategoriesArgs> =
    fields("SearchEbayCategoriesArgs", field("query", &category_browse_args::SearchEbayCategoriesArgs::query),
           field("siteId", &category_browse_args::SearchEbayCategoriesArgs::site_id),
           field("limit", &category_browse_args::SearchEbayCategoriesArgs::limit));

template <>
inline constexpr auto kFields<category_browse_args::ListEbayCategoryChildrenArgs> =
    fields("ListEbayCategoryChildrenArgs", field("parentId", &category_browse_args::ListEbayCategoryChildrenArgs::parent_id),
           field("siteId", &category_browse_args::ListEbayCategoryChildrenArgs::site_id));

template <>
inline constexpr auto kFields<category_browse_args::EbayShippingListArgs> =
    fields("EbayShippingListArgs", field("siteId", &category_browse_args::EbayShippingListArgs::site_id),
           field("forceRefresh", &category_browse_args::EbayShippingListArgs::force_refresh));

template <>
inline constexpr auto kFields<category_browse_args::EbayCatalogAspectRefinementsArgs> =
    fields("EbayCatalogAspectRefinementsArgs", field("query", &category_browse_args::EbayCatalogAspectRefinementsArgs::query),
           field("categoryId", &category_browse_args::EbayCatalogAspectRefinementsArgs::category_id),
           field("marketplaceId", &category_browse_args::EbayCatalogAspectRefinementsArgs::marketplace_id),
           field("forceRefresh", &category_browse_args::EbayCatalogAspectRefinementsArgs::force_refresh));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace category_browse_commands_detail {

Result<Json> search_ebay_categories_command(services::CommandContext& ctx, SearchEbayCategoriesArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(ebay::categories::search_ebay_categories(*state, args.query, args.site_id, args.limit)));
}

// Hands both options through untouched, so the meaning of a missing parent or site is settled in
// list_ebay_category_children and not here.
Result<Json> list_ebay_category_children_command(services::CommandContext& ctx, ListEbayCategoryChildrenArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(ebay::categories::list_ebay_category_children(*state, args.parent_id, args.site_id)));
}

Result<Json> get_ebay_shipping_services_command(services::CommandContext& ctx, EbayShippingListArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The lookup takes a plain bool, so an unset forceRefresh becomes false here: a refresh is
  // forced when the caller sends true, and both false and no value ask for the ordinary lookup.
  return records::encode(TRY(
      ebay::categories::get_ebay_shipping_services(*state, args.site_id, args.force_refresh.value_or(false))));
}

Result<Json> get_ebay_shipping_packages_command(services::CommandContext& ctx, EbayShippingListArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Same arguments and same false default as the services command; the two must be kept in step,
  // since callers fill one shared struct.
  return records::encode(TRY(
      ebay::categories::get_ebay_shipping_packages(*state, args.site_id, args.force_refresh.value_or(false))));
}

Result<Json> get_ebay_catalog_aspect_refinements_command(services::CommandContext& ctx,
                                                         EbayCatalogAspectRefinementsArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Category and marketplace stay optional down to the lookup, while forceRefresh is settled here.
  // For example, a call with just the query "lamp" arrives as "lamp", nullopt, nullopt, false.
  return records::encode(TRY(ebay::categories::get_ebay_catalog_aspect_refinements(
      *state, args.query, args.category_id, args.marketplace_id, args.force_refresh.value_or(false))));
}

}  // namespace category_browse_commands_detail

void register_ebay_category_browse_commands(services::CommandTable& table) {
  using namespace category_browse_commands_detail;
  services::add_command<SearchEbayCategoriesArgs>(table, "search_ebay_categories", search_ebay_categories_command);
  services::add_command<ListEbayCategoryChildrenArgs>(table, "list_ebay_category_children",
                                                      list_ebay_category_children_command);
  // The struct named in the angle brackets must be the one the handler takes as its second
  // parameter. These two commands use the same struct, so the name string is what tells them apart
  // for a caller.
  services::add_command<EbayShippingListArgs>(table, "get_ebay_shipping_services", get_ebay_shipping_services_command);
  services::add_command<EbayShippingListArgs>(table, "get_ebay_shipping_packages", get_ebay_shipping_packages_command);
  services::add_command<EbayCatalogAspectRefinementsArgs>(table, "get_ebay_catalog_aspect_refinements",
                                                          get_ebay_catalog_aspect_refinements_command);
}

}  // namespace kerbonix::commands
