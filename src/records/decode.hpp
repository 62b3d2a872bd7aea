#pragma once
// Decoding JSON into the program's values and records.
//
//   records::decode<T>(json)       from a JSON value (command arguments, parsed columns)
//   records::decode_text<T>(text)  straight from JSON text; errors end with
//                                  " at line L column C"
//   records::decode_text<T>(text, n)  the same, with at most n arrays and
//                                  objects open at once (128 unless given)
//   records::parse_json_text(text) JSON text to a JSON value
//
// Every failure is one message text in the fixed forms that users and stored
// diagnostics see ("missing field `id`", "invalid type: null, expected a string",
// …); a message names no path, so an error deep inside a list reads the same as
// at the top. Supported types: bool, integers (range-checked), double, float,
// std::string, Json (kept whole), std::optional, std::vector, std::map and
// std::unordered_map keyed by text, records (records::kFields), enums
// (records::kEnumTexts) and std::variant (records::kVariant). Other types can
// specialise records::Decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::records {

using Status = Result<void>;

// How many arrays and objects a JSON text may hold open at once; one more is
// refused with "recursion limit exceeded". Each reader of text passes its own
// limit: the records reader and the command input allow 128, the readers whose
// texts are held to one level less (the stored panel confidence, the Wikimedia
// answers, diagnostic batches and payloads) 127.
inline constexpr int kMaxNesting = 128;
inline constexpr int kMaxNestingStrict = 127;

namespace detail {
struct TextValue;
struct TextDoc;
}  // namespace detail

// One value being decoded: a node of a JSON value, or of JSON text that
// decode_text read (then errors can say where reading stopped).
class Node {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // 0 … 2^64-1
    negative_integer,  // -2^63 … -1
    floating,
    string,
    array,
    object,
  };
  struct Member;

  Node() = default;
  explicit Node(const Json& value);
  Node(const detail::TextDoc* doc, const detail::TextValue* value);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool boolean() const;
  std::uint64_t unsigned_integer() const;
  std::int64_t negative_integer() const;
  double number() const;  // any of the three number kinds
  std::string_view string() const;
  std::size_t size() const;  // elements of an array, members of an object
  Node element(std::size_t index) const;
  // A JSON value's members come in ascending key order (the order decoders meet
  // them in); JSON text's in written order, a repeated key included (a
  // JsonDocument's by key, a repeated key in written order).
  std::vector<Member> members() const;
  // The whole value, objects in ascending key order, a repeated key keeping its
  // last value.
  Json to_json() const;
  // Read from JSON text, with messages that say where (not a JsonDocument's).
  bool from_text() const;

  // A message for this value; from JSON text it ends with the position where
  // reading stopped: after a scalar, before the bracket of an array or object.
  std::string at_value(std::string message) const;
  std::string at_end(std::string message) const;    // after this value
  std::string at_start(std::string message) const;  // its first byte included
  std::string at_offset(std::string message, std::size_t consumed) const;

 private:
  const Json* json_ = nullptr;
  const detail::TextDoc* doc_ = nullptr;
  const detail::TextValue* text_ = nullptr;
  Kind kind_ = Kind::null;
};

struct Node::Member {
  std::string_view key;
  Node value;
  std::size_t key_end = 0;  // JSON text: bytes read through the key (and white space after it)
};

// The message parts, for codecs of their own.
std::string describe(const Node& value);  // "null", "integer `5`", "string \"x\"", "map", …
std::string invalid_type(const Node& value, std::string_view expected);
std::string invalid_value(const Node& value, std::string_view expected);
// A text as messages show it: in double quotes, with quotes, backslashes and
// control characters (a NUL as \0) escaped.
std::string quoted_for_message(std::string_view text);

// Reads JSON text into a JSON value: exactly one value, at most `max_nesting`
// nested arrays and objects, a repeated key keeping its last value, objects in
// ascending key order.
Result<Json> parse_json_text(std::string_view text, int max_nesting = kMaxNesting);

template <class T>
struct Decoder;  // specialised per supported type: static Status decode(Node, T&)

