#pragma once
// Argument access for command bodies: each argument is read from its camelCase
// key and decoded with the record decoders; the first one that can't be read
// rejects the call before the body runs.
//
// A command declares its arguments as a plain struct with a records field
// table naming the keys, and is registered with it; the body gets the struct
// once every argument has been read:
//
//   struct RenameFolderArgs { std::string id; std::optional<std::string> name; };
//   template <> inline constexpr auto records::kFields<RenameFolderArgs> = records::fields(
//       "RenameFolderArgs", records::field("id", &RenameFolderArgs::id),
//       records::field("name", &RenameFolderArgs::name));
//   services::add_command<RenameFolderArgs>(table, "rename_folder", rename_folder);
//   // Result<Json> rename_folder(services::CommandContext&, RenameFolderArgs&&)
//
// The members are read in field order, so the first argument of the table that
// can't be read is the one the refusal names:
//   - a missing key: invalid args, "missing required key";
//   - a std::optional member: a missing key or null is none;
//   - a value the decoder refuses: invalid args with the decoder's message
//     (a field with a codec is decoded by it);
//   - a key given twice (arguments received as text): the duplicate refusal;
//   - a ListingId member (or a list of them, or either optional): read with
//     ListingId::read, whose refusal of an overlong id is answered as it stands;
//   - a std::filesystem::path member (or a list of them, or either optional):
//     read with read_path, whose refusal of a NUL byte is answered as it stands.
// A field's default is not used: an argument that may be left out is optional.
// Other member types can specialise ArgReader.

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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
  if (!found) return fail(Error::invalid_input(ctx.invalid_args(key, found.error().message)));
  if (!*found) return fail(Error::invalid_input(ctx.invalid_args(key, ctx.missing_key(key))));
  T value{};
  auto decoded = records::Decoder<T>::decode(**found, value);
  if (!decoded) return fail(Error::invalid_input(ctx.invalid_args(key, decoded.error().message)));
  return value;
}

