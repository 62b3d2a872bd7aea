/*
 * Finds the base URL and token for KerboAI requests, builds the JSON POST, and sorts each reply
 * into cached, running, failed, miss or error. The waiting variant repeats that single check with
 * growing pauses until the outcome is conclusive or the time limit has passed. Only running and
 * error lead to another try; the other three end the wait at once.
 */
#include "kerboai/transport.hpp"

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "kerboai/error_messages.hpp"
#include "records/encode.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"
#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::kerboai {

namespace {

// A missing setting reads as empty text, so callers need only test for empty. A failed read is
// still passed on as an error.
Result<std::string> read_trimmed(db::Pool& pool, std::string_view key) {
  auto value = TRY(services::read_setting_value(pool, key));
  if (!value) return std::string();
  return std::string(trim_unicode_whitespace(*value));
}

void strip_trailing_slashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

}  // namespace

// "base/billing/" gives "base/kerboai". Slashes are stripped before the suffix test so that a
// trailing one can't hide "/billing".
std::string derive_kerboai_base_url(std::string_view billing_base) {
  std::string url(trim_unicode_whitespace(billing_base));
  strip_trailing_slashes(url);
  constexpr std::string_view kBilling = "/billing";
  if (!url.ends_with(kBilling)) return url;
  url.resize(url.size() - kBilling.size());
  // Without this second pass "base//billing" would become "base//kerboai".
  strip_trailing_slashes(url);
  return url + "/kerboai";
}

// The KerboAI base is preferred, then the API base, then one derived from the billing base, set or
// built in. All four settings are read first, so a failed read ends the call even if its value
// would not have been used.
Result<std::optional<KerboAiAccess>> load_kerboai_access(db::Pool& pool) {
  const std::string kerboai = TRY(read_trimmed(pool, "cloud_kerboai_base_url"));
  const std::string api = TRY(read_trimmed(pool, "cloud_api_base_url"));
  const std::string billing = TRY(read_trimmed(pool, "cloud_billing_base_url"));
  const std::string token = TRY(read_trimmed(pool, services::kCloudAppTokenKey));

  std::string base;
  if (!kerboai.empty()) {
    base = kerboai;
  } else if (!api.empty()) {
    base = api;
  } else {
    base = derive_kerboai_base_url(billing.empty() ? std::string_view(services::kBuiltInBillingBaseUrl) : billing);
  }
  // Tested before the token: no base means an absent result, not an error. A billing setting of
  // just "/" ends here.
  if (base.empty()) return std::optional<KerboAiAccess>{};
  if (token.empty()) return fail(std::string(kConnectUsageMessage));
  return std::optional<KerboAiAccess>{KerboAiAccess{std::move(base), token}};
}

// Adds no slash of its own, so the path must begin with one.
std::string join_cloud_url(std::string_view base, std::string_view path) {
  std::string url(base);
  strip_trailing_slashes(url);
  url += path;
  return url;
}

services::HttpRequest build_cloud_post(std::string_view url, std::string_view token, const Json& body,
                                       std::chrono::milliseconds timeout) {
  services::HttpRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.bearer_token = std::string(token);
  request.set_header("Content-Type", "application/json");
  services::add_client_headers(request);
  request.body = records::json_text(body);
  request.connect_timeout = kConnectTimeout;
  request.timeout = timeout;
  return request;
}

// Only a time-out gets new wording, with the label telling the user which step stalled.
Error describe_ai_transport_error(std::string_view label, const services::HttpFailure& failure) {
  if (failure.is(ErrorKind::timed_out)) {
    return failure.reworded(std::string(label) + " timed out. Check your connection and try again.");
  }
  return failure;
}

AiRequestOutcome send_ai_request(const AiRequest& request) {
  auto client = request.client ? request.client : services::shared_http_client();
  auto sent = client->send_request(
      build_cloud_post(join_cloud_url(request.base_url, request.path), request.token, request.body, kCheckTimeout));
  if (!sent) return AiOutcomeError{describe_ai_transport_error(request.label, sent.error()).message};
  // A refusal such as 404 or 500 counts as a miss, so the waiting loop stops on it and does not
  // retry.
  if (sent->status < 200 || sent->status > 299) return AiOutcomeMiss{};
  auto answer = parse_cloud_kerboai_cache_check_response_text(sent->body);
  // A 2xx reply that can't be parsed is an error outcome, which the waiting loop does retry.
  if (!answer) return AiOutcomeError{services::reply_text_for_message(answer.error().message)};
  // The order matters: running outranks the other flags, and a reply marked cached but carrying no
  // response falls through to failed or miss.
  if (answer->running) return AiOutcomeRunning{};
  if (answer->cached && answer->response) return AiOutcomeCached{std::move(*answer->response)};
  if (answer->failed) return AiOutcomeFailed{std::move(answer->response)};
  return AiOutcomeMiss{};
}

Result<std::optional<AnalyzeResponse>> send_ai_request_with_active_wait(const AiRequest& request) {
  using namespace std::chrono;
  const SteadyTime start = now_steady();
  milliseconds delay{100};
  std::optional<std::string> last_error;
  auto as_cached = [](AnalyzeResponse response) {
    response.cached = true;
    return std::optional<AnalyzeResponse>(std::move(response));
  };
  for (;;) {
    AiRequestOutcome outcome = send_ai_request(request);
    // Measured after the request and used only further down, so a conclusive reply that arrives
    // late is still returned. Whole seconds are compared: 419.9 s counts as 419 and allows another
    // round.
    const bool out_of_time = duration_cast<seconds>(now_steady() - start) >= kActiveWaitLimit;
    if (auto* cached = std::get_if<AiOutcomeCached>(&outcome)) return as_cached(std::move(cached->response));
    if (auto* failed = std::get_if<AiOutcomeFailed>(&outcome)) {
      // A failed analysis that still carries a response is handed back like a cached one; only
      // without a response does the caller get an error.
      if (failed->response) return as_cached(std::move(*failed->response));
      return fail(std::string(kKerboAiTroubleMessage));
    }
    if (std::holds_alternative<AiOutcomeMiss>(outcome)) return std::optional<AnalyzeResponse>{};
    if (auto* error = std::get_if<AiOutcomeError>(&outcome)) {
      // Kept across rounds, so a time-out during a later running reply can still name the last
      // check that went wrong.
      last_error = std::move(error->message);
      if (out_of_time) {
        return fail(Error::timed_out(request.label +
                                     " timed out while waiting for the active request. Last status check failed: " +
                                     *last_error));
      }
    } else if (out_of_time) {
      std::string message = request.label + " timed out while waiting for the active request.";
      if (last_error) message += " Last status check failed: " + *last_error;
      return fail(Error::timed_out(std::move(message)));
    }
    sleep_for(delay);
    // The pauses run 100, 200, 400, 800 and then stay at 800 ms.
    delay = std::min(delay * 2, milliseconds{800});
  }
}

}  // namespace kerbonix::kerboai
