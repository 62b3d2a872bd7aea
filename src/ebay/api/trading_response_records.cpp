#include "ebay/api/trading_response_records.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "common/setting_text.hpp"
#include "ebay/api/xml_markup_check.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {
namespace trading_xml {

using Status = Result<void>;

Status read_failure(std::string text) { return fail(ErrorKind::invalid_input, std::move(text)); }

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name without its namespace prefix (everything up to the first colon).
std::string_view local_name(const char* name) {
  std::string_view text(name);
  const std::size_t colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Resolves the five predefined entities and character references. The
// document is parsed without pugixml's own unescaping so that white space
// written as a reference is told apart from white space written as such, and
// so that an unknown entity is refused rather than kept as it stands.
Status append_unescaped(std::string_view raw, std::string& out) {
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t amp = raw.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(at));
      break;
    }
    out.append(raw.substr(at, amp - at));
    const std::size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos) return read_failure("unterminated entity reference");
    const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "apos") {
      out += '\'';
    } else if (name == "quot") {
      out += '"';
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      const bool valid_char = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                              (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !valid_char) {
        return read_failure("invalid character reference `&" + std::string(name) + ";`");
      }
      append_utf8(static_cast<char32_t>(code), out);
    } else {
      return read_failure("unknown entity reference `&" + std::string(name) + ";`");
    }
    at = semi + 1;
  }
  return {};
}

// The character data of a run of text nodes: white space written at either
// end is dropped, CDATA sections and references are kept whole.
struct TextRun {
  pugi::xml_node first;  // the run's first text node; none for no text at all
  pugi::xml_node end;    // the node after the run
  bool has_cdata = false;
};

bool is_text_node(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

TextRun text_run_from(pugi::xml_node first) {
  TextRun run{first, first};
  while (run.end && is_text_node(run.end)) {
    run.has_cdata = run.has_cdata || run.end.type() == pugi::node_cdata;
    run.end = run.end.next_sibling();
  }
  return run;
}

Result<std::string> run_text(const TextRun& run) {
  // Most elements hold one piece of plain character data.
  if (run.first && run.first.next_sibling() == run.end && run.first.type() == pugi::node_pcdata) {
    std::string_view text(run.first.value());
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    std::string out;
    if (text.find('&') == std::string_view::npos) return std::string(text);
    TRY_VOID(append_unescaped(text, out));
    return out;
  }
  // Literal white space is trimmed up to the first CDATA section or other
  // character from each end.
  std::vector<std::pair<pugi::xml_node, std::string_view>> pieces;
  for (pugi::xml_node node = run.first; node != run.end; node = node.next_sibling()) {
    pieces.emplace_back(node, std::string_view(node.value()));
  }
  for (auto& [node, text] : pieces) {
    if (node.type() == pugi::node_cdata) break;
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    if (!text.empty()) break;
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (it->first.type() == pugi::node_cdata) break;
    while (!it->second.empty() && is_xml_space(it->second.back())) it->second.remove_suffix(1);
    if (!it->second.empty()) break;
  }
  std::string out;
  for (const auto& [node, text] : pieces) {
    if (node.type() == pugi::node_cdata) {
      out.append(text);
    } else {
      TRY_VOID(append_unescaped(text, out));
    }
  }
  return out;
}

// The text of an element read for its text; a child element is refused.
Result<std::string> element_text(pugi::xml_node element, bool* has_text = nullptr) {
  pugi::xml_node first = element.first_child();
  for (pugi::xml_node child = first; child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) {
      return fail(ErrorKind::invalid_input, "unexpected element `" + std::string(child.name()) + "` inside `" +
                                                std::string(element.name()) + "`, expected text");
    }
  }
  const TextRun run = text_run_from(first);
  std::string text = TRY(run_text(run));
  if (has_text != nullptr) *has_text = run.has_cdata || !text.empty();
  return text;
}

