#pragma once
// Turning prepared photos into storage URIs the analysis can name: images the
// upload cache knows are confirmed with one verification request, the others
// get signed upload URLs from the cloud and are PUT there, three at a time.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/request_keys.hpp"
#include "services/http_client.hpp"

namespace kerbonix::kerboai {

inline constexpr std::size_t kUploadWorkers = 3;

struct UploadedImages {
  std::vector<std::string> gcs_uris;  // one per image, in image order
  CloudUploadStats stats;
};

// The MIME type named in the signing request, by the file name's ending.
std::string upload_content_type(std::string_view path);

// `cache_dir` holds the upload cache file; empty means the private temp directory.
Result<UploadedImages> upload_analysis_images(const services::HttpClientHandle& client, std::string_view base_url,
                                              std::string_view token, const std::vector<PreparedAnalysisImage>& images,
                                              const std::filesystem::path& cache_dir);

// One PUT of the file to its signed URL: https (or http on loopback) only, with
// its Content-Type and nothing that identifies the user or the program.
// `abort`, when given, stops the transfer as soon as it is set.
Result<void> upload_signed_image(const services::HttpClientHandle& client, const CloudSignedUpload& upload,
                                 const std::string& path,
                                 std::shared_ptr<const std::atomic<bool>> abort = nullptr);

}  // namespace kerbonix::kerboai
