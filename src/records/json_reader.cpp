/*
 * Reads JSON text in one forward pass into a tree of TextValue nodes, or hands the members of a
 * top-level object to a callback one at a time, and turns such a tree into a Json value. A Reader
 * holds one cursor, pos_, that its methods share: read_value looks at the next byte and picks the
 * method for that kind, and objects and arrays call back into read_value with the depth they have
 * reached. Each method leaves the cursor just past what it accepted. The first error ends the
 * read, and its message takes its line and column from the cursor, so several error paths move the
 * cursor before they report. Repeated keys stay in the tree as written and are resolved in the
 * conversion to Json.
 */
#include "records/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <system_error>

#include "core/utf8_text.hpp"
#include "records/json_internal.hpp"

namespace kerbonix::records::detail {

std::string position_suffix(std::string_view text, std::size_t consumed) {
  // Callers pass pos_ + 1, which can lie one past the end of the text.
  consumed = std::min(consumed, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

namespace {

using Kind = Node::Kind;

// The four whitespace bytes JSON allows. std::isspace would also let through vertical tab and form
// feed.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strict RFC 8259 reading with the nesting limit of this program. Errors are
// placed at the byte where reading stopped (that byte included), or at the end
// of the text when it ended too early.
class Reader {
 public:
  Reader(std::string_view text, int max_nesting) : text_(text), max_nesting_(max_nesting) {}

  // The root is read at depth 0, and whitespace is the only thing that may follow it.
  Status read_document(TextValue& root) {
    TRY_VOID(read_value(root, 0));
    skip_ws();
    if (pos_ < text_.size()) return error_here("trailing characters");
    return {};
  }

  // Streams the members instead of building the whole tree. A result of false means that the text
  // does not start with an object; nothing after that first byte has been checked then. Members
  // are handed over as soon as they are read, so on_member may already have run for several of
  // them when a later error is returned.
  Result<bool> read_object_members(TextDoc& doc,
                                   const std::function<void(std::string_view, const TextValue&)>& on_member) {
    skip_ws();
    if (at_end() || peek() != '{') return false;
    // The object stands where read_value would open it, one level deep.
    if (1 > max_nesting_) return error_here("recursion limit exceeded");
    // Only the kind is recorded in the root; its members go to on_member and are not stored there.
    doc.root.kind = Kind::object;
    ++pos_;  // {
    skip_ws();
    std::string key;
    // One value serves for all members, so the reference given to on_member is overwritten by the
    // next member; a callback that needs it longer has to copy it.
    TextValue value;
    // Stands in for the `keys.empty()` test of read_object, as no key list is kept here.
    bool any = false;
    if (!at_end() && peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        skip_ws();
        if (at_end()) return error_eof("EOF while parsing an object");
        if (peek() != '"') {
          if (peek() == '}' && any) return error_here("trailing comma");
          return error_here("key must be a string");
        }
        key.clear();
        TRY_VOID(read_string(key));
        skip_ws();
        if (at_end()) return error_eof("EOF while parsing an object");
        if (peek() != ':') return error_here("expected `:`");
        ++pos_;
        value.kind = Kind::null;
        // read_string, read_object and read_array append to what they are given. Without these
        // clears, {"a":"x","b":"y"} would hand over "xy" for b.
        value.string.clear();
        value.items.clear();
        value.keys.clear();
        value.key_ends.clear();
        TRY_VOID(read_value(value, 1));
        on_member(key, value);
        any = true;
        skip_ws();
        if (at_end()) return error_eof("EOF while parsing an object");
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (peek() == '}') {
          ++pos_;
          break;
        }
        return error_here("expected `,` or `}`");
      }
    }
    skip_ws();
    if (pos_ < text_.size()) return error_here("trailing characters");
    return true;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Has no bounds check: test at_end() first.
  char peek() const { return text_[pos_]; }
  void skip_ws() {
    while (!at_end() && is_ws(peek())) ++pos_;
  }
  // The byte at pos_ stopped reading.
  std::unexpected<Error> error_here(std::string_view message) const {
    return fail(std::string(message) + position_suffix(text_, pos_ + 1));
  }
  // Places the error at the last byte of the text, wherever the cursor stands.
  std::unexpected<Error> error_eof(std::string_view message) const {
    return fail(std::string(message) + position_suffix(text_, text_.size()));
  }

  // `depth` is the number of containers already open around this value; only '{' and '[' add to
  // it. With a limit of 2, [[1]] is read and [[[1]]] is refused at its third bracket. begin and
  // end enclose the value's own bytes without surrounding whitespace, and end is set only on
  // success.
  Status read_value(TextValue& out, int depth) {
    skip_ws();
    if (at_end()) return error_eof("EOF while parsing a value");
    out.begin = pos_;
    switch (peek()) {
      case '{': TRY_VOID(read_object(out, depth + 1)); break;
      case '[': TRY_VOID(read_array(out, depth + 1)); break;
      case '"':
        out.kind = Kind::string;
        TRY_VOID(read_string(out.string));
        break;
      case 't': TRY_VOID(read_literal("true", out, Kind::boolean, true)); break;
      case 'f': TRY_VOID(read_literal("false", out, Kind::boolean, false)); break;
      case 'n': TRY_VOID(read_literal("null", out, Kind::null, false)); break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          TRY_VOID(read_number(out));
          break;
        }
        return error_here("expected value");
    }
    out.end = pos_;
    return {};
  }

  // Stops at the first byte that differs, so "trux" fails at the x. What follows a complete word
  // is left to the caller: in "truex" the x is refused as a trailing character.
  Status read_literal(std::string_view word, TextValue& out, Kind kind, bool value) {
    for (char c : word) {
      if (at_end()) return error_eof("EOF while parsing a value");
      if (peek() != c) return error_here("expected ident");
      ++pos_;
    }
    out.kind = kind;
    out.boolean = value;
    return {};
  }

  // keys, key_ends and items run in parallel: entry i of each belongs to the i-th member as
  // written, repeated keys included. They match in length only after success, since a key is
  // stored before its value is read.
  Status read_object(TextValue& out, int depth) {
    if (depth > max_nesting_) return error_here("recursion limit exceeded");
    out.kind = Kind::object;
    ++pos_;  // {
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return {};
    }
    while (true) {
      skip_ws();
      if (at_end()) return error_eof("EOF while parsing an object");
      if (peek() != '"') {
        if (peek() == '}' && !out.keys.empty()) return error_here("trailing comma");
        return error_here("key must be a string");
      }
      std::string key;
      TRY_VOID(read_string(key));
      out.keys.push_back(std::move(key));
      skip_ws();
      // Taken after the whitespace is skipped, so it is the position of the colon rather than of
      // the closing quote.
      out.key_ends.push_back(pos_);
      if (at_end()) return error_eof("EOF while parsing an object");
      if (peek() != ':') return error_here("expected `:`");
      ++pos_;
      out.items.emplace_back();
      // The reference to the new item holds during the recursion because nested reads grow the
      // item's own lists, not this one.
      TRY_VOID(read_value(out.items.back(), depth));
      skip_ws();
      if (at_end()) return error_eof("EOF while parsing an object");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return {};
      }
      return error_here("expected `,` or `}`");
    }
  }

  Status read_array(TextValue& out, int depth) {
    if (depth > max_nesting_) return error_here("recursion limit exceeded");
    out.kind = Kind::array;
    ++pos_;  // [
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return {};
    }
    while (true) {
      skip_ws();
      // A ']' can get here only after a comma, as the empty array has returned above. If the text
      // ends here instead, read_value reports it.
      if (!at_end() && peek() == ']' && !out.items.empty()) return error_here("trailing comma");
      out.items.emplace_back();
      TRY_VOID(read_value(out.items.back(), depth));
      skip_ws();
      if (at_end()) return error_eof("EOF while parsing a list");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return {};
      }
      return error_here("expected `,` or `]`");
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar by hand first, noting where the integer and fraction digits lie, and
  // converts afterwards. from_chars alone would accept forms that JSON forbids, such as "01" or
  // "1.".
  Status read_number(TextValue& out) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return error_eof("EOF while parsing a value");
    if (!is_digit(peek())) return error_here("invalid number");
    const std::size_t int_start = pos_;
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return error_here("invalid number");
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    std::size_t frac_start = pos_, frac_end = pos_;
    long long exponent = 0;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) return error_eof("EOF while parsing a value");
      if (!is_digit(peek())) return error_here("invalid number");
      frac_start = pos_;
      while (!at_end() && is_digit(peek())) ++pos_;
      frac_end = pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      bool exp_negative = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        exp_negative = peek() == '-';
        ++pos_;
      }
      if (at_end()) return error_eof("EOF while parsing a value");
      if (!is_digit(peek())) return error_here("invalid number");
      while (!at_end() && is_digit(peek())) {
        // Stops growing at nine digits, so a very long exponent cannot overflow; the remaining
        // digits are still consumed. The capped value is used only to tell overflow from underflow
        // below.
        if (exponent < 100000000) exponent = exponent * 10 + (peek() - '0');
        ++pos_;
      }
      if (exp_negative) exponent = -exponent;
    }
    const std::string_view digits = text_.substr(int_start, int_end - int_start);
    if (!is_float) {
      std::uint64_t magnitude = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc() && p == digits.data() + digits.size()) {
        if (!negative) {
          out.kind = Kind::unsigned_integer;
          out.unsigned_integer = magnitude;
          return {};
        }
        if (magnitude == 0) {  // "-0" is the integer 0
          out.kind = Kind::unsigned_integer;
          return {};
        }
        // The negative range reaches one further than the positive one: 2^63 is accepted here and
        // becomes the smallest int64. Subtracting from zero in unsigned arithmetic avoids negating
        // a signed value that has no positive counterpart.
        if (magnitude <= std::uint64_t{1} << 63) {
          out.kind = Kind::negative_integer;
          out.negative_integer = static_cast<std::int64_t>(0 - magnitude);
          return {};
        }
      }
      // Fits neither integer range: a float, as the value model says.
    }
    const std::string_view whole = text_.substr(start, pos_ - start);
    double value = 0;
    auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused. The decimal exponent of the
      // first significant digit tells which.
      long long lead = 0;
      // `lead` is the power of ten of the first nonzero digit: 2 for "123", -3 for "0.001". Added
      // to the exponent it gives the rough size of the number, and as the value is already known
      // to be out of range, the sign is enough. 1e400 gives 400 and is refused; 0.001e-400 gives
      // -403 and becomes zero.
      bool found = false;
      for (std::size_t i = int_start; i < int_end && !found; ++i) {
        if (text_[i] != '0') {
          lead = static_cast<long long>(int_end - i) - 1;
          found = true;
        }
      }
      for (std::size_t i = frac_start; i < frac_end && !found; ++i) {
        if (text_[i] != '0') {
          lead = -static_cast<long long>(i - frac_start) - 1;
          found = true;
        }
      }
      if (found && lead + exponent > 0) {
        // The cursor is already past the number; stepping back puts the error on its last byte.
        pos_ = pos_ - 1;
        return error_here("number out of range");
      }
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
      return error_here("invalid number");
    }
    out.kind = Kind::floating;
    out.floating = value;
    return {};
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which read_string ensures. 0xE9
  // becomes the bytes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
  static void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Takes exactly four digits of either case and leaves the cursor after them, or on the first
  // byte that is not a hex digit.
  Result<char32_t> read_hex4() {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error_eof("EOF while parsing a string");
      const char c = peek();
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return error_here("invalid escape");
      v = v * 16 + static_cast<char32_t>(d);
      ++pos_;
    }
    return v;
  }

  // One well-formed UTF-8 character starting at pos_. A malformed one stops
  // reading at the first byte that cannot continue it, or at its first byte
  // when no character starts with that byte.
  Status copy_utf8(std::string& out) {
    const std::size_t start = pos_;
    std::size_t next = start;
    if (next_code_point(text_, next)) {
      out.append(text_.substr(start, next - start));
      pos_ = next;
      return {};
    }
    const auto lead = static_cast<unsigned char>(text_[start]);
    pos_ = lead >= 0xC2 && lead <= 0xF4 ? next : start;
    if (at_end()) return error_eof("EOF while parsing a string");
    return error_here("invalid unicode code point");
  }

  // Expects the cursor on the opening quote and appends the decoded text to `out` without clearing
  // it. On success the cursor is past the closing quote; on failure `out` keeps the part read so
  // far.
  Status read_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (at_end()) return error_eof("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return {};
      }
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return error_here("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        TRY_VOID(copy_utf8(out));
        continue;
      }
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) return error_eof("EOF while parsing a string");
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = TRY(read_hex4());
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // read_hex4 has moved past the escape; stepping back one places the error on its last
            // hex digit.
            pos_ -= 1;
            return error_here("lone leading surrogate in hex escape");
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
              if (at_end()) return error_eof("EOF while parsing a string");
              return error_here("unexpected end of hex escape");
            }
            pos_ += 2;
            const char32_t low = TRY(read_hex4());
            if (low < 0xDC00 || low > 0xDFFF) {
              pos_ -= 1;
              return error_here("lone leading surrogate in hex escape");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // Back onto the letter after the backslash, so that the error names that byte.
          pos_ -= 1;
          return error_here("invalid escape");
      }
    }
  }

  // Not owned: the text has to outlive the reader.
  std::string_view text_;
  int max_nesting_;
  std::size_t pos_ = 0;
};

}  // namespace