Result<std::int64_t> parse_integer(std::string_view text) {
  if (auto value = common::parse_whole_number(text)) return *value;
  if (text.empty()) return fail(ErrorKind::invalid_input, "cannot parse integer from empty string");
  std::string_view digits = text;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  if (!all_digits) return fail(ErrorKind::invalid_input, "invalid digit found in string");
  return fail(ErrorKind::invalid_input,
              negative ? "number too small to fit in target type" : "number too large to fit in target type");
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A decimal literal: sign, digits with an optional fraction (either side of
// the point may be empty, not both), an optional exponent; or inf, infinity
// and nan in any letter case.
Result<double> parse_amount(std::string_view text) {
  if (text.empty()) return fail(ErrorKind::invalid_input, "cannot parse float from empty string");
  std::string_view body = text;
  const bool negative = body.front() == '-';
  if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t at = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (at < body.size() && body[at] >= '0' && body[at] <= '9') ++at, ++int_digits;
  if (at < body.size() && body[at] == '.') {
    ++at;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9') ++at, ++frac_digits;
  }
  bool valid = int_digits + frac_digits > 0;
  if (valid && at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    ++at;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) ++at;
    std::size_t exp_digits = 0;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9') ++at, ++exp_digits;
    valid = exp_digits > 0;
  }
  if (!valid || at != body.size()) return fail(ErrorKind::invalid_input, "invalid float literal");
  if (auto value = common::parse_decimal_number(text)) return *value;
  // A well-formed literal beyond the range of a double: the nearest value is
  // infinity when its decimal order is above zero, zero otherwise.
  std::int64_t order = 0;
  std::size_t first = 0;
  const std::string_view mantissa = body.substr(0, int_digits + (frac_digits > 0 || body.find('.') != std::string_view::npos ? 1 + frac_digits : 0));
  while (first < mantissa.size() && (mantissa[first] == '0' || mantissa[first] == '.')) ++first;
  if (first < int_digits) {
    order = static_cast<std::int64_t>(int_digits - first);
  } else {
    order = -static_cast<std::int64_t>(first - int_digits - 1);
  }
  const std::size_t e = body.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view exponent = body.substr(e + 1);
    const bool exponent_negative = exponent.front() == '-';
    if (exponent.front() == '+' || exponent.front() == '-') exponent.remove_prefix(1);
    std::int64_t value = 0;
    for (char c : exponent) value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 40);
    order += exponent_negative ? -value : value;
  }
  const double magnitude = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

Result<bool> parse_flag(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kTrue = {"true", "True", "TRUE", "1", "t", "y", "yes", "Yes", "YES"};
  static constexpr std::array<std::string_view, 9> kFalse = {"false", "False", "FALSE", "0", "f", "n", "no", "No", "NO"};
  for (std::string_view word : kTrue) {
    if (text == word) return true;
  }
  for (std::string_view word : kFalse) {
    if (text == word) return false;
  }
  return fail(ErrorKind::invalid_input, "Invalid boolean value '" + std::string(text) + "'");
}

Status duplicate(std::string_view key) { return read_failure("duplicate field `" + std::string(key) + "`"); }

template <class R>
Status read_record(pugi::xml_node element, R& out);

// A single value of an element, by the member's kind.
template <class V>
Status read_value(pugi::xml_node element, V& out) {
  if constexpr (std::is_same_v<V, std::string>) {
    out = TRY(element_text(element));
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    out = TRY(parse_integer(TRY(element_text(element))));
  } else if constexpr (std::is_same_v<V, double>) {
    out = TRY(parse_amount(TRY(element_text(element))));
  } else if constexpr (std::is_same_v<V, bool>) {
    out = TRY(parse_flag(TRY(element_text(element))));
  } else {
    static_assert(records::Record<V>, "a Trading record field holds text, a number, a flag or a record");
    TRY_VOID(read_record(element, out));
  }
  return {};
}

// The attribute of that local name, its references resolved.
Status read_attribute(pugi::xml_node element, std::string_view name, std::optional<std::string>& out) {
  for (pugi::xml_attribute attribute : element.attributes()) {
    if (local_name(attribute.name()) != name) continue;
    if (out) return duplicate(name);
    std::string value;
    TRY_VOID(append_unescaped(attribute.value(), value));
    out = std::move(value);
  }
  return {};
}

