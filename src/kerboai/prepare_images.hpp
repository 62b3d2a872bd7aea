#pragma once
// Photos shrunk into small JPEGs before they go to KerboAI. Prepared files are
// kept in a cache folder under the private temp directory, named by the
// photo's content hash, so a later analysis of the same photo reuses them.
// Preparing one photo never fails: whatever goes wrong, the photo's own file
// is sent instead.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "kerboai/request_keys.hpp"

namespace kerbonix::kerboai {

inline constexpr std::string_view kPreparedImageFolderName = "kerbonix-kerboai-cache";
inline constexpr std::uint32_t kPreparedImageMaxSide = 1200;
inline constexpr int kPreparedImageJpegQuality = 78;
// Photos prepared at the same time.
inline constexpr std::size_t kPreparedImageWorkers = 3;

// What preparation reads of a photo: its file and its content hash text.
struct AnalysisPhoto {
  std::string file_path;
  std::string hash;
};

// Called after each photo is done, in the order they finish, with the number
// done so far and the total. Calls never overlap.
using PrepareProgress = std::function<void(std::size_t done, std::size_t total)>;

// "prepared:v1:" and the SHA-256 of the bytes in lower-case hex.
std::string prepared_image_key(std::string_view bytes);

// `kerbonix-kerboai-cache` in the private temp directory.
Result<std::filesystem::path> analysis_image_cache_dir();

// The photo's own file: keyed by its bytes, or "photo:v1:<hash>" when it
// can't be read.
PreparedAnalysisImage fallback_prepared_image(const AnalysisPhoto& photo);

// One photo, prepared into `cache_dir` or reused from it. Blocking.
PreparedAnalysisImage prepare_analysis_image(const AnalysisPhoto& photo, const std::filesystem::path& cache_dir);

// Every photo, three at a time on the CPU pool; the answer is in photo order.
// Fails only when a worker itself breaks down.
Result<std::vector<PreparedAnalysisImage>> prepare_analysis_images(const std::vector<AnalysisPhoto>& photos,
                                                                   const std::filesystem::path& cache_dir,
                                                                   const PrepareProgress& progress = {});

}  // namespace kerbonix::kerboai