namespace detail {

Status read_bool(const Node& n, bool& out);
Status read_string(const Node& n, std::string& out);
Status read_signed(const Node& n, std::int64_t min, std::int64_t max, std::string_view expected,
                   std::int64_t& out);
Status read_unsigned(const Node& n, std::uint64_t max, std::string_view expected, std::uint64_t& out);
Status read_float(const Node& n, std::string_view expected, double& out);
Status read_json(const Node& n, Json& out);
Status expect_sequence(const Node& n);
Status expect_map(const Node& n);
std::size_t reserve_hint(std::size_t count, std::size_t element_size);

struct FieldOps {
  std::string_view key;
  std::string_view alias;
  Status (*decode)(void* record, Node value);
  void (*settle)(void* record);  // an absent key: the default or no value; null when required
  bool settles_in_array;         // also when an array ends before the field
};
struct RecordOps {
  std::string_view name;
  std::span<const FieldOps> fields;
};
// skip_key: the tag member of an internally tagged variant, not one of the fields.
Status decode_record(const RecordOps& record, void* out, const Node& n, const std::string_view* skip_key);

// Tags: a string, or an object with one member (payload = its value).
Status read_tag(const Node& n, std::span<const std::string_view> tags, std::size_t& index,
                std::optional<Node>& payload);
Status expect_unit(const Node& payload);
Result<std::size_t> find_tag(std::string_view text, std::span<const std::string_view> tags);
Result<std::size_t> read_internal_tag(const Node& n, std::string_view name, std::string_view tag_key,
                                      std::span<const std::string_view> tags);
// The array form of an internally tagged variant: the tag as element 0.
Result<std::size_t> read_array_tag(const Node& n, std::string_view tag_key, std::span<const std::string_view> tags);
// The alternative's fields from the elements after the tag.
Status decode_variant_elements(const RecordOps& record, void* out, const Node& n, std::string_view enum_name);
std::string unit_variant_given(const Node& n);
std::string no_untagged_match(const Node& n, std::string_view name);

inline constexpr int kDefaultMaxNesting = kMaxNesting;

Status decode_text_with(std::string_view text, Status (*decode)(Node, void*), void* out,
                        int max_nesting = kDefaultMaxNesting);

template <class T>
Status decode_erased(Node n, void* out) {
  return Decoder<T>::decode(n, *static_cast<T*>(out));
}

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "usize";
  }
}

template <class R>
struct RecordTable {
  static constexpr const auto& kTable = kFields<R>;
  using List = std::remove_cvref_t<decltype(kTable.list)>;
  static constexpr std::size_t kCount = List::kSize;

  template <std::size_t I>
  static Status decode_field(void* record, Node value) {
    constexpr const auto& f = records::get<I>(kTable.list);
    using F = std::remove_cvref_t<decltype(f)>;
    auto& member = f.get(*static_cast<R*>(record));
    if constexpr (std::is_same_v<typename F::Codec, StandardCodec>) {
      return Decoder<typename F::Member>::decode(value, member);
    } else {
      return F::Codec::decode(value, member);
    }
  }

  template <std::size_t I>
  static void settle_field(void* record) {
    constexpr const auto& f = records::get<I>(kTable.list);
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Member;
    using D = typename F::Default;
    auto& member = f.get(*static_cast<R*>(record));
    if constexpr (std::is_same_v<D, DefaultValue>) {
      member = M{};
    } else if constexpr (requires(const D& d) { d.value; }) {
      member = M(f.default_.value);
    } else if constexpr (requires(const D& d) { d.make(); }) {
      member = f.default_.make();
    } else {
      member.reset();
    }
  }

  template <std::size_t I>
  static constexpr FieldOps ops_of() {
    constexpr const auto& f = records::get<I>(kTable.list);
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (F::kHasDefault || kIsOptional<typename F::Member>) {
      return FieldOps{f.key, f.alias, &decode_field<I>, &settle_field<I>, F::kHasDefault};
    } else {
      return FieldOps{f.key, f.alias, &decode_field<I>, nullptr, false};
    }
  }

  template <std::size_t... I>
  static constexpr std::array<FieldOps, kCount> make_ops(std::index_sequence<I...>) {
    return {ops_of<I>()...};
  }

