// Outside HTML through the sanitiser: what may be shown stays, everything
// that could run, load or submit something is gone, whatever tricks the
// markup plays on a naive reader.

#include <gtest/gtest.h>

#include <string>

#include "common/html_sanitizer.hpp"

namespace kerbonix::common {
namespace html_sanitizer_test_detail {

// True when no executable or loading markup survives in the output: no tag
// that can run script, no event handler attribute, no script-bearing URL.
::testing::AssertionResult carries_nothing_executable(const std::string& html) {
  std::string lower;
  for (char c : html) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* bad : {"<script", "<style", "<iframe", "<object", "<embed", "<form", "<svg", "<math", "<img",
                          "<input", "<button", "<link", "<meta", "<base", "<!--", "javascript:", "data:",
                          "vbscript:", " on", "style="}) {
    if (lower.find(bad) != std::string::npos) {
      return ::testing::AssertionFailure() << "found \"" << bad << "\" in: " << html;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(HtmlSanitizer, HostileMarkupLeavesNothingExecutable) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      // A tag split around another reads as an unknown element "scr<script",
      // unwrapped: only its text is left.
      {"<scr<script>x</script>ipt>alert(1)</scr<script>y</script>ipt>", "xipt&gt;alert(1)yipt&gt;"},
      {"<p onclick=\"steal()\" onmouseover=x>Hi</p>", "<p>Hi</p>"},
      {"<a href=\"javascript:alert(1)\">go</a>", "go"},
      {"<a href=\"  JaVaScRiPt:alert(1)\">go</a>", "go"},
      {"<a href=\"&#106;avascript:alert(1)\">go</a>", "go"},
      {"<a href=\"java&#x09;script:alert(1)\">go</a>", "go"},
      {"<a href=\"data:text/html;base64,PHNjcmlwdD4=\">go</a>", "go"},
      {"<a href=\"//evil.example/x\">go</a>", "go"},
      {"<a href=\"https://en.wikipedia.org/wiki/X\" onclick=\"x()\" target=_blank>X</a>",
       "<a href=\"https://en.wikipedia.org/wiki/X\">X</a>"},
      {"<a href='http://a.example/?q=\"&gt;<script>'>q</a>", "<a href=\"http://a.example/?q=&quot;&gt;&lt;script&gt;\">q</a>"},
      {"before<iframe src=\"https://evil.example\">inside</iframe>after", "beforeafter"},
      {"<object data=x><embed src=y>fallback</object>text", "text"},
      {"a<!-- <script>alert(1)</script> -->b", "ab"},
      // The parser ends the outer form at its input; what follows is plain text.
      {"<form action=x><form><input name=a>in</form>out</form>tail", "inouttail"},
      {"<style>body{display:none}</style><p>shown</p>", "<p>shown</p>"},
      {"<svg><script>alert(1)</script><a href=\"https://x.example\">s</a></svg>ok", "ok"},
      {"<math><mi xlink:href=\"javascript:alert(1)\">m</mi></math>ok", "ok"},
      {"<img src=x onerror=alert(1)>pic", "pic"},
      {"&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<div style=\"background:url(javascript:x)\"><span class=c>t</span></div>", "t"},
      {"<script>never closed <p>gone", ""},
      {"<noscript><p>hidden</p></noscript>seen", "seen"},
      {"<textarea><script>x</script></textarea>z", "z"},
  };
  for (const Case& c : cases) {
    const std::string out = sanitize_html_fragment(c.input);
    EXPECT_EQ(out, c.expected) << c.input;
    EXPECT_TRUE(carries_nothing_executable(out)) << c.input;
  }
}

TEST(HtmlSanitizer, ReadableStructureStaysAsHtml) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"<h2 id=\"History\">History</h2><p>It <b>began</b> <i>here</i>.<br/>Then <em>on</em>.</p>",
       "<h2>History</h2><p>It <b>began</b> <i>here</i>.<br>Then <em>on</em>.</p>"},
      {"<ul class=x><li>one</li><li>two<ol><li>a</li></ol></li></ul>",
       "<ul><li>one</li><li>two<ol><li>a</li></ol></li></ul>"},
      {"<table class=wikitable><tr><th colspan=\"2\" style=\"x\">H</th></tr><tr><td rowspan=3 width=9>c</td></tr></table>",
       "<table><tbody><tr><th colspan=\"2\">H</th></tr><tr><td rowspan=\"3\">c</td></tr></tbody></table>"},
      // A span that is not a number is not kept.
      {"<table><tr><td colspan=\"2 onclick=x\">c</td></tr></table>", "<table><tbody><tr><td>c</td></tr></tbody></table>"},
      // Wrappers go, their content stays; entities come out escaped again.
      {"<div class=\"mw-parser-output\"><span>Tom &amp; Jerry &lt;3</span></div>", "Tom &amp; Jerry &lt;3"},
      {"<p>caf\xC3\xA9 \xE2\x80\x94 ok</p>", "<p>caf\xC3\xA9 \xE2\x80\x94 ok</p>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_html_fragment(c.input), c.expected) << c.input;
}

TEST(HtmlSanitizer, DeepNestingDoesNotExhaustTheStack) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  deep += "x";
  EXPECT_EQ(sanitize_html_fragment(deep), "x");
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Markup nested deeper than the limit is flattened before the parse: the
// elements past it are unwrapped, their text stays, and the markup is
// written out again as it was once it is shallow again.
TEST(HtmlSanitizer, MarkupNestedTooDeeplyIsFlattenedAndTheRestKept) {
  constexpr std::size_t kDeep = 5'000;
  const std::size_t limit = kHtmlMaxNesting;
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"paragraphs under deep wrappers", repeat("<div>", kDeep) + repeat("<p>a</p>", 3), "aaa"},
      {"shallow again after a deep part",
       repeat("<div>", 300) + "a" + repeat("</div>", 300) + "<p>b</p><ul><li>c</li></ul>", "a<p>b</p><ul><li>c</li></ul>"},
      {"kept elements up to the limit", repeat("<b>", kDeep) + "x",
       repeat("<b>", limit) + "x" + repeat("</b>", limit)},
      {"raw text past the limit stays text", repeat("<div>", 300) + "<xmp><b>t</b></xmp>", "&lt;b&gt;t&lt;/b&gt;"},
      {"end tags that close nothing here", repeat("<div><object></div>", kDeep) + "x", ""},
      // Unclosed paragraphs and list items close as a browser closes them, so
      // sloppy markup keeps its structure however long it is.
      {"unclosed list items", "<ul>" + repeat("<li>a", 1'000) + "</ul>z", "<ul>" + repeat("<li>a</li>", 1'000) + "</ul>z"},
      {"unclosed paragraphs", "<div>" + repeat("<p>a", 1'000) + "</div>z", repeat("<p>a</p>", 1'000) + "z"},
      {"comments and declarations are no markup", repeat("<!-- <div> -->", kDeep) + "<p>k</p>", "<p>k</p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_html_fragment(c.input), c.expected) << c.name;

  // Nested tables: gumbo adds a tbody per level, and stays within the bound.
  const std::string tables = sanitize_html_fragment(repeat("<table><tr><td>", kDeep) + "x");
  EXPECT_NE(tables.find('x'), std::string::npos);
  std::size_t levels = 0;
  for (std::size_t at = tables.find("<table>"); at != std::string::npos; at = tables.find("<table>", at + 1)) ++levels;
  EXPECT_EQ(levels, limit / 3 + 1);
}

// `count` attributes that the sanitiser never keeps, as a tag of outside
// markup may carry by the thousand.
std::string dropped_attributes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += " data-a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
  return out;
}

