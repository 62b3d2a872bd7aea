#pragma once
// The job progress a revise shows while its photos go up to eBay. Each
// uploaded photo starts a background update of the job, so the upload never
// waits for the database; the updates may end in any order. The reporter
// keeps a late one from undoing a later state: an update writes only a higher
// progress than the last one written, only while the job is active, and none
// writes once the reporter is closed, which the revise does before it moves
// the job on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "ebay/api/media_upload.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::lifecycle {

// Where the upload stage begins and ends.
inline constexpr std::int64_t kUploadProgressStart = 10;
inline constexpr std::int64_t kUploadProgressEnd = 70;
inline constexpr std::string_view kUploadingStage = "uploading";

// 10 + (uploaded / total) x 60, rounded half away from zero; 70 without photos.
std::int64_t revise_upload_progress(std::size_t uploaded, std::size_t total);

class UploadProgressReporter {
 public:
  // The job is taken to stand at kUploadProgressStart already.
  UploadProgressReporter(platform::AppHandle& app, db::PoolPtr pool, std::string job_id);
  // Closes.
  ~UploadProgressReporter();
  UploadProgressReporter(const UploadProgressReporter&) = delete;
  UploadProgressReporter& operator=(const UploadProgressReporter&) = delete;

  // Starts the background update for `uploaded` of `total` photos.
  void report(std::size_t uploaded, std::size_t total);
  // report() as the upload's callback; it may outlive the reporter.
  api::EbayUploadProgress callback();
  // Once this returns no update writes any more, and none is half written.
  void close();

 private:
  struct Shared;
  static void write(platform::AppHandle& app, Shared& shared, std::int64_t progress);
  platform::AppHandle& app_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kerbonix::ebay::lifecycle
