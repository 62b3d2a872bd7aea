#pragma once
// Photo ingest: one image file on disk becomes one stored photo, a fresh JPEG
// in the photo store and a `photos` row. The source file is only read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/photo.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::photos {

// What the file system and the EXIF block say about a source file; each fact
// is absent when it can't be read, and none is ever a reason to fail.
struct PhotoFileFacts {
  std::optional<std::string> file_name;  // the last path component, when valid UTF-8
  std::optional<std::int64_t> file_size_bytes;
  std::optional<std::string> file_created_at;
  std::optional<std::string> file_modified_at;
  std::optional<std::string> exif_captured_at;
};

struct PreparedPhoto {
  std::string jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PhotoFileFacts facts;
};

// The facts of a source file (links followed). Reads files; run where waiting is fine.
PhotoFileFacts read_photo_file_facts(const std::filesystem::path& source);

// The facts, then the image decoded and encoded as a JPEG at quality 85 (on
// the CPU pool). Fails with the decoder's or encoder's message.
Result<PreparedPhoto> read_and_encode_photo_file(const std::filesystem::path& source);

// SHA-256 of the bytes as 64 lower-case hex characters.
std::string sha256_hex(std::string_view bytes);

// Stores the image in the photo store and answers the row it is to have; the
// database is not touched. The row goes in with insert_stored_photo_rows.
Result<listings::Photo> store_image_file(const platform::AppHandle& app, const std::filesystem::path& source,
                                         const std::optional<std::string>& listing_id,
                                         const std::optional<std::string>& folder_id, std::int64_t order_index);

// Inserts the rows of stored photos, in one transaction when they all can be
// written. A photo whose row can't be written loses its stored file and has
// its message in its slot of the answer (the listing-not-found sentence when
// its listing was deleted meanwhile); the others' slots are empty.
std::vector<std::optional<std::string>> insert_stored_photo_rows(db::Pool& pool, const platform::AppHandle& app,
                                                                 std::span<const listings::Photo> photos);

// Stores the image and inserts its row (no duplicate detection: the same file
// twice gives two photos). Answers the row as inserted.
Result<listings::Photo> ingest_image_file(db::Pool& pool, const platform::AppHandle& app,
                                          const std::filesystem::path& source,
                                          const std::optional<std::string>& listing_id,
                                          const std::optional<std::string>& folder_id, std::int64_t order_index);

}  // namespace kerbonix::photos
