/*
 * Resolves each photo to a storage URI, first through the local upload cache and then by
 * uploading. Cached URIs count only once the cloud confirms them; the remaining files are signed
 * in one request and sent by a few workers on the task pool. Results land in one slot per image,
 * so the output keeps the image order whichever way a URI was found. New URIs are recorded in the
 * cache, which is saved after the uploads succeed.
 */
#include "kerboai/upload.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "kerboai/transport.hpp"
#include "kerboai/upload_cache.hpp"
#include "platform/image_types.hpp"
#include "platform/paths.hpp"
#include "platform/text_files.hpp"
#include "platform/runtime.hpp"
#include "services/http_client.hpp"

namespace kerbonix::kerboai {

namespace {

// Part milliseconds are dropped, so 1.9 ms counts as 1. Equal or reversed times give 0, never a
// negative duration.
std::int64_t whole_millis(SteadyTime from, SteadyTime to) {
  const auto d = to - from;
  if (d.count() <= 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ms);
}

Result<std::string> read_whole_file(const std::string& path) {
  // Names only the file, not its folder, in the text the user sees.
  const std::string message = "Couldn't read the photo file " + std::filesystem::path(path).filename().string() +
                              ". Check that it is still there, then run KerboAI again.";
  auto bytes = platform::read_regular_file(path, {platform::kMaxImageFileBytes, "photos"});
  if (!bytes) {
    const auto kind = bytes.error().kind;
    // These two kinds keep the reader's own message, since telling the user to check that the file
    // is still there would not help. Other read failures get the message above.
    if (kind == platform::FileReadError::Kind::not_a_file || kind == platform::FileReadError::Kind::too_large) {
      return fail(std::move(bytes.error()));
    }
    return fail(message);
  }
  return std::move(*bytes);
}

// The set of URIs the verification answer confirms; an answer that can't be
// read confirms nothing.
std::set<std::string> confirmed_uris(const std::string& body) {
  std::set<std::string> confirmed;
  auto answer = parse_verify_uploads_response_text(body);
  if (!answer) return confirmed;
  for (const auto& result : answer->results) {
    // A URI reported as not existing and one left out of the answer are treated alike: neither is
    // confirmed.
    if (result.exists) confirmed.insert(result.gcs_uri);
  }
  return confirmed;
}

// One image still to be sent. The index is its place in the full image list, which differs from
// its place in the upload list once cached images are skipped: with images 1 and 3 of 0 to 4
// cached, the list holds indexes 0, 2 and 4.
struct FileToUpload {
  std::size_t index;
  std::string path;
  std::string key;
};

// Runs the uploads on the task pool, at most kUploadWorkers at once; the first
// failure stops the uploads still running and every one not yet started.
Result<void> run_uploads(const services::HttpClientHandle& client, const std::vector<CloudSignedUpload>& uploads,
                         const std::vector<FileToUpload>& files) {
  // The mutex guards next, running and error. The abort flag is atomic because running transfers
  // look at it without the lock.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t next = 0;
    std::size_t running = 0;
    std::optional<Error> error;
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
  };
  // Each worker owns a share of this state, so the mutex still exists while the last worker
  // unlocks it, even if the waiting caller has already returned.
  auto shared = std::make_shared<Shared>();
  // Two uploads start two workers. With no uploads no worker starts and the wait below ends at
  // once.
  const std::size_t workers = std::min(kUploadWorkers, uploads.size());
  {
    std::lock_guard lock(shared->mutex);
    // Set to the full count before any worker starts; otherwise one that finished quickly could
    // bring it to zero while others were still to be spawned.
    shared->running = workers;
  }
  for (std::size_t w = 0; w < workers; ++w) {
    // The client and both lists are captured by reference, which holds only because this function
    // does not return before the last worker has finished with them.
    platform::Runtime::global().spawn([shared, &client, &uploads, &files] {
      for (;;) {
        std::size_t i = 0;
        {
          std::lock_guard lock(shared->mutex);
          // Checking for an error and taking the next index under one lock hands each upload out
          // once and lets none start after a failure was stored.
          if (shared->error || shared->next >= uploads.size()) break;
          i = shared->next++;
        }
        auto sent = upload_signed_image(client, uploads[i], files[i].path, shared->abort);
        if (!sent) {
          std::lock_guard lock(shared->mutex);
          // The first failure is the run's message; the uploads it stopped only echo it.
          if (!shared->error) {
            // The worker doesn't leave here; it goes round again and stops at the error check, so
            // the count below is lowered in one place.
            shared->error = std::move(sent.error());
            shared->abort->store(true);
          }
        }
      }
      std::lock_guard lock(shared->mutex);
      if (--shared->running == 0) shared->done.notify_all();
    });
  }
  std::unique_lock lock(shared->mutex);
  // Waits for all workers even after a failure, because those still stopping use the caller's
  // data.
  shared->done.wait(lock, [&] { return shared->running == 0; });
  if (shared->error) return fail(*shared->error);
  return {};
}

}  // namespace

