#pragma once
// Argument access for command bodies: each argument is read from its camelCase
// key and decoded with the record decoders; the first one that can't be read
// rejects the call before the body runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "services/command_table.hpp"
#include "records/decode.hpp"

namespace kerbonix::services {

// A required argument: a missing key is the missing-key text. Null is a value
// like any other, so it gets the decoder's message unless T itself takes null.
template <class T>
Result<T> arg(const CommandContext& ctx, std::string_view key) {
  auto found = ctx.args().find(key);
  if (!found) return fail(ctx.invalid_args(key, found.error()));
  if (!*found) return fail(ctx.invalid_args(key, ctx.missing_key(key)));
  T value{};
  auto decoded = records::Decoder<T>::decode(**found, value);
  if (!decoded) return fail(ctx.invalid_args(key, decoded.error()));
  return value;
}

// An optional argument: a missing key or null is absent.
template <class T>
Result<std::optional<T>> optional_arg(const CommandContext& ctx, std::string_view key) {
  auto found = ctx.args().find(key);
  if (!found) return fail(ctx.invalid_args(key, found.error()));
  if (!*found || (*found)->is_null()) return std::optional<T>{};
  T value{};
  auto decoded = records::Decoder<T>::decode(**found, value);
  if (!decoded) return fail(ctx.invalid_args(key, decoded.error()));
  return std::optional<T>{std::move(value)};
}

// Listing ids: every listing id a command is given is read through these, once,
// into a ListingId (trimmed, and refused with ListingId::kTooLong when longer
// than any id the program makes by far) before anything is looked up or kept
// under it.
Result<ListingId> listing_id_arg(const CommandContext& ctx, std::string_view key);
Result<std::optional<ListingId>> optional_listing_id_arg(const CommandContext& ctx, std::string_view key);
Result<std::vector<ListingId>> listing_ids_arg(const CommandContext& ctx, std::string_view key);
Result<std::optional<std::vector<ListingId>>> optional_listing_ids_arg(const CommandContext& ctx,
                                                                       std::string_view key);
// The same reading for a listing id that arrives inside a record argument.
Result<ListingId> read_listing_id(std::string_view given);

}  // namespace kerbonix::services
