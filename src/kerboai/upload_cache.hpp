#pragma once
// The upload cache: per image content key, the storage URI of an earlier
// upload, so an unchanged photo is not uploaded again once the cloud confirms
// the URI still exists. One JSON file in the private temp directory, read at
// the start and written at the end of each upload run. A missing or damaged
// file is an empty cache; a failed write is ignored (the next run uploads again).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kerboai/request_keys.hpp"
#include "records/fields.hpp"

namespace kerbonix::kerboai {

inline constexpr std::string_view kUploadCacheFileName = "kerbonix-kerboai-gcs-upload-cache.json";
inline constexpr std::size_t kUploadCacheMaxEntries = 2048;

struct UploadCacheEntry {
  std::string gcs_uri;
  std::int64_t saved_at_ms = 0;
};

struct UploadCacheFile {
  std::int64_t version = 1;
  std::map<std::string, UploadCacheEntry> entries;
};

struct UploadCache {
  std::filesystem::path path;
  std::map<std::string, UploadCacheEntry> entries;
  bool modified = false;
};

// The whole file, read through the platform's bounded reader without
// following a link planted at its name; nothing when it is missing, not a
// regular file, larger than a photo may be, or unreadable.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// Reads `<dir>/kerbonix-kerboai-gcs-upload-cache.json`; anything but a readable
// version-1 file (a link included) gives an empty cache.
UploadCache load_upload_cache(const std::filesystem::path& dir);

// (image index, trimmed URI) for each image whose trimmed key has an entry with
// a non-blank URI, in image order.
std::vector<std::pair<std::size_t, std::string>> find_cached_uploads(const UploadCache& cache,
                                                                     const std::vector<PreparedAnalysisImage>& images);

// Remembers an upload (a blank URI is not remembered); beyond 2048 entries the
// oldest go.
void record_upload(UploadCache& cache, std::string_view content_key, std::string_view gcs_uri);
void forget_upload(UploadCache& cache, std::string_view content_key);

// Writes the file through a temporary file and a rename, only when modified.
void save_upload_cache(UploadCache& cache);

}  // namespace kerbonix::kerboai

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::UploadCacheEntry> =
    records::fields("UploadCacheEntry", records::field("gcs_uri", &kerboai::UploadCacheEntry::gcs_uri),
                    records::field("saved_at_ms", &kerboai::UploadCacheEntry::saved_at_ms));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::UploadCacheFile> =
    records::fields("UploadCacheFile", records::field("version", &kerboai::UploadCacheFile::version),
                    records::field("entries", &kerboai::UploadCacheFile::entries));
