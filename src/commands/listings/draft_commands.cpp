#include "commands/listings/draft_commands.hpp"

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "listings/listing_edit.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// Reads a record's arguments key by key in its field order, so the first key
// of the form that is missing or mistyped is the one the message names.
template <class T>
Result<T> args_in_field_order(const services::CommandContext& ctx) {
  T out{};
  std::optional<std::string> error;
  auto read = [&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if constexpr (kIsOptional<Member>) {
      auto value = services::optional_arg<typename Member::value_type>(ctx, field.key);
      if (!value) error = value.error();
      else field.get(out) = std::move(*value);
    } else {
      auto value = services::arg<Member>(ctx, field.key);
      if (!value) error = value.error();
      else field.get(out) = std::move(*value);
    }
    return !error;
  };
  std::apply([&](const auto&... f) { (read(f) && ...); }, records::kFields<T>.list);
  if (error) return fail(*error);
  return out;
}

Result<Json> create_listing(services::CommandContext& ctx) {
  auto template_id = TRY(services::arg<std::string>(ctx, "templateId"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::create_listing(ctx.app(), *state, template_id)));
}

Result<Json> save_listing(services::CommandContext& ctx) {
  auto request = TRY(args_in_field_order<listings::SaveListingRequest>(ctx));
  request.id = TRY(services::read_listing_id(request.id));
  AppState* state = TRY(ctx.state());
  return Json(TRY(listings::save_listing(ctx.app(), *state, request)));
}

Result<Json> duplicate_listing(services::CommandContext& ctx) {
  auto id = TRY(services::listing_id_arg(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::duplicate_listing(ctx.app(), *state, id)));
}

Result<Json> delete_listing(services::CommandContext& ctx) {
  auto id = TRY(services::listing_id_arg(ctx, "id"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(listings::delete_listing(ctx.app(), *state, id));
  return Json(nullptr);
}

}  // namespace

void register_listing_draft_commands(services::CommandTable& table) {
  table.add("create_listing", create_listing);
  table.add("save_listing", save_listing);
  table.add("duplicate_listing", duplicate_listing);
  table.add("delete_listing", delete_listing);
}

}  // namespace kerbonix::commands
