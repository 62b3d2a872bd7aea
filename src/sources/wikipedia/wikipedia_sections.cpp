/*
 * Fetches an article's section list, then the HTML of its sections in parallel, and answers both
 * merged in article order. Unlike the search, the cache holds the program's own encoded list,
 * because the answer is assembled from several replies. A failed list request falls back to an
 * older row or fails the call, whereas a failed text request only leaves its section without text
 * and keeps the list out of the cache.
 */
#include "sources/wikipedia/wikipedia_sections.hpp"

#include "common/hashing.hpp"
#include "common/html_sanitizer.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/request_fanout.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "sources/wikipedia/wikipedia_client.hpp"
#include "services/http_status.hpp"

namespace kerbonix::sources::wikipedia {

// Takes title and language as already trimmed and normalised; other spellings would give separate
// rows for one article.
std::string wikipedia_sections_cache_key(std::string_view trimmed_title, std::string_view language) {
  return common::sha256_hex_parts({"sections", trimmed_title, language});
}

// Pairs each section with its index as received, because the numeric id can lose it: index "T-1"
// gives id 0, yet the text request still needs "T-1".
std::vector<std::pair<WikipediaSection, std::string>> select_wikipedia_sections(
    const std::vector<WikipediaParseSectionItem>& items) {
  std::vector<std::pair<WikipediaSection, std::string>> kept;
  // The cap counts entries examined, not entries kept. Headings skipped as blank are not made up
  // for by later ones.
  const std::size_t looked = std::min(items.size(), kWikipediaSectionsLooked);
  for (std::size_t i = 0; i < looked; ++i) {
    const WikipediaParseSectionItem& item = items[i];
    const std::string_view line = item.line ? trim_unicode_whitespace(*item.line) : std::string_view{};
    if (line.empty()) continue;
    WikipediaSection section;
    // Wrapping the text reuses the shared number parsing: "3" gives 3, while a text that is no
    // number gives 0.
    if (item.index) section.id = string_or_number_as_i64(StringOrNumber{*item.index}).value_or(0);
    section.line = std::string(line);
    section.anchor = item.anchor;
    if (item.number) section.number = string_or_number_text(*item.number);
    // `toclevel` wins over `level`, which is used only when the first is missing or not a number.
    // With toclevel 1 and level "2" the result is 1; without toclevel it is 2.
    if (item.toclevel) section.level = string_or_number_as_i64(*item.toclevel);
    if (!section.level && item.level) section.level = string_or_number_as_i64(*item.level);
    // A missing index becomes an empty text, which the caller takes as a section not to ask for.
    kept.emplace_back(std::move(section), item.index.value_or(std::string{}));
  }
  return kept;
}

namespace {

WikipediaQuery section_list_query(std::string_view title) {
  return {{"action", "parse"}, {"format", "json"}, {"formatversion", "2"}, {"prop", "sections"},
          {"page", std::string(title)}, {"redirects", "1"}};
}

// Follows redirects just as the list query does, so the index refers to the same target page.
// Format version 2 delivers the text as a plain JSON string, the only form the decoder accepts.
WikipediaQuery section_text_query(std::string_view title, std::string_view index) {
  return {{"action", "parse"}, {"format", "json"},          {"formatversion", "2"}, {"prop", "text"},
          {"page", std::string(title)}, {"section", std::string(index)}, {"redirects", "1"}};
}

}  // namespace

Result<std::string> fetch_wikipedia_section_text(const services::HttpClient& client,
                                                 const services::CloudIntegrationsAccess& access,
                                                 std::string_view language, std::string_view trimmed_title,
                                                 std::string_view index) {
  const services::HttpResponse reply =
      TRY(send_wikipedia_request(client, access, language, kWikipediaActionApiPath,
                                 section_text_query(trimmed_title, index), kWikipediaSectionReplyMaxBytes));
  if (reply.status < 200 || reply.status > 299) {
    return fail(wikipedia_status_failure("Wikipedia section text failed", reply.status, reply.body));
  }
  const WikipediaParseTextResponse parsed = TRY(parse_wikipedia_section_text_response(reply.body));
  // A reply without text counts as success with an empty string, so it does not keep the list from
  // being cached.
  if (!parsed.parse || !parsed.parse->text) return std::string{};
  const std::string_view text = *parsed.parse->text;
  // The cut comes before sanitising, so the sanitiser also handles any markup the cut left open.
  const std::string_view kept = utf8_prefix_within(text, kWikipediaSectionTextMaxBytes);
  std::string sanitised = common::sanitize_html_fragment(kept);
  // Compares the lengths before sanitising, since sanitising can change the length by itself. The
  // note is added last and does not pass through the sanitiser.
  if (kept.size() < text.size()) sanitised += kWikipediaSectionCutNote;
  return sanitised;
}

Result<std::vector<WikipediaSection>> fetch_wikipedia_sections(AppState& state, std::string_view title,
                                                               std::optional<std::string_view> language_arg) {
  const std::string language = normalize_wikipedia_language(language_arg);
  const std::string trimmed_title(trim_unicode_whitespace(title));
  // A blank title is an error here, where a blank search answers an empty page. The check runs
  // before any database or network access.
  if (trimmed_title.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingWikipediaTitleMessage));
  db::Pool& pool = *state.db;
  const std::string key = wikipedia_sections_cache_key(trimmed_title, language);
  auto cached = TRY(read_fresh_wikipedia_cache(pool, key, parse_wikipedia_sections_json));
  if (cached) return std::move(*cached);

