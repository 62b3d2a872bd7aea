/*
 * Turns the text of command arguments into paths and listing ids, refusing what can't be used. The
 * readers that take a context first decode plain text with arg or optional_arg, then pass each
 * text to read_listing_id, so a decoding error comes before an id error. The first refusal ends
 * the call, and no partial list is returned.
 */
#include "services/command_args.hpp"

#include <fmt/format.h>

namespace kerbonix::services {

Result<std::filesystem::path> read_path(std::string_view key, std::string_view given) {
  // The view carries its own length, so the search also sees bytes that follow a NUL.
  if (given.find('\0') != std::string_view::npos) {
    // A key that names a file name ("fileName") gets the word the seller knows it by.
    const bool file_name = key.ends_with("Name") || key.ends_with("name");
    return fail(Error::invalid_input(
        fmt::format("The {} {} holds a NUL character, which no file name can hold; choose the file again.",
                    file_name ? "file name" : "path", records::quoted_for_message(given))));
  }
  return std::filesystem::path(given);
}

Result<ListingId> read_listing_id(std::string_view given) { return ListingId::read(given); }

Result<void> read_form_listing_id(std::string& id) {
  // On a refusal TRY returns before the assignment, so the form keeps its original text.
  id = TRY(ListingId::read(id)).str();
  return {};
}

Result<ListingId> listing_id_arg(const CommandContext& ctx, std::string_view key) {
  return read_listing_id(TRY(arg<std::string>(ctx, key)));
}

Result<std::optional<ListingId>> optional_listing_id_arg(const CommandContext& ctx, std::string_view key) {
  auto given = TRY(optional_arg<std::string>(ctx, key));
  // Only a missing key or null means none; a blank text still goes to ListingId::read.
  if (!given) return std::optional<ListingId>{};
  return std::optional<ListingId>{TRY(read_listing_id(*given))};
}

Result<std::vector<ListingId>> listing_ids_arg(const CommandContext& ctx, std::string_view key) {
  auto given = TRY(arg<std::vector<std::string>>(ctx, key));
  std::vector<ListingId> ids;
  ids.reserve(given.size());
  // Order and duplicates are kept, so positions match the given list.
  for (const std::string& id : given) ids.push_back(TRY(read_listing_id(id)));
  return ids;
}

Result<std::optional<std::vector<ListingId>>> optional_listing_ids_arg(const CommandContext& ctx,
                                                                       std::string_view key) {
  auto given = TRY(optional_arg<std::vector<std::string>>(ctx, key));
  // An absent list stays apart from an empty one: null gives none, while [] gives a present, empty
  // vector.
  if (!given) return std::optional<std::vector<ListingId>>{};
  std::vector<ListingId> ids;
  ids.reserve(given->size());
  for (const std::string& id : *given) ids.push_back(TRY(read_listing_id(id)));
  return std::optional<std::vector<ListingId>>{std::move(ids)};
}

}  // namespace kerbonix::services
