#pragma once
// Encoding the program's values and records as JSON.
//
//   records::encode(v)         a JSON value; a record's members in declaration
//                              order (Json keeps member order), JSON-value members
//                              with their object keys in ascending order
//   records::encode_text(v)    the same as compact JSON text
//   records::to_json_value(v)  a record converted to a plain JSON value: every
//                              object, the record's own included, by ascending key
//   records::json_text(json)   compact text: no white space, scalars written as
//                              core/json_text.hpp writes them
//
// Floats that are not finite are written as null. Other types can specialise
// records::Encoder.

#include <cstddef>
#include <cstdint>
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
#include "core/json_text.hpp"
#include "records/fields.hpp"

namespace kerbonix::records {

// The number text of a float and a text as a JSON string: the program's one
// writer of each (core/json_text.hpp), here under the records names.
using ::kerbonix::float_text;
using ::kerbonix::json_string_text;

// Compact JSON text of a value, members in the order the value holds them.
std::string json_text(const Json& value);
// The same laid out with two spaces per level (the two files written for people).
std::string json_text_indented(const Json& value);

// A copy whose objects, at every depth, hold their keys in ascending byte order.
Json normalized_json(const Json& value);

template <class T>
struct Encoder;  // specialised per supported type: static void encode(Json&, const T&)

namespace detail {

void put_null(Json& out);
void put_bool(Json& out, bool value);
void put_signed(Json& out, std::int64_t value);
void put_unsigned(Json& out, std::uint64_t value);
void put_float(Json& out, double value);
void put_float32(Json& out, float value);
void put_string(Json& out, std::string_view value);
void put_json(Json& out, const Json& value);
void make_array(Json& out, std::size_t reserve);
Json& append_element(Json& array);
void make_object(Json& out, std::size_t reserve);
// Appends without looking for the key: callers write each key once.
Json& append_member(Json& object, std::string_view key);
std::string_view tag_at(std::span<const std::string_view> tags, std::size_t index);

// Json spelled through a template parameter, so that these templates need the
// complete JSON type only where they are used.
template <class T>
struct JsonOf {
  using type = Json;
};
template <class T>
using JsonFor = typename JsonOf<T>::type;

template <Omit O, class M>
bool omitted(const M& m) {
  if constexpr (O == Omit::if_none) {
    static_assert(kIsOptional<M>, "omit_if_none needs a std::optional member");
    return !m.has_value();
  } else if constexpr (O == Omit::if_empty) {
    if constexpr (kIsOptional<M>) {
      return !m.has_value() || m->empty();
    } else {
      return m.empty();
    }
  } else if constexpr (O == Omit::if_false) {
    static_assert(std::is_same_v<M, bool>, "omit_if_false needs a bool member");
    return !m;
  } else if constexpr (O == Omit::if_zero) {
    static_assert(std::is_arithmetic_v<M>, "omit_if_zero needs a number member");
    return m == 0;
  } else {
    return false;
  }
}

template <class Map>
void encode_map(Json& out, const Map& map) {
  make_object(out, map.size());
  for (const auto& [key, value] : map) Encoder<typename Map::mapped_type>::encode(append_member(out, key), value);
}

}  // namespace detail

template <>
struct Encoder<bool> {
  static void encode(Json& out, bool v) { detail::put_bool(out, v); }
};
template <>
struct Encoder<std::string> {
  static void encode(Json& out, const std::string& v) { detail::put_string(out, v); }
};
template <>
struct Encoder<double> {
  static void encode(Json& out, double v) { detail::put_float(out, v); }
};
template <>
struct Encoder<float> {
  static void encode(Json& out, float v) { detail::put_float32(out, v); }
};
template <>
struct Encoder<Json> {
  static void encode(Json& out, const Json& v) { detail::put_json(out, v); }
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Encoder<I> {
  static void encode(Json& out, I v) {
    if constexpr (std::is_signed_v<I>) {
      detail::put_signed(out, v);
    } else {
      detail::put_unsigned(out, v);
    }
  }
};

template <class T>
struct Encoder<std::optional<T>> {
  static void encode(Json& out, const std::optional<T>& v) {
    if (v) {
      Encoder<T>::encode(out, *v);
    } else {
      detail::put_null(out);
    }
  }
};

template <class T, class A>
struct Encoder<std::vector<T, A>> {
  static void encode(Json& out, const std::vector<T, A>& v) {
    detail::make_array(out, v.size());
    for (const auto& e : v) Encoder<T>::encode(detail::append_element(out), e);
  }
};

template <class T, class C, class A>
struct Encoder<std::map<std::string, T, C, A>> {
  static void encode(Json& out, const std::map<std::string, T, C, A>& v) { detail::encode_map(out, v); }
};
template <class T, class H, class E, class A>
struct Encoder<std::unordered_map<std::string, T, H, E, A>> {
  static void encode(Json& out, const std::unordered_map<std::string, T, H, E, A>& v) {
    detail::encode_map(out, v);
  }
};

template <Record R>
struct Encoder<R> {
  static constexpr const auto& kTable = kFields<R>;
  static constexpr std::size_t kCount = kFieldCount<decltype(kTable.list)>;

