/*
 * Turns listing photos into small JPEG files in a cache folder and pairs a file path with a key
 * made from content. A batch goes through a worker pool. A photo's worker looks for a cached file,
 * then for one under the older name, and shrinks the original when neither exists. If any of these
 * steps gives nothing, the photo's own file is used, so a batch still has one entry per photo.
 * Workers share just the progress count, guarded by a lock, and their results are put back into
 * photo order at the end.
 */
#include "kerboai/prepare_images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "common/hashing.hpp"
#include "common/parallel.hpp"
#include "kerboai/upload_cache.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"

namespace kerbonix::kerboai {

namespace {

// Longer names can't be a content hash and would only fail at the file system.
constexpr std::size_t kMaxHashLength = 128;

// Only plain hex becomes part of a file name: a stored hash with a slash, dots
// or anything else could otherwise name a file outside the folder.
bool is_plain_hex(std::string_view text) {
  // An empty hash is refused because all such photos would share the one cache name
  // "-1200-v2.jpg".
  if (text.empty() || text.size() > kMaxHashLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The folder, made 0700 when missing; an existing entry must be a real
// directory of ours, never a link.
bool ensure_cache_folder(const std::filesystem::path& dir) {
  // EEXIST is not a failure here: the entry found at that name still has to pass the checks below.
  // mkdir makes one level, so the parent must already exist.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Replaces `path` whole: written under a temporary name, then renamed, so a
// reader never sees half a file and a link at the name is replaced, not followed.
bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
  // mkstemp fills in the six X characters in place, so temp then holds the real name. It lies
  // beside the target because rename can't move a file across file systems.
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  std::size_t written = 0;
  bool ok = true;
  // One write may take fewer bytes than offered, so the loop goes on from the count already
  // written.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so its result is checked before the file gets
  // its final name.
  if (::close(fd) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<PreparedAnalysisImage> read_prepared_image(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::nullopt;
  return PreparedAnalysisImage{path.string(), prepared_image_key(*bytes)};
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<PreparedAnalysisImage> try_prepare(const AnalysisPhoto& photo, const std::filesystem::path& cache_dir) {
  if (!is_plain_hex(photo.hash) || !ensure_cache_folder(cache_dir)) return std::nullopt;
  const std::filesystem::path target = cache_dir / (photo.hash + "-1200-v2.jpg");
  // An entry that exists but can't be read ends the attempt: the photo falls back to its own file
  // and the entry is not replaced.
  if (entry_exists(target)) return read_prepared_image(target);

  // Files of the older name are still good; they are copied to the current name.
  const std::filesystem::path legacy = cache_dir / (photo.hash + "-1200.jpg");
  if (entry_exists(legacy)) {
    auto bytes = read_regular_file(legacy);
    if (!bytes) return std::nullopt;
    if (write_file_replacing(target, *bytes)) return read_prepared_image(target);
    // The copy failed, but the older file's bytes were read, so that file is used where it lies.
    return PreparedAnalysisImage{legacy.string(), prepared_image_key(*bytes)};
  }

  auto jpeg = platform::shrink_image_to_jpeg(photo.file_path, kPreparedImageMaxSide, kPreparedImageJpegQuality);
  if (!jpeg) return std::nullopt;
  if (!write_file_replacing(target, jpeg->bytes)) return std::nullopt;
  // The key comes from the JPEG bytes, not from the photo's hash, so it equals the one a later run
  // gets by reading this file back.
  return PreparedAnalysisImage{target.string(), prepared_image_key(jpeg->bytes)};
}

}  // namespace

std::string prepared_image_key(std::string_view bytes) {
  return "prepared:v1:" + common::lower_hex(common::sha256_digest(bytes));
}

Result<std::filesystem::path> analysis_image_cache_dir() {
  const std::filesystem::path base = TRY(platform::private_temp_dir());
  return base / kPreparedImageFolderName;
}

PreparedAnalysisImage fallback_prepared_image(const AnalysisPhoto& photo) {
  if (auto bytes = read_regular_file(photo.file_path)) return {photo.file_path, prepared_image_key(*bytes)};
  // The different prefix keeps a key built from the stored hash apart from keys built from bytes.
  return {photo.file_path, "photo:v1:" + photo.hash};
}

PreparedAnalysisImage prepare_analysis_image(const AnalysisPhoto& photo, const std::filesystem::path& cache_dir) {
  if (auto prepared = try_prepare(photo, cache_dir)) return std::move(*prepared);
  return fallback_prepared_image(photo);
}

Result<std::vector<PreparedAnalysisImage>> prepare_analysis_images(const std::vector<AnalysisPhoto>& photos,
                                                                   const std::filesystem::path& cache_dir,
                                                                   const PrepareProgress& progress) {
  // Returning here also keeps the worker count below from becoming min(3, 0) = 0.
  if (photos.empty()) return std::vector<PreparedAnalysisImage>{};
  std::mutex progress_lock;
  std::size_t done = 0;
  const std::size_t total = photos.size();
  std::vector<std::pair<std::size_t, PreparedAnalysisImage>> finished;
  try {
    finished = common::run_indexed(
        photos, std::min(kPreparedImageWorkers, photos.size()), cache_dir,
        [&](std::size_t index, const AnalysisPhoto& photo, const std::filesystem::path& dir)
            -> std::optional<std::pair<std::size_t, PreparedAnalysisImage>> {
          PreparedAnalysisImage prepared = prepare_analysis_image(photo, dir);
          // The lock covers the count and the callback together, so the reported numbers rise one
          // by one. A slow callback holds up the other workers, and one that throws lands in the
          // catch below.
          std::lock_guard guard(progress_lock);
          ++done;
          if (progress) progress(done, total);
          return std::pair{index, std::move(prepared)};
        });
  } catch (const std::exception& e) {
    return fail(std::string("Preparing the photos failed: ") + e.what() +
                           ". Try the analysis again; if it keeps failing, restart Kerbonix.");
  }

  // Results carry their photo's index, so the order in which they come back doesn't matter: 2, 0,
  // 1 still fills slots 0, 1, 2. A slot left empty gets the fallback, which keeps answer[i]
  // matched to photos[i].
  std::vector<std::optional<PreparedAnalysisImage>> slots(photos.size());
  for (auto& [index, prepared] : finished) slots[index] = std::move(prepared);
  std::vector<PreparedAnalysisImage> answer;
  answer.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    answer.push_back(slots[i] ? std::move(*slots[i]) : fallback_prepared_image(photos[i]));
  }
  return answer;
}

}  // namespace kerbonix::kerboai