Status read_amount(pugi::xml_node element, AmountType& out) {
  TRY_VOID(read_attribute(element, "currencyID", out.currency));
  bool has_text = false;
  std::string text = TRY(element_text(element, &has_text));
  if (has_text) out.amount = TRY(parse_amount(text));
  return {};
}

// Reads a record's element: child elements by their local name, each field
// filled once, a list from one run of same-named siblings. Attributes (but an
// error parameter's number) and text standing directly in the element are
// passed over.
template <class R>
Status read_record(pugi::xml_node element, R& out) {
  if constexpr (std::is_same_v<R, AmountType>) {
    return read_amount(element, out);
  } else {
    if constexpr (std::is_same_v<R, ErrorParameter>) TRY_VOID(read_attribute(element, "ParamID", out.param_id));
    static constexpr const auto& kList = records::kFields<R>.list;
    static constexpr std::size_t kCount = records::kFieldCount<decltype(kList)>;
    std::array<bool, kCount> filled{};
    std::size_t run = kCount;  // the list whose run is going on, if any

    const auto fill = [&]<std::size_t I>(std::integral_constant<std::size_t, I>, pugi::xml_node child) -> Status {
      const auto& f = records::get<I>(kList);
      auto& member = f.get(out);
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (kIsVector<M>) {
        if (run != I) {
          if (filled[I]) return duplicate(f.key);
          filled[I] = true;
          run = I;
        }
        typename M::value_type entry{};
        TRY_VOID(read_value(child, entry));
        member.push_back(std::move(entry));
      } else {
        static_assert(kIsOptional<M>, "every single Trading field is optional");
        if (filled[I]) return duplicate(f.key);
        filled[I] = true;
        run = kCount;
        typename M::value_type value{};
        TRY_VOID(read_value(child, value));
        member = std::move(value);
      }
      return {};
    };
    // Text after a list entry while its run goes on: an entry of its own in a
    // list of texts, a fault in a list of records.
    const auto text_in_run = [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const TextRun& text) -> Status {
      const auto& f = records::get<I>(kList);
      auto& member = f.get(out);
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (kIsVector<M>) {
        std::string value = TRY(run_text(text));
        if (value.empty()) return {};
        if constexpr (std::is_same_v<typename M::value_type, std::string>) {
          member.push_back(std::move(value));
          return {};
        } else {
          return read_failure("unexpected text after a `" + std::string(f.key) + "` entry, expected an element");
        }
      }
      return {};
    };

    pugi::xml_node child = element.first_child();
    while (child) {
      if (is_text_node(child)) {
        const TextRun text = text_run_from(child);
        if (run != kCount) {
          Status status;
          [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((run == I && (status = text_in_run(std::integral_constant<std::size_t, I>{}, text), true)) || ...);
          }(std::make_index_sequence<kCount>{});
          TRY_VOID(status);
        }
        child = text.end;
        continue;
      }
      if (child.type() == pugi::node_element) {
        const std::string_view name = local_name(child.name());
        Status status;
        const bool matched = [&]<std::size_t... I>(std::index_sequence<I...>) {
          return ((records::get<I>(kList).key == name &&
                   (status = fill(std::integral_constant<std::size_t, I>{}, child), true)) ||
                  ...);
        }(std::make_index_sequence<kCount>{});
        TRY_VOID(status);
        if (!matched) run = kCount;
      }
      child = child.next_sibling();
    }
    return {};
  }
}

