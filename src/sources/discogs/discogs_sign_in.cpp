/*
 * Runs both ends of the Discogs sign-in through the cloud service. request_discogs_token tries to
 * start a loopback listener, posts the start call and passes the authorize URL to the listener's
 * gate; exchange_discogs_token takes the verifier, posts the finish call and stores the
 * connection. A listener that cannot start does not fail the sign-in: the callback address is left
 * out of the request and the result asks for a manual verifier.
 */
#include "sources/discogs/discogs_sign_in.hpp"

#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"
#include "services/http_status.hpp"
#include "services/settings_access.hpp"
#include "sources/discogs/discogs_connection.hpp"

namespace kerbonix::discogs {

namespace {

constexpr std::string_view kRedirectWarning = "[discogs][oauth] invalid loopback redirect setting: ";

Result<Json> post_discogs_connect(const services::CloudIntegrationsAccess& access, std::string_view path,
                                  const Json& body) {
  // The paths given here begin with a slash, so all closing slashes are taken off the base to
  // avoid a doubled one. The view points into access, which outlives it.
  std::string_view base = access.base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  services::HttpRequest request;
  request.method = "POST";
  request.url = std::string(base) + std::string(path);
  request.set_header("Authorization", "Bearer " + access.token);
  services::add_client_headers(request);
  request.set_header("Content-Type", "application/json");
  request.body = body.dump();
  const auto response = TRY(services::shared_http_client()->send(request));
  // Only 200 to 299 counts as success; a 302 handed back by the client is a failure too. The
  // reply's text goes into the message, made valid UTF-8 first because the body may hold other
  // bytes.
  if (response.status < 200 || response.status > 299) {
    return fail(services::remote_failure(response.status, "Discogs connect failed (" +
                                                              services::http_status_text(response.status) + "): " +
                                                              services::reply_text_for_message(
                                                                  lossy_utf8_text(response.body))));
  }
  auto value = records::parse_json_text(response.body);
  if (!value) return fail(ErrorKind::remote, std::string(services::kDecodeBodyError));
  return std::move(*value);
}

// Tells two failures apart: an error while loading is passed on as it is, while a load that finds
// no access becomes invalid_input with a fixed message.
Result<services::CloudIntegrationsAccess> require_cloud_access(db::Pool& pool) {
  auto access = TRY(services::load_cloud_integrations_access(pool));
  if (!access) return fail(ErrorKind::invalid_input, std::string(kCloudUsageNotConfiguredMessage));
  return std::move(*access);
}

// Keeps the redirect, whose URL is sent to the cloud, together with the gate that is later told
// the authorize URL.
struct StartedListener {
  DiscogsLoopbackRedirect redirect;
  std::shared_ptr<DiscogsCallbackGate> gate;
};

// The accepted redirect of this sign-in with its listener running, or none
// (the reason on standard error).
std::optional<StartedListener> start_callback_listener(db::Pool& pool,
                                                               const DiscogsListenerStarter& start_listener) {
  const auto stored = services::read_setting_value(pool, kDiscogsRedirectSettingKey);
  // A failed read gives up the listener, whereas a setting that is unset or blank falls back to
  // the default below.
  if (!stored) {
    log_warn("{}{}", kRedirectWarning, stored.error().message);
    return std::nullopt;
  }
  // The view may point into stored, so stored must stay alive until validation is done.
  const std::string_view text =
      *stored && !is_unicode_blank(**stored) ? trim_unicode_whitespace(**stored) : kDefaultDiscogsRedirect;
  auto redirect = validate_discogs_loopback_redirect(text);
  // A setting that is filled in but invalid is not replaced by the default; the sign-in goes on
  // without a listener.
  if (!redirect) {
    log_warn("{}{}", kRedirectWarning, redirect.error().message);
    return std::nullopt;
  }
  auto started = start_listener(*redirect);
  if (!started) {
    log_warn("[discogs][oauth] loopback listener unavailable: {}", started.error().message);
    return std::nullopt;
  }
  return StartedListener{std::move(*redirect), std::move(*started)};
}

}  // namespace

// Rebuilds the URL from the checked host, port, path and query, so other parts of the text are not
// carried over. The path is settled first because the URL uses it: an empty one becomes "/".
Result<DiscogsLoopbackRedirect> validate_discogs_loopback_redirect(std::string_view text) {
  const auto parts = TRY(services::parse_absolute_url(text));
  const auto refuse = [](std::string_view message) { return fail(ErrorKind::invalid_input, std::string(message)); };
  if (parts.scheme != "http") return refuse("Discogs loopback redirect must start with http://");
  if (parts.host.empty()) return refuse("Discogs loopback redirect must include a host.");
  // The comparison is exact, so other loopback spellings, such as the IPv6 one, are refused.
  if (parts.host != "localhost" && parts.host != "127.0.0.1") {
    return refuse("Discogs loopback redirect must use localhost or 127.0.0.1.");
  }
  if (!parts.port) return refuse("Discogs loopback redirect must include an explicit port.");
  DiscogsLoopbackRedirect redirect;
  redirect.host = parts.host;
  redirect.port = *parts.port;
  redirect.path = parts.path.empty() ? "/" : parts.path;
  redirect.url = "http://" + parts.host + ":" + std::to_string(*parts.port) + redirect.path;
  if (!parts.query.empty()) redirect.url += "?" + parts.query;
  return redirect;
}

// Text without a question mark is searched as a query itself, so a pasted
// "oauth_token=a&oauth_verifier=b" works. Names are compared as written, without percent decoding.
std::optional<std::string> extract_query_text_param(std::string_view text, std::string_view name) {
  const std::size_t question = text.find('?');
  std::string_view query = question == std::string_view::npos ? text : text.substr(question + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    const std::string_view key = trim_unicode_whitespace(piece.substr(0, eq));
    if (key == name) {
      const std::string_view value =
          trim_unicode_whitespace(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
      // The first pair with the name decides: if its value is blank the answer is none, even when
      // a later pair has a value.
      if (value.empty()) return std::nullopt;
      // A value that cannot be decoded is returned as it was written rather than lost.
      if (auto decoded = common::percent_decode_utf8(value)) return decoded;
      return std::string(value);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query = query.substr(amp + 1);
  }
}

DiscogsOauthCallback parse_discogs_oauth_callback(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  DiscogsOauthCallback callback;
  // The empty verifier is how callers learn that nothing was entered; exchange_discogs_token tests
  // for it.
  if (trimmed.empty()) return callback;
  if (auto parts = services::parse_absolute_url(trimmed)) {
    std::optional<std::string> verifier;
    std::optional<std::string> token;
    for (const auto& [key, value] : common::form_url_decode_pairs(parts->query)) {
      const std::string_view v = trim_unicode_whitespace(value);
      // Blank values are skipped, and among filled ones the last wins, unlike
      // extract_query_text_param, which stops at the first.
      if (v.empty()) continue;
      if (key == "oauth_verifier") verifier = std::string(v);
      if (key == "oauth_token") token = std::string(v);
    }
    if (verifier) return DiscogsOauthCallback{std::move(*verifier), std::move(token)};
  }
  // Reached when the text is no absolute URL or its query had no verifier. A bare code such as
  // "abc123" holds no named pair, so the whole trimmed text is taken as the verifier and the token
  // stays none.
  callback.verifier = extract_query_text_param(trimmed, "oauth_verifier").value_or(std::string(trimmed));
  callback.oauth_token = extract_query_text_param(trimmed, "oauth_token");
  return callback;
}

// Cloud access is checked before the listener starts, so a missing setup opens no port. The stored
// connected mark and last-checked value are dropped only after a usable answer, so a failed start
// leaves them alone; errors in dropping them are ignored.
Result<Json> request_discogs_token(db::Pool& pool, const DiscogsListenerStarter& start_listener) {
  const auto access = TRY(require_cloud_access(pool));
  const auto listener = start_callback_listener(pool, start_listener);
  Json body = Json::object();
  if (listener) body["callback_url"] = listener->redirect.url;
  const Json answer = TRY(post_discogs_connect(access, "/discogs/oauth/start", body));
  std::string authorize_url;
  if (answer.is_object()) {
    if (auto it = answer.find("authorize_url"); it != answer.end() && it->is_string()) {
      authorize_url = it->get<std::string>();
    }
  }
  if (is_unicode_blank(authorize_url)) return fail(ErrorKind::remote, "Discogs authorize URL missing.");
  // Must run before the URL is moved into the result below, which leaves the string unspecified.
  if (listener) listener->gate->authorize_url_answered(authorize_url);
  (void)services::delete_setting_value(pool, kDiscogsConnectedKey);
  (void)services::delete_setting_value(pool, kDiscogsLastCheckedKey);
  Json result = Json::object();
  result["authorize_url"] = std::move(authorize_url);
  result["manual_verifier_required"] = !listener.has_value();
  return result;
}

Result<void> exchange_discogs_token(db::Pool& pool, std::string_view verifier_text) {
  const auto callback = parse_discogs_oauth_callback(verifier_text);
  // Checked before access is loaded, so blank input costs no request.
  if (callback.verifier.empty()) return fail(ErrorKind::invalid_input, "Missing Discogs verifier.");
  const auto access = TRY(require_cloud_access(pool));
  Json body = Json::object();
  // The token is sent only when the pasted text carried one; a bare verifier goes alone.
  if (callback.oauth_token) body["oauth_token"] = *callback.oauth_token;
  body["verifier"] = callback.verifier;
  const Json answer = TRY(post_discogs_connect(access, "/discogs/oauth/finish", body));
  // The name is optional: an answer without one, or with a blank one, still completes the sign-in.
  std::optional<std::string> username;
  if (answer.is_object()) {
    if (auto it = answer.find("username"); it != answer.end() && it->is_string()) {
      const std::string_view name = trim_unicode_whitespace(it->get_ref<const std::string&>());
      if (!name.empty()) username = std::string(name);
    }
  }
  // The connection is stored before the request token settings are removed. If storing fails, the
  // function returns here and those settings remain; a failed removal afterwards is ignored.
  TRY_VOID(store_discogs_connection_state(pool, true, username));
  (void)services::delete_setting_value(pool, kDiscogsRequestTokenKey);
  (void)services::delete_setting_value(pool, kDiscogsRequestTokenSecretKey);
  return {};
}

}  // namespace kerbonix::discogs
