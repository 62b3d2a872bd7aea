/*
 * Runs two kinds of category suggestion on request: one tied to a listing and one for a bare text.
 * The listing command rebuilds its arguments as a CategoryInferenceRequest, moving the strings and
 * lists over, and adds a setting that callers cannot send. The text command passes its two values
 * on directly. Both get the AppState first and return the first error they meet; otherwise the
 * result is encoded to JSON.
 */
#include "commands/ebay/category_inference_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ebay/api/category_inference_records.hpp"
#include "ebay/categories/category_inference.hpp"
#include "ebay/categories/category_suggestions.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace category_inference_commands_detail {

// Mirrors the caller's side of CategoryInferenceRequest. A new input has to be added in three
// places: here, in the kFields entry below, and in the request built by the handler. Left out of
// the last one, it would be accepted but have no effect.
struct InferEbayCategoryArgs {
  ListingId listing_id;
  std::string query;
  std::optional<std::string> gtin;
  std::optional<std::string> marketplace_id;
  std::optional<std::int64_t> site_id;
  std::optional<std::vector<std::string>> detail_terms;
  // The elements are records themselves, not plain strings, so their JSON form is set by the
  // type's own definition and not by the entry for this struct.
  std::optional<std::vector<ebay::api::CategoryDetailTermSource>> detail_term_sources;
  std::optional<std::vector<std::string>> fallback_queries;
};

struct GetEbayCategorySuggestionsArgs {
  std::string query;
  std::optional<std::int64_t> site_id;
};

}  // namespace category_inference_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace category_inference_args = commands::category_inference_commands_detail;

template <>
inline constexpr auto kFields<category_inference_args::InferEbayCategoryArgs> = fields(
    "InferEbayCategoryArgs", field("listingId", &category_inference_args::InferEbayCategoryArgs::listing_id),
    field("query", &category_inference_args::InferEbayCategoryArgs::query),
    field("gtin", &category_inference_args::InferEbayCategoryArgs::gtin),
    field("marketplaceId", &category_inference_args::InferEbayCategoryArgs::marketplace_id),
    field("siteId", &category_inference_args::InferEbayCategoryArgs::site_id),
    field("detailTerms", &category_inference_args::InferEbayCategoryArgs::detail_terms),
    field("detailTermSources", &category_inference_args::InferEbayCategoryArgs::detail_term_sources),
    field("fallbackQueries", &category_inference_args::InferEbayCategoryArgs::fallback_queries));

template <>
inline constexpr auto kFields<category_inference_args::GetEbayCategorySuggestionsArgs> =
    fields("GetEbayCategorySuggestionsArgs",
           field("query", &category_inference_args::GetEbayCategorySuggestionsArgs::query),
           field("siteId", &category_inference_args::GetEbayCategorySuggestionsArgs::site_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace category_inference_commands_detail {

Result<Json> infer_ebay_category_command(services::CommandContext& ctx, InferEbayCategoryArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Designated initializers must follow the order in which the request type declares its members,
  // so a reordering there has to be repeated here. The moves empty args, which is not read again
  // afterwards.
  ebay::categories::CategoryInferenceRequest request{
      .listing_id = std::move(args.listing_id),
      .query = std::move(args.query),
      .gtin = std::move(args.gtin),
      .marketplace_id = std::move(args.marketplace_id),
      .site_id = args.site_id,
      .detail_terms = std::move(args.detail_terms),
      .detail_term_sources = std::move(args.detail_term_sources),
      .fallback_queries = std::move(args.fallback_queries).value_or(std::vector<std::string>{}),
      .emit_listing_change = true};
  // The request is a local object that lives until the call returns. The app handle goes along
  // with the state because this command asks for a listing change to be emitted, which the text
  // command below does not.
  return records::encode(TRY(ebay::categories::infer_ebay_category(*state, ctx.app(), request)));
}

// Works from a text alone: no listing id is taken and no app handle is passed on, in contrast to
// infer_ebay_category. An unset site is left for the lookup to settle.
Result<Json> get_ebay_category_suggestions_command(services::CommandContext& ctx, GetEbayCategorySuggestionsArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(ebay::categories::get_ebay_category_suggestions(*state, args.query, args.site_id)));
}

}  // namespace category_inference_commands_detail

void register_ebay_category_inference_commands(services::CommandTable& table) {
  using namespace category_inference_commands_detail;
  services::add_command<InferEbayCategoryArgs>(table, "infer_ebay_category", infer_ebay_category_command);
  services::add_command<GetEbayCategorySuggestionsArgs>(table, "get_ebay_category_suggestions",
                                                        get_ebay_category_suggestions_command);
}

}  // namespace kerbonix::commands
