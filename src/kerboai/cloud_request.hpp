#pragma once
// The page's own JSON requests to the maker's cloud (account, usage, sign-in,
// broadcasts): only to the configured cloud hosts, with the program's
// identification headers and the stored cloud token attached here, so the
// page never holds the token.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::kerboai {

struct CloudJsonRequest {
  std::string base_url;
  std::string path;
  std::string method;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<Json> body;
};

// The host of a URL, lower-cased; a text without a scheme is read as https.
std::optional<std::string> cloud_url_host(std::string_view url);

// "/" for a blank path; a leading "/" added when missing; otherwise unchanged.
std::string normalize_cloud_path(std::string_view path);

// Sends the request and gives the decoded JSON answer, or one message text.
Result<Json> cloud_request_json(db::Pool& pool, const CloudJsonRequest& request);

}  // namespace kerbonix::kerboai