// The ending is compared without regard to case, so "A.PNG" is image/png. Every ending not listed,
// and a name with none, is sent as JPEG.
std::string upload_content_type(std::string_view path) {
  const std::string lower = ascii_lower(path);
  auto ends = [&](std::string_view suffix) { return std::string_view(lower).ends_with(suffix); };
  if (ends(".png")) return "image/png";
  if (ends(".webp")) return "image/webp";
  if (ends(".gif")) return "image/gif";
  if (ends(".bmp")) return "image/bmp";
  if (ends(".tif") || ends(".tiff")) return "image/tiff";
  return "image/jpeg";
}

Result<void> upload_signed_image(const services::HttpClientHandle& client, const CloudSignedUpload& upload,
                                 const std::string& path, std::shared_ptr<const std::atomic<bool>> abort) {
  // The request carries no identity, so the client would not check the address
  // itself: a signed URL must still be https, or http on this machine.
  TRY_VOID(services::check_cloud_url(upload.upload_url));
  services::HttpRequest request;
  request.method = "PUT";
  request.url = upload.upload_url;
  // Taken from the signing answer rather than worked out again from the path, so the PUT matches
  // what was signed.
  request.set_header("Content-Type", upload.content_type);
  request.body = TRY(read_whole_file(path));
  request.connect_timeout = kConnectTimeout;
  request.timeout = kUploadTimeout;
  // The flag is shared with the other uploads of the run, so the first failure cuts this transfer
  // short as well.
  request.cancel = std::move(abort);
  auto sent = client->send_request(request);
  if (!sent) return fail(describe_ai_transport_error("KerboAI image upload", sent.error()));
  if (sent->status < 200 || sent->status > 299) {
    return fail(
        services::remote_failure(sent->status, "Upload failed: " + services::reply_text_for_message(sent->body)));
  }
  return {};
}

