#include "common/html_sanitizer.hpp"

#include <gumbo.h>

#include <cstddef>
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
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string out;
  if (output == nullptr) return out;
  if (output->root != nullptr && output->root->type == GUMBO_NODE_ELEMENT) {
    write_text(out, output->root->v.element.children);
  }
  gumbo_destroy_output(&options, output);
  return out;
}

std::string sanitize_html_fragment(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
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
