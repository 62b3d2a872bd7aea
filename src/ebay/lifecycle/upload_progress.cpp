/*
 * Maps a photo count onto the job's progress range; 1 of 3 photos gives a share of 0.333, so 10 +
 * 20 = 30.
 */
#include "ebay/lifecycle/upload_progress.hpp"

#include <cmath>

namespace kerbonix::ebay::lifecycle {

std::int64_t revise_upload_progress(std::size_t uploaded, std::size_t total) {
  if (total == 0) return kUploadProgressEnd;
  // Both counts become doubles first, as whole-number division would give 0 until the last photo.
  const double share = static_cast<double>(uploaded) / static_cast<double>(total);
  const double span = static_cast<double>(kUploadProgressEnd - kUploadProgressStart);
  return kUploadProgressStart + static_cast<std::int64_t>(std::round(share * span));
}

}  // namespace kerbonix::ebay::lifecycle
