#include "ebay/api/xml_markup_check.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kerbonix::ebay::api {
namespace xml_markup_detail {

constexpr bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up are taken as name characters, as pugixml takes them.
constexpr bool is_name_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The bytes that end a run of plain character data or of an attribute value:
// "<", the controls XML does not allow, and 0xEF, which may begin U+FFFE or
// U+FFFF.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = c != '\t' && c != '\n' && c != '\r';
  stops['<'] = true;
  stops[0xEF] = true;
  return stops;
}();

// The name characters a name's run passes over without a look: all but 0xEF.
constexpr std::array<bool, 256> kNameRun = [] {
  std::array<bool, 256> run{};
  for (int c = 0; c < 256; ++c) run[c] = is_name_char(static_cast<unsigned char>(c)) && c != 0xEF;
  return run;
}();

enum class State {
  text,            // character data, or the white space around the root
  open,            // after "<"
  start_name,      // the name of a start tag
  in_tag,          // between the attributes of a start tag
  attribute_name,
  before_equals,
  before_value,
  attribute_value,
  after_value,
  empty_end,       // after "/" in a start tag
  end_name,        // the name of an end tag
  after_end_name,
  comment,
  pi_target,
  pi,
  cdata,
  doctype,
  subset,          // the document type's internal subset
  literal,         // a quoted literal of either
};

// Above this many attributes in one tag, repeats are looked up in a hash set
// rather than among the names so far, so that a tag of a million attributes
// stays linear.
constexpr std::size_t kAttributesComparedDirectly = 8;

class MarkupScanner {
 public:
  explicit MarkupScanner(std::string_view xml) : xml_(xml) {}

  Result<void> run() {
    if (!scan()) return fail(ErrorKind::invalid_input, std::move(fault_));
    return {};
  }

 private:
  bool scan() {
    const std::size_t size = xml_.size();
    std::size_t i = 0;
    // pugixml drops a leading byte order mark.
    if (xml_.starts_with("\xEF\xBB\xBF")) i = 3;
    for (; i < size; ++i) {
      // Most bytes are character data and attribute values: runs of bytes
      // that need no look are passed over here, without a call per byte.
      if (state_ == State::text && depth_ > 0) {
        while (i < size && !kStops[static_cast<unsigned char>(xml_[i])]) ++i;
        if (i == size) break;
      } else if (state_ == State::attribute_value) {
        while (i < size && !kStops[static_cast<unsigned char>(xml_[i])] && xml_[i] != quote_) ++i;
        if (i == size) break;
      } else if (state_ == State::start_name || state_ == State::attribute_name ||
                 (state_ == State::end_name && i > name_start_)) {
        while (i < size && kNameRun[static_cast<unsigned char>(xml_[i])]) ++i;
        if (i == size) break;
      }
      const auto c = static_cast<unsigned char>(xml_[i]);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        return fault(fmt::format("a character XML does not allow (U+{:04X})", static_cast<unsigned>(c)), i);
      }
      if (c == 0xEF && i + 2 < size && static_cast<unsigned char>(xml_[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(xml_[i + 2]) & 0xFE) == 0xBE) {
        return fault(xml_[i + 2] == '\xBE' ? "a character XML does not allow (U+FFFE)"
                                           : "a character XML does not allow (U+FFFF)",
                     i);
      }
      if (!step(c, i)) return false;
      // A keyword step() recognised ahead ("!--", "![CDATA[", "!DOCTYPE").
      i += skip_;
      skip_ = 0;
    }
    if (state_ != State::text) return fault("the document ends inside markup", markup_start_);
    if (depth_ > 0) return refuse("the end of the document before the root element closes");
    return true;
  }

  bool fault(std::string_view what, std::size_t offset) {
    fault_ = fmt::format("{} at offset {}", what, offset);
    return false;
  }

  bool refuse(std::string what) {
    fault_ = std::move(what);
    return false;
  }

