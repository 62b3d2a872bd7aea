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
// A member that is itself a record can stand in the table flattened: its own
// fields are then read and written as the enclosing record's, in its table's
// order, where the member stands (the JSON object, the array form and the row
// columns stay flat). Its keys are taken as declared, or in camelCase:
//   struct Shipping { std::string service; double cost = 0; };   // "ship_service", "ship_cost"
//   struct Form { std::string id; Shipping shipping; };
//   records::fields("Form", records::field("id", &Form::id),
//                   records::flatten(&Form::shipping, records::camel_case_keys));
//     -> {"id": …, "shipService": …, "shipCost": …}
// No two fields of a table, flattened ones included, share a key or an alias
// (a table that does fails to compile).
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
#include <type_traits>
#include <utility>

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

  constexpr M& get(R& record) const { return record.*member; }
  constexpr const M& get(const R& record) const { return record.*member; }
};

// A field of a flattened member, seen from the enclosing record R: the member
// `outer` holds the record whose field `inner` is (itself possibly flattened).
template <class R, class O, class In>
struct NestedField {
  using RecordType = R;
  using Member = typename In::Member;
  using Default = typename In::Default;
  using Codec = typename In::Codec;
  static constexpr bool kHasDefault = In::kHasDefault;

  std::string_view key;
  O R::*outer;
  In inner;
  std::string_view alias{};
  Omit omit = Omit::never;
  Default default_{};

  constexpr Member& get(R& record) const { return inner.get(record.*outer); }
  constexpr const Member& get(const R& record) const { return inner.get(record.*outer); }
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

// A table's fields, one base per field. A flat aggregate rather than std::tuple:
// a record of a hundred fields made std::tuple's recursive bases, constructor
// overloads and tuple_cat cost seconds of compile time in every file that
// included its table.
namespace detail {
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};
template <class Seq, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};
}  // namespace detail

// Built as FieldList<F...>{{{f0}, {f1}, …}}: the slots are one base of the list.
template <class... F>
struct FieldList : detail::FieldSlots<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t kSize = sizeof...(F);
};

// Field I of a list (the slot's type is deduced from the list's bases).
template <std::size_t I, class F>
constexpr const F& get(const detail::FieldSlot<I, F>& slot) {
  return slot.field;
}

template <class L>
inline constexpr std::size_t kFieldCount = std::remove_cvref_t<L>::kSize;

// Calls fn(field...) with every field of the list, in order.
template <class Fn, class... F>
constexpr decltype(auto) apply_fields(Fn&& fn, const FieldList<F...>& list) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return fn(records::get<I>(list)...);
  }(std::index_sequence_for<F...>{});
}

template <class R, class... F>
struct Fields {
  std::string_view name;   // the record's name in messages ("struct {name}")
  FieldList<F...> list;    // flattened members already expanded into their fields
};

// How the keys of a flattened member's fields are spelled.
enum class KeyCase : std::uint8_t {
  as_declared,
  camel,  // "ebay_listing_type" -> "ebayListingType": each '_' dropped, the letter after it upper case
};
template <KeyCase K>
struct KeyCaseTag {};
inline constexpr KeyCaseTag<KeyCase::camel> camel_case_keys{};

template <class R, class M, KeyCase K>
struct Flatten {
  using RecordType = R;
  M R::*member;
};

// A member that is itself a record (records::kFields), its fields standing in
// the enclosing table at this place; optionally records::camel_case_keys.
template <class R, class M>
constexpr Flatten<R, M, KeyCase::as_declared> flatten(M R::*member) {
  return {member};
}
template <class R, class M, KeyCase K>
constexpr Flatten<R, M, K> flatten(M R::*member, KeyCaseTag<K>) {
  return {member};
}

