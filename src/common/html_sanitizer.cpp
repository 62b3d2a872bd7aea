#include "common/html_sanitizer.hpp"

#include <gumbo.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::common {

namespace {

enum class Keep : unsigned char { unwrap, drop, element };

Keep classify(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_P:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_B:
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_U:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_A:
      return Keep::element;
    // Content that runs, loads or submits something, or that is not meant to
    // be shown as text: gone with everything inside it.
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_CANVAS:
      return Keep::drop;
    default:
      return Keep::unwrap;
  }
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        break;
      default:
        out += c;
    }
  }
}

const char* attribute_value(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute ? attribute->value : nullptr;
}

// An http or https address, as the browser would read it: leading blanks and
// control characters skipped, the scheme in any letter case.
bool is_web_address(std::string_view href) {
  while (!href.empty() && static_cast<unsigned char>(href.front()) <= 0x20) href.remove_prefix(1);
  auto starts_with_ci = [&](std::string_view prefix) {
    if (href.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = href[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts_with_ci("http://") || starts_with_ci("https://");
}

bool is_span_count(const char* value) {
  if (value == nullptr) return false;
  const std::string_view text(value);
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The open tag of a kept element, or "" when it is unwrapped after all (a
// link without a web address).
bool write_open_tag(std::string& out, const GumboElement& element) {
  const char* name = gumbo_normalized_tagname(element.tag);
  if (element.tag == GUMBO_TAG_A) {
    const char* href = attribute_value(element, "href");
    if (href == nullptr || !is_web_address(href)) return false;
    out += "<a href=\"";
    append_escaped(out, href);
    out += "\">";
    return true;
  }
  out += '<';
  out += name;
  if (element.tag == GUMBO_TAG_TD || element.tag == GUMBO_TAG_TH) {
    for (const char* span : {"colspan", "rowspan"}) {
      const char* value = attribute_value(element, span);
      if (!is_span_count(value)) continue;
      out += ' ';
      out += span;
      out += "=\"";
      out += value;
      out += '"';
    }
  }
  out += '>';
  return true;
}

struct Frame {
  const GumboVector* children;
  unsigned int next = 0;
  const char* close = nullptr;  // the end tag's name, or none for an unwrapped element
};

// Walks the tree without recursion, so a deeply nested input can't exhaust
// the stack.
void write_children(std::string& out, const GumboVector& top) {
  std::vector<Frame> stack;
  stack.push_back(Frame{&top});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      if (frame.close != nullptr) {
        out += "</";
        out += frame.close;
        out += '>';
      }
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        append_escaped(out, node->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT: {
        const GumboElement& element = node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML) break;
        const Keep keep = classify(element.tag);
        if (keep == Keep::drop) break;
        if (element.tag == GUMBO_TAG_BR) {
          out += "<br>";
          break;
        }
        const char* close = nullptr;
        if (keep == Keep::element && write_open_tag(out, element)) close = gumbo_normalized_tagname(element.tag);
        stack.push_back(Frame{&element.children, 0, close});
        break;
      }
      default:  // comments, templates, the document
        break;
    }
  }
}

// Before gumbo sees the text: gumbo looks through its whole stack of open
// elements for many a tag, so its time grows with depth × elements. This pass
// reads the markup as a browser's tokenizer would and writes it again with
// every element opened deeper than kHtmlMaxNesting left out (its content
// stays), in time linear in the text. So that gumbo reads every tag where
// this pass did, it also leaves out what switches the tokenizer into another
// mode: comments, doctypes and other declarations, the elements whose content
// is raw text and that go anyway (script, style, textarea and the like), and
// svg and math with everything inside them.
namespace flatten_detail {

constexpr std::size_t npos = std::string_view::npos;

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The attributes the allow-list reads (write_open_tag): of every other, the
// flattened markup keeps nothing.
constexpr std::array<std::string_view, 3> kKeptAttributes = {"href", "colspan", "rowspan"};

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Tag {
  std::size_t end = 0;       // just past its '>'
  std::size_t name_end = 0;  // just past its name
  std::string name;          // ASCII lower-case
  bool self_closing = false;
  // Of each kept attribute the first, as the parser keeps it: from its name
  // to the end of its value, as written.
  std::array<std::optional<Span>, kKeptAttributes.size()> kept;
};

// Which of kKeptAttributes the attribute name is (any letter case), if any.
std::optional<std::size_t> kept_attribute_index(std::string_view name) {
  for (std::size_t k = 0; k < kKeptAttributes.size(); ++k) {
    const std::string_view kept = kKeptAttributes[k];
    if (name.size() != kept.size()) continue;
    bool same = true;
    for (std::size_t c = 0; c < name.size() && same; ++c) same = lower(name[c]) == kept[c];
    if (same) return k;
  }
  return std::nullopt;
}

// The tag whose name starts at `at`, read as the tokenizer reads it (a '>' in
// a quoted value is no end); none when the text ends inside it.
std::optional<Tag> read_tag(std::string_view html, std::size_t at) {
  const std::size_t n = html.size();
  std::size_t i = at;
  while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>') ++i;
  Tag tag;
  tag.name_end = i;
  tag.name.reserve(i - at);
  for (std::size_t k = at; k < i; ++k) tag.name += lower(html[k]);
  // The attribute being read, when it is one to keep.
  std::optional<std::size_t> keeping;
  std::size_t attribute_begin = 0;
  auto attribute_ends = [&](std::size_t end) {
    if (keeping && !tag.kept[*keeping]) tag.kept[*keeping] = Span{attribute_begin, end};
    keeping.reset();
  };
  while (true) {
    while (i < n && is_space(html[i])) ++i;
    if (i >= n) return std::nullopt;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    if (html[i] == '/') {
      ++i;
      if (i < n && html[i] == '>') {
        tag.self_closing = true;
        tag.end = i + 1;
        return tag;
      }
      continue;
    }
    attribute_begin = i;
    ++i;  // an attribute's name; its first character may be '='
    while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    keeping = kept_attribute_index(html.substr(attribute_begin, i - attribute_begin));
    const std::size_t name_end = i;
    while (i < n && is_space(html[i])) ++i;
    if (i >= n) return std::nullopt;
    if (html[i] != '=') {
      attribute_ends(name_end);
      continue;
    }
    ++i;
    while (i < n && is_space(html[i])) ++i;
    if (i >= n) return std::nullopt;
    if (html[i] == '"' || html[i] == '\'') {
      const std::size_t close = html.find(html[i], i + 1);
      if (close == npos) return std::nullopt;
      i = close + 1;
    } else {
      while (i < n && !is_space(html[i]) && html[i] != '>') ++i;
    }
    attribute_ends(i);
  }
}

// Where the raw text of a `name` element ends: at "</name" followed by a
// blank, '/' or '>' (any letter case), or at the end of the text.
std::size_t raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != npos; at = html.find("</", at + 2)) {
    const std::size_t after = at + 2 + name.size();
    if (after >= html.size()) return html.size();
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = lower(html[at + 2 + k]) == name[k];
    if (same && (is_space(html[after]) || html[after] == '/' || html[after] == '>')) return at;
  }
  return html.size();
}

// Just past the comment or declaration that starts at `at` ("<!", "<?" or
// "</" without a letter), or the end of the text.
std::size_t declaration_end(std::string_view html, std::size_t at) {
  if (html.substr(at, 4) == "<!--") {
    const std::size_t body = at + 4;
    if (html.substr(body, 1) == ">") return body + 1;
    if (html.substr(body, 2) == "->") return body + 2;
    // "-->" or "--!>", whichever comes first, in one pass.
    for (std::size_t dashes = html.find("--", body); dashes != npos; dashes = html.find("--", dashes + 1)) {
      if (html.substr(dashes + 2, 1) == ">") return dashes + 3;
      if (html.substr(dashes + 2, 2) == "!>") return dashes + 4;
    }
    return html.size();
  }
  const std::size_t close = html.find('>', at + 2);
  return close == npos ? html.size() : close + 1;
}

// Just past the element whose start tag ends at `from` and that holds more of
// itself inside (svg, math), or the end of the text.
std::size_t nested_element_end(std::string_view html, std::size_t from, std::string_view name) {
  std::size_t open = 1;
  std::size_t i = from;
  while (open > 0) {
    const std::size_t lt = html.find('<', i);
    if (lt == npos || lt + 1 >= html.size()) return html.size();
    const char next = html[lt + 1];
    if (next == '!' || next == '?' || (next == '/' && (lt + 2 >= html.size() || !is_alpha(html[lt + 2])))) {
      if (html.substr(lt, 9) == "<![CDATA[") {
        const std::size_t close = html.find("]]>", lt + 9);
        if (close == npos) return html.size();
        i = close + 3;
      } else {
        i = declaration_end(html, lt);
      }
      continue;
    }
    if (!is_alpha(next) && next != '/') {
      i = lt + 1;
      continue;
    }
    const bool end_tag = next == '/';
    auto tag = read_tag(html, lt + (end_tag ? 2 : 1));
    if (!tag) return html.size();
    i = tag->end;
    if (tag->name != name) continue;
    if (end_tag) {
      --open;
    } else if (!tag->self_closing) {
      ++open;
    }
  }
  return i;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

bool is_void(std::string_view name) {
  return is_one_of(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                          "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Raw-text elements that the sanitiser drops with their content anyway.
bool is_dropped_raw(std::string_view name) {
  return is_one_of(name, {"script", "style", "textarea", "title", "iframe", "noembed", "noframes", "noscript"});
}

void append_as_text(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
}

// Closed by the parser without an end tag when an enclosing block ends.
bool ends_implied(std::string_view name) {
  return is_one_of(name, {"p", "li", "dd", "dt", "option", "optgroup", "rb", "rp", "rt", "rtc"});
}

// Block end tags that close such elements above the block on the way.
bool is_block(std::string_view name) {
  return is_one_of(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                          "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing", "main",
                          "menu", "nav", "ol", "pre", "section", "summary", "ul", "li", "dd", "dt"});
}

// Start tags that close an open paragraph.
bool closes_paragraph(std::string_view name) {
  return is_one_of(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                          "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu",
                          "nav", "ol", "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
                          "listing", "form", "li", "dd", "dt", "hr", "xmp", "plaintext"});
}

// How far below the innermost element a block end tag looks for its element.
constexpr std::size_t kImpliedEndsLooked = 8;

struct Open {
  std::string name;
  bool written = false;
};

// The elements this pass saw open, written or left out; the written ones are
// always the outer part. It closes only what the parser is sure to close as
// well (the innermost element by its own end tag, paragraphs and list items
// that a new one or an enclosing block's end closes), never over an inline
// formatting element (which the parser opens again later) or anything that
// bounds a scope, so its count of written elements never falls short of the
// depth gumbo reaches.
class OpenElements {
 public:
  std::size_t written() const { return written_; }
  void push(std::string name, bool written) {
    open_.push_back(Open{std::move(name), written});
    if (written) ++written_;
  }
  // Before a start tag: what it closes without an end tag.
  void close_implied_by(std::string_view start) {
    if (closes_paragraph(start) && top_is({"p"})) pop();
    if (start == "li" && top_is({"li"})) pop();
    if ((start == "dd" || start == "dt") && top_is({"dd", "dt"})) pop();
    if (start == "option" && top_is({"option"})) pop();
  }
  // For an end tag: closes its element and what the parser closes with it;
  // whether the tag is to be written (false when it closes a left-out element
  // or nothing this pass can be sure of).
  std::optional<bool> close(std::string_view end) {
    if (open_.empty()) return std::nullopt;
    std::size_t depth = open_.size();
    if (open_.back().name != end) {
      if (!is_block(end)) return std::nullopt;
      std::size_t looked = 0;
      while (depth > 0 && looked < kImpliedEndsLooked && ends_implied(open_[depth - 1].name) &&
             open_[depth - 1].name != end) {
        --depth;
        ++looked;
      }
      if (depth == 0 || open_[depth - 1].name != end) return std::nullopt;
    }
    const bool written = open_[depth - 1].written;
    while (open_.size() >= depth) pop();
    return written;
  }

 private:
  bool top_is(std::initializer_list<std::string_view> names) const {
    return !open_.empty() && is_one_of(open_.back().name, names);
  }
  void pop() {
    if (open_.back().written) --written_;
    open_.pop_back();
  }

  std::vector<Open> open_;
  std::size_t written_ = 0;
};

// A start tag (its '<' at `lt`) written again with only its kept attributes:
// gumbo compares each attribute of a tag with every earlier one, so a tag
// with thousands of attributes would cost time quadratic in its length.
void append_start_tag(std::string& out, std::string_view html, std::size_t lt, const Tag& tag) {
  out.append(html.substr(lt, tag.name_end - lt));
  for (const std::optional<Span>& span : tag.kept) {
    if (!span) continue;
    out += ' ';
    out.append(html.substr(span->begin, span->end - span->begin));
  }
  // Set apart, so an unquoted value before it does not take in the '/'.
  out += tag.self_closing ? " />" : ">";
}

// An end tag (its '<' at `lt`) without the attributes the parser ignores there.
void append_end_tag(std::string& out, std::string_view html, std::size_t lt, const Tag& tag) {
  out.append(html.substr(lt, tag.name_end - lt));
  out += '>';
}

std::string flatten_deep_markup(std::string_view html, std::size_t max_depth) {
  std::string out;
  out.reserve(html.size());
  OpenElements open;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == npos) {
      out.append(html.substr(i));
      break;
    }
    out.append(html.substr(i, lt - i));
    const char next = lt + 1 < html.size() ? html[lt + 1] : '\0';
    if (next == '!' || next == '?' || (next == '/' && !(lt + 2 < html.size() && is_alpha(html[lt + 2])))) {
      if (next == '/' && lt + 2 >= html.size()) {
        out += "&lt;/";
        break;
      }
      i = declaration_end(html, lt);
      continue;
    }
    if (!is_alpha(next) && next != '/') {
      out += "&lt;";
      i = lt + 1;
      continue;
    }
    const bool end_tag = next == '/';
    auto tag = read_tag(html, lt + (end_tag ? 2 : 1));
    if (!tag) break;  // a tag cut off by the end of the text is no tag at all
    i = tag->end;
    if (end_tag) {
      // An end tag this pass can't match closes nothing here; passed on, it
      // can only make gumbo's stack shorter.
      if (open.close(tag->name).value_or(true)) append_end_tag(out, html, lt, *tag);
      continue;
    }
    if (tag->name == "svg" || tag->name == "math") {
      if (!tag->self_closing) i = nested_element_end(html, i, tag->name);
      continue;
    }
    if (is_dropped_raw(tag->name)) {
      const std::size_t end = raw_text_end(html, i, tag->name);
      i = end;
      if (end < html.size()) {
        auto close = read_tag(html, end + 2);
        i = close ? close->end : html.size();
      }
      continue;
    }
    open.close_implied_by(tag->name);
    if (is_void(tag->name)) {
      append_start_tag(out, html, lt, *tag);
      continue;
    }
    const bool room = open.written() < max_depth;
    if (tag->name == "xmp" || tag->name == "plaintext") {
      // Raw text: written as it is inside its element, or as escaped text
      // where the element is left out, so it never turns into markup.
      const std::size_t end = tag->name == "xmp" ? raw_text_end(html, i, tag->name) : html.size();
      if (room) {
        append_start_tag(out, html, lt, *tag);
        out.append(html.substr(i, end - i));
      } else {
        append_as_text(out, html.substr(i, end - i));
      }
      i = end;
      if (end < html.size()) {
        auto close = read_tag(html, end + 2);
        if (close && room) append_end_tag(out, html, end, *close);
        i = close ? close->end : html.size();
      }
      continue;
    }
    if (room) append_start_tag(out, html, lt, *tag);
    open.push(std::move(tag->name), room);
  }
  return out;
}

}  // namespace flatten_detail

