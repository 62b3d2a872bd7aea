#pragma once
// The one process-wide HTTP client (libcurl). Every handle shares one
// connection and TLS-session cache, so requests to the cloud host reuse their
// connections across all subsystems.
//
// A request that carries a token or the program's cloud identity goes only to an
// https address, or to plain http on this machine's loopback interface; anything
// else is refused before a byte is sent.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::services {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;  // bytes, sent as they are
  // Sent as "Authorization: Bearer <token>"; never written to any message.
  std::optional<std::string> bearer_token;
  // Replace the client's time-outs for this request only.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;
  // When set to true while the request runs, the transfer stops and the send
  // fails with kRequestCancelledMessage.
  std::shared_ptr<const std::atomic<bool>> cancel;
  // A 2xx body longer than this stops the transfer, and the send fails
  // (invalid_input) saying how much was allowed. Unset: the client's own
  // bound (HttpClientOptions::max_body_bytes).
  std::optional<std::size_t> max_body_bytes;
  // When set, the body of a 2xx reply goes here piece by piece instead of into
  // HttpResponse::body (a large download goes straight to a file); a failure
  // stops the transfer and the send fails with it.
  std::function<Result<void>(std::string_view)> body_sink;

  // Sets (or replaces) a header; names compare without regard to ASCII case.
  HttpRequest& set_header(std::string_view name, std::string_view value);
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final response, in the order received
  std::string body;

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

inline constexpr std::string_view kRequestCancelledMessage = "The request was cancelled.";
// A 2xx reply whose body is not the JSON the caller expected.
inline constexpr std::string_view kDecodeBodyError = "error decoding response body";

// Of a reply outside 200 to 299 the client keeps at most this many bytes and
// stops reading there: such a body only ever feeds a message or a short JSON
// error, and a huge one would only cost memory.
inline constexpr std::size_t kErrorReplyMaxBytes = 64 * 1024;

// A reply body quoted in a message keeps at most this many characters.
inline constexpr std::size_t kQuotedReplyMaxChars = 2000;
// A reply body, or a text that quotes from one (the decoder's message about
// it), as a message may carry it: cut to kQuotedReplyMaxChars characters on a
// character boundary, with "…" when something was cut. A whole HTML page is
// first reduced to one line of its text (tags dropped, white space folded).
std::string reply_text_for_message(std::string_view text);

inline constexpr std::string_view kVersionHeader = "X-Kerbonix-Version";
inline constexpr std::string_view kClientHeader = "X-Kerbonix-Client";

// Sets the two identification headers.
HttpRequest& add_client_headers(HttpRequest& request);

// Succeeds for an https URL and for an http URL whose host is a loopback address
// (127.0.0.0/8, ::1, localhost); otherwise the message says why.
Result<void> check_cloud_url(std::string_view url);

struct UrlParts {
  std::string scheme;  // lower-case
  std::string host;    // lower-case; "[…]" for an IPv6 address
  bool has_user_info = false;  // a user name or password before the host ("user@", ":pass@")
  std::optional<int> port;     // only when the URL names one other than its scheme's default
  std::string path;            // as written (still percent-encoded); "/" when the URL has none
  std::string query;           // as written, without the "?"; empty when there is none
};
// Reads an absolute URL of any scheme; a URL without a host has an empty host.
// Fails with the URL parser's own description.
Result<UrlParts> parse_absolute_url(std::string_view text);

// True when the request carries a token or the cloud identity headers, so that
// check_cloud_url must pass before it is sent.
bool carries_cloud_identity(const HttpRequest& request);

// No answer the program reads whole comes near this; a larger one is a fault
// or a hostile server, and reading it would only cost memory.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} * 1024 * 1024;

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{60'000};
  // Of a 2xx answer, for a request that states no bound of its own.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
};

// Why a request got no response, in the transport's own words: kind timed_out
// when it ran out of time (connecting or waiting for the answer), cancelled
// when it was stopped on request, invalid_input for a request that can't be
// sent (a refused URL, a header that can't be written), remote when the other
// side couldn't be reached or broke off, internal for the client's own faults.
using HttpFailure = Error;

// A reply outside 200 to 299 as an error: kind remote, with the reply's HTTP
// status as its code.
Error remote_failure(long status, std::string message);

// The code of the failure of a 2xx answer stopped at its bound (kind
// invalid_input): the request was answered, but not read.
inline constexpr int kAnswerPastBoundCode = 1;

// Whether the failure leaves open what the other side did with the request:
// it may have arrived and been acted on, while its answer was not read whole
// (the transfer broke or got nothing back, time ran out, the answer passed its
// bound). Not for a request refused before sending, nor a stop on request.
bool answer_not_read_whole(const HttpFailure& failure);

class HttpClient {
 public:
  // Fails with libcurl's description when the shared caches can't be set up.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole response (of a status outside 200
  // to 299, its first kErrorReplyMaxBytes bytes). Any HTTP status is a
  // response; a failure (an HttpFailure) is the transport's own description
  // or a refused URL. Safe to call from any number of threads at once.
  Result<HttpResponse> send(const HttpRequest& request) const;
  // The same, for callers that word a time-out their own way.
  Result<HttpResponse> send_request(const HttpRequest& request) const { return send(request); }

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Shared;
  HttpClient(HttpClientOptions options, std::unique_ptr<Shared> shared);

  HttpClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

using HttpClientHandle = std::shared_ptr<const HttpClient>;

// The process-wide client, built on first use (connect time-out 10 s, whole
// request 60 s, answers up to kDefaultMaxBodyBytes).
HttpClientHandle shared_http_client();

}  // namespace kerbonix::services
