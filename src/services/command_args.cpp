#include "services/command_args.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::services {

Result<std::string> read_listing_id(std::string_view given) {
  const std::string_view id = trim_unicode_whitespace(given);
  if (id.size() > kMaxListingIdBytes) return fail(std::string(kListingIdTooLong));
  return std::string(id);
}

Result<void> read_form_listing_id(std::string& id) {
  id = TRY(ListingId::read(id)).str();
  return {};
}

Result<std::string> listing_id_arg(const CommandContext& ctx, std::string_view key) {
  return read_listing_id(TRY(arg<std::string>(ctx, key)));
}

Result<std::optional<std::string>> optional_listing_id_arg(const CommandContext& ctx, std::string_view key) {
  auto given = TRY(optional_arg<std::string>(ctx, key));
  if (!given) return std::optional<std::string>{};
  return std::optional<std::string>{TRY(read_listing_id(*given))};
}

Result<std::vector<std::string>> listing_ids_arg(const CommandContext& ctx, std::string_view key) {
  auto given = TRY(arg<std::vector<std::string>>(ctx, key));
  std::vector<std::string> ids;
  ids.reserve(given.size());
  for (const std::string& id : given) ids.push_back(TRY(read_listing_id(id)));
  return ids;
}

Result<std::optional<std::vector<std::string>>> optional_listing_ids_arg(const CommandContext& ctx,
                                                                         std::string_view key) {
  auto given = TRY(optional_arg<std::vector<std::string>>(ctx, key));
  if (!given) return std::optional<std::vector<std::string>>{};
  std::vector<std::string> ids;
  ids.reserve(given->size());
  for (const std::string& id : *given) ids.push_back(TRY(read_listing_id(id)));
  return std::optional<std::vector<std::string>>{std::move(ids)};
}

}  // namespace kerbonix::services
