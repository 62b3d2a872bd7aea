/*
 * Keeps a small on-disk map from image content keys to the storage URIs they were uploaded to.
 * Loading gives an in-memory cache, which lookups read and record and forget change, marking it
 * modified; saving writes it back only when marked. Trouble with the file is never reported: an
 * unreadable cache loads as empty and a failed save is dropped, so the cost is at most a repeated
 * upload.
 */
#include "kerboai/upload_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "platform/image_types.hpp"
#include "platform/text_files.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::kerboai {

namespace {

// A clock set before 1970 gives 0, so saved times are never negative.
std::int64_t now_unix_millis() {
  const auto since = now_utc().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ms);
}

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  auto bytes = platform::read_regular_file(path, {platform::kMaxImageFileBytes, "photos"}, false);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

UploadCache load_upload_cache(const std::filesystem::path& dir) {
  UploadCache cache;
  // Set before the file is read, so that a first run without a file still knows where to save.
  cache.path = dir / kUploadCacheFileName;
  auto bytes = read_regular_file(cache.path);
  if (!bytes) return cache;
  auto file = records::decode_text<UploadCacheFile>(*bytes);
  // Text that can't be decoded or has another version leaves the entries empty.
  if (file && file->version == 1) cache.entries = std::move(file->entries);
  return cache;
}

std::vector<std::pair<std::size_t, std::string>> find_cached_uploads(const UploadCache& cache,
                                                                     const std::vector<PreparedAnalysisImage>& images) {
  std::vector<std::pair<std::size_t, std::string>> found;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Keys are trimmed here as they are when recorded and forgotten; a difference would make
    // entries impossible to find.
    auto it = cache.entries.find(std::string(trim_unicode_whitespace(images[i].key)));
    if (it == cache.entries.end()) continue;
    const std::string_view uri = trim_unicode_whitespace(it->second.gcs_uri);
    if (!uri.empty()) found.emplace_back(i, std::string(uri));
  }
  return found;
}

void record_upload(UploadCache& cache, std::string_view content_key, std::string_view gcs_uri) {
  const std::string_view uri = trim_unicode_whitespace(gcs_uri);
  if (uri.empty()) return;
  // Recording a known key replaces its URI and renews its age.
  cache.entries[std::string(trim_unicode_whitespace(content_key))] =
      UploadCacheEntry{std::string(uri), now_unix_millis()};
  cache.modified = true;
  if (cache.entries.size() <= kUploadCacheMaxEntries) return;
  std::vector<std::pair<std::int64_t, std::string>> by_age;
  by_age.reserve(cache.entries.size());
  for (const auto& [key, entry] : cache.entries) by_age.emplace_back(entry.saved_at_ms, key);
  // Oldest first. If a loaded file put the cache three entries over the limit, the three with the
  // smallest save times go.
  std::stable_sort(by_age.begin(), by_age.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::size_t excess = cache.entries.size() - kUploadCacheMaxEntries;
  for (std::size_t i = 0; i < excess; ++i) cache.entries.erase(by_age[i].second);
}

void forget_upload(UploadCache& cache, std::string_view content_key) {
  if (cache.entries.erase(std::string(trim_unicode_whitespace(content_key))) > 0) cache.modified = true;
}

void save_upload_cache(UploadCache& cache) {
  if (!cache.modified || cache.path.empty()) return;
  std::error_code ec;
  // An error is ignored here because creating the temporary file then fails and ends the save.
  std::filesystem::create_directories(cache.path.parent_path(), ec);
  UploadCacheFile file{1, cache.entries};
  const std::string text = records::json_text_indented(records::encode(file));

  // A reader never sees a half-written file, and a link at the final name is
  // replaced rather than written through.
  std::string temp = (cache.path.parent_path() / (std::string(kUploadCacheFileName) + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  std::size_t written = 0;
  bool ok = true;
  // write may take fewer bytes than asked, so this continues from where the last call stopped.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so this result counts too.
  if (::close(fd) != 0) ok = false;
  // On failure the old cache file stays, the temporary one is removed, and the cache remains
  // marked as modified.
  if (!ok || std::rename(temp.c_str(), cache.path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  cache.modified = false;
}

}  // namespace kerbonix::kerboai