  static constexpr std::array<FieldOps, kCount> kOps = make_ops(std::make_index_sequence<kCount>{});
  static constexpr RecordOps kRecord{kTable.name, kOps};
};

template <class Map>
Status decode_map(const Node& n, Map& out) {
  using T = typename Map::mapped_type;
  TRY_VOID(expect_map(n));
  out.clear();
  for (const auto& m : n.members()) {
    T value{};
    TRY_VOID(Decoder<T>::decode(m.value, value));
    out.insert_or_assign(std::string(m.key), std::move(value));
  }
  return {};
}

}  // namespace detail

// ---- decoders of the supported types ----

template <>
struct Decoder<bool> {
  static Status decode(Node n, bool& out) { return detail::read_bool(n, out); }
};
template <>
struct Decoder<std::string> {
  static Status decode(Node n, std::string& out) { return detail::read_string(n, out); }
};
template <>
struct Decoder<double> {
  static Status decode(Node n, double& out) { return detail::read_float(n, "f64", out); }
};
template <>
struct Decoder<float> {
  static Status decode(Node n, float& out) {
    double v = 0;
    TRY_VOID(detail::read_float(n, "f32", v));
    // Rounded to nearest as usual; past the largest float (a cast there would be
    // undefined) it rounds to that float or, from half a step beyond, to infinity.
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    const double magnitude = v < 0 ? -v : v;
    if (magnitude > static_cast<double>(kMax)) {
      const float edge = magnitude < kOverflow ? kMax : std::numeric_limits<float>::infinity();
      out = v < 0 ? -edge : edge;
    } else {
      out = static_cast<float>(v);
    }
    return {};
  }
};
template <>
struct Decoder<Json> {
  // Kept whole; objects are put into ascending key order, the order in which
  // JSON values are compared and written.
  static Status decode(Node n, Json& out) { return detail::read_json(n, out); }
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Decoder<I> {
  static Status decode(Node n, I& out) {
    if constexpr (std::is_signed_v<I>) {
      std::int64_t v = 0;
      TRY_VOID(detail::read_signed(n, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                   detail::integer_name<I>(), v));
      out = static_cast<I>(v);
    } else {
      std::uint64_t v = 0;
      TRY_VOID(detail::read_unsigned(n, std::numeric_limits<I>::max(), detail::integer_name<I>(), v));
      out = static_cast<I>(v);
    }
    return {};
  }
};

template <class T>
struct Decoder<std::optional<T>> {
  static Status decode(Node n, std::optional<T>& out) {
    if (n.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return Decoder<T>::decode(n, *out);
  }
};

template <class T, class A>
struct Decoder<std::vector<T, A>> {
  static Status decode(Node n, std::vector<T, A>& out) {
    TRY_VOID(detail::expect_sequence(n));
    const std::size_t count = n.size();
    out.clear();
    out.reserve(detail::reserve_hint(count, sizeof(T)));
    for (std::size_t i = 0; i < count; ++i) {
      T value{};
      TRY_VOID(Decoder<T>::decode(n.element(i), value));
      out.push_back(std::move(value));
    }
    return {};
  }
};

template <class T, class C, class A>
struct Decoder<std::map<std::string, T, C, A>> {
  static Status decode(Node n, std::map<std::string, T, C, A>& out) { return detail::decode_map(n, out); }
};
template <class T, class H, class E, class A>
struct Decoder<std::unordered_map<std::string, T, H, E, A>> {
  static Status decode(Node n, std::unordered_map<std::string, T, H, E, A>& out) { return detail::decode_map(n, out); }
};

template <Record R>
struct Decoder<R> {
  static Status decode(Node n, R& out) {
    return detail::decode_record(detail::RecordTable<R>::kRecord, &out, n, nullptr);
  }
};

template <TextEnum E>
struct Decoder<E> {
  static Status decode(Node n, E& out) {
    std::size_t index = 0;
    std::optional<Node> payload;
    TRY_VOID(detail::read_tag(n, kEnumTexts<E>.texts, index, payload));
    if (payload) TRY_VOID(detail::expect_unit(*payload));
    out = static_cast<E>(index);
    return {};
  }
};

template <class... A>
struct Decoder<std::variant<A...>> {
  using V = std::variant<A...>;
  static constexpr const auto& kForm = kVariant<V>;
  static_assert(!std::is_same_v<std::remove_cvref_t<decltype(kForm)>, NotDeclared>,
                "declare records::kVariant for this variant type");
  static_assert(kForm.tagging == Tagging::untagged || kForm.tags.size() == sizeof...(A),
                "a variant needs one tag per alternative");