// doc.text keeps viewing the caller's text after the return, so the caller keeps that text alive
// or resets the view, as JsonDocument::read does. After an error the root may hold a partly read
// tree.
Status read_json_text(std::string_view text, TextDoc& doc, int max_nesting) {
  doc.text = text;
  Reader reader(text, max_nesting);
  return reader.read_document(doc.root);
}

Result<bool> read_json_object_members(std::string_view text, TextDoc& doc,
                                      const std::function<void(std::string_view, const TextValue&)>& on_member,
                                      int max_nesting) {
  doc.text = text;
  Reader reader(text, max_nesting);
  return reader.read_object_members(doc, on_member);
}

// Copies the tree recursively, so the call depth follows the nesting that the reader's limit
// allowed.
Json text_value_to_json(const TextValue& value) {
  switch (value.kind) {
    case Kind::null: return Json(nullptr);
    case Kind::boolean: return Json(value.boolean);
    case Kind::unsigned_integer: return Json(value.unsigned_integer);
    case Kind::negative_integer: return Json(value.negative_integer);
    case Kind::floating: return Json(value.floating);
    case Kind::string: return Json(value.string);
    case Kind::array: {
      Json out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(value.items.size());
      for (const auto& item : value.items) items.push_back(text_value_to_json(item));
      return out;
    }
    case Kind::object: {
      // Ascending key order; of a repeated key the last written value wins.
      std::vector<std::size_t> order(value.keys.size());
      std::iota(order.begin(), order.end(), std::size_t{0});
      // Sorts indices, not members, and has to be stable: equal keys stay in written order, so the
      // last of a run is the last one written.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return value.keys[a] < value.keys[b]; });
      Json out = Json::object();
      // Appending straight to the member list bypasses the search for an existing key, so the loop
      // itself has to keep the keys unique.
      auto& members = member_list(out);
      members.reserve(order.size());
      for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t k = order[i];
        // Skips a key when the next one in order is equal. {"b":1,"a":2,"b":3} is visited as a:2,
        // b:1, b:3; b:1 is dropped and the result is {"a":2,"b":3}.
        if (i + 1 < order.size() && value.keys[order[i + 1]] == value.keys[k]) continue;
        members.emplace_back(value.keys[k], text_value_to_json(value.items[k]));
      }
      return out;
    }
  }
  return Json(nullptr);
}

}  // namespace kerbonix::records::detail
