/*
 * Runs both flavours through one function, `request_analysis`; the public entry points only choose
 * the constant that holds paths, labels and the image-key switch. One idempotency key is settled
 * first and goes into the cache check and the analysis request alike, which ties the two together
 * for the cloud. The photos are uploaded only when neither the cache check nor a wait for a
 * running analysis gave an answer. A failed wait or upload ends the exchange at once through TRY.
 */
#include "kerboai/analysis_request.hpp"

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "kerboai/error_messages.hpp"
#include "kerboai/transport.hpp"
#include "kerboai/upload.hpp"
#include "records/encode.hpp"
#include "services/http_client.hpp"

namespace kerbonix::kerboai {

namespace {

struct Flavour {
  std::string_view check_path;
  std::string_view check_label;
  std::string_view analyze_path;
  std::string_view label;
  bool image_hashes;
};

constexpr Flavour kKerboAi{"/cache-check", "KerboAI cache check", "/analyze", "KerboAI analysis", false};
constexpr Flavour kCloudAi{"/ai/cache-check", "Cloud AI cache check", "/ai/analyze", "Cloud AI analysis", true};

// Keeps the order of the images. Starting from an explicit array makes an empty list go out as []
// rather than null.
Json image_keys(const std::vector<PreparedAnalysisImage>& images) {
  Json keys = Json::array();
  for (const auto& image : images) keys.push_back(image.key);
  return keys;
}

Result<AnalyzeResponse> request_analysis(const Flavour& flavour, const AnalysisExchange& x) {
  const services::HttpClientHandle client = x.client ? x.client : services::shared_http_client();
  // Trimming serves only the blank test: "  " is replaced by a computed key, while " k " is sent
  // with its spaces.
  const std::string key = trim_unicode_whitespace(x.idempotency_key).empty()
                              ? compute_kerboai_idempotency_key(x.listing_id, x.images)
                              : x.idempotency_key;

  Json check_body = Json::object();
  check_body["payload"] = x.payload;
  if (flavour.image_hashes) check_body["imageHashes"] = image_keys(x.images);
  check_body["idempotencyKey"] = key;
  AiRequest check{
      std::string(flavour.check_label), x.base_url, std::string(flavour.check_path), x.token, client, check_body};
  // Copies the check's path and body and changes only the label, so the wait repeats the cache
  // check but carries the analysis label.
  AiRequest wait = check;
  wait.label = std::string(flavour.label);

  // Each successful exit below passes through here, so cached, awaited and fresh answers get the
  // same note handling.
  auto finish = [](AnalyzeResponse response) { return apply_ai_success_note(std::move(response)); };

  AiRequestOutcome outcome = send_ai_request(check);
  if (auto* cached = std::get_if<AiOutcomeCached>(&outcome)) {
    cached->response.cached = true;
    return finish(std::move(cached->response));
  }
  if (std::holds_alternative<AiOutcomeRunning>(outcome)) {
    auto waited = TRY(send_ai_request_with_active_wait(wait));
    // A wait that ends without an answer falls through to the upload and a fresh analysis.
    if (waited) return finish(std::move(*waited));
  }
  // A failed, missed or unreachable cache check just means: analyse now.

  UploadedImages uploaded = TRY(upload_analysis_images(client, x.base_url, x.token, x.images, x.cache_dir));
  Json body = Json::object();
  body["payload"] = x.payload;
  Json uris = Json::array();
  for (const auto& uri : uploaded.gcs_uris) uris.push_back(uri);
  body["gcsUris"] = std::move(uris);
  if (flavour.image_hashes) body["imageHashes"] = image_keys(x.images);
  body["idempotencyKey"] = key;
  // A plain JSON value, so its keys go out in ascending order like every JSON
  // value object the cloud gets from us.
  body["clientUpload"] = records::to_json_value(uploaded.stats);

  auto sent = client->send_request(
      build_cloud_post(join_cloud_url(x.base_url, flavour.analyze_path), x.token, body, kAnalyzeTimeout));
  if (!sent) return fail(describe_ai_transport_error(flavour.label, sent.error()));
  if (sent->status >= 200 && sent->status <= 299) {
    auto answer = parse_analyze_response_text(sent->body);
    if (!answer) return fail(services::reply_text_for_message(answer.error().message));
    return finish(std::move(*answer));
  }
  if (sent->status == 409) {
    // The cloud is already analysing this key: wait for that answer instead.
    auto waited = TRY(send_ai_request_with_active_wait(wait));
    // Without an answer from this wait, the 409 itself is described as the error below; the
    // analysis is not sent a second time.
    if (waited) return finish(std::move(*waited));
  }
  return fail(describe_ai_error_response(sent->status, sent->body));
}

}  // namespace

Result<AnalyzeResponse> request_kerboai_analysis(const AnalysisExchange& exchange) {
  return request_analysis(kKerboAi, exchange);
}

Result<AnalyzeResponse> request_cloud_ai_analysis(const AnalysisExchange& exchange) {
  return request_analysis(kCloudAi, exchange);
}

}  // namespace kerbonix::kerboai