// An optional argument: a missing key or null is absent.
template <class T>
Result<std::optional<T>> optional_arg(const CommandContext& ctx, std::string_view key) {
  auto found = ctx.args().find(key);
  if (!found) return fail(Error::invalid_input(ctx.invalid_args(key, found.error().message)));
  if (!*found || (*found)->is_null()) return std::optional<T>{};
  T value{};
  auto decoded = records::Decoder<T>::decode(**found, value);
  if (!decoded) return fail(Error::invalid_input(ctx.invalid_args(key, decoded.error().message)));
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

// A form's listing id, held in the form as text, read as any listing id
// argument is: after the whole form has been decoded, so that a missing or
// mistyped field of the form is reported before an overlong id.
Result<void> read_form_listing_id(std::string& id);

// A path or file name the front end or a script gives. A NUL byte would cut
// the text short where it becomes a file name, so another file would be read
// or written: it is refused with a sentence that shows it as \0.
Result<std::filesystem::path> read_path(std::string_view key, std::string_view given);

// ---- argument records ----

// How a member of an argument record is read from the argument's value, which
// is present (and, for an optional member, not null).
template <class T>
struct ArgReader {
  static records::Status read(const CommandContext& ctx, std::string_view key, records::Node value, T& out) {
    auto decoded = records::Decoder<T>::decode(value, out);
    if (!decoded) return fail(Error::invalid_input(ctx.invalid_args(key, decoded.error().message)));
    return {};
  }
};

template <>
struct ArgReader<ListingId> {
  static records::Status read(const CommandContext& ctx, std::string_view key, records::Node value, ListingId& out) {
    std::string given;
    TRY_VOID(ArgReader<std::string>::read(ctx, key, value, given));
    out = TRY(ListingId::read(given));
    return {};
  }
};

template <>
struct ArgReader<std::vector<ListingId>> {
  static records::Status read(const CommandContext& ctx, std::string_view key, records::Node value,
                              std::vector<ListingId>& out) {
    std::vector<std::string> given;
    TRY_VOID(ArgReader<std::vector<std::string>>::read(ctx, key, value, given));
    out.clear();
    out.reserve(given.size());
    for (const std::string& id : given) out.push_back(TRY(ListingId::read(id)));
    return {};
  }
};

template <>
struct ArgReader<std::filesystem::path> {
  static records::Status read(const CommandContext& ctx, std::string_view key, records::Node value,
                              std::filesystem::path& out) {
    std::string given;
    TRY_VOID(ArgReader<std::string>::read(ctx, key, value, given));
    out = TRY(read_path(key, given));
    return {};
  }
};

template <>
struct ArgReader<std::vector<std::filesystem::path>> {
  static records::Status read(const CommandContext& ctx, std::string_view key, records::Node value,
                              std::vector<std::filesystem::path>& out) {
    std::vector<std::string> given;
    TRY_VOID(ArgReader<std::vector<std::string>>::read(ctx, key, value, given));
    out.clear();
    out.reserve(given.size());
    for (const std::string& path : given) out.push_back(TRY(read_path(key, path)));
    return {};
  }
};

namespace detail {

template <class T>
inline constexpr bool kIsOptionalArg = false;
template <class T>
inline constexpr bool kIsOptionalArg<std::optional<T>> = true;

template <class F, class Member>
records::Status read_arg_value(const CommandContext& ctx, const F& field, records::Node value, Member& member) {
  if constexpr (std::is_same_v<typename F::Codec, records::StandardCodec>) {
    return ArgReader<Member>::read(ctx, field.key, value, member);
  } else {
    auto decoded = F::Codec::decode(value, member);
    if (!decoded) return fail(Error::invalid_input(ctx.invalid_args(field.key, decoded.error().message)));
    return {};
  }
}

template <class Args, class F>
records::Status read_arg_field(const CommandContext& ctx, const F& field, Args& out) {
  using Member = typename F::Member;
  static_assert(!F::kHasDefault, "an argument that may be left out is a std::optional member");
  auto found = ctx.args().find(field.key);
  if (!found) return fail(Error::invalid_input(ctx.invalid_args(field.key, found.error().message)));
  Member& member = field.get(out);
  if constexpr (kIsOptionalArg<Member>) {
    if (!*found || (*found)->is_null()) {
      member.reset();
      return {};
    }
    if constexpr (std::is_same_v<typename F::Codec, records::StandardCodec>) {
      return read_arg_value(ctx, field, **found, member.emplace());
    } else {
      return read_arg_value(ctx, field, **found, member);
    }
  } else {
    if (!*found) return fail(Error::invalid_input(ctx.invalid_args(field.key, ctx.missing_key(field.key))));
    return read_arg_value(ctx, field, **found, member);
  }
}

// A value of the wrong JSON kind for a member: a boolean where anything but a
// flag is expected, a text for a flag. A JSON value member takes anything.
template <class T>
struct RefusedSample {
  static Json value() { return Json(true); }
};
template <>
struct RefusedSample<bool> {
  static Json value() { return Json("yes"); }
};
template <>
struct RefusedSample<Json> {
  static Json value() { return Json(); }
};
template <class T>
struct RefusedSample<std::optional<T>> : RefusedSample<T> {};

template <class Args>
std::vector<CommandArgument> declared_arguments() {
  std::vector<CommandArgument> out;
  records::apply_fields(
      [&](const auto&... field) {
        (out.push_back(CommandArgument{
             field.key, !kIsOptionalArg<typename std::remove_cvref_t<decltype(field)>::Member>,
             RefusedSample<typename std::remove_cvref_t<decltype(field)>::Member>::value()}),
         ...);
      },
      records::kFields<Args>.list);
  return out;
}

}  // namespace detail

// The arguments as the record Args, read key by key in its field order; the
// first argument that can't be read is the refusal.
template <class Args>
Result<Args> decode_args(const CommandContext& ctx) {
  static_assert(records::Record<Args>, "declare records::kFields for the argument record");
  Args out{};
  records::Status status;
  records::apply_fields([&](const auto&... field) { (void)(... && (status = detail::read_arg_field(ctx, field, out))); },
             records::kFields<Args>.list);
  if (!status) return fail(std::move(status.error()));
  return out;
}

// Registers a command whose body takes its arguments as the record Args:
// Result<Json or CommandAnswer> body(CommandContext&, Args&&) (or const Args&).
template <class Args, class Body>
  requires std::invocable<const Body&, CommandContext&, Args&&>
void add_command(CommandTable& table, std::string name, Body body) {
  table.add(std::move(name), [body = std::move(body)](CommandContext& ctx) -> Result<CommandAnswer> {
    Args args = TRY(decode_args<Args>(ctx));
    return body(ctx, std::move(args));
  }, detail::declared_arguments<Args>());
}

// A command without arguments: Result<Json or CommandAnswer> body(CommandContext&).
// One that reads its arguments itself names them in `arguments`.
template <class Body>
  requires std::invocable<const Body&, CommandContext&>
void add_command(CommandTable& table, std::string name, Body body, std::vector<CommandArgument> arguments = {}) {
  table.add(std::move(name), std::move(body), std::move(arguments));
}

}  // namespace kerbonix::services
