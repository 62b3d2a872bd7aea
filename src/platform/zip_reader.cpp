/*
 * Opens a ZIP file by locating and walking its central directory, then unpacks single entries on
 * request into a caller's sink. The directory bytes stay in memory, since the libarchive path
 * later rebuilds a one-entry directory from an entry's own record. Extraction picks a decoder by
 * compression method: Deflate64 and LZMA/XZ are fed from the file directly, the others go through
 * libarchive over a small view of the file. Each path counts its packed input in a variable that
 * LimitedSink reads by reference, and ends with the same checksum and size check. Output reaches
 * the sink before that last check, so a caller must discard what it received when extraction
 * fails.
 */
#include "platform/zip_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <utility>

#include "platform/archive_text.hpp"
#include "platform/deflate64.hpp"
#include "platform/text_files.hpp"

namespace kerbonix::platform {
namespace {

// The signatures are written as le32 reads them: the file bytes 50 4b 05 06 give 0x06054b50.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// The sizes of the records' fixed parts; names, extra data and comments of varying length follow
// them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// Small reads keep the count of packed bytes consumed close to the truth, so
// the ratio bound trips soon after a bomb starts.
constexpr std::size_t kReadBlock = 16 * 1024;

const std::string kNotZip =
    "This file is not a ZIP archive, or it is damaged (its table of contents can't be found). "
    "Choose a .zip file.";
const std::string kDamagedDirectory =
    "The ZIP archive's table of contents is damaged. Re-create the archive and import it again.";

// These build the value byte by byte, so neither the pointer's alignment nor the host's byte order
// matters: 34 12 gives 0x1234. The caller must have checked that enough bytes are there.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// The archive file, read with pread from any thread.
class File {
 public:
  // Keeps only a reference, so the RegularFile must outlive this object.
  explicit File(const RegularFile& file) : file_(file) {}
  std::uint64_t size() const { return file_.size(); }

  // Reads up to out.size() bytes at `offset`; fewer only at the end of the file.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    auto n = file_.read_at(offset, out);
    if (!n) return fail(std::move(n.error()));
    return *n;
  }

  // All or nothing: a range outside the file or a short read fails as a damaged directory. The
  // second bound is written as a subtraction, because offset + length could wrap for a huge offset
  // from the file. Checking before the vector is made also keeps a false length from reserving
  // memory beyond the file's size.
  Result<std::vector<std::uint8_t>> read_exact(std::uint64_t offset, std::size_t length) const {
    if (offset > size() || length > size() - offset) return fail(kDamagedDirectory);
    std::vector<std::uint8_t> bytes(length);
    const auto n = TRY(read_at(offset, bytes));
    if (n != length) return fail(kDamagedDirectory);
    return bytes;
  }

 private:
  const RegularFile& file_;
};

// Where the central directory lies, as the end record or its ZIP64 form states it. The entry count
// is only a lower bound for read_directory.
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

Result<Directory> find_directory(const File& file) {
  if (file.size() < kEndSize) return fail(kNotZip);
  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const std::uint64_t tail_len = std::min<std::uint64_t>(file.size(), kEndSize + 0xffff);
  const std::uint64_t tail_start = file.size() - tail_len;
  const auto tail = TRY(file.read_exact(tail_start, static_cast<std::size_t>(tail_len)));
  std::optional<std::size_t> at;
  // Searches backwards, so the last fitting record wins. For a 100-byte tail the first position
  // tried is 78, the last at which 22 bytes still fit. The comment length must fit in the tail
  // too, which rules out many chance matches of the signature.
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (le32(&tail[i]) == kEndSignature && i + kEndSize + le16(&tail[i + 20]) <= tail.size()) {
      at = i;
      break;
    }
  }
  if (!at) return fail(kNotZip);
  const std::uint8_t* end = &tail[*at];
  Directory dir{le16(end + 10), le32(end + 12), le32(end + 16)};
  const std::uint64_t end_offset = tail_start + *at;
  // A ZIP64 locator, when there is one, takes the 20 bytes right before the end record and holds
  // the offset of the ZIP64 end record. That record's 64-bit values replace all three short ones.
  if (end_offset >= 20) {
    const auto locator = TRY(file.read_exact(end_offset - 20, 20));
    if (le32(locator.data()) == kZip64LocatorSignature) {
      const auto z64 = TRY(file.read_exact(le64(locator.data() + 8), 56));
      if (le32(z64.data()) != kZip64EndSignature) return fail(kDamagedDirectory);
      dir = Directory{le64(z64.data() + 32), le64(z64.data() + 40), le64(z64.data() + 48)};
    }
  }
  // Comparing the size with what is left after the offset avoids a sum that could wrap.
  if (dir.offset > file.size() || dir.size > file.size() - dir.offset) return fail(kDamagedDirectory);
  return dir;
}

