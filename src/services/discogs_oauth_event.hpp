#pragma once
// The "discogs:oauth" event: what the Discogs sign-in listener brought back from
// the browser (a verifier, or an error, or its time-out). Kept beside events.hpp
// rather than in it so that only the sign-in code includes it.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::services {

inline constexpr std::string_view kDiscogsOauthEvent = "discogs:oauth";

// A success has a verifier (and perhaps the token), a failure only an error.
struct DiscogsOauthCallbackPayload {
  bool success = false;
  std::optional<std::string> verifier;
  std::optional<std::string> oauth_token;
  std::optional<std::string> error;
};

// {"success", "verifier", "oauth_token", "error"}, absent values as null.
Json encode_payload(const DiscogsOauthCallbackPayload& payload);
Result<void> emit_discogs_oauth(platform::AppHandle& app, const DiscogsOauthCallbackPayload& payload);

}  // namespace kerbonix::services