  bool step(unsigned char c, std::size_t i) {
    switch (state_) {
      case State::text:
        if (c == '<') {
          markup_start_ = i;
          state_ = State::open;
        } else if (depth_ == 0 && !is_space(c)) {
          return outside_root_text();
        }
        return true;
      case State::open: return open_markup(c, i);
      case State::start_name:
        if (is_name_char(c)) return true;
        return after_tag_part(c, i, /*space_allowed=*/true);
      case State::in_tag:
        if (is_space(c)) return true;
        if (is_name_start(c)) {
          name_start_ = i;
          state_ = State::attribute_name;
          return true;
        }
        return after_tag_part(c, i, /*space_allowed=*/true);
      case State::attribute_name:
        if (is_name_char(c)) return true;
        if (!note_attribute(xml_.substr(name_start_, i - name_start_), name_start_)) return false;
        if (is_space(c)) {
          state_ = State::before_equals;
        } else if (c == '=') {
          state_ = State::before_value;
        } else {
          return fault("a malformed attribute", i);
        }
        return true;
      case State::before_equals:
        if (is_space(c)) return true;
        if (c != '=') return fault("a malformed attribute", i);
        state_ = State::before_value;
        return true;
      case State::before_value:
        if (is_space(c)) return true;
        if (c != '"' && c != '\'') return fault("an attribute value without quotes", i);
        quote_ = c;
        state_ = State::attribute_value;
        return true;
      case State::attribute_value:
        if (c == quote_) {
          state_ = State::after_value;
        } else if (c == '<') {
          return fault("a `<` inside an attribute value", i);
        }
        return true;
      case State::after_value:
        // Attributes are set apart by white space.
        if (is_space(c)) {
          state_ = State::in_tag;
          return true;
        }
        return after_tag_part(c, i, /*space_allowed=*/false);
      case State::empty_end:
        if (c != '>') return fault("a malformed start tag", i);
        state_ = State::text;
        return true;
      case State::end_name:
        if (i == name_start_ ? is_name_start(c) : is_name_char(c)) return true;
        if (i == name_start_) return fault("a malformed end tag", i);
        if (is_space(c)) {
          state_ = State::after_end_name;
          return true;
        }
        if (c == '>') return close_element();
        return fault("a malformed end tag", i);
      case State::after_end_name:
        if (is_space(c)) return true;
        if (c == '>') return close_element();
        return fault("a malformed end tag", i);
      case State::comment:
        if (dashes_ >= 2) {
          if (c != '>') return fault("a `--` inside a comment", i - 2);
          state_ = after_inner_markup_;
          return true;
        }
        dashes_ = c == '-' ? dashes_ + 1 : 0;
        return true;
      case State::pi_target:
        if (is_name_char(c)) return true;
        if (!check_pi_target(xml_.substr(name_start_, i - name_start_))) return false;
        if (!is_space(c) && c != '?') return fault("a malformed processing instruction", i);
        question_ = c == '?';
        state_ = State::pi;
        return true;
      case State::pi:
        if (c == '>' && question_) {
          state_ = after_inner_markup_;
        } else {
          question_ = c == '?';
        }
        return true;
      case State::cdata:
        if (c == '>' && brackets_ >= 2) {
          state_ = State::text;
        } else {
          brackets_ = c == ']' ? brackets_ + 1 : 0;
        }
        return true;
      case State::doctype:
      case State::subset:
        if (c == '"' || c == '\'') {
          quote_ = c;
          after_inner_markup_ = state_;
          state_ = State::literal;
        } else if (state_ == State::doctype) {
          if (c == '[') state_ = State::subset;
          if (c == '>') state_ = State::text;
          if (c == '<') return fault("a malformed document type", i);
        } else if (c == ']') {
          state_ = State::doctype;
        } else if (c == '<' && xml_.substr(i).starts_with("<!--")) {
          skip_ = 3;
          start_comment(State::subset);
        } else if (c == '<' && xml_.substr(i).starts_with("<?")) {
          skip_ = 1;
          start_pi(i + 2, State::subset);
        }
        return true;
      case State::literal:
        if (c == quote_) state_ = after_inner_markup_;
        return true;
    }
    return true;
  }

