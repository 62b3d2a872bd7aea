#pragma once
// Reading ZIP archives that users import photos from. The central directory is
// read here (it says where each entry's bytes lie and how they are packed);
// libarchive decompresses Stored, Deflate, Bzip2, LZMA, XZ and Zstandard
// entries and our own inflater Deflate64 ones. Encrypted entries are refused:
// nothing that imports carries a password.
//
// Archives come from anywhere, so nothing in them is trusted: an entry's size
// and compression ratio are counted while it is decompressed and the entry is
// refused once either goes past its bound, whatever its header claims.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::platform {

// ZIP compression method numbers.
inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflate = 8;
inline constexpr std::uint16_t kZipDeflate64 = 9;
inline constexpr std::uint16_t kZipBzip2 = 12;
inline constexpr std::uint16_t kZipLzma = 14;
inline constexpr std::uint16_t kZipZstd = 93;
inline constexpr std::uint16_t kZipXz = 95;
inline constexpr std::uint16_t kZipAes = 99;

// A photo file is far below this; a larger entry is a bomb or not a photo.
inline constexpr std::uint64_t kZipMaxEntryBytes = 512ULL * 1024 * 1024;
// Photos barely compress; even a bitmap of a plain background stays well
// below this. Checked once an entry has produced kZipRatioGraceBytes.
inline constexpr std::uint64_t kZipMaxCompressionRatio = 200;
inline constexpr std::uint64_t kZipRatioGraceBytes = 1024 * 1024;

struct ZipLimits {
  std::uint64_t max_entry_bytes = kZipMaxEntryBytes;
  std::uint64_t max_ratio = kZipMaxCompressionRatio;
  std::uint64_t ratio_grace_bytes = kZipRatioGraceBytes;
};

// One entry as the central directory describes it.
struct ZipEntry {
  std::string name;  // the stored name, bytes as they are
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // for AES entries, the method inside the encryption
  bool aes = false;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  // A folder entry: its stored name ends in "/" or "\".
  bool is_directory() const;
  bool is_encrypted() const;
};

using ZipSink = std::function<Result<void>(std::span<const std::uint8_t>)>;

class ZipArchive {
 public:
  // Opens the file and reads its central directory.
  static Result<ZipArchive> open(const std::filesystem::path& path);

  std::size_t entry_count() const { return entries_.size(); }
  const ZipEntry& entry(std::size_t index) const { return entries_.at(index); }
  // The first entry with exactly this stored name.
  std::optional<std::size_t> find(std::string_view stored_name) const;

  // Streams the entry's decompressed bytes to `sink`, counting them against
  // `limits`. A refused or damaged entry fails with a message for the user.
  Result<void> extract(std::size_t index, const ZipSink& sink, const ZipLimits& limits = {}) const;

 private:
  Result<void> extract_deflate64(const ZipEntry& entry, const ZipSink& sink, const ZipLimits& limits) const;
  Result<void> extract_with_libarchive(std::size_t index, const ZipSink& sink, const ZipLimits& limits) const;

  std::filesystem::path path_;
  std::vector<ZipEntry> entries_;
};

// The entry name as a relative path of "/"-joined components ("\" counts as a
// separator too), or nothing when it is absolute (a leading separator or a
// drive letter), holds a NUL, or climbs above the archive's root with "..".
std::optional<std::string> zip_safe_relative_path(std::string_view stored_name);

// The last component of an entry name, "\" a separator too; empty when the
// name ends in a separator.
std::string_view zip_entry_last_component(std::string_view stored_name);

}  // namespace kerbonix::platform
