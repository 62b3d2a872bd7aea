/*
 * Settles where Wikipedia requests go and with which token, builds and sends them, and looks up
 * cached answers. Callers get base and token from load_wikipedia_proxy_access first and hand them
 * to send_wikipedia_request, which puts URL and headers together. The address is checked in both
 * steps through check_proxy_base. A reply of any status goes back to the caller, who can turn a
 * bad one into an Error with wikipedia_status_failure. The cache is only read here; writing an
 * answer is left to the caller.
 */
#include "sources/wikipedia/wikipedia_client.hpp"

#include <cstdlib>

#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "services/http_status.hpp"
#include "services/settings_access.hpp"
#include "sources/pipeline/source_api_cache.hpp"

namespace kerbonix::sources::wikipedia {

std::optional<std::string> trim_trailing_slashes(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(*text);
  // Blanks between trailing slashes go too, so " / // " is no address at all.
  while (!trimmed.empty() && trimmed.back() == '/') {
    // "a/ /" loses a slash to give "a/ ", is trimmed to "a/", loses the second slash and ends as
    // "a".
    trimmed.remove_suffix(1);
    trimmed = trim_unicode_whitespace(trimmed);
  }
  // None instead of an empty string lets load_wikipedia_proxy_access fall through to its next
  // choice of base.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string normalize_wikipedia_language(std::optional<std::string_view> language) {
  if (!language) return "en";
  // Lower-casing has to come before the filter, which drops capitals: "DE" would otherwise lose
  // both letters and end up as "en".
  const std::string lowered = unicode_lowercase(trim_unicode_whitespace(*language));
  std::string code;
  for (char c : lowered) {
    // The code goes into the URL path unescaped, so nothing but these characters may get through.
    // Others are dropped, not replaced: "zh_TW" becomes "zhtw".
    if ((c >= 'a' && c <= 'z') || c == '-') code += c;
  }
  if (code.empty()) return "en";
  return code;
}

namespace {

// The override from the environment, when set to valid UTF-8 text with
// something left after trimming.
std::optional<std::string> proxy_base_from_environment() {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string name(kWikipediaProxyEnvironmentVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  // Bytes that are not UTF-8 count as no override, so the setting is tried next.
  if (!is_valid_utf8(text)) return std::nullopt;
  return trim_trailing_slashes(text);
}

// Called with the bare base while access is loaded and with the whole request URL before sending,
// so the address quoted in the message can be either.
Result<void> check_proxy_base(std::string_view base) {
  if (services::check_cloud_url(base)) return {};
  return fail(ErrorKind::invalid_input,
              "The Wikipedia proxy address " + std::string(base) +
                  " is not allowed: the cloud token is only sent over https, or over http to this computer "
                  "(localhost). Change KERBONIX_WIKIPEDIA_PROXY_URL or the wikipedia_proxy_url setting.");
}

}  // namespace

Result<services::CloudIntegrationsAccess> load_wikipedia_proxy_access(db::Pool& pool) {
  std::optional<std::string> base = proxy_base_from_environment();
  if (!base) {
    // A settings read that fails counts as an unset override.
    auto setting = services::read_setting_value(pool, kWikipediaProxySetting);
    // A setting made of blanks and slashes trims to none and leaves the choice to the cloud
    // integrations base.
    if (setting && *setting) base = trim_trailing_slashes(**setting);
  }
  if (!base) {
    // Without an override, base and token come from the same access record.
    auto access = TRY(services::load_cloud_integrations_access(pool));
    if (!access) return fail(ErrorKind::invalid_input, std::string(kWikipediaNotConnectedMessage));
    TRY_VOID(check_proxy_base(access->base_url));
    return std::move(*access);
  }
  // An override replaces the base only; the stored cloud token is still required. Unlike the
  // override setting above, a failed read is passed on here.
  const auto token = TRY(services::read_setting_value(pool, "cloud_app_token"));
  const std::string_view trimmed = token ? trim_unicode_whitespace(*token) : std::string_view{};
  // The token is looked at before the base, so with both at fault the user is told to connect
  // first.
  if (trimmed.empty()) return fail(ErrorKind::invalid_input, std::string(kWikipediaNotConnectedMessage));
  TRY_VOID(check_proxy_base(*base));
  // The trimmed token is a view into the setting's text and is copied here, before that text goes
  // out of scope.
  return services::CloudIntegrationsAccess{std::move(*base), std::string(trimmed)};
}

std::string wikipedia_request_url(std::string_view base_url, std::string_view language, std::string_view path,
                                  const WikipediaQuery& query) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url += "/wikipedia/";
  // Language and path are added as given. The language must be normalised already, and variable
  // parts of the path percent-encoded, as fetch_wikipedia_page_summary does with the title.
  url += language;
  url += path;
  if (!query.empty()) {
    url += '?';
    url += common::form_url_encode_pairs(query);
  }
  return url;
}

services::HttpRequest build_wikipedia_request(const services::CloudIntegrationsAccess& access,
                                              std::string_view language, std::string_view path,
                                              const WikipediaQuery& query) {
  services::HttpRequest request;
  request.method = "GET";
  request.url = wikipedia_request_url(access.base_url, language, path, query);
  services::add_client_headers(request);
  request.set_header("User-Agent", kWikipediaUserAgent);
  request.set_header("Authorization", "Bearer " + access.token);
  request.set_header("X-Usage-Action", kWikipediaUsageAction);
  return request;
}

Result<services::HttpResponse> send_wikipedia_request(const services::HttpClient& client,
                                                      const services::CloudIntegrationsAccess& access,
                                                      std::string_view language, std::string_view path,
                                                      const WikipediaQuery& query,
                                                      std::optional<std::size_t> max_body_bytes) {
  services::HttpRequest request = build_wikipedia_request(access, language, path, query);
  request.max_body_bytes = max_body_bytes;
  // The client refuses such an address too; checking here keeps the refusal
  // in our own words and makes sure nothing is attempted.
  TRY_VOID(check_proxy_base(request.url));
  return client.send(request);
}

Error wikipedia_status_failure(std::string_view prefix, long status, std::string_view body) {
  // A reply body may hold bytes that are not UTF-8, so it is made into text before it is shortened
  // for the message.
  return services::remote_failure(status, std::string(prefix) + " (" + services::http_status_text(status) +
                                              "): " + services::reply_text_for_message(lossy_utf8_text(body)));
}


// The entry itself stays in the cache until the caller stores a new answer under the same key.
void report_undecodable_wikipedia_cache(std::string_view cache_key, std::string_view message) {
  log_warn("wikipedia: cached answer {} no longer reads ({}); asking again", cache_key, message);
}

// Kept outside the template that calls it, so the header does not have to include the source
// cache.
Result<std::optional<std::string>> read_fresh_wikipedia_payload(db::Pool& pool, std::string_view cache_key) {
  return pipeline::read_fresh_source_api_cache(pool, kWikipediaSource, cache_key, pipeline::kWikipediaCacheMaxAge);
}

}  // namespace kerbonix::sources::wikipedia
