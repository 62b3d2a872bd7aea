/*
 * Turns a list of query pairs into one authorised GET and puts the source API cache around it.
 * Control runs through fetch_cached_wikidata: it tries the cache, obtains the access, sends the
 * request and hands the body to the caller's callbacks, which alone know the shape of the payload.
 * Nothing is kept in memory between calls.
 */
#include "sources/wikidata/wikidata_client.hpp"

#include <map>

#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "services/http_client.hpp"
#include "services/http_status.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "sources/wikidata/wikidata_records.hpp"

namespace kerbonix::sources::wikidata {

namespace pipeline = sources::pipeline;

// The result goes into both queries and cache keys, so "EN " and "en" must come out the same or
// they would fill separate entries.
std::string normalize_wikidata_language(std::optional<std::string_view> language) {
  if (!language) return "en";
  const std::string_view trimmed = trim_unicode_whitespace(*language);
  if (trimmed.empty()) return "en";
  return unicode_lowercase(trimmed);
}

std::string wikidata_request_url(std::string_view integrations_base_url, const WikidataQuery& query) {
  // A base ending in "/v1//" is cut to "/v1" and gives "/v1/wikidata/w/api.php", with no doubled
  // slash.
  std::string_view base = integrations_base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += '/';
  url += kWikidataApiPath;
  if (!query.empty()) {
    url += '?';
    url += common::form_url_encode_pairs(query);
  }
  return url;
}

services::HttpRequest build_wikidata_request(const services::CloudIntegrationsAccess& access,
                                             const WikidataQuery& query) {
  services::HttpRequest request;
  request.method = "GET";
  request.url = wikidata_request_url(access.base_url, query);
  services::add_client_headers(request);
  request.set_header("User-Agent", kWikidataUserAgent);
  request.set_header("Authorization", "Bearer " + access.token);
  request.set_header("X-Usage-Action", kWikidataUsageAction);
  return request;
}

Result<WikidataReply> send_wikidata_request(const services::CloudIntegrationsAccess& access,
                                            const WikidataQuery& query) {
  const services::HttpRequest request = build_wikidata_request(access, query);
  auto response = TRY(services::shared_http_client()->send(request));
  // The body is repaired before it is parsed, stored or quoted, so the later steps work on valid
  // UTF-8.
  return WikidataReply{response.status, lossy_utf8_text(response.body)};
}

std::string wikidata_failure_message(std::string_view prefix, long status, std::string_view body) {
  // The ")" closes the "(" that each failure prefix must end with.
  return std::string(prefix) + services::http_status_text(status) + "): " + services::reply_text_for_message(body);
}


template <class T>
Result<T> fetch_cached_wikidata(db::Pool& pool,
                                const std::function<Result<services::CloudIntegrationsAccess>()>& access,
                                const WikidataCachedRequest<T>& request) {
  if (!request.fresh) {
    const auto cached = TRY(pipeline::read_fresh_source_api_cache(pool, kWikidataSourceName, request.cache_key,
                                                                  pipeline::kWikidataCacheMaxAge));
    if (cached) {
      auto value = request.decode(*cached);
      if (value) return value;
      // A row written by an older build, or damaged: ask again and overwrite it.
      log_warn("Wikidata cache row " + request.cache_key + " does not decode (" + value.error().message +
               "); asking again.");
    }
  }
  const auto granted = TRY(access());
  const WikidataReply reply = TRY(send_wikidata_request(granted, request.query));
  if (reply.status >= 200 && reply.status <= 299) {
    // A 2xx body that from_body rejects leaves here, before the store, so it can't replace an
    // existing entry.
    auto [value, payload] = TRY(request.from_body(reply.body));
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kWikidataSourceName, request.cache_key, payload));
    // A structured binding is not moved implicitly on return; without std::move the value would be
    // copied.
    return std::move(value);
  }
  // Only an HTTP reply gets this far. A transport failure has already returned through TRY above,
  // so no stale entry stands in for it.
  if (!request.fresh && services::is_transient_http_status(reply.status)) {
    const auto stale = TRY(pipeline::read_source_api_cache(pool, kWikidataSourceName, request.cache_key));
    if (stale) return request.decode(*stale);
  }
  return fail(wikidata_failure_message(request.failure_prefix, reply.status, reply.body));
}

// The header only declares the template, so a caller with another result type will not link until
// that type is added here.
template Result<WikidataSearchResponse> fetch_cached_wikidata(
    db::Pool&, const std::function<Result<services::CloudIntegrationsAccess>()>&,
    const WikidataCachedRequest<WikidataSearchResponse>&);
template Result<WikidataEntityResponse> fetch_cached_wikidata(
    db::Pool&, const std::function<Result<services::CloudIntegrationsAccess>()>&,
    const WikidataCachedRequest<WikidataEntityResponse>&);
template Result<std::map<std::string, std::string>> fetch_cached_wikidata(
    db::Pool&, const std::function<Result<services::CloudIntegrationsAccess>()>&,
    const WikidataCachedRequest<std::map<std::string, std::string>>&);

}  // namespace kerbonix::sources::wikidata
