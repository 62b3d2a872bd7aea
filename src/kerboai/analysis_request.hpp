#pragma once
// One KerboAI analysis exchange with the cloud: a cache check that may answer
// at once (or say the same request is running), else the upload of the photos
// and the analysis request itself. Two flavours differ in paths, labels and in
// whether the image keys travel in the bodies.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/request_keys.hpp"
#include "services/http_client.hpp"

namespace kerbonix::kerboai {

struct AnalysisExchange {
  std::string base_url;
  std::string token;
  std::string listing_id;
  std::vector<PreparedAnalysisImage> images;
  Json payload;
  std::string idempotency_key;        // blank: computed from the listing and images
  std::filesystem::path cache_dir;    // the upload cache's folder; empty: the private temp directory
  services::HttpClientHandle client;  // the shared client when empty
};

// "/cache-check" then "/analyze" (listing analysis and its debug rerun).
Result<AnalyzeResponse> request_kerboai_analysis(const AnalysisExchange& exchange);
// "/ai/cache-check" then "/ai/analyze", with the image keys (item specifics,
// short titles and their reruns).
Result<AnalyzeResponse> request_cloud_ai_analysis(const AnalysisExchange& exchange);

}  // namespace kerbonix::kerboai
