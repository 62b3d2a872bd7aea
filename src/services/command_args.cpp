#include "services/command_args.hpp"

namespace kerbonix::services {

Result<ListingId> read_listing_id(std::string_view given) { return ListingId::read(given); }

Result<void> read_form_listing_id(std::string& id) {
  id = TRY(ListingId::read(id)).str();
  return {};
}

Result<ListingId> listing_id_arg(const CommandContext& ctx, std::string_view key) {
  return read_listing_id(TRY(arg<std::string>(ctx, key)));
}

Result<std::optional<ListingId>> optional_listing_id_arg(const CommandContext& ctx, std::string_view key) {
  auto given = TRY(optional_arg<std::string>(ctx, key));
  if (!given) return std::optional<ListingId>{};
  return std::optional<ListingId>{TRY(read_listing_id(*given))};
}

Result<std::vector<ListingId>> listing_ids_arg(const CommandContext& ctx, std::string_view key) {
  auto given = TRY(arg<std::vector<std::string>>(ctx, key));
  std::vector<ListingId> ids;
  ids.reserve(given.size());
  for (const std::string& id : given) ids.push_back(TRY(read_listing_id(id)));
  return ids;
}

Result<std::optional<std::vector<ListingId>>> optional_listing_ids_arg(const CommandContext& ctx,
                                                                       std::string_view key) {
  auto given = TRY(optional_arg<std::vector<std::string>>(ctx, key));
  if (!given) return std::optional<std::vector<ListingId>>{};
  std::vector<ListingId> ids;
  ids.reserve(given->size());
  for (const std::string& id : *given) ids.push_back(TRY(read_listing_id(id)));
  return std::optional<std::vector<ListingId>>{std::move(ids)};
}

}  // namespace kerbonix::services
