#pragma once
// Reading ZIP archives that users import photos from. The central directory is
// read here (it says where each entry's bytes lie and how they are packed);
// libarchive decompresses Stored, Deflate, Bzip2 and Zstandard entries,
// liblzma LZMA and XZ ones (so the memory a stream may ask for is bounded),
// and our own inflater Deflate64 ones. Each entry is read from its own place
// in the file, so extracting every entry reads the archive about once.
// Encrypted entries are refused: nothing that imports carries a password.
//
// Archives come from anywhere, so nothing in them is trusted: an entry's size
// and compression ratio are counted while it is decompressed and the entry is
// refused once either goes past its bound, whatever its header claims; the
// bytes must then match the checksum and size the directory records.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/image_types.hpp"

namespace kerbonix::platform {

class RegularFile;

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
inline constexpr std::uint64_t kZipMaxEntryBytes = kMaxImageFileBytes;
// Photos barely compress; even a bitmap of a plain background stays well
// below this. Checked once an entry has produced kZipRatioGraceBytes.
inline constexpr std::uint64_t kZipMaxCompressionRatio = 200;
inline constexpr std::uint64_t kZipRatioGraceBytes = 1024 * 1024;
// What one entry's decoder may reserve. Zstandard refuses windows past this by
// itself; an LZMA or XZ stream may declare a dictionary of up to 4 GiB, which
// liblzma would reserve, so it is held to the same. An LZMA dictionary larger
// than its entry is first lowered to the entry's size: no match reaches
// further back than the entry's own start.
inline constexpr std::uint64_t kZipMaxDecoderBytes = 128ULL * 1024 * 1024;
// The central directory read into memory: some 46 bytes and a name per entry.
inline constexpr std::uint64_t kZipMaxDirectoryBytes = 64ULL * 1024 * 1024;

struct ZipLimits {
  std::uint64_t max_entry_bytes = kZipMaxEntryBytes;
  std::uint64_t max_ratio = kZipMaxCompressionRatio;
  std::uint64_t ratio_grace_bytes = kZipRatioGraceBytes;
  std::uint64_t max_decoder_bytes = kZipMaxDecoderBytes;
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
  // Where the entry's record lies in the central directory.
  std::size_t directory_record_offset = 0;
  std::size_t directory_record_size = 0;

  // A folder entry: its stored name ends in "/" or "\".
  bool is_directory() const;
  bool is_encrypted() const;
};

using ZipSink = std::function<Result<void>(std::span<const std::uint8_t>)>;

class ZipArchive {
 public:
  // Opens the file (a regular file only, without blocking) and reads its
  // central directory. The file stays open for the extractions.
  static Result<ZipArchive> open(const std::filesystem::path& path);

  std::size_t entry_count() const { return entries_.size(); }
  const ZipEntry& entry(std::size_t index) const { return entries_.at(index); }
  // The first entry with exactly this stored name.
  std::optional<std::size_t> find(std::string_view stored_name) const;

  // Streams the entry's decompressed bytes to `sink`, counting them against
  // `limits`. A refused or damaged entry fails with a message for the user
  // (the bytes already streamed are then not to be used). Several threads may
  // extract entries of one archive at once.
  Result<void> extract(std::size_t index, const ZipSink& sink, const ZipLimits& limits = {}) const;

 private:
  Result<std::uint64_t> data_start(const ZipEntry& entry) const;
  Result<void> extract_deflate64(const ZipEntry& entry, const ZipSink& sink, const ZipLimits& limits) const;
  Result<void> extract_lzma(const ZipEntry& entry, const ZipSink& sink, const ZipLimits& limits) const;
  Result<void> extract_with_libarchive(const ZipEntry& entry, const ZipSink& sink, const ZipLimits& limits) const;

  std::shared_ptr<const RegularFile> file_;
  std::vector<std::uint8_t> directory_;  // the central directory as read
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