namespace detail {

constexpr std::size_t camel_size(std::string_view key) {
  std::size_t n = 0;
  for (char c : key) n += c == '_' ? 0 : 1;
  return n;
}
constexpr char* camel_write(std::string_view key, char* out) {
  bool upper = false;
  for (char c : key) {
    if (c == '_') {
      upper = true;
      continue;
    }
    *out++ = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// The camelCase keys and aliases of record M's fields, kept for the life of
// the program so that the enclosing table can point into them.
template <class M>
struct CamelKeys {
  static constexpr const auto& kList = kFields<M>.list;
  static constexpr std::size_t kCount = kFieldCount<decltype(kList)>;
  static constexpr std::size_t kChars = [] {
    return apply_fields(
        [](const auto&... f) { return (std::size_t{0} + ... + (camel_size(f.key) + camel_size(f.alias))); }, kList);
  }();
  struct Text {
    std::array<char, kChars + 1> chars{};
    std::array<std::size_t, 2 * kCount + 1> starts{};  // key i at 2i, its alias at 2i+1
  };
  static constexpr Text kText = [] {
    Text t{};
    char* out = t.chars.data();
    std::size_t slot = 0;
    auto put = [&](std::string_view s) {
      t.starts[slot++] = static_cast<std::size_t>(out - t.chars.data());
      out = camel_write(s, out);
    };
    apply_fields([&](const auto&... f) { ((put(f.key), put(f.alias)), ...); }, kList);
    t.starts[slot] = static_cast<std::size_t>(out - t.chars.data());
    return t;
  }();
  static constexpr std::string_view at(std::size_t slot) {
    return {kText.chars.data() + kText.starts[slot], kText.starts[slot + 1] - kText.starts[slot]};
  }
};

template <class R, class M, KeyCase K, std::size_t I, class In>
constexpr auto nest(M R::*outer, const In& inner) {
  NestedField<R, M, In> f{inner.key, outer, inner, inner.alias, inner.omit, inner.default_};
  if constexpr (K == KeyCase::camel) {
    f.key = CamelKeys<M>::at(2 * I);
    f.alias = CamelKeys<M>::at(2 * I + 1);
  }
  return f;
}

// How many fields a table entry stands for: one, or a flattened record's all.
template <class A>
inline constexpr std::size_t kExpandedCount = 1;
template <class R, class M, KeyCase K>
inline constexpr std::size_t kExpandedCount<Flatten<R, M, K>> = [] {
  static_assert(!std::is_same_v<std::remove_cvref_t<decltype(kFields<M>)>, NotDeclared>,
                "a flattened member is a record with its own field table, declared before this one");
  return kFieldCount<decltype(kFields<M>.list)>;
}();

// Field J of entry A: the entry itself, or field J of the flattened record.
template <std::size_t J, class A>
constexpr auto expand_one(const A& entry) {
  return entry;
}
template <std::size_t J, class R, class M, KeyCase K>
constexpr auto expand_one(const Flatten<R, M, K>& entry) {
  return nest<R, M, K, J>(entry.member, records::get<J>(kFields<M>.list));
}

struct EntryPlace {
  std::size_t entry;
  std::size_t inner;
};
template <std::size_t... Counts>
constexpr auto entry_places() {
  constexpr std::size_t counts[] = {Counts..., 0};
  std::array<EntryPlace, (std::size_t{0} + ... + Counts)> places{};
  std::size_t n = 0;
  for (std::size_t e = 0; e < sizeof...(Counts); ++e) {
    for (std::size_t j = 0; j < counts[e]; ++j) places[n++] = {e, j};
  }
  return places;
}

template <class... A>
inline constexpr auto kEntryPlaces = entry_places<kExpandedCount<A>...>();

// The entries with every flattened member expanded in place.
template <class... A>
constexpr auto expand_all(const FieldList<A...>& entries) {
  constexpr const auto& places = kEntryPlaces<A...>;
  return [&]<std::size_t... N>(std::index_sequence<N...>) {
    using List = FieldList<decltype(expand_one<places[N].inner>(records::get<places[N].entry>(entries)))...>;
    return List{{{expand_one<places[N].inner>(records::get<places[N].entry>(entries))}...}};
  }(std::make_index_sequence<places.size()>{});
}

// Reached only while a table is being built at compile time: the build stops here.
inline void two_fields_of_a_table_share_a_key() {}

template <class R, class... F>
constexpr Fields<R, F...> make_fields(std::string_view name, FieldList<F...> list) {
  std::array<std::string_view, 2 * sizeof...(F)> names{};
  std::size_t n = 0;
  apply_fields([&](const auto&... f) { ((names[n++] = f.key, names[n++] = f.alias), ...); }, list);
  for (std::size_t i = 0; i < n; ++i) {
    if (names[i].empty()) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (names[i] == names[j]) two_fields_of_a_table_share_a_key();
    }
  }
  return Fields<R, F...>{name, std::move(list)};
}

}  // namespace detail

// A record's table: its name, then its fields (and flattened members) in
// declaration order.
template <class F0, class... F>
constexpr auto fields(std::string_view name, F0 first, F... rest) {
  using R = typename F0::RecordType;
  static_assert((std::is_same_v<R, typename F::RecordType> && ...),
                "every field of a table must belong to the same record");
  return detail::make_fields<R>(name, detail::expand_all(FieldList<F0, F...>{{{first}, {rest}...}}));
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