// Fills the ZIP64 and AES fields from an entry's extra data.
void read_extra(std::span<const std::uint8_t> extra, ZipEntry& entry, bool wide_usize, bool wide_csize,
                bool wide_offset) {
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const auto id = le16(&extra[pos]);
    const auto len = le16(&extra[pos + 2]);
    const std::size_t body = pos + 4;
    if (body + len > extra.size()) break;
    // The ZIP64 field holds only the values whose 32-bit slots are saturated, in this fixed order.
    // When just the offset is wide, its 8 bytes come first; reading them as a size would be wrong,
    // so `p` moves only for wanted values. A value that is cut short leaves the entry's field as
    // it was.
    if (id == 0x0001) {
      std::size_t p = body;
      auto take = [&](bool wanted, std::uint64_t& field) {
        if (wanted && p + 8 <= body + len) {
          field = le64(&extra[p]);
          p += 8;
        }
      };
      take(wide_usize, entry.uncompressed_size);
      take(wide_csize, entry.compressed_size);
      take(wide_offset, entry.local_header_offset);
    } else if (id == 0x9901 && len >= 7) {
      // The AES field names the real compression method, which replaces the marker in the entry.
      // From then on only this flag tells that the data is encrypted.
      entry.aes = true;
      entry.method = le16(&extra[body + 5]);
    }
    pos = body + len;
  }
}

Result<std::vector<ZipEntry>> read_directory(std::span<const std::uint8_t> bytes, const Directory& dir) {
  std::vector<ZipEntry> entries;
  std::size_t pos = 0;
  // The count in the end record is only 16 bits wide in plain archives; walk
  // the records instead of trusting it.
  while (pos + 4 <= bytes.size() && le32(&bytes[pos]) == kCentralSignature) {
    if (pos + kCentralSize > bytes.size()) return fail(kDamagedDirectory);
    const std::uint8_t* h = &bytes[pos];
    ZipEntry entry;
    entry.flags = le16(h + 8);
    entry.method = le16(h + 10);
    entry.crc32 = le32(h + 16);
    const std::uint32_t csize = le32(h + 20);
    const std::uint32_t usize = le32(h + 24);
    const std::size_t name_len = le16(h + 28);
    const std::size_t extra_len = le16(h + 30);
    const std::size_t comment_len = le16(h + 32);
    const std::uint32_t offset = le32(h + 42);
    // Checked before the name and extra data are touched, so the spans below stay inside the
    // directory.
    if (pos + kCentralSize + name_len + extra_len + comment_len > bytes.size()) return fail(kDamagedDirectory);
    entry.name.assign(reinterpret_cast<const char*>(h + kCentralSize), name_len);
    entry.compressed_size = csize;
    entry.uncompressed_size = usize;
    entry.local_header_offset = offset;
    read_extra(bytes.subspan(pos + kCentralSize + name_len, extra_len), entry, usize == 0xffffffffU,
               csize == 0xffffffffU, offset == 0xffffffffU);
    // Covers an AES entry whose extra field is missing or too short; it must still count as
    // encrypted.
    if (entry.method == kZipAes) entry.aes = true;
    // The position is relative to the directory's bytes, not to the file; extract_with_libarchive
    // uses it to copy the whole record.
    entry.directory_record_offset = pos;
    entry.directory_record_size = kCentralSize + name_len + extra_len + comment_len;
    entries.push_back(std::move(entry));
    pos += kCentralSize + name_len + extra_len + comment_len;
  }
  // Fewer records than stated means the walk stopped early. More is fine: a plain archive with
  // 65,540 entries may state 4, the count's low 16 bits.
  if (entries.size() < std::min<std::uint64_t>(dir.entries, 0xffff)) return fail(kDamagedDirectory);
  return entries;
}