  // After "<": which markup this is.
  bool open_markup(unsigned char c, std::size_t i) {
    const std::string_view rest = xml_.substr(i);
    if (c == '/') {
      name_start_ = i + 1;
      state_ = State::end_name;
    } else if (c == '?') {
      start_pi(i + 1, State::text);
    } else if (rest.starts_with("!--")) {
      skip_ = 2;
      start_comment(State::text);
    } else if (rest.starts_with("![CDATA[")) {
      if (depth_ == 0) return outside_root_text();
      skip_ = 7;
      brackets_ = 0;
      state_ = State::cdata;
    } else if (rest.starts_with("!DOCTYPE")) {
      if (root_seen_) return refuse("a declaration after the root element");
      if (doctype_seen_) return fault("a second document type", markup_start_);
      doctype_seen_ = true;
      skip_ = 7;
      state_ = State::doctype;
    } else if (is_name_start(c)) {
      if (depth_ == 0 && root_seen_) return refuse("a second root element");
      root_seen_ = true;
      attributes_.clear();
      hashed_ = false;
      state_ = State::start_name;
    } else {
      return fault("a `<` that starts no markup", markup_start_);
    }
    return true;
  }

  // A start tag after its name or an attribute: more attributes (after white
  // space), or its end.
  bool after_tag_part(unsigned char c, std::size_t i, bool space_allowed) {
    if (space_allowed && is_space(c)) {
      state_ = State::in_tag;
    } else if (c == '/') {
      state_ = State::empty_end;
    } else if (c == '>') {
      ++depth_;
      state_ = State::text;
    } else {
      return fault("a malformed start tag", i);
    }
    return true;
  }

  bool close_element() {
    if (depth_ == 0) return fault("an end tag without its start tag", markup_start_);
    --depth_;
    state_ = State::text;
    return true;
  }

  bool note_attribute(std::string_view name, std::size_t offset) {
    bool repeated = false;
    if (!hashed_) {
      for (std::string_view seen : attributes_) repeated = repeated || seen == name;
      attributes_.push_back(name);
      if (attributes_.size() > kAttributesComparedDirectly) {
        // A new set each time: clearing one would touch every bucket a
        // larger tag before left behind.
        many_attributes_ = std::unordered_set<std::string_view>(attributes_.begin(), attributes_.end());
        hashed_ = true;
      }
    } else {
      repeated = !many_attributes_.insert(name).second;
    }
    if (repeated) return fault(fmt::format("a repeated attribute `{}`", name), offset);
    return true;
  }

  bool check_pi_target(std::string_view target) {
    if (target.empty()) return fault("a processing instruction without a target", name_start_);
    if (target == "xml" && root_seen_ && depth_ == 0) {
      return refuse("a declaration after the root element");
    }
    return true;
  }

  void start_comment(State after) {
    dashes_ = 0;
    after_inner_markup_ = after;
    state_ = State::comment;
  }

  void start_pi(std::size_t target_start, State after) {
    name_start_ = target_start;
    after_inner_markup_ = after;
    state_ = State::pi_target;
  }

  bool outside_root_text() {
    return refuse(root_seen_ ? "text after the root element" : "text before the root element");
  }

  std::string_view xml_;
  std::string fault_;
  std::size_t skip_ = 0;  // bytes of a keyword step() recognised ahead
  State state_ = State::text;
  State after_inner_markup_ = State::text;  // where a comment, instruction or literal returns to
  std::size_t depth_ = 0;
  bool root_seen_ = false;
  bool doctype_seen_ = false;
  std::size_t markup_start_ = 0;
  std::size_t name_start_ = 0;
  unsigned char quote_ = 0;
  int dashes_ = 0;
  int brackets_ = 0;
  bool question_ = false;
  std::vector<std::string_view> attributes_;
  bool hashed_ = false;  // this tag's names are in many_attributes_
  std::unordered_set<std::string_view> many_attributes_;
};

}  // namespace xml_markup_detail

Result<void> check_xml_markup(std::string_view xml) { return xml_markup_detail::MarkupScanner(xml).run(); }

}  // namespace kerbonix::ebay::api
