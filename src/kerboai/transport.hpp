#pragma once
// Where KerboAI requests go and how one is sent: the base URL and token from
// settings, one POST through the shared HTTP client with its own time-outs,
// the classification of the cloud's cache-check answers, and the wait for an
// analysis that the cloud reports as still running under the same key.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "kerboai/analysis_records.hpp"
#include "services/http_client.hpp"

namespace kerbonix::kerboai {

inline constexpr std::chrono::milliseconds kConnectTimeout{20'000};
inline constexpr std::chrono::milliseconds kCheckTimeout{45'000};  // cache checks, verify, sign
inline constexpr std::chrono::milliseconds kAnalyzeTimeout{420'000};
inline constexpr std::chrono::milliseconds kUploadTimeout{180'000};
// How long a running analysis is waited for before giving up.
inline constexpr std::chrono::seconds kActiveWaitLimit{420};

inline constexpr std::string_view kConnectUsageMessage = "Connect Kerbonix usage in Settings → Integrations.";

struct KerboAiAccess {
  std::string base_url;
  std::string token;
};

// Absent when no base URL can be formed; the connect-usage message when there
// is a base but no token; a failed settings read is its own message.
Result<std::optional<KerboAiAccess>> load_kerboai_access(db::Pool& pool);

// A billing base ending in "/billing" becomes the same base ending in
// "/kerboai"; any other base is kept (trimmed, trailing "/" removed).
std::string derive_kerboai_base_url(std::string_view billing_base);

// base (trailing "/" removed) followed by the path.
std::string join_cloud_url(std::string_view base, std::string_view path);

struct AiRequest {
  std::string label;  // named in messages, e.g. "KerboAI cache check"
  std::string base_url;
  std::string path;
  std::string token;
  services::HttpClientHandle client;
  Json body;
};

// The cloud's answer to one request, classified.
struct AiOutcomeCached {
  AnalyzeResponse response;
};
struct AiOutcomeRunning {};
struct AiOutcomeFailed {
  std::optional<AnalyzeResponse> response;
};
struct AiOutcomeMiss {};
struct AiOutcomeError {
  std::string message;
};
using AiRequestOutcome =
    std::variant<AiOutcomeCached, AiOutcomeRunning, AiOutcomeFailed, AiOutcomeMiss, AiOutcomeError>;

// The POST as every KerboAI and upload-service request is sent: bearer token,
// identification headers, JSON body, connect time-out and the given time-out.
services::HttpRequest build_cloud_post(std::string_view url, std::string_view token, const Json& body,
                                       std::chrono::milliseconds timeout);

// "<label> timed out. Check your connection and try again." for a time-out,
// else the transport's own text; the failure keeps its kind.
Error describe_ai_transport_error(std::string_view label, const services::HttpFailure& failure);

// Never fails: transport trouble is the error outcome, any status but 2xx a miss.
AiRequestOutcome send_ai_request(const AiRequest& request);

// Repeats the request (pausing 100, 200, 400, then 800 ms on the program clock)
// while the analysis runs or the check fails in transport, for up to 420 s.
// A returned answer is marked cached; absent when the cloud has nothing.
Result<std::optional<AnalyzeResponse>> send_ai_request_with_active_wait(const AiRequest& request);

}  // namespace kerbonix::kerboai
