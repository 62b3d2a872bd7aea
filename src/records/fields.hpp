#pragma once
// How a record declares its JSON form: one table next to the struct, walked by
// the generic decoder (records/decode.hpp) and encoder (records/encode.hpp).
//
//   struct PhotoFolder { std::string id; std::optional<std::string> parent_id; };
//   template <> inline constexpr auto records::kFields<PhotoFolder> = records::fields(
//       "PhotoFolder",
//       records::field("id", &PhotoFolder::id),
//       records::field("parent_id", &PhotoFolder::parent_id, records::omit_if_none));
//
// A field is required unless its member is a std::optional (absent or null gives
// no value) or it names a default (absent gives the default; null is still
// refused unless the member is optional). The declaration order is the member
// order on encode and the element order of the array form.
//
// Enums of plain tags declare their texts, in enumerator order (0, 1, …):
//   template <> inline constexpr auto records::kEnumTexts<Origin> =
//       records::enum_texts<Origin>("manual", "observed");
// std::variant types declare their form and their tags, one per alternative:
//   template <> inline constexpr auto records::kVariant<Scope> =
//       records::internally_tagged("Scope", "kind", "results", "candidate");

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace kerbonix::records {

struct NotDeclared {};

// Specialise per record type with records::fields(...).
template <class T>
inline constexpr auto kFields = NotDeclared{};
// Specialise per enum type with records::enum_texts<E>(...).
template <class E>
inline constexpr auto kEnumTexts = NotDeclared{};
// Specialise per std::variant type with externally_tagged/internally_tagged/untagged.
template <class V>
inline constexpr auto kVariant = NotDeclared{};

template <class T>
concept Record = !std::is_same_v<std::remove_cvref_t<decltype(kFields<T>)>, NotDeclared>;
template <class E>
concept TextEnum =
    std::is_enum_v<E> && !std::is_same_v<std::remove_cvref_t<decltype(kEnumTexts<E>)>, NotDeclared>;

// ---- field options ----

// When a member is left out on encode.
enum class Omit : std::uint8_t { never, if_none, if_empty, if_false, if_zero };
struct OmitRule {
  Omit rule;
};
inline constexpr OmitRule omit_if_none{Omit::if_none};    // std::optional without a value
inline constexpr OmitRule omit_if_empty{Omit::if_empty};  // empty text/list/map (or none)
inline constexpr OmitRule omit_if_false{Omit::if_false};  // a false flag
inline constexpr OmitRule omit_if_zero{Omit::if_zero};    // a number equal to zero

// A second key that the decoder also accepts (never written).
struct Alias {
  std::string_view key;
};
constexpr Alias alias(std::string_view key) { return Alias{key}; }

// Defaults for an absent key.
struct NoDefault {};
struct DefaultValue {};  // the member type's empty value: "", 0, false, [], {}
inline constexpr DefaultValue default_value{};
template <class V>
struct DefaultTo {  // a stated value, converted to the member type
  V value;
};
template <class V>
constexpr DefaultTo<V> default_to(V value) {
  return DefaultTo<V>{value};
}
template <class F>
struct DefaultWith {  // a factory, for defaults that are not literal values
  F make;
};
template <class F>
constexpr DefaultWith<F> default_with(F make) {
  return DefaultWith<F>{make};
}

// A field whose JSON form differs from its type's usual one: C provides
//   static Status decode(Node, Member&);  static void encode(Json&, const Member&);
struct StandardCodec {};
template <class C>
struct CodecTag {};
template <class C>
inline constexpr CodecTag<C> codec{};

namespace detail {
template <class O>
inline constexpr bool kIsDefault = false;
template <>
inline constexpr bool kIsDefault<DefaultValue> = true;
template <class V>
inline constexpr bool kIsDefault<DefaultTo<V>> = true;
template <class F>
inline constexpr bool kIsDefault<DefaultWith<F>> = true;

template <class... O>
struct DefaultOf {
  using type = NoDefault;
};
template <class O, class... Rest>
struct DefaultOf<O, Rest...> {
  using type = std::conditional_t<kIsDefault<O>, O, typename DefaultOf<Rest...>::type>;
};

template <class... O>
struct CodecOf {
  using type = StandardCodec;
};
template <class C, class... Rest>
struct CodecOf<CodecTag<C>, Rest...> {
  using type = C;
};
template <class O, class... Rest>
struct CodecOf<O, Rest...> : CodecOf<Rest...> {};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace detail

template <class R, class M, class D, class C>
struct Field {
  using RecordType = R;
  using Member = M;
  using Default = D;
  using Codec = C;
  static constexpr bool kHasDefault = !std::is_same_v<D, NoDefault>;

  std::string_view key;
  M R::*member;
  std::string_view alias{};
  Omit omit = Omit::never;
  D default_{};
};

namespace detail {
template <class F>
constexpr void apply_option(F& f, Alias a) {
  f.alias = a.key;
}
template <class F>
constexpr void apply_option(F& f, OmitRule o) {
  f.omit = o.rule;
}
template <class F, class O>
  requires kIsDefault<O>
constexpr void apply_option(F& f, O o) {
  f.default_ = o;
}
template <class F, class C>
constexpr void apply_option(F&, CodecTag<C>) {}
}  // namespace detail

// One field: its key, the member, then options (alias, default, omit rule, codec).
template <class R, class M, class... O>
constexpr auto field(std::string_view key, M R::*member, O... options) {
  using D = typename detail::DefaultOf<O...>::type;
  using C = typename detail::CodecOf<O...>::type;
  Field<R, M, D, C> f{key, member};
  (detail::apply_option(f, options), ...);
  return f;
}

template <class R, class... F>
struct Fields {
  std::string_view name;  // the record's name in messages ("struct {name}")
  std::tuple<F...> list;
};

// A record's table: its name, then its fields in declaration order.
template <class F0, class... F>
constexpr auto fields(std::string_view name, F0 first, F... rest) {
  using R = typename F0::RecordType;
  static_assert((std::is_same_v<R, typename F::RecordType> && ...),
                "every field of a table must belong to the same record");
  return Fields<R, F0, F...>{name, {first, rest...}};
}
// A record without fields.
template <class R>
constexpr auto fields(std::string_view name) {
  return Fields<R>{name, {}};
}

// ---- enums and variants ----

template <class E, std::size_t N>
struct EnumTexts {
  std::array<std::string_view, N> texts;  // texts[i] is the enumerator with value i
};
template <class E, class... S>
constexpr auto enum_texts(S... texts) {
  return EnumTexts<E, sizeof...(S)>{{std::string_view(texts)...}};
}

enum class Tagging : std::uint8_t {
  external,  // "tag" for a unit alternative, {"tag": data} otherwise
  internal,  // {"<tag key>": "tag", …the alternative's fields}
  untagged,  // the first alternative that decodes wins
};

template <std::size_t N>
struct VariantForm {
  Tagging tagging;
  std::string_view name;
  std::string_view tag_key;
  std::array<std::string_view, N> tags;  // one per alternative, in order
  // Internally tagged only: also read from an array, the tag first and then the
  // alternative's fields in declaration order.
  bool array_form = false;
};

template <class... S>
constexpr auto externally_tagged(std::string_view name, S... tags) {
  return VariantForm<sizeof...(S)>{Tagging::external, name, {}, {std::string_view(tags)...}};
}
template <class... S>
constexpr auto internally_tagged(std::string_view name, std::string_view tag_key, S... tags) {
  return VariantForm<sizeof...(S)>{Tagging::internal, name, tag_key, {std::string_view(tags)...}};
}
// An internally tagged form that also reads [tag, field…] arrays.
template <std::size_t N>
constexpr VariantForm<N> with_array_form(VariantForm<N> form) {
  form.array_form = true;
  return form;
}
constexpr auto untagged(std::string_view name) { return VariantForm<0>{Tagging::untagged, name, {}, {}}; }

// A variant alternative without data: an empty type that is not a record
// (std::monostate, or a tag struct like `struct Results {};`).
template <class T>
concept UnitAlternative = std::is_empty_v<T> && !Record<T>;

}  // namespace kerbonix::records
