#pragma once
// The loopback listener that catches the browser's return from the Discogs
// sign-in: standalone Asio with its own io_context, bound to 127.0.0.1 only,
// connections served side by side, one read of at most 8192 bytes per
// connection.
//
// It reports a verifier only when the callback's oauth_token is the one in the
// authorize URL the cloud answered for this sign-in (before that answer, or for
// another token, the browser gets 400 "Bad request." and the listener waits on);
// an authorize URL without a token leaves any verifier acceptable. A failure
// (`error`, `denied`) is reported on the same terms: it must name that token
// (as `oauth_token` or as the `denied` value) or, for an `error`, the `state`
// the authorize URL named. A connection that stays silent past the read
// time-out, is reset or fails is dropped and listening goes on; an accept
// failure ends the listener. Every listener ends with exactly one
// "discogs:oauth" event: the callback, the time-out, or the accept failure.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "services/events.hpp"
#include "sources/discogs/discogs_sign_in.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::discogs {

inline constexpr std::string_view kDiscogsOauthTimedOut = "Timed out waiting for Discogs authorization.";

struct DiscogsListenerTimes {
  std::chrono::milliseconds deadline{180'000};     // waiting for a usable callback, on the program clock
  std::chrono::milliseconds read_timeout{10'000};  // waiting for an accepted connection's bytes
};

// "127.0.0.1" for "localhost" and "127.0.0.1"; none for any other host.
std::optional<std::string> loopback_bind_host(std::string_view host);

// The callback's payload from its query: a verifier (success), else an error
// (`error`, `denied`, `error_description` share one slot), else none.
std::optional<services::DiscogsOauthCallbackPayload> read_discogs_oauth_callback_query(std::string_view query);

// The exact bytes written to the browser: status line ("Not Found" for 404,
// "Bad Request" for 400, "OK" otherwise), Content-Type, Content-Length,
// "Connection: close", the body.
std::string write_loopback_http_response(int status, std::string_view body);

// Binds 127.0.0.1 at the redirect's port and starts the listener task on the
// app's runtime. The gate it answers lets the sign-in name the authorize URL
// once the cloud answered it. Fails with "Unable to bind Discogs loopback
// listener: <reason>".
Result<std::shared_ptr<DiscogsCallbackGate>> start_discogs_oauth_listener(platform::AppHandle& app,
                                                         const DiscogsLoopbackRedirect& redirect,
                                                         DiscogsListenerTimes times = {});

}  // namespace kerbonix::discogs