  template <std::size_t I>
  static Status decode_external(const Node& n, const std::optional<Node>& payload, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    if constexpr (UnitAlternative<Alt>) {
      if (payload) TRY_VOID(detail::expect_unit(*payload));
      out.template emplace<I>();
      return {};
    } else {
      if (!payload) return fail(detail::unit_variant_given(n));
      return Decoder<Alt>::decode(*payload, out.template emplace<I>());
    }
  }

  template <std::size_t I>
  static Status decode_internal(const Node& n, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    auto& alt = out.template emplace<I>();
    if constexpr (UnitAlternative<Alt>) {
      return {};
    } else {
      static_assert(Record<Alt>, "an internally tagged alternative is a record or a unit");
      return detail::decode_record(detail::RecordTable<Alt>::kRecord, &alt, n, &kForm.tag_key);
    }
  }

  template <std::size_t I>
  static Status decode_internal_array(const Node& n, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    static_assert(Record<Alt>, "an internally tagged alternative read from an array is a record");
    return detail::decode_variant_elements(detail::RecordTable<Alt>::kRecord, &out.template emplace<I>(), n,
                                           kForm.name);
  }

  template <std::size_t I>
  static bool try_untagged(const Node& n, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    if constexpr (UnitAlternative<Alt>) {
      if (!n.is_null()) return false;
      out.template emplace<I>();
    } else {
      Alt alt{};
      if (!Decoder<Alt>::decode(n, alt)) return false;
      out.template emplace<I>(std::move(alt));
    }
    return true;
  }

  template <std::size_t... I>
  static Status dispatch(const Node& n, V& out, std::index_sequence<I...>) {
    if constexpr (kForm.tagging == Tagging::untagged) {
      if ((try_untagged<I>(n, out) || ...)) return {};
      return fail(detail::no_untagged_match(n, kForm.name));
    } else if constexpr (kForm.tagging == Tagging::external) {
      std::size_t index = 0;
      std::optional<Node> payload;
      TRY_VOID(detail::read_tag(n, kForm.tags, index, payload));
      using Fn = Status (*)(const Node&, const std::optional<Node>&, V&);
      static constexpr Fn kTable[] = {&decode_external<I>...};
      return kTable[index](n, payload, out);
    } else {
      if constexpr (kForm.tagging == Tagging::internal && kForm.array_form) {
        if (n.kind() == Node::Kind::array) {
          const std::size_t index = TRY(detail::read_array_tag(n, kForm.tag_key, kForm.tags));
          using Fn = Status (*)(const Node&, V&);
          static constexpr Fn kTable[] = {&decode_internal_array<I>...};
          return kTable[index](n, out);
        }
      }
      const std::size_t index = TRY(detail::read_internal_tag(n, kForm.name, kForm.tag_key, kForm.tags));
      using Fn = Status (*)(const Node&, V&);
      static constexpr Fn kTable[] = {&decode_internal<I>...};
      return kTable[index](n, out);
    }
  }

  static Status decode(Node n, V& out) { return dispatch(n, out, std::index_sequence_for<A...>{}); }
};

// ---- entry points ----

template <class T>
Result<T> decode(const Json& value) {
  T out{};
  TRY_VOID(Decoder<T>::decode(Node(value), out));
  return out;
}

template <class T>
Result<T> decode_text(std::string_view text, int max_nesting = detail::kDefaultMaxNesting) {
  T out{};
  TRY_VOID(detail::decode_text_with(text, &detail::decode_erased<T>, &out, max_nesting));
  return out;
}

// The variant whose text equals `text` exactly, else the unknown-variant message.
template <TextEnum E>
Result<E> enum_from_text(std::string_view text) {
  const std::size_t index = TRY(detail::find_tag(text, kEnumTexts<E>.texts));
  return static_cast<E>(index);
}

}  // namespace kerbonix::records