std::string too_large_message(const ZipEntry& entry, const ZipLimits& limits) {
  return fmt::format(
      "\"{}\" in the ZIP archive unpacks to more than {} MB, far more than any photo; it was skipped. "
      "If it really is a photo, extract it with your archive tool and import the file.",
      entry.name, limits.max_entry_bytes / (1024 * 1024));
}

std::string damaged_message(const ZipEntry& entry) {
  return fmt::format("\"{}\" in the ZIP archive is damaged (its checksum doesn't match); it was skipped.", entry.name);
}

// Counts an entry's output against the limits while it is produced.
class LimitedSink {
 public:
  // All four arguments are kept by reference. The packed count must be the variable that the
  // decoder's input side keeps raising, or the ratio is worked out from a stale number.
  LimitedSink(const ZipEntry& entry, const ZipSink& sink, const ZipLimits& limits,
              const std::uint64_t& compressed_read)
      : entry_(entry), sink_(sink), limits_(limits), compressed_read_(compressed_read) {}

  Result<void> operator()(std::span<const std::uint8_t> bytes) {
    // The block is counted before it is passed on, so the one that breaks a limit never reaches
    // the sink.
    written_ += bytes.size();
    if (written_ > limits_.max_entry_bytes) return fail(too_large_message(entry_, limits_));
    // The ratio is judged only past the grace size. The division rounds down: with a limit of 100
    // and 1,000 packed bytes read, 100,999 bytes pass and 101,000 are refused. The floor of 1
    // avoids dividing by zero while no packed byte has been counted.
    if (written_ > limits_.ratio_grace_bytes &&
        written_ / std::max<std::uint64_t>(compressed_read_, 1) > limits_.max_ratio) {
      return fail(fmt::format(
          "\"{}\" in the ZIP archive unpacks to more than {} times its packed size, which photos never do; "
          "it was skipped as a possible ZIP bomb. If it really is a photo, extract it with your archive tool "
          "and import the file.",
          entry_.name, limits_.max_ratio));
    }
    crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, bytes.data(), bytes.size()));
    return sink_(bytes);
  }

  // Once the stream has ended: the bytes must be the ones the directory
  // recorded, by checksum and by count.
  Result<void> check_whole() const {
    if (crc_ != entry_.crc32 || written_ != entry_.uncompressed_size) return fail(damaged_message(entry_));
    return {};
  }

 private:
  const ZipEntry& entry_;
  const ZipSink& sink_;
  const ZipLimits& limits_;
  const std::uint64_t& compressed_read_;
  std::uint64_t written_ = 0;
  std::uint32_t crc_ = 0;
};

// One entry shown to libarchive as an archive of its own: the entry's local
// header and data as they lie in the file, then a central directory holding
// only the entry's record (pointed at offset 0) and an end record. libarchive
// then reads just this entry's bytes, wherever it lies in a large archive.
class SingleEntryView {
 public:
  // The view refers to the file but owns its tail; `start` is a file offset, while read_at takes
  // offsets within the view.
  SingleEntryView(const File& file, std::uint64_t start, std::uint64_t length, std::vector<std::uint8_t> tail)
      : file_(file), start_(start), length_(length), tail_(std::move(tail)) {}