// A tag with very many attributes: the ones the allow-list reads survive
// wherever they stand, the first of a repeated name counting as in a
// browser; the rest go before the parse.
TEST(HtmlSanitizer, KeptAttributesSurviveAWideTag) {
  constexpr std::size_t kWide = 20'000;
  const std::string wide = dropped_attributes(kWide);
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"a link after many attributes", "<a" + wide + " href=\"https://e.example/x\">go</a>",
       "<a href=\"https://e.example/x\">go</a>"},
      {"spans between and after many attributes",
       "<table><tr><td" + wide + " ROWSPAN=2" + wide + " colspan='3'>c</td></tr></table>",
       "<table><tbody><tr><td colspan=\"3\" rowspan=\"2\">c</td></tr></tbody></table>"},
      {"the first of two links counts", "<a href=\"https://first.example/\"" + wide + " href=\"https://second.example/\">go</a>",
       "<a href=\"https://first.example/\">go</a>"},
      {"a later web address does not rescue a script link",
       "<a href=\"javascript:x()\"" + wide + " href=\"https://second.example/\">go</a>", "go"},
      {"a name inside a dropped value is no attribute",
       "<a title='x\" href=\"https://evil.example/'" + wide + ">go</a>", "go"},
      {"an unquoted value before the end of a self-closing tag",
       "<a href=https://e.example/" + wide + "/>go</a>", "<a href=\"https://e.example/\">go</a>"},
      {"a valueless name keeps no value", "<a href" + wide + ">go</a>", "go"},
      {"wide void and end tags", "<p>a<br" + wide + ">b</p" + wide + ">c", "<p>a<br>b</p>c"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_html_fragment(c.input), c.expected) << c.name;

  std::string page_text = html_page_text("<html><body><p" + wide + ">text</p></body></html>");
  std::erase(page_text, ' ');
  EXPECT_EQ(page_text, "text");
}

}  // namespace html_sanitizer_test_detail
}  // namespace kerbonix::common