// The text nodes under `top`, without the ones the sanitiser drops; a space
// stands for every element's edge, so "<p>a</p><p>b</p>" reads "a b".
void write_text(std::string& out, const GumboVector& top) {
  std::vector<Frame> stack;
  stack.push_back(Frame{&top});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      stack.pop_back();
      out += ' ';
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        out += node->v.text.text;
        break;
      case GUMBO_NODE_ELEMENT: {
        const GumboElement& element = node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML || classify(element.tag) == Keep::drop) break;
        out += ' ';
        stack.push_back(Frame{&element.children});
        break;
      }
      default:
        break;
    }
  }
}

bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool looks_like_html_page(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) text.remove_prefix(1);
  return starts_with_ignoring_case(text, "<!doctype html") || starts_with_ignoring_case(text, "<html");
}

std::string html_page_text(std::string_view html) {
  // Flattened first, as a fragment is: a page from outside may nest deep too.
  const std::string flat = flatten_detail::flatten_deep_markup(html, kHtmlMaxNesting);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, flat.data(), flat.size());
  std::string out;
  if (output == nullptr) return out;
  if (output->root != nullptr && output->root->type == GUMBO_NODE_ELEMENT) {
    write_text(out, output->root->v.element.children);
  }
  gumbo_destroy_output(&options, output);
  return out;
}

std::string sanitize_html_fragment(std::string_view html) {
  const std::string flat = flatten_detail::flatten_deep_markup(html, kHtmlMaxNesting);
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, flat.data(), flat.size());
  std::string out;
  if (output == nullptr) return out;
  out.reserve(html.size());
  // A fragment's nodes are the children of the html element gumbo puts at its root.
  if (output->root != nullptr && output->root->type == GUMBO_NODE_ELEMENT) {
    write_children(out, output->root->v.element.children);
  }
  gumbo_destroy_output(&options, output);
  return out;
}

}  // namespace kerbonix::common
