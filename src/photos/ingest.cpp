#include "photos/ingest.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include "common/hashing.hpp"
#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "listings/listing_reads.hpp"
#include "photos/exif_time.hpp"
#include "photos/photo_files.hpp"
#include "platform/image.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::photos {

namespace fs = std::filesystem;

namespace {

constexpr int kForeignKeyViolation = 787;  // SQLITE_CONSTRAINT_FOREIGNKEY

// Absent for a time no four-digit year can state (file systems keep times far
// outside 1677-2262, which SystemTime can't hold).
std::optional<std::string> timestamp_of(const struct statx_timestamp& ts) {
  const auto at = utc_time_from(ts.tv_sec, ts.tv_nsec);
  if (!at) return std::nullopt;
  return format_timestamp_rfc3339(*at);
}

// The last component that names something: a trailing "." or separator
// names the folder before it; ".." and a bare root name nothing.
std::optional<std::string> plain_file_name(fs::path path) {
  while (path.has_relative_path() && (path.filename() == "." || path.filename().empty())) path = path.parent_path();
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

namespace {

// `image` is the file as read for decoding, when it could be read; the EXIF
// date comes from those same bytes.
PhotoFileFacts facts_of(const fs::path& source, const platform::ImageFile* image) {
  PhotoFileFacts facts;
  facts.file_name = plain_file_name(source);

  struct statx st {};
  if (::statx(AT_FDCWD, source.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) == 0) {
    facts.file_size_bytes = static_cast<std::int64_t>(st.stx_size);
    facts.file_modified_at = timestamp_of(st.stx_mtime);
    // File systems that keep no birth time leave the creation time unknown.
    if (st.stx_mask & STATX_BTIME) facts.file_created_at = timestamp_of(st.stx_btime);
  }

  if (image) {
    if (auto raw = platform::read_exif_date_text(*image); raw && *raw) {
      facts.exif_captured_at = exif_capture_time_utc(**raw);
    }
  }
  return facts;
}

}  // namespace

PhotoFileFacts read_photo_file_facts(const fs::path& source) {
  const auto image = platform::read_image_file(source);
  return facts_of(source, image ? &*image : nullptr);
}

Result<PreparedPhoto> read_and_encode_photo_file(const fs::path& source) {
  PreparedPhoto prepared;
  // Read once: a pipe or device never holds the import up, and the EXIF date
  // and the pixels come from the same bytes.
  auto image = platform::read_image_file(source);
  prepared.facts = facts_of(source, image ? &*image : nullptr);
  if (!image) return fail(std::move(image.error()));
  auto jpeg = platform::Runtime::global().run_cpu([&] { return platform::reencode_image_as_jpeg(*image); });
  if (!jpeg) return fail(std::move(jpeg.error()));
  prepared.jpeg = std::move(jpeg->bytes);
  prepared.width = jpeg->width;
  prepared.height = jpeg->height;
  return prepared;
}

std::string sha256_hex(std::string_view bytes) { return common::lower_hex(common::sha256_digest(bytes)); }

namespace {

db::DbResult<std::int64_t> insert_photo_row(db::Connection& conn, const listings::Photo& photo) {
  return conn.execute(
      "INSERT INTO photos (id, listing_id, folder_id, file_path, file_name, file_size_bytes, "
      "file_created_at, file_modified_at, exif_captured_at, hash, image_width, image_height, "
      "rotation_degrees, crop_x, crop_y, crop_width, crop_height, order_index, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, ?13, ?14, ?15, ?16, ?17, ?18)",
      photo.id, photo.listing_id, photo.folder_id, photo.file_path, photo.file_name, photo.file_size_bytes,
      photo.file_created_at, photo.file_modified_at, photo.exif_captured_at, photo.hash, photo.image_width,
      photo.image_height, nullptr, nullptr, nullptr, nullptr, photo.order_index, photo.created_at);
}

}  // namespace

Result<listings::Photo> store_image_file(const platform::AppHandle& app, const fs::path& source,
                                         const std::optional<std::string>& listing_id,
                                         const std::optional<std::string>& folder_id, std::int64_t order_index) {
  PreparedPhoto prepared = TRY(read_and_encode_photo_file(source));
  listings::Photo photo;
  photo.hash = sha256_hex(prepared.jpeg);
  photo.id = common::new_uuid_v4();
  const fs::path store = TRY(ensure_photo_store(app));
  const fs::path file = store / (photo.id + ".jpg");
  TRY_VOID(write_file_atomically(file, prepared.jpeg));

  photo.listing_id = listing_id;
  photo.folder_id = folder_id;
  photo.file_path = file.string();
  photo.file_name = prepared.facts.file_name;
  photo.file_size_bytes = prepared.facts.file_size_bytes;
  photo.file_created_at = prepared.facts.file_created_at;
  photo.file_modified_at = prepared.facts.file_modified_at;
  photo.exif_captured_at = prepared.facts.exif_captured_at;
  photo.image_width = prepared.width;
  photo.image_height = prepared.height;
  photo.order_index = order_index;
  photo.created_at = now_rfc3339();
  return photo;
}

std::vector<std::optional<std::string>> insert_stored_photo_rows(db::Pool& pool, const platform::AppHandle& app,
                                                                 std::span<const listings::Photo> photos) {
  std::vector<std::optional<std::string>> refused(photos.size());
  if (photos.size() > 1) {
    // One commit for them all: a commit per photo is a disk flush per photo,
    // and concurrent writers wait on each other's.
    auto together = db::run_write_with_retry([&] {
      return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
        for (const listings::Photo& photo : photos) TRY(insert_photo_row(conn, photo));
        return {};
      });
    });
    if (together) return refused;
  }
  // One at a time, so a row that can't be written keeps no other from it.
  for (std::size_t i = 0; i < photos.size(); ++i) {
    auto inserted = [&]() -> db::DbResult<std::int64_t> {
      return insert_photo_row(*TRY(pool.acquire()), photos[i]);
    }();
    if (inserted) continue;
    // The stored file has no row: it goes again.
    remove_unreferenced_photo_files(pool, app, {photos[i].file_path});
    // The only key a new photo can break: its listing was deleted meanwhile.
    refused[i] = inserted.error().code == kForeignKeyViolation ? std::string(listings::kListingNotFoundRefreshList)
                                                               : std::move(inserted.error().message);
  }
  return refused;
}

Result<listings::Photo> ingest_image_file(db::Pool& pool, const platform::AppHandle& app, const fs::path& source,
                                          const std::optional<std::string>& listing_id,
                                          const std::optional<std::string>& folder_id, std::int64_t order_index) {
  listings::Photo photo = TRY(store_image_file(app, source, listing_id, folder_id, order_index));
  auto refused = insert_stored_photo_rows(pool, app, std::span(&photo, 1));
  if (refused.front()) return fail(std::move(*refused.front()));
  return photo;
}

}  // namespace kerbonix::photos