  const services::CloudIntegrationsAccess access = TRY(load_wikipedia_proxy_access(pool));
  const services::HttpClientHandle client = services::shared_http_client();
  const services::HttpResponse reply = TRY(send_wikipedia_request(*client, access, language, kWikipediaActionApiPath,
                                                                  section_list_query(trimmed_title)));
  if (reply.status < 200 || reply.status > 299) {
    if (services::is_transient_http_status(reply.status)) {
      auto stored = TRY(pipeline::read_source_api_cache(pool, kWikipediaSource, key));
      if (stored) return parse_wikipedia_sections_json(*stored);
    }
    return fail(wikipedia_status_failure("Wikipedia sections failed", reply.status, reply.body));
  }
  const WikipediaParseSectionsResponse parsed = TRY(parse_wikipedia_sections_response(reply.body));
  // A 2xx reply without `parse` is a failure, and nothing is stored for it.
  if (!parsed.parse) return fail(ErrorKind::remote, "Missing parse data.");

  std::vector<std::pair<WikipediaSection, std::string>> kept = select_wikipedia_sections(parsed.parse->sections);
  // Only the entries with an index text are asked for; the answers come back
  // in entry order whichever request finishes first.
  std::vector<std::size_t> asked;
  // Maps request number to position in `kept`. If the middle one of three sections has no index,
  // `asked` is {0, 2} and request 1 fills kept[2].
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i].second.empty()) asked.push_back(i);
  }
  // The callback borrows `kept`, `asked` and the client by reference, so none of them may change
  // while requests are running.
  const auto texts = ebay::api::run_chunked_request_fanout<std::string>(
      asked.size(),
      [&](std::size_t n) {
        return fetch_wikipedia_section_text(*client, access, language, trimmed_title, kept[asked[n]].second);
      },
      kWikipediaSectionTextsAtOnce);
  bool any_failed = false;
  for (std::size_t n = 0; n < asked.size(); ++n) {
    if (texts[n]) {
      kept[asked[n]].first.text = *texts[n];
    } else {
      // The error itself is dropped; only the flag remains. Sections that were never asked for do
      // not set it, so a list containing them can still be cached.
      any_failed = true;
    }
  }
  std::vector<WikipediaSection> sections;
  sections.reserve(kept.size());
  // Moves the sections out and drops the index texts; `kept` must not be read after this.
  for (auto& [section, index] : kept) sections.push_back(std::move(section));
  // A list with a missing text is answered but not kept, so the next call asks again.
  if (!any_failed) {
    // An article without sections is stored too, as an empty list. If storing fails, the call
    // fails despite the finished list.
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kWikipediaSource, key, encode_wikipedia_sections_json(sections)));
  }
  return sections;
}

}  // namespace kerbonix::sources::wikipedia
