#pragma once
// Outside HTML made safe to show: parsed as a browser would (gumbo) and
// written again from an allow-list. Kept: text, headings, paragraphs, lists,
// tables, inline emphasis, `br`, and `a` with an http or https `href`; of
// attributes only that `href` and `colspan`/`rowspan` with a number. Script,
// style, iframe, object, embed, form (and the like) go with their content, as
// do comments; every other element is unwrapped to its content. The output is
// HTML with text and attribute values escaped.
//
// Elements opened deeper than kHtmlMaxNesting are unwrapped before the parse
// (their content stays), and of each tag's attributes only those the
// allow-list reads are passed on (the first of each name), so any input
// costs time linear in its size.

#include <cstddef>
#include <string>
#include <string_view>

namespace kerbonix::common {

inline constexpr std::size_t kHtmlMaxNesting = 256;

std::string sanitize_html_fragment(std::string_view html);

// Whether the text is a whole HTML page ("<!DOCTYPE html…" or "<html…" after
// leading white space), as servers send in place of the answer asked for.
bool looks_like_html_page(std::string_view text);

// The text a browser would show of a page, with what the sanitiser drops
// (head, scripts, styles, forms …) left out, each element's text set apart
// from its neighbours' by a space; white space is not folded.
std::string html_page_text(std::string_view html);

}  // namespace kerbonix::common
