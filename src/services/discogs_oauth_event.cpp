/*
 * Builds the JSON of a Discogs sign-in result and emits it under the event's name.
 */
#include "services/discogs_oauth_event.hpp"

#include "platform/app_handle.hpp"

namespace kerbonix::services {

namespace {
// Null stands in for an absent text, so a payload without a verifier still carries that key and
// the object has the same four keys every time.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
}  // namespace

Json encode_payload(const DiscogsOauthCallbackPayload& payload) {
  Json out = Json::object();
  out["success"] = payload.success;
  out["verifier"] = optional_text(payload.verifier);
  out["oauth_token"] = optional_text(payload.oauth_token);
  out["error"] = optional_text(payload.error);
  return out;
}

Result<void> emit_discogs_oauth(platform::AppHandle& app, const DiscogsOauthCallbackPayload& payload) {
  return app.emit(kDiscogsOauthEvent, encode_payload(payload));
}

}  // namespace kerbonix::services