Result<UploadedImages> upload_analysis_images(const services::HttpClientHandle& client, std::string_view base_url,
                                              std::string_view token, const std::vector<PreparedAnalysisImage>& images,
                                              const std::filesystem::path& cache_dir) {
  const SteadyTime start = now_steady();
  UploadedImages out;
  CloudUploadStats& stats = out.stats;
  // The cache lives in the private per-user temp directory unless the caller
  // names one; without either the run simply uploads everything it must.
  std::filesystem::path dir = cache_dir;
  if (dir.empty()) {
    if (auto private_dir = platform::private_temp_dir()) dir = *private_dir;
  }
  // Without a directory the cache is empty and has no path, which makes the save at the end do
  // nothing.
  UploadCache cache = dir.empty() ? UploadCache{} : load_upload_cache(dir);
  // One slot per image, filled by a confirmed cache entry or by an upload. An empty slot marks
  // work still to do.
  std::vector<std::optional<std::string>> slots(images.size());
  stats.files = static_cast<std::int64_t>(images.size());

  const auto candidates = find_cached_uploads(cache, images);
  // Starts with the images the cache doesn't know; candidates that fail verification are added
  // below. With 5 images, 3 candidates and 1 of them unconfirmed, misses go from 2 to 3, with 2
  // hits and 1 stale.
  stats.cache_misses = stats.files - static_cast<std::int64_t>(candidates.size());
  if (!candidates.empty()) {
    Json uris = Json::array();
    for (const auto& [index, uri] : candidates) uris.push_back(uri);
    auto verified = client->send_request(
        build_cloud_post(join_cloud_url(base_url, "/uploads/verify"), token, Json{{"gcsUris", uris}}, kCheckTimeout));
    // A failed verification does not fail the run. All slots stay empty, so every image is
    // uploaded again while the cache entries remain for next time.
    if (!verified || verified->status < 200 || verified->status > 299) {
      // The cloud could not say; nothing is trusted and nothing forgotten.
      stats.cache_misses = stats.files;
    } else {
      const auto confirmed = confirmed_uris(verified->body);
      for (const auto& [index, uri] : candidates) {
        if (confirmed.contains(uri)) {
          slots[index] = uri;
          ++stats.cache_hits;
        } else {
          // The cloud answered but did not confirm this URI, so the entry is dropped and the empty
          // slot sends the image to upload.
          forget_upload(cache, images[index].key);
          ++stats.cache_misses;
          ++stats.cache_stale;
        }
      }
    }
  }
  stats.verify_ms = whole_millis(start, now_steady());

  std::vector<FileToUpload> files;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!slots[i]) files.push_back(FileToUpload{i, images[i].path, images[i].key});
  }
  if (!files.empty()) {
    const SteadyTime sign_start = now_steady();
    Json list = Json::array();
    for (const auto& file : files) {
      // Only the base name: where the photo lies on this machine stays here.
      list.push_back(Json{{"name", std::filesystem::path(file.path).filename().string()},
                          {"contentType", upload_content_type(file.path)},
                          {"contentHash", file.key}});
    }
    auto signed_answer = client->send_request(
        build_cloud_post(join_cloud_url(base_url, "/uploads/sign"), token, Json{{"files", list}}, kCheckTimeout));
    if (!signed_answer) return fail(describe_ai_transport_error("KerboAI upload signing", signed_answer.error()));
    if (signed_answer->status < 200 || signed_answer->status > 299) {
      return fail(services::remote_failure(
          signed_answer->status, "Failed to sign uploads: " + services::reply_text_for_message(signed_answer->body)));
    }
    auto signed_uploads = parse_cloud_sign_response_text(signed_answer->body);
    if (!signed_uploads) return fail(services::reply_text_for_message(signed_uploads.error().message));
    const SteadyTime upload_start = now_steady();
    stats.sign_ms = whole_millis(sign_start, upload_start);
    // Uploads and files are paired by position from here on, and the workers index both lists with
    // the same number, so the counts must agree first.
    if (signed_uploads->uploads.size() != files.size()) return fail("Upload count mismatch.");

    // A failure returns here, before any URI of this run is recorded, so the cache gains entries
    // only from runs whose uploads all succeeded.
    TRY_VOID(run_uploads(client, signed_uploads->uploads, files));
    stats.upload_ms = whole_millis(upload_start, now_steady());
    stats.uploaded = static_cast<std::int64_t>(signed_uploads->uploads.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& uri = signed_uploads->uploads[i].gcs_uri;
      // The stored index leads from the upload list back to the image's own slot.
      slots[files[i].index] = uri;
      record_upload(cache, files[i].key, uri);
    }
  }
  // Also reached when nothing had to be uploaded; the cache writes only if it was changed.
  save_upload_cache(cache);
  stats.total_ms = whole_millis(start, now_steady());

  out.gcs_uris.reserve(images.size());
  for (auto& slot : slots) {
    if (!slot) return fail("Upload resolution failed.");
    out.gcs_uris.push_back(std::move(*slot));
  }
  return out;
}

}  // namespace kerbonix::kerboai