  template <std::size_t I>
  static void encode_field(Json& out, const R& v) {
    constexpr const auto& f = records::get<I>(kTable.list);
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Member;
    const M& m = f.get(v);
    if constexpr (f.omit != Omit::never) {
      if (detail::omitted<f.omit>(m)) return;
    }
    Json& slot = detail::append_member(out, f.key);
    if constexpr (std::is_same_v<typename F::Codec, StandardCodec>) {
      Encoder<M>::encode(slot, m);
    } else {
      F::Codec::encode(slot, m);
    }
  }

  template <std::size_t... I>
  static void encode_fields(Json& out, const R& v, std::index_sequence<I...>) {
    (encode_field<I>(out, v), ...);
  }

  // The members alone, appended to an object (also used after a variant's tag).
  static void encode_members(Json& out, const R& v) { encode_fields(out, v, std::make_index_sequence<kCount>{}); }

  static void encode(Json& out, const R& v) {
    detail::make_object(out, kCount);
    encode_members(out, v);
  }
};

template <TextEnum E>
struct Encoder<E> {
  static void encode(Json& out, E v) {
    detail::put_string(out, detail::tag_at(kEnumTexts<E>.texts, static_cast<std::size_t>(v)));
  }
};

template <class... A>
struct Encoder<std::variant<A...>> {
  using V = std::variant<A...>;
  static constexpr const auto& kForm = kVariant<V>;
  static_assert(!std::is_same_v<std::remove_cvref_t<decltype(kForm)>, NotDeclared>,
                "declare records::kVariant for this variant type");

  template <std::size_t I>
  static void encode_alt(Json& out, const V& v) {
    using Alt = std::variant_alternative_t<I, V>;
    const Alt& alt = *std::get_if<I>(&v);
    if constexpr (kForm.tagging == Tagging::untagged) {
      if constexpr (UnitAlternative<Alt>) {
        detail::put_null(out);
      } else {
        Encoder<Alt>::encode(out, alt);
      }
    } else if constexpr (kForm.tagging == Tagging::external) {
      if constexpr (UnitAlternative<Alt>) {
        detail::put_string(out, kForm.tags[I]);
      } else {
        detail::make_object(out, 1);
        Encoder<Alt>::encode(detail::append_member(out, kForm.tags[I]), alt);
      }
    } else {
      detail::make_object(out, 1);
      detail::put_string(detail::append_member(out, kForm.tag_key), kForm.tags[I]);
      if constexpr (!UnitAlternative<Alt>) Encoder<Alt>::encode_members(out, alt);
    }
  }

  template <std::size_t... I>
  static void dispatch(Json& out, const V& v, std::index_sequence<I...>) {
    using Fn = void (*)(Json&, const V&);
    static constexpr Fn kTable[] = {&encode_alt<I>...};
    if (v.valueless_by_exception()) return detail::put_null(out);
    kTable[v.index()](out, v);
  }

  static void encode(Json& out, const V& v) { dispatch(out, v, std::index_sequence_for<A...>{}); }
};

// The text of a plain-tag enum value.
template <TextEnum E>
std::string_view enum_text(E value) {
  return detail::tag_at(kEnumTexts<E>.texts, static_cast<std::size_t>(value));
}

template <class T>
detail::JsonFor<T> encode(const T& value) {
  detail::JsonFor<T> out;
  Encoder<T>::encode(out, value);
  return out;
}

template <class T>
std::string encode_text(const T& value) {
  return json_text(encode(value));
}

template <class T>
detail::JsonFor<T> to_json_value(const T& value) {
  return normalized_json(encode(value));
}

}  // namespace kerbonix::records