  std::uint64_t size() const { return length_ + tail_.size(); }

  // The bytes at `offset` of the view, fewer at the end of a part.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t& pulled) const {
    // A read never crosses from the file part into the tail. With 10 file bytes left, a 16 KiB
    // request returns 10, and the next call starts in the tail. Only file bytes raise `pulled`,
    // since the made-up tail is no packed data.
    if (offset < length_) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), length_ - offset));
      const auto n = TRY(file_.read_at(start_ + offset, out.first(want)));
      pulled += n;
      return n;
    }
    if (offset >= size()) return std::size_t{0};
    const auto from = static_cast<std::size_t>(offset - length_);
    const auto n = std::min(out.size(), tail_.size() - from);
    std::copy_n(tail_.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
    return n;
  }

 private:
  const File& file_;
  std::uint64_t start_;
  std::uint64_t length_;
  std::vector<std::uint8_t> tail_;
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void set32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The entry's central record pointed at offset 0, followed by an end record
// for a one-entry directory at `directory_offset`.
std::vector<std::uint8_t> single_entry_directory(std::span<const std::uint8_t> record, std::uint32_t directory_offset) {
  // The record must be a whole one, as read_directory measured it; the fixed offsets below rely on
  // that. Working on a copy leaves the archive's directory unchanged for other calls.
  std::vector<std::uint8_t> out(record.begin(), record.end());
  if (le32(&out[42]) != 0xffffffffU) {
    set32(&out[42], 0);
  } else {
    // The real offset is in the ZIP64 field, after the sizes that are there.
    const std::size_t name_len = le16(&out[28]);
    const std::size_t extra_len = le16(&out[30]);
    std::size_t pos = kCentralSize + name_len;
    const std::size_t end = pos + extra_len;
    while (pos + 4 <= end) {
      const auto id = le16(&out[pos]);
      const std::size_t len = le16(&out[pos + 2]);
      if (pos + 4 + len > end) break;
      if (id == 0x0001) {
        std::size_t at = pos + 4;
        // Skips 8 bytes for each size stored in the ZIP64 field: with both sizes wide the offset
        // starts 16 bytes into the field, with neither at its start.
        if (le32(&out[24]) == 0xffffffffU) at += 8;
        if (le32(&out[20]) == 0xffffffffU) at += 8;
        if (at + 8 <= pos + 4 + len) std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), 8, 0);
        break;
      }
      pos += 4 + len;
    }
  }
  // Taken before the end record is appended, because it must state the directory's size alone.
  const auto record_size = static_cast<std::uint32_t>(out.size());
  put32(out, kEndSignature);
  put16(out, 0);  // this disk
  put16(out, 0);  // the directory's disk
  put16(out, 1);  // entries on this disk
  put16(out, 1);  // entries in all
  put32(out, record_size);
  put32(out, directory_offset);
  put16(out, 0);  // no comment
  return out;
}

// libarchive reads the view through these, so the bytes it pulls can be counted.
struct ReadContext {
  const SingleEntryView* view = nullptr;
  std::uint64_t position = 0;
  std::uint64_t pulled = 0;
  std::array<std::uint8_t, kReadBlock> block{};
};

// Returning 0 tells libarchive that the view has ended, and -1 that reading failed, with the
// message set on the archive handle for archive_message to pick up.
la_ssize_t read_callback(struct archive* a, void* data, const void** buffer) {
  auto* ctx = static_cast<ReadContext*>(data);
  auto n = ctx->view->read_at(ctx->position, ctx->block, ctx->pulled);
  if (!n) {
    archive_set_error(a, EIO, "%s", n.error().message.c_str());
    return -1;
  }
  ctx->position += *n;
  *buffer = ctx->block.data();
  return static_cast<la_ssize_t>(*n);
}

