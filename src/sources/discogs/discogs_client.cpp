/*
 * Turns a path and query into one authenticated GET and sorts the outcome into JSON or an Error.
 * Failures made from an HTTP status carry that status as their code, and the retry test reads the
 * code to tell a passing outage from a final failure.
 */
#include "sources/discogs/discogs_client.hpp"

#include "common/url_text.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "services/http_status.hpp"

namespace kerbonix::discogs {

std::string discogs_request_url(std::string_view integrations_base_url, std::string_view path,
                                const DiscogsQuery& query) {
  // Narrowing the view leaves the caller's string alone. "base//" with "database/search" becomes
  // "base/discogs/database/search". The path is not encoded, so it must arrive ready for a URL.
  std::string_view base = integrations_base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += "/discogs/";
  url += path;
  if (!query.empty()) {
    url += '?';
    url += common::form_url_encode_pairs(query);
  }
  return url;
}

Error discogs_status_failure(long status, std::string_view body) {
  return services::remote_failure(status, "Discogs request failed (" + services::http_status_text(status) +
                                              "): " + services::reply_text_for_message(lossy_utf8_text(body)));
}

Result<Json> send_discogs_request(const DiscogsAccess& access, std::string_view path, const DiscogsQuery& query) {
  services::HttpRequest request;
  request.method = "GET";
  request.url = discogs_request_url(access.integrations_base_url, path, query);
  request.set_header("Authorization", "Bearer " + access.cloud_token);
  services::add_client_headers(request);
  request.set_header("X-Usage-Action", kDiscogsUsageAction);
  // A transport failure returns here, before there is a status to attach, so
  // is_retryable_discogs_error answers false for it.
  const auto response = TRY(access.client->send(request));
  if (response.status < 200 || response.status > 299) return fail(discogs_status_failure(response.status, response.body));
  auto value = records::parse_json_text(response.body);
  if (!value) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
  return std::move(*value);
}

bool is_retryable_discogs_error(const Error& error) {
  // The code is tested before it is read, because remote errors such as an undecodable body have
  // none.
  if (!error.is(ErrorKind::remote) || !error.code) return false;
  return services::is_transient_http_status(*error.code);
}

}  // namespace kerbonix::discogs
