#pragma once
// The Discogs sign-in through the cloud: the start (with the loopback redirect
// the browser comes back to, when a listener can wait there) and the finish
// with the verifier the user or the listener brought back.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::discogs {

inline constexpr std::string_view kDiscogsRedirectSettingKey = "discogs_loopback_redirect_url";
inline constexpr std::string_view kDefaultDiscogsRedirect = "http://127.0.0.1:8974/oauth/discogs";

// An accepted loopback redirect: http, host "localhost" or "127.0.0.1", an
// explicit port.
struct DiscogsLoopbackRedirect {
  std::string url;   // normalised: sent to the cloud as the callback
  std::string host;  // lower-case, as written
  int port = 0;
  std::string path;  // "/" when none
};

Result<DiscogsLoopbackRedirect> validate_discogs_loopback_redirect(std::string_view text);

struct DiscogsOauthCallback {
  std::string verifier;  // empty when none was found
  std::optional<std::string> oauth_token;
};

// A bare verifier, a query text ("oauth_token=…&oauth_verifier=…", with or
// without a leading "?") or the whole callback URL.
DiscogsOauthCallback parse_discogs_oauth_callback(std::string_view text);

// The first `name=` piece of the text after its first "?" (the whole text
// without one), trimmed and percent-decoded ("+" kept); none when blank.
std::optional<std::string> extract_query_text_param(std::string_view text, std::string_view name);

// What a running listener is told once the cloud answered the authorize URL:
// the callback's oauth_token must then match the one in that URL.
class DiscogsCallbackGate {
 public:
  virtual ~DiscogsCallbackGate() = default;
  virtual void authorize_url_answered(std::string_view authorize_url) = 0;
};

// Starts a listener for the redirect; a failure means the sign-in goes on
// without a callback.
using DiscogsListenerStarter =
    std::function<Result<std::shared_ptr<DiscogsCallbackGate>>(const DiscogsLoopbackRedirect&)>;

// Asks the cloud to begin a sign-in: {"authorize_url", "manual_verifier_required"}.
// Clears the stored status on success so the next check asks the cloud.
Result<Json> request_discogs_token(db::Pool& pool, const DiscogsListenerStarter& start_listener);

// Finishes the sign-in with the verifier text and stores the account as
// connected.
Result<void> exchange_discogs_token(db::Pool& pool, std::string_view verifier_text);

}  // namespace kerbonix::discogs