// For SEEK_SET the base stays 0. SEEK_END counts from the view's end, not the file's: -22 in a
// view of 1,000 bytes gives 978. A negative target fails and leaves the position alone; one past
// the end is accepted, and reading there gives 0 bytes.
la_int64_t seek_callback(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* ctx = static_cast<ReadContext*>(data);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(ctx->position);
  if (whence == SEEK_END) base = static_cast<std::int64_t>(ctx->view->size());
  const std::int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  ctx->position = static_cast<std::uint64_t>(target);
  return target;
}

// Moves at most to the view's end and reports the distance really moved. Skipped bytes aren't
// read, so they don't count as pulled.
la_int64_t skip_callback(struct archive*, void* data, la_int64_t request) {
  auto* ctx = static_cast<ReadContext*>(data);
  const auto left = ctx->view->size() > ctx->position ? ctx->view->size() - ctx->position : 0;
  const auto skip = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)), left);
  ctx->position += skip;
  return static_cast<la_int64_t>(skip);
}

std::string archive_message(struct archive* a) { return archive_error_text(a, "The ZIP archive could not be read."); }

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Frees the decoder's memory on every way out of extract_lzma, early failures included.
// LZMA_STREAM_INIT makes lzma_end valid even when no decoder was set up.
struct LzmaStream {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&stream); }
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// ZIP marks a folder by a trailing separator in its name; a backslash counts as well, as some
// Windows tools write it.
bool ZipEntry::is_directory() const { return !name.empty() && is_separator(name.back()); }

// Bit 0 of the flags marks an encrypted entry.
bool ZipEntry::is_encrypted() const { return aes || (flags & 0x1) != 0; }

Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  auto opened = RegularFile::open(path, {std::numeric_limits<std::uint64_t>::max(), "ZIP archives"});
  if (!opened) return fail(std::move(opened.error()));
  auto shared = std::make_shared<const RegularFile>(std::move(*opened));
  const File file(*shared);
  const auto dir = TRY(find_directory(file));
  // Checked before the directory is read, so the memory it takes is bounded. No local header is
  // looked at here; a damaged one shows up when its entry is extracted.
  if (dir.size > kZipMaxDirectoryBytes) {
    return fail(fmt::format(
        "The ZIP archive's table of contents is larger than {} MB, far more than an archive of photos needs. "
        "Split it into smaller archives and import those.",
        kZipMaxDirectoryBytes / (1024 * 1024)));
  }
  ZipArchive archive;
  // Moving the shared pointer doesn't move the RegularFile it owns, so `file` stays valid for the
  // read below.
  archive.file_ = std::move(shared);
  archive.directory_ = TRY(file.read_exact(dir.offset, static_cast<std::size_t>(dir.size)));
  archive.entries_ = TRY(read_directory(archive.directory_, dir));
  return archive;
}

// Compares the stored bytes exactly, without changing case or separators. When a name occurs
// twice, the first entry wins.
std::optional<std::size_t> ZipArchive::find(std::string_view stored_name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == stored_name) return i;
  }
  return std::nullopt;
}

// An index out of range throws from at() instead of giving a failed result.
Result<void> ZipArchive::extract(std::size_t index, const ZipSink& sink, const ZipLimits& limits) const {
  const auto& entry = entries_.at(index);
  // Must come before the choice by method: an AES entry may carry its real method by now, and its
  // encrypted bytes would be fed to that decoder.
  if (entry.is_encrypted()) {
    return fail(fmt::format(
        "\"{}\" in the ZIP archive is protected with a password, which Kerbonix can't open; it was skipped. "
        "Extract it with your archive tool and import the photo file.",
        entry.name));
  }
  switch (entry.method) {
    case kZipDeflate64:
      return extract_deflate64(entry, sink, limits);
    case kZipLzma:
    case kZipXz:
      return extract_lzma(entry, sink, limits);
    case kZipStored:
    case kZipDeflate:
    case kZipBzip2:
    case kZipZstd:
      return extract_with_libarchive(entry, sink, limits);
    default:
      return fail(fmt::format(
          "\"{}\" in the ZIP archive is packed with a compression method (number {}) that Kerbonix can't read; "
          "it was skipped. Re-create the archive with Deflate compression and import it again.",
          entry.name, entry.method));
  }
}

