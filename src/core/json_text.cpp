/*
 * Turns JSON scalars into text and rewrites finished JSON text as pure ASCII. append_json_scalar
 * branches on the value's stored type and hands floats to float_text and strings to
 * append_json_string. Floats get their shortest digits from std::to_chars, and layout_float only
 * rearranges those digits, so it does no rounding of its own. ascii_json_text is a separate pass
 * over text that is already quoted and escaped. No state is kept between calls.
 */
#include "core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/utf8_text.hpp"

namespace kerbonix {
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
  // Finite values have an 'e' in this form; "inf" and "nan" have none, so float_text_of must
  // answer them before coming here.
  const std::size_t e_pos = scientific.find('e', i);
  std::string digits;
  for (std::size_t k = i; k < e_pos; ++k) {
    if (scientific[k] != '.') digits += scientific[k];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // std::from_chars accepts a minus sign but no plus, so a plus is stepped over. The padding zero
  // of "e-07" drops out, giving -7.
  std::from_chars(scientific.data() + e_pos + 1 + (scientific[e_pos + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);
  const int n = static_cast<int>(digits.size());
  if (exponent >= plain_min && exponent <= plain_max) {
    // No digit falls behind the point: 1e+02 has n = 1 and exponent 2, so two zeros follow and the
    // text is 100.0.
    if (exponent >= n - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      // The point falls inside the digits: 1.2345e+02 splits after 2 + 1 = 3 digits into 123.45.
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out += "0.";
      // 1.5e-03 gets 3 - 1 = 2 zeros after the point: 0.0015.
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

// A template, so that std::to_chars sees a float as a float: 0.1f gives 0.1, where widening it to
// double first would give 0.10000000149011612.
template <class F>
std::string float_text_of(F value, int plain_min, int plain_max) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return layout_float(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), plain_min, plain_max);
}

}  // namespace

std::string float_text(double value) { return float_text_of(value, -5, 15); }
std::string float_text(float value) { return float_text_of(value, -6, 12); }

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Bytes that go out as they are, from `pending` up to `i`, are copied in one
  // piece when something else must be written: lists of every listing carry
  // a lot of text.
  std::size_t pending = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const Utf8Sequence sequence = next_utf8_sequence(text.substr(i));
      if (!sequence.valid) {
        out.append(text.substr(pending, i - pending));
        out += "\xEF\xBF\xBD";
        pending = i + sequence.length;
      }
      // A valid sequence moves only i and so stays in the pending run. The length must be at least
      // 1, or the loop would stand still.
      i += sequence.length;
      continue;
    }
    out.append(text.substr(pending, i - pending));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    pending = ++i;
  }
  out.append(text.substr(pending));
  out += '"';
}

std::string json_string_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string ascii_json_text(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  std::string out;
  out.reserve(json.size());
  std::size_t i = 0;
  while (i < json.size()) {
    const auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // This call has to move i past what it read, since nothing else in this branch does.
    const std::optional<char32_t> code_point = next_code_point(json, i);
    const std::uint32_t cp = code_point ? static_cast<std::uint32_t>(*code_point) : 0xFFFDu;
    if (cp <= 0xFFFF) {
      escape(out, cp);
    } else {
      // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves a subtraction: U+1F600 gives 0xD7C0 +
      // 0x7D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
      escape(out, 0xD7C0u + (cp >> 10));
      escape(out, 0xDC00u + (cp & 0x3FFu));
    }
  }
  return out;
}

bool append_json_scalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return true;
    case Json::value_t::boolean: out += value.get_ref<const Json::boolean_t&>() ? "true" : "false"; return true;
    case Json::value_t::number_integer:
      out += std::to_string(value.get_ref<const Json::number_integer_t&>());
      return true;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get_ref<const Json::number_unsigned_t&>());
      return true;
    case Json::value_t::number_float: {
      const double d = value.get_ref<const Json::number_float_t&>();
      out += std::isfinite(d) ? float_text(d) : std::string("null");
      return true;
    }
    case Json::value_t::string: append_json_string(out, value.get_ref<const Json::string_t&>()); return true;
    default: return false;
  }
}

}  // namespace kerbonix
