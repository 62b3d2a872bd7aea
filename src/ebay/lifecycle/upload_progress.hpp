#pragma once
// The job progress a revise shows while its photos go up to eBay: the range
// and the formula. The updates themselves go through jobs::JobProgressReporter,
// which lands them in upload order and none after the job's next state.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kerbonix::ebay::lifecycle {

// Where the upload stage begins and ends.
inline constexpr std::int64_t kUploadProgressStart = 10;
inline constexpr std::int64_t kUploadProgressEnd = 70;
inline constexpr std::string_view kUploadingStage = "uploading";

// 10 + (uploaded / total) x 60, rounded half away from zero; 70 without photos.
std::int64_t revise_upload_progress(std::size_t uploaded, std::size_t total);

}  // namespace kerbonix::ebay::lifecycle
