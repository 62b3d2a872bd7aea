/*
 * Looks up the summary of one article and turns the answer into a WikipediaSummary. Cached, new
 * and outdated replies all pass through the same parser and build_ready_wikipedia_summary, so they
 * give the same shape. The cache holds the raw reply body, not the built summary; notes and field
 * map are therefore made anew on each call. A 404 is a result and not an error, and it is not
 * cached.
 */
#include "sources/wikipedia/wikipedia_page_summary.hpp"

#include "common/hashing.hpp"
#include "common/url_text.hpp"
#include "core/utf8_text.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "sources/wikipedia/wikipedia_client.hpp"
#include "services/http_status.hpp"

namespace kerbonix::sources::wikipedia {

// Given the trimmed title, so " Paris " and "Paris" share an entry, while "paris" has its own. The
// leading "summary" is hashed too and sets these keys apart from those of other lookups.
std::string wikipedia_summary_cache_key(std::string_view lookup_title, std::string_view language) {
  return common::sha256_hex_parts({"summary", lookup_title, language});
}

WikipediaSummary build_ready_wikipedia_summary(const WikipediaSummaryResponse& reply, std::string_view language,
                                               const std::optional<std::vector<std::string>>& notes) {
  WikipediaSummary summary;
  summary.status = std::string(kWikipediaSummaryReady);
  summary.title = reply.title;
  summary.description = reply.description;
  summary.extract = reply.extract;
  // Both levels are optional; without a desktop entry the URL stays unset and is left out of the
  // field map too.
  if (reply.content_urls && reply.content_urls->desktop) summary.url = reply.content_urls->desktop->page;
  if (reply.thumbnail) summary.thumbnail_url = reply.thumbnail->source;
  summary.language = std::string(language);
  WikipediaSummaryFields fields;
  // A text the reply lacks gets no key at all, so a missing key means absent and an empty value
  // means the page sent an empty text.
  if (reply.title) fields["title"] = *reply.title;
  // The lead text is the listing's description; the page's own short
  // description travels as "short_description".
  if (reply.extract) {
    fields["description"] = *reply.extract;
    fields["extract"] = *reply.extract;
  }
  if (reply.description) fields["short_description"] = *reply.description;
  // Reads the URL back from the summary, so it has to come after the step that sets it there.
  if (summary.url) fields["url"] = *summary.url;
  summary.fields = std::move(fields);
  summary.notes = notes;
  return summary;
}

WikipediaSummary build_not_found_wikipedia_summary(std::string_view requested_title, std::string_view language,
                                                   const std::optional<std::vector<std::string>>& notes) {
  WikipediaSummary summary;
  summary.status = std::string(kWikipediaSummaryNotFound);
  summary.title = std::string(requested_title);
  summary.language = std::string(language);
  // Present but empty, unlike an unset field map.
  summary.fields = WikipediaSummaryFields{};
  summary.notes = notes;
  return summary;
}

Result<WikipediaSummary> fetch_wikipedia_page_summary(AppState& state, std::string_view requested_title,
                                                      std::string_view language,
                                                      const std::optional<std::vector<std::string>>& notes) {
  const std::string lookup_title(trim_unicode_whitespace(requested_title));
  if (lookup_title.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingWikipediaTitleMessage));
  // The title is encoded here because wikipedia_request_url adds the path without escaping it.
  const std::string path = std::string(kWikipediaSummaryApiPath) + common::percent_encode(lookup_title);
  const std::string key = wikipedia_summary_cache_key(lookup_title, language);
  db::Pool& pool = *state.db;
  // Access first: without a token the lookup fails even when an answer is cached.
  const services::CloudIntegrationsAccess access = TRY(load_wikipedia_proxy_access(pool));
  auto cached = TRY(read_fresh_wikipedia_cache(pool, key, parse_wikipedia_summary_response));
  // The language and notes come from this call; only the reply is shared between callers.
  if (cached) return build_ready_wikipedia_summary(*cached, language, notes);

  const services::HttpClientHandle client = services::shared_http_client();
  const services::HttpResponse reply = TRY(send_wikipedia_request(*client, access, language, path));
  if (reply.status >= 200 && reply.status <= 299) {
    // Parsed before it is stored, so a body that does not decode fails the lookup and never
    // replaces a usable entry.
    const WikipediaSummaryResponse parsed = TRY(parse_wikipedia_summary_response(reply.body));
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kWikipediaSource, key, reply.body));
    return build_ready_wikipedia_summary(parsed, language, notes);
  }
  // With nothing stored for a missing page, the next lookup asks again and finds an article
  // created since.
  if (reply.status == 404) return build_not_found_wikipedia_summary(requested_title, language, notes);
  if (services::is_transient_http_status(reply.status)) {
    // This read has no age limit, unlike the one above, so yesterday's answer can stand in while
    // the proxy is failing.
    auto stored = TRY(pipeline::read_source_api_cache(pool, kWikipediaSource, key));
    if (stored) {
      const WikipediaSummaryResponse parsed = TRY(parse_wikipedia_summary_response(*stored));
      return build_ready_wikipedia_summary(parsed, language, notes);
    }
  }
  // Also reached on a 429 or 5xx when no earlier answer is stored.
  return fail(wikipedia_status_failure("Wikipedia summary failed", reply.status, reply.body));
}

}  // namespace kerbonix::sources::wikipedia
