#pragma once
// The one request path to Discogs: every Discogs API call is a single GET to the
// cloud's Discogs proxy under the integrations base URL, with the cloud token,
// the identification headers and the usage action "discogs.request".
//
//   DiscogsAccess access = ...;                       // from the connection check
//   Result<Json> reply = send_discogs_request(access, "database/search", {{"q", "abbey road"}});
//   if (!reply && is_retryable_discogs_error(reply.error())) { /* a stored answer may stand in */ }
//
// A reply outside 200 to 299 fails with the text
//   "Discogs request failed (<status text>): <body>"
// as an Error of kind remote whose `code` is the reply's HTTP status, so callers
// decide on the status code and never on the wording. Transport, build and
// decoding failures carry no code.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "services/http_client.hpp"

namespace kerbonix::discogs {

inline constexpr std::string_view kDiscogsUsageAction = "discogs.request";

// What every Discogs request needs. Immutable; shared read-only by any number
// of concurrent requests.
struct DiscogsAccess {
  std::string integrations_base_url;  // as the settings give it; trailing "/" removed when used
  std::string cloud_token;            // trimmed, non-empty
  services::HttpClientHandle client;  // the shared client
};

using DiscogsQuery = std::vector<std::pair<std::string, std::string>>;

// The URL of a Discogs API path: the base without its trailing "/" characters,
// "/discogs/", the path as given, then "?" and the form-encoded pairs in their
// order when there are any.
std::string discogs_request_url(std::string_view integrations_base_url, std::string_view path,
                                const DiscogsQuery& query);

// Sends one GET (no retry) and gives the reply's JSON value (any JSON value).
Result<Json> send_discogs_request(const DiscogsAccess& access, std::string_view path, const DiscogsQuery& query = {});

// "Discogs request failed (404 Not Found): gone" as an Error of kind remote with
// the status as its code.
Error discogs_status_failure(long status, std::string_view body);

// True for a failed reply whose status is 429 or 500 to 599: a stored answer
// may stand in for it. Every other failure (other statuses, transport,
// decoding, preconditions) is final.
bool is_retryable_discogs_error(const Error& error);

}  // namespace kerbonix::discogs