Result<std::uint64_t> ZipArchive::data_start(const ZipEntry& entry) const {
  const File file(*file_);
  const auto local = TRY(file.read_exact(entry.local_header_offset, kLocalSize));
  if (le32(local.data()) != kLocalSignature) return fail(kDamagedDirectory);
  // The name and extra lengths come from the local header, since they may differ from the
  // directory's: a header at 1000 with an 8-byte name and 28 extra bytes puts the data at 1066.
  // The packed size comes from the directory, because a local header may leave it to the data
  // descriptor.
  const std::uint64_t start = entry.local_header_offset + kLocalSize + le16(&local[26]) + le16(&local[28]);
  if (start > file.size() || entry.compressed_size > file.size() - start) return fail(kDamagedDirectory);
  return start;
}

Result<void> ZipArchive::extract_deflate64(const ZipEntry& entry, const ZipSink& sink,
                                           const ZipLimits& limits) const {
  const File file(*file_);
  const std::uint64_t start = TRY(data_start(entry));
  std::uint64_t read = 0;
  const ByteSource source = [&](std::span<std::uint8_t> out) -> Result<std::size_t> {
    // Never reads past the entry's packed bytes, and gives 0 once they are used up. `read` can't
    // exceed the packed size, so the subtraction doesn't wrap.
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({out.size(), kReadBlock, entry.compressed_size - read}));
    if (want == 0) return std::size_t{0};
    const auto n = TRY(file.read_at(start + read, out.first(want)));
    read += n;
    return n;
  };
  LimitedSink limited(entry, sink, limits, read);
  const ByteSink out = [&](std::span<const std::uint8_t> bytes) { return limited(bytes); };
  TRY_VOID(inflate_deflate64(source, out));
  return limited.check_whole();
}

