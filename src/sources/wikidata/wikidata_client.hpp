#pragma once
// The one request path to Wikidata: every call is a GET to the cloud's
// Wikidata proxy, "wikidata/w/api.php" under the integrations base URL, with
// the identification headers, "User-Agent", the cloud token and the usage
// action "wikidata.request", in that order. Answers are kept in the source
// API cache under the source "wikidata" for seven days; a 429 or 5xx answer
// lets an entry of any age stand in.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"

namespace kerbonix::sources::wikidata {

inline constexpr std::string_view kWikidataSourceName = "wikidata";
inline constexpr std::string_view kWikidataUsageAction = "wikidata.request";
inline constexpr std::string_view kWikidataUserAgent = "Kerbonix/1.0";
inline constexpr std::string_view kWikidataApiPath = "wikidata/w/api.php";

using WikidataQuery = std::vector<std::pair<std::string, std::string>>;

// The integrations base URL and the cloud token, or the message that says
// how to connect; a failed settings read is its own message.
using services::require_cloud_integrations_access;

// Absent or blank gives "en"; otherwise trimmed and lower-cased by Unicode
// rules, nothing removed or replaced ("pt-BR" gives "pt-br").
std::string normalize_wikidata_language(std::optional<std::string_view> language);

// The base without its trailing "/" characters, "/wikidata/w/api.php", then
// "?" and the form-encoded pairs in their order.
std::string wikidata_request_url(std::string_view integrations_base_url, const WikidataQuery& query);

struct WikidataReply {
  long status = 0;
  std::string body;  // UTF-8, each invalid sequence replaced by U+FFFD
};

// The GET of one Wikidata call: URL as above, then the client headers,
// "User-Agent", "Authorization" and "X-Usage-Action", in that order.
services::HttpRequest build_wikidata_request(const services::CloudIntegrationsAccess& access,
                                             const WikidataQuery& query);

// Sends one GET (no retry); any HTTP status is a reply, a transport failure
// the client's message.
Result<WikidataReply> send_wikidata_request(const services::CloudIntegrationsAccess& access,
                                            const WikidataQuery& query);

// "<prefix><status> <reason>): <body>", e.g. "Wikidata search failed (503
// Service Unavailable): busy"; the body is cut as every quoted reply is.
std::string wikidata_failure_message(std::string_view prefix, long status, std::string_view body);

// One cached request. `decode` reads a payload (a stored one or the text
// `from_body` made of a good answer); `from_body` turns a 2xx body into
// the value and the payload to store (the body itself, or a text built
// from it). A fresh payload that no longer decodes counts as missing: the
// request is sent again and its answer overwrites the entry.
template <class T>
struct WikidataCachedRequest {
  std::string cache_key;
  WikidataQuery query;
  std::string_view failure_prefix;  // "Wikidata search failed (" and so on
  bool fresh = false;                // skip the fresh read and the stale fallback
  std::function<Result<T>(std::string_view payload)> decode;
  std::function<Result<std::pair<T, std::string>>(std::string_view body)> from_body;
};

// Steps of every Wikidata request: fresh cache read (unless `fresh`), the
// access (asked for only on a miss), the request, the store of a good answer,
// the stale fallback on 429/5xx (unless `fresh`), else the failure message.
// Built for the search page, the entity answer and a label map.
template <class T>
Result<T> fetch_cached_wikidata(db::Pool& pool,
                                const std::function<Result<services::CloudIntegrationsAccess>()>& access,
                                const WikidataCachedRequest<T>& request);

}  // namespace kerbonix::sources::wikidata