// Passed-over content must be well-formed as well: every reference in text
// and attribute values anywhere in the document is one that reading knows.
Status check_references(pugi::xml_node element) {
  std::string scratch;
  const auto check = [&](const char* raw) -> Status {
    const std::string_view text(raw);
    if (text.find('&') == std::string_view::npos) return {};
    scratch.clear();
    return append_unescaped(text, scratch);
  };
  for (pugi::xml_attribute attribute : element.attributes()) TRY_VOID(check(attribute.value()));
  for (pugi::xml_node node = element.first_child(); node;) {
    if (node.type() == pugi::node_pcdata) TRY_VOID(check(node.value()));
    if (node.type() == pugi::node_element) {
      for (pugi::xml_attribute attribute : node.attributes()) TRY_VOID(check(attribute.value()));
      if (node.first_child()) {
        node = node.first_child();
        continue;
      }
    }
    // The next node in document order below `element`.
    while (node && !node.next_sibling() && node != element) node = node.parent();
    if (!node || node == element) break;
    node = node.next_sibling();
  }
  return {};
}

// References are resolved by append_unescaped; comments and processing
// instructions are not kept, so that a comment inside a text leaves one text.
// What stands around the root is judged by check_xml_markup before pugixml
// reads the document as a fragment, which takes it as it comes.
constexpr unsigned kParseOptions =
    pugi::parse_fragment | pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_doctype;

// The document's root element, or the reader's words for why there is none.
Result<pugi::xml_node> document_root(std::string_view xml, pugi::xml_document& document) {
  TRY_VOID(check_xml_markup(xml));
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed) {
    return fail(ErrorKind::invalid_input,
                std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
  }
  pugi::xml_node root = document.document_element();
  if (!root) return fail(ErrorKind::invalid_input, "No document element found");
  return root;
}

template <class T>
Result<T> read_record_words(std::string_view xml) {
  pugi::xml_document document;
  pugi::xml_node root = TRY(document_root(xml, document));
  TRY_VOID(check_references(root));
  T out{};
  TRY_VOID(read_record(root, out));
  return out;
}

}  // namespace trading_xml

static_assert(kUnreadableTradingAnswerCode != services::kAnswerPastBoundCode);

bool is_unreadable_trading_answer(const Error& error) {
  return error.is(ErrorKind::invalid_input) && error.code == kUnreadableTradingAnswerCode;
}

Error trading_answer_refusal(std::string words) {
  return Error(ErrorKind::invalid_input, std::move(words), kUnreadableTradingAnswerCode);
}

Error unreadable_trading_answer(std::string_view words) {
  return trading_answer_refusal(std::string(kUnreadableTradingAnswerStart) + services::reply_text_for_message(words) +
                                std::string(kUnreadableTradingAnswerEnd));
}

template <class T>
Result<T> read_trading_record(std::string_view xml) {
  auto read = trading_xml::read_record_words<T>(xml);
  if (!read) return fail(trading_answer_refusal(std::move(read.error().message)));
  return read;
}

template <class T>
Result<T> read_trading_response(std::string_view xml) {
  auto read = trading_xml::read_record_words<T>(xml);
  if (!read) return fail(unreadable_trading_answer(read.error().message));
  return read;
}

Result<void> check_trading_answer_of(std::string_view xml, std::string_view call_name) {
  pugi::xml_document document;
  auto root = trading_xml::document_root(xml, document);
  if (!root) return fail(trading_answer_refusal(std::move(root.error().message)));
  const std::string expected = std::string(call_name) + "Response";
  const std::string_view name = trading_xml::local_name(root->name());
  if (name != expected) {
    return fail(trading_answer_refusal("the answer's root element is `" + std::string(name) + "`, not `" + expected +
                                       "`"));
  }
  for (pugi::xml_node child = root->first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && trading_xml::local_name(child.name()) == "Ack") return {};
  }
  return fail(trading_answer_refusal("the answer has no `Ack`"));
}

Result<GetUserResponse> parse_trading_get_user_response(std::string_view xml) {
  return read_trading_response<GetUserResponse>(xml);
}

#define KERBONIX_DEFINE_TRADING_READER(T)                          \
  template Result<T> read_trading_response<T>(std::string_view xml); \
  template Result<T> read_trading_record<T>(std::string_view xml);
KERBONIX_TRADING_RESPONSE_RECORDS(KERBONIX_DEFINE_TRADING_READER)
#undef KERBONIX_DEFINE_TRADING_READER

}  // namespace kerbonix::ebay::api