Result<void> ZipArchive::extract_lzma(const ZipEntry& entry, const ZipSink& sink, const ZipLimits& limits) const {
  const File file(*file_);
  const std::uint64_t start = TRY(data_start(entry));
  std::uint64_t read = 0;
  std::vector<std::uint8_t> pending;  // input not yet taken by the decoder
  LzmaStream lz;
  lzma_ret rc = LZMA_OK;
  if (entry.method == kZipLzma) {
    // Two version bytes, the properties' size (5) and the properties: one
    // byte of literal and position bits, then the dictionary size.
    constexpr std::size_t kHeader = 9;
    if (entry.compressed_size < kHeader) return fail(damaged_message(entry));
    const auto head = TRY(file.read_exact(start, kHeader));
    read = kHeader;
    if (le16(&head[2]) != 5) return fail(damaged_message(entry));
    std::uint32_t dictionary = le32(&head[5]);
    // Matches never reach back past the entry's start, so a dictionary larger
    // than the entry is never used; it would only be reserved.
    const std::uint64_t enough = std::max<std::uint64_t>(entry.uncompressed_size, 4096);
    // Lowering the dictionary also lowers the decoder's memory need, so a small entry packed with
    // a large one can stay under max_decoder_bytes: a 64 MiB dictionary for a 1,000,000-byte entry
    // becomes 1,000,000.
    if (enough < dictionary) dictionary = static_cast<std::uint32_t>(enough);
    // The same stream in the .lzma form liblzma reads: properties, dictionary
    // size, then the unpacked size, unknown when the stream ends with a marker.
    pending = {head[4]};
    put32(pending, dictionary);
    // Bit 1 of the flags says the stream ends with a marker. The size is then written as all ones,
    // which the .lzma form reads as unknown. `pending` ends up holding 13 bytes: 1 + 4 + 8.
    const bool end_marker = (entry.flags & 0x2) != 0;
    const std::uint64_t size = end_marker ? std::numeric_limits<std::uint64_t>::max() : entry.uncompressed_size;
    put32(pending, static_cast<std::uint32_t>(size));
    put32(pending, static_cast<std::uint32_t>(size >> 32));
    rc = lzma_alone_decoder(&lz.stream, limits.max_decoder_bytes);
  } else {
    rc = lzma_stream_decoder(&lz.stream, limits.max_decoder_bytes, 0);
  }
  if (rc != LZMA_OK) return fail("Not enough memory to read the ZIP archive.");

  LimitedSink limited(entry, sink, limits, read);
  std::array<std::uint8_t, kReadBlock> in{};
  std::array<std::uint8_t, 64 * 1024> out{};
  std::size_t in_size = 0;
  for (;;) {
    // Refills only when the decoder has taken everything, as the buffer is overwritten from its
    // start. The made-up header goes in first and file bytes fill the rest: 13 + 16,371 in the
    // first full block of an LZMA entry. XZ starts with nothing pending.
    if (lz.stream.avail_in == 0) {
      in_size = std::min(pending.size(), in.size());
      std::copy_n(pending.begin(), in_size, in.begin());
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(in_size));
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(in.size() - in_size, entry.compressed_size - read));
      const auto n = TRY(file.read_at(start + read, std::span<std::uint8_t>(in).subspan(in_size, want)));
      read += n;
      in_size += n;
      lz.stream.next_in = in.data();
      lz.stream.avail_in = in_size;
    }
    // LZMA_FINISH tells the decoder that no input will follow, so a stream cut short ends in an
    // error instead of a wait for more. Once the entry's packed bytes are all read this stays
    // true, as liblzma allows no return to LZMA_RUN.
    const bool last = lz.stream.avail_in == 0 || (pending.empty() && read == entry.compressed_size);
    lz.stream.next_out = out.data();
    lz.stream.avail_out = out.size();
    rc = lzma_code(&lz.stream, last ? LZMA_FINISH : LZMA_RUN);
    // Output is passed on before the return code is looked at, because the call that reports the
    // stream's end may also deliver its last bytes.
    const std::size_t produced = out.size() - lz.stream.avail_out;
    if (produced > 0) TRY_VOID(limited(std::span<const std::uint8_t>(out.data(), produced)));
    if (rc == LZMA_STREAM_END) break;
    if (rc == LZMA_OK) continue;
    // The memory need is known only once the decoder has read the stream's header, so this limit
    // shows up here and not when the decoder is set up.
    if (rc == LZMA_MEMLIMIT_ERROR) {
      return fail(fmt::format(
          "\"{}\" in the ZIP archive needs more than {} MB of memory to unpack, far more than any photo needs; "
          "it was skipped. Re-create the archive with Deflate compression and import it again.",
          entry.name, limits.max_decoder_bytes / (1024 * 1024)));
    }
    if (rc == LZMA_MEM_ERROR) return fail("Not enough memory to read the ZIP archive.");
    return fail(damaged_message(entry));
  }
  return limited.check_whole();
}

