/*
 * Sends one JSON request to a permitted cloud host and returns either the decoded answer or a
 * single failure. The URL, host and method are checked before the stored token is read, so a
 * refused request ends without touching it. Permitted hosts come from the built-in root and from
 * the settings, reduced to bare hosts by cloud_url_host for comparison with the request's own
 * host. Once a reply has arrived, failures carry its HTTP status as remote failures.
 */
#include "kerboai/cloud_request.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <set>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/environment.hpp"
#include "services/http_client.hpp"
#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::kerboai {

namespace {

// The host macro has to expand to a string literal, because it is joined to the scheme at compile
// time.
constexpr std::string_view kCloudRoot = "https://" KERBONIX_CLOUD_API_HOST;

// Headers the program sets itself. The token is attached from the settings,
// so a caller's Authorization never reaches the wire either.
bool is_protected_header(std::string_view name) {
  // HTTP header names ignore case, so any spelling has to match.
  const std::string lower = ascii_lower(name);
  return lower == "x-app-version" || lower == "x-kerbonix-client" || lower == "x-kerbonix-version" ||
         lower == "authorization";
}

// The characters HTTP permits in a method name. A space or line break would otherwise end the
// method early in the request line.
bool is_token_text(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Collected anew for each request. A setting that cannot be read fails the whole call instead of
// quietly shortening the list, while one that is absent or yields no host is just left out.
Result<std::set<std::string>> allowed_hosts(db::Pool& pool) {
  std::set<std::string> hosts;
  for (std::string_view suffix : {"", "/billing", "/kerboai", "/integrations"}) {
    if (auto host = cloud_url_host(std::string(kCloudRoot) + std::string(suffix))) hosts.insert(*host);
  }
  for (std::string_view key :
       {"cloud_api_base_url", "cloud_billing_base_url", "cloud_kerboai_base_url", "cloud_integrations_base_url"}) {
    auto value = TRY(services::read_setting_value(pool, key));
    if (!value) continue;
    if (auto host = cloud_url_host(*value)) hosts.insert(*host);
  }
  return hosts;
}

std::string first_code_points(std::string_view text, std::size_t count) { return truncate_code_points(text, count); }

// An error answer too long to pass on whole: only what the page reads of it
// ("status", "message", and "error" when it is text), the texts cut as any
// quoted reply.
Json shortened_error_answer(const Json& answer, const std::string& message, long status) {
  Json shortened = Json::object();
  if (auto error = answer.find("error"); error != answer.end() && error->is_string()) {
    shortened["error"] = services::reply_text_for_message(error->get_ref<const std::string&>());
  }
  auto given = answer.find("message");
  const bool text_message = given != answer.end() && given->is_string();
  // The answer's own message is preferred; the caller's fallback is used only when that is missing
  // or not text.
  shortened["message"] = services::reply_text_for_message(text_message ? given->get_ref<const std::string&>() : message);
  shortened["status"] = status;
  return shortened;
}

}  // namespace

std::optional<std::string> cloud_url_host(std::string_view url) {
  const std::string_view trimmed = trim_unicode_whitespace(url);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = services::parse_absolute_url(trimmed);
  // The second attempt lets a setting hold a bare host name without a scheme.
  if (!parsed) parsed = services::parse_absolute_url("https://" + std::string(trimmed));
  if (!parsed || parsed->host.empty()) return std::nullopt;
  return parsed->host;
}

// Blankness is judged on the trimmed text, but the path itself is not trimmed: " a" becomes "/ a".
std::string normalize_cloud_path(std::string_view path) {
  if (trim_unicode_whitespace(path).empty()) return "/";
  if (path.front() != '/') return "/" + std::string(path);
  return std::string(path);
}

Result<Json> cloud_request_json(db::Pool& pool, const CloudJsonRequest& call) {
  std::string base(trim_unicode_whitespace(call.base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return fail("Cloud API base URL is missing.");
  // The base has lost its trailing slashes and the path starts with one, so a base ending in "//"
  // and the path "v1" join with a single slash.
  const std::string url = base + normalize_cloud_path(call.path);

  // The joined text is parsed, not the base alone, so the checks below cover exactly the URL that
  // is sent.
  auto parsed = services::parse_absolute_url(url);
  if (!parsed) return fail(parsed.error().reworded("Invalid cloud API URL: " + parsed.error().message));
  if (parsed->scheme != "http" && parsed->scheme != "https") return fail("Cloud API URL must use http or https.");
  if (parsed->host.empty()) return fail("Cloud API URL is missing a host.");

  const auto hosts = TRY(allowed_hosts(pool));
  if (!hosts.contains(parsed->host)) {
    // Hosts must match a permitted one in full. The two local names are the exception, in a
    // development environment only, unless the settings list them anyway.
    const bool local = parsed->host == "localhost" || parsed->host == "127.0.0.1";
    if (!(local && services::is_dev_environment())) return fail("Cloud API host is not allowed.");
  }
  if (!is_token_text(call.method)) return fail("Invalid HTTP method.");

  services::HttpRequest request;
  request.method = call.method;
  request.url = url;
  if (call.headers) {
    for (const auto& [name, value] : *call.headers) {
      if (!is_protected_header(name)) request.headers.emplace_back(name, value);
    }
  }
  if (call.body) {
    request.body = records::json_text(*call.body);
    // A content type given by the caller is kept; JSON is only the default.
    if (!request.header("Content-Type")) request.set_header("Content-Type", "application/json");
  }
  // With no body the shared client sends Content-Length 0 for POST, PUT and PATCH.
  services::add_client_headers(request);
  auto token = TRY(services::read_setting_value(pool, services::kCloudAppTokenKey));
  // A blank stored token counts as none, and the request goes out without one.
  if (token && !trim_unicode_whitespace(*token).empty()) {
    request.bearer_token = std::string(trim_unicode_whitespace(*token));
  }

  auto response = TRY(services::shared_http_client()->send(request));
  // A view into the response body, so the response has to stay alive and unchanged while it is
  // used.
  const std::string_view text = trim_unicode_whitespace(response.body);
  const bool ok = response.status >= 200 && response.status <= 299;
  // Whatever goes wrong from here on is the cloud's answer.
  const auto remote = [&](std::string message) {
    return fail(services::remote_failure(response.status, std::move(message)));
  };
  if (text.empty()) {
    // A successful reply may have no body, and callers still get a JSON object.
    if (ok) return Json::object();
    return remote("Empty response from cloud API.");
  }
  auto value = records::parse_json_text(text);
  if (!value) {
    // Text that is not JSON is a failure even with a success status. The quote stops at 200 code
    // points, so no character is cut in half.
    return remote("Invalid JSON response (status " + std::to_string(response.status) + "): " + value.error().message +
                  ". Body: " + first_code_points(text, 200));
  }
  if (ok) return std::move(*value);

  Json& answer = *value;
  std::string message = "Request failed";
  if (answer.is_object()) {
    auto it = answer.find("error");
    if (it != answer.end() && it->is_string()) message = it->get<std::string>();
    // The HTTP status replaces any "status" in the answer, while "message" is only filled in when
    // missing. A 403 with {"error":"denied"} becomes
    // {"error":"denied","message":"denied","status":403}.
    answer["status"] = response.status;
    if (!answer.contains("message")) answer["message"] = message;
    // Written like every JSON value of the program: object keys in byte order.
    std::string text = records::json_text(records::normalized_json(answer));
    // Measured after the additions above, since this is the text passed on.
    if (count_code_points(text) <= services::kQuotedReplyMaxChars) return remote(std::move(text));
    return remote(records::json_text(shortened_error_answer(answer, message, response.status)));
  }
  // An error answer that is an array or a plain value has no members to read, so the general
  // message stands.
  return remote(message);
}

}  // namespace kerbonix::kerboai
