#pragma once
// The one request path to Wikipedia: every request is a GET to the cloud's
// Wikipedia proxy, "<base>/wikipedia/<language><api path>", with the
// identification headers, "User-Agent: Kerbonix/1.0", the cloud token as a
// bearer token and the usage action "wikipedia.request", in that order.
//
// The base is `KERBONIX_WIKIPEDIA_PROXY_URL`, else the setting
// `wikipedia_proxy_url`, else the cloud integrations base. Whatever names it,
// the token only goes to an https address or to plain http on a loopback
// host: any other base is refused before a request is made.
//
// Answers are cached in source_api_cache under the source "wikipedia" and are
// fresh for a day; after a 429 or 5xx an entry of any age stands in.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"

namespace kerbonix::sources::wikipedia {

inline constexpr std::string_view kWikipediaSource = "wikipedia";
inline constexpr std::string_view kWikipediaUsageAction = "wikipedia.request";
inline constexpr std::string_view kWikipediaUserAgent = "Kerbonix/1.0";
inline constexpr std::string_view kWikipediaProxyEnvironmentVariable = "KERBONIX_WIKIPEDIA_PROXY_URL";
inline constexpr std::string_view kWikipediaProxySetting = "wikipedia_proxy_url";
inline constexpr std::string_view kWikipediaActionApiPath = "/w/api.php";
inline constexpr std::string_view kWikipediaSummaryApiPath = "/api/rest_v1/page/summary/";
inline constexpr std::string_view kWikipediaNotConnectedMessage = "Connect Kerbonix usage in Settings → Integrations.";
inline constexpr std::string_view kMissingWikipediaTitleMessage = "Missing Wikipedia title.";

using WikipediaQuery = std::vector<std::pair<std::string, std::string>>;

// White space trimmed at both ends, then every trailing "/" removed; none when
// nothing is left.
std::optional<std::string> trim_trailing_slashes(std::optional<std::string_view> text);

// "en" for none; otherwise trimmed, lower-cased (Unicode), reduced to "a"-"z"
// and "-", and "en" when nothing is left ("EN-gb " gives "en-gb").
std::string normalize_wikipedia_language(std::optional<std::string_view> language);

// The proxy base (no trailing "/") and the trimmed cloud token. Fails with
// kWikipediaNotConnectedMessage without a token, with the settings' text when
// they can't be read, and with a clear message when the base is neither https
// nor http on a loopback host.
Result<services::CloudIntegrationsAccess> load_wikipedia_proxy_access(db::Pool& pool);

// "<base without trailing '/'>/wikipedia/<language><path>", then "?" and the
// form-encoded pairs when there are any.
std::string wikipedia_request_url(std::string_view base_url, std::string_view language, std::string_view path,
                                  const WikipediaQuery& query = {});

// The GET with the Wikipedia headers in their order.
services::HttpRequest build_wikipedia_request(const services::CloudIntegrationsAccess& access,
                                              std::string_view language, std::string_view path,
                                              const WikipediaQuery& query = {});

// Sends it on the client; any HTTP status is a reply, a failure is the
// client's own text (also for a 2xx body past `max_body_bytes`, when given).
Result<services::HttpResponse> send_wikipedia_request(const services::HttpClient& client,
                                                      const services::CloudIntegrationsAccess& access,
                                                      std::string_view language, std::string_view path,
                                                      const WikipediaQuery& query = {},
                                                      std::optional<std::size_t> max_body_bytes = std::nullopt);

// "<prefix> (<status text>): <body, cut for the message>" as an Error of kind
// remote with the status as its code; prefix e.g. "Wikipedia search failed".
Error wikipedia_status_failure(std::string_view prefix, long status, std::string_view body);

// A fresh cache payload that `decodes` accepts. A payload that no longer
// decodes counts as missing (one line on standard error), so the caller asks
// again and overwrites it.
template <class Decode>
auto read_fresh_wikipedia_cache(db::Pool& pool, std::string_view cache_key, Decode&& decode)
    -> Result<std::optional<typename std::remove_cvref_t<decltype(decode(std::string_view{}))>::value_type>>;

// Writes one line about a cached payload that no longer decodes.
void report_undecodable_wikipedia_cache(std::string_view cache_key, std::string_view message);

// The fresh-cache payload text (none when absent or older than a day).
Result<std::optional<std::string>> read_fresh_wikipedia_payload(db::Pool& pool, std::string_view cache_key);

template <class Decode>
auto read_fresh_wikipedia_cache(db::Pool& pool, std::string_view cache_key, Decode&& decode)
    -> Result<std::optional<typename std::remove_cvref_t<decltype(decode(std::string_view{}))>::value_type>> {
  using Value = typename std::remove_cvref_t<decltype(decode(std::string_view{}))>::value_type;
  auto payload = TRY(read_fresh_wikipedia_payload(pool, cache_key));
  if (!payload) return std::optional<Value>{};
  auto decoded = decode(std::string_view(*payload));
  if (!decoded) {
    report_undecodable_wikipedia_cache(cache_key, decoded.error().message);
    return std::optional<Value>{};
  }
  return std::optional<Value>(std::move(*decoded));
}

}  // namespace kerbonix::sources::wikipedia