Result<void> ZipArchive::extract_with_libarchive(const ZipEntry& entry, const ZipSink& sink,
                                                 const ZipLimits& limits) const {
  const File file(*file_);
  const std::uint64_t start = TRY(data_start(entry));
  // The local header, the data and, for entries that carry one, the data
  // descriptor after it (at most 24 bytes).
  const std::uint64_t descriptor = (entry.flags & 0x8) != 0 ? 24 : 0;
  // 24 is an upper bound, so the view may take in a few bytes that follow a shorter descriptor,
  // and the file's size caps it.
  const std::uint64_t end = std::min(file.size(), start + entry.compressed_size + descriptor);
  const std::uint64_t length = end - entry.local_header_offset;
  // The one-entry directory states its offset in 32 bits. No packed entry this
  // large unpacks to less than the entry bound.
  if (length >= 0xffffffffU) return fail(too_large_message(entry, limits));
  // The rebuilt directory follows the entry's bytes directly, so `length` is both the size of the
  // file part and the directory's offset in the view.
  const SingleEntryView view(
      file, entry.local_header_offset, length,
      single_entry_directory(std::span<const std::uint8_t>(directory_).subspan(entry.directory_record_offset,
                                                                               entry.directory_record_size),
                             static_cast<std::uint32_t>(length)));

  // Made before the archive handle and so destroyed after it: libarchive keeps the raw pointer to
  // this context, which in turn points to the view.
  auto ctx = std::make_unique<ReadContext>();
  ctx->view = &view;
  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return fail("Not enough memory to read the ZIP archive.");
  // Only the seeking ZIP reader is enabled. It finds the entry through the central directory,
  // which is why the view needs one and why a seek callback is set.
  archive_read_support_format_zip_seekable(a.get());
  archive_read_set_read_callback(a.get(), read_callback);
  archive_read_set_seek_callback(a.get(), seek_callback);
  archive_read_set_skip_callback(a.get(), skip_callback);
  archive_read_set_callback_data(a.get(), ctx.get());
  if (archive_read_open1(a.get()) != ARCHIVE_OK) return fail(archive_message(a.get()));

  struct archive_entry* header = nullptr;
  const int header_rc = archive_read_next_header(a.get(), &header);
  if (header_rc == ARCHIVE_EOF) return fail(kDamagedDirectory);
  if (header_rc < ARCHIVE_WARN) return fail(archive_message(a.get()));
  const char* got = archive_entry_pathname(header);
  // A name other than the directory's means that the records don't belong together. A null name
  // can't be compared and is let through.
  if (got != nullptr && std::string_view(got) != entry.name) return fail(kDamagedDirectory);

  // Opening the archive may already have pulled bytes for the headers. They would make the packed
  // count too large and the ratio too small, so counting starts again here.
  ctx->pulled = 0;
  LimitedSink limited(entry, sink, limits, ctx->pulled);
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(a.get(), &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return fail(archive_message(a.get()));
    if (size > 0) TRY_VOID(limited(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(block), size)));
    // libarchive warns, and goes on, when the checksum or the size is wrong.
    if (rc == ARCHIVE_WARN) return fail(damaged_message(entry));
  }
  // Compares with the checksum and size taken from the directory at opening, so the result doesn't
  // rest on libarchive's own checks alone.
  return limited.check_whole();
}

// Gives a '/'-separated path that can't climb above its starting folder, or nothing.
// "a\b/../c.jpg" becomes "a/c.jpg"; "../x" and "a/../../x" are refused. It works on text alone and
// doesn't look at the disk, so links there aren't resolved.
std::optional<std::string> zip_safe_relative_path(std::string_view stored_name) {
  if (stored_name.empty() || is_separator(stored_name.front())) return std::nullopt;
  // C path functions stop at a NUL, so the file opened would not be the one whose name was
  // checked.
  if (stored_name.find('\0') != std::string_view::npos) return std::nullopt;
  // A drive letter ("C:") makes the name absolute on Windows.
  if (stored_name.size() >= 2 && stored_name[1] == ':') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The last round sets `start` to size + 1, which ends the loop. After a trailing separator
  // `start` equals the size, and the empty part found there is ignored.
  while (start <= stored_name.size()) {
    auto end = start;
    while (end < stored_name.size() && !is_separator(stored_name[end])) ++end;
    const auto part = stored_name.substr(start, end - start);
    if (part == "..") {
      // A ".." with no part left to drop would leave the folder.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Names such as "." or "a/.." leave no file name at all.
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Gives a view into the caller's text, empty for a folder name such as "photos/". The result may
// still be "..", as nothing is checked here.
std::string_view zip_entry_last_component(std::string_view stored_name) {
  const auto pos = stored_name.find_last_of("/\\");
  return pos == std::string_view::npos ? stored_name : stored_name.substr(pos + 1);
}

}  // namespace kerbonix::platform
