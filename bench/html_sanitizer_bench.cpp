// Sanitising a 200 KB article section (parse, allow-list walk, escaped
// output) beside gumbo's parse of the same text alone, so the cost of the
// walk and the writing shows as the difference. Then a hostile section,
// `depth` nested <div> and four times as many paragraphs: gumbo alone takes
// time that grows with depth × elements, the sanitiser (which flattens what
// is nested too deep before the parse) time that grows with the size. Last a
// section whose one <div> carries `attributes` attributes: gumbo alone
// compares each with every earlier one of the tag, the sanitiser passes on
// only the few it may keep.

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <string>

#include "common/html_sanitizer.hpp"

namespace {

// Markup of the kind a Wikipedia section carries: wrappers, headings,
// paragraphs with links and references, a table, lists, and now and then
// something that has to go.
std::string make_section(std::size_t size) {
  std::string html = "<div class=\"mw-parser-output\"><h2 id=\"History\">History</h2>";
  int n = 0;
  while (html.size() < size) {
    ++n;
    html += "<p>In <a href=\"/wiki/Year_" + std::to_string(1960 + n % 60) + "\" title=\"Year\">" +
            std::to_string(1960 + n % 60) +
            "</a> the band <b>recorded</b> their <i>album</i> at <a href=\"https://en.wikipedia.org/wiki/Studio\">"
            "Abbey Road Studios</a> &amp; toured Europe.<sup id=\"cite_ref-" + std::to_string(n) +
            "\" class=\"reference\"><a href=\"#cite_note-" + std::to_string(n) + "\">[" + std::to_string(n) +
            "]</a></sup></p>";
    if (n % 10 == 0) {
      html += "<table class=\"wikitable\"><tr><th colspan=\"2\" style=\"text-align:left\">Chart</th></tr>"
              "<tr><td rowspan=\"2\">UK</td><td>1</td></tr><tr><td>2</td></tr></table>"
              "<ul><li>One</li><li>Two <span class=\"nowrap\">three</span></li></ul>";
    }
    if (n % 25 == 0) html += "<style>.x{color:red}</style><script>track()</script><!-- note -->";
  }
  return html + "</div>";
}

const std::string& section() {
  static const std::string html = make_section(200 * 1024);
  return html;
}

std::string make_deep_section(std::size_t depth) {
  std::string html;
  for (std::size_t i = 0; i < depth; ++i) html += "<div>";
  for (std::size_t i = 0; i < 4 * depth; ++i) html += "<p>x</p>";
  return html;
}

std::string make_wide_section(std::size_t attributes) {
  std::string html = "<div class=\"mw-parser-output\"";
  for (std::size_t i = 0; i < attributes; ++i) html += " data-x" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return html + ">" + make_section(20 * 1024) + "</div>";
}

void parse_with_gumbo(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  benchmark::DoNotOptimize(output);
  gumbo_destroy_output(&options, output);
}

void BM_SanitizeDeepSection(benchmark::State& state) {
  const std::string html = make_deep_section(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = kerbonix::common::sanitize_html_fragment(html);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_SanitizeDeepSection)->Arg(2'000)->Arg(8'000)->Arg(16'000)->Unit(benchmark::kMillisecond);

void BM_GumboParseOnlyDeep(benchmark::State& state) {
  const std::string html = make_deep_section(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) parse_with_gumbo(html);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_GumboParseOnlyDeep)->Arg(2'000)->Arg(8'000)->Arg(16'000)->Unit(benchmark::kMillisecond);

void BM_SanitizeWideTag(benchmark::State& state) {
  const std::string html = make_wide_section(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = kerbonix::common::sanitize_html_fragment(html);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_SanitizeWideTag)->Arg(40'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

// Smaller widths: at 40,000 attributes gumbo alone takes seconds.
void BM_GumboParseOnlyWide(benchmark::State& state) {
  const std::string html = make_wide_section(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) parse_with_gumbo(html);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_GumboParseOnlyWide)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BM_SanitizeSection(benchmark::State& state) {
  const std::string& html = section();
  for (auto _ : state) {
    std::string out = kerbonix::common::sanitize_html_fragment(html);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_SanitizeSection)->Unit(benchmark::kMillisecond);

void BM_GumboParseOnly(benchmark::State& state) {
  const std::string& html = section();
  for (auto _ : state) parse_with_gumbo(html);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_GumboParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
