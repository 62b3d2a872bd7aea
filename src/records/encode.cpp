#include "records/encode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/result.hpp"
#include "records/json_internal.hpp"

namespace kerbonix::records {

namespace {

// Lays out the digits d1…dn and decimal exponent E of a finite, non-zero float.
std::string layout_float(std::string_view scientific, int plain_min, int plain_max) {
  // `scientific` is std::to_chars' shortest form: [-]d[.ddd]e(+|-)xx
  std::string out;
  std::size_t i = 0;
  if (scientific[i] == '-') {
    out += '-';
    ++i;
  }
  const std::size_t e_pos = scientific.find('e', i);
  std::string digits;
  for (std::size_t k = i; k < e_pos; ++k) {
    if (scientific[k] != '.') digits += scientific[k];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(scientific.data() + e_pos + 1 + (scientific[e_pos + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);
  const int n = static_cast<int>(digits.size());
  if (exponent >= plain_min && exponent <= plain_max) {
    if (exponent >= n - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent >= 0 ? '+' : '-';
  out += std::to_string(exponent >= 0 ? exponent : -exponent);
  return out;
}

template <class F>
std::string float_text_of(F value, int plain_min, int plain_max) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return layout_float(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), plain_min, plain_max);
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Well-formed UTF-8 goes out as it is; a stray byte becomes U+FFFD so the
    // text stays valid JSON.
    std::size_t len = 0;
    char32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
    bool ok = len != 0 && i + len <= text.size();
    if (ok) {
      char32_t cp = c & (0x3F >> (len - 1));
      for (std::size_t k = 1; k < len && ok; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        ok = (b & 0xC0) == 0x80;
        cp = (cp << 6) | (b & 0x3F);
      }
      ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

void append_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get_ref<const Json::boolean_t&>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get_ref<const Json::number_integer_t&>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get_ref<const Json::number_unsigned_t&>()); break;
    case Json::value_t::number_float: {
      const double d = v.get_ref<const Json::number_float_t&>();
      out += std::isfinite(d) ? float_text(d) : std::string("null");
      break;
    }
    case Json::value_t::string: append_escaped(out, v.get_ref<const Json::string_t&>()); break;
    default: fatal("records: a JSON value of an unsupported kind was written");
  }
}

void append_indent(std::string& out, int indent, std::size_t depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * depth, ' ');
}

// Written without recursion, so a deeply nested value can't exhaust the stack.
std::string write(const Json& root, int indent) {
  std::string out;
  struct Frame {
    const Json* value;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const Json& v) {
    if (v.is_object() || v.is_array()) {
      if (v.empty()) {
        out += v.is_object() ? "{}" : "[]";
      } else {
        out += v.is_object() ? '{' : '[';
        stack.push_back(Frame{&v, 0});
      }
    } else {
      append_scalar(out, v);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Json& container = *f.value;
    const std::size_t i = f.next++;
    if (i == container.size()) {
      if (indent >= 0) append_indent(out, indent, stack.size() - 1);
      out += container.is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (i > 0) out += ',';
    if (indent >= 0) append_indent(out, indent, stack.size());
    if (container.is_object()) {
      const auto& member = detail::member_list(container)[i];
      append_escaped(out, member.first);
      out += indent >= 0 ? ": " : ":";
      open(member.second);
    } else {
      open(container.get_ref<const Json::array_t&>()[i]);
    }
  }
  return out;
}

}  // namespace

std::string float_text(double value) { return float_text_of(value, -5, 15); }
std::string float_text(float value) { return float_text_of(value, -6, 12); }

std::string json_string_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  return out;
}

std::string json_text(const Json& value) { return write(value, -1); }
std::string json_text_indented(const Json& value) { return write(value, 2); }

Json normalized_json(const Json& value) {
  // Copied without recursion, like write().
  Json out;
  std::vector<std::pair<const Json*, Json*>> stack{{&value, &out}};
  std::vector<const std::pair<const std::string, Json>*> sorted;
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    if (src->is_object()) {
      const auto& members = detail::member_list(*src);
      sorted.clear();
      for (const auto& m : members) sorted.push_back(&m);
      std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      *dst = Json::object();
      auto& out_members = detail::member_list(*dst);
      out_members.reserve(sorted.size());
      for (const auto* m : sorted) out_members.emplace_back(m->first, Json());
      for (std::size_t i = 0; i < sorted.size(); ++i) stack.emplace_back(&sorted[i]->second, &out_members[i].second);
    } else if (src->is_array()) {
      const auto& items = src->get_ref<const Json::array_t&>();
      *dst = Json::array();
      auto& out_items = dst->get_ref<Json::array_t&>();
      out_items.resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) stack.emplace_back(&items[i], &out_items[i]);
    } else {
      *dst = *src;
    }
  }
  return out;
}

namespace detail {

void put_null(Json& out) { out = nullptr; }
void put_bool(Json& out, bool value) { out = value; }
void put_signed(Json& out, std::int64_t value) {
  // Non-negative integers are held as unsigned, as the reader holds them.
  if (value >= 0) {
    out = static_cast<std::uint64_t>(value);
  } else {
    out = value;
  }
}
void put_unsigned(Json& out, std::uint64_t value) { out = value; }
void put_float(Json& out, double value) {
  if (std::isfinite(value)) {
    out = value;
  } else {
    out = nullptr;
  }
}
void put_float32(Json& out, float value) {
  if (!std::isfinite(value)) {
    out = nullptr;
    return;
  }
  // Held as the double nearest to the 32-bit value's own shortest digits, so
  // 0.1f is written "0.1" rather than with the widened value's digits.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  double d = value;
  std::from_chars(buf, r.ptr, d);
  out = d;
}
void put_string(Json& out, std::string_view value) { out = std::string(value); }
void put_json(Json& out, const Json& value) { out = normalized_json(value); }
void make_array(Json& out, std::size_t reserve) {
  out = Json::array();
  out.get_ref<Json::array_t&>().reserve(reserve);
}
Json& append_element(Json& array) { return array.get_ref<Json::array_t&>().emplace_back(); }
void make_object(Json& out, std::size_t reserve) {
  out = Json::object();
  member_list(out).reserve(reserve);
}
Json& append_member(Json& object, std::string_view key) {
  return member_list(object).emplace_back(std::string(key), Json()).second;
}
std::string_view tag_at(std::span<const std::string_view> tags, std::size_t index) {
  if (index >= tags.size()) fatal("records: an enum value has no text");
  return tags[index];
}

}  // namespace detail

}  // namespace kerbonix::records
