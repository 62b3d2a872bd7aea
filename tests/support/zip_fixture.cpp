/*
 * Builds ZIP bytes in memory for tests and moves them to and from disk. Content is packed into a
 * ZipMember by zip_member, or lifted still packed out of an existing archive by raw_members;
 * build_zip then lays a list of members out as one archive, which write_file saves. The CRC and
 * size travel beside the packed bytes and are written as they stand, so a test can change them in
 * between to make headers that disagree with the data. Failures throw, except in run_7z, which
 * hands back the failure text.
 */
#include "support/zip_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "platform/zip_reader.hpp"

namespace kerbonix::testing {
namespace {

// Appends the low 16 bits with the least significant byte first, as ZIP stores its numbers.
// Through put32, 0x04034b50 comes out as the bytes 50 4b 03 04, which is "PK" followed by 3 and 4.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// The raw format adds no container of its own, so the result is just the stream the chosen filter
// produces for one entry.
std::string libarchive_raw(std::string_view content, int (*add_filter)(struct archive*)) {
  struct archive* a = archive_write_new();
  if (add_filter(a) != ARCHIVE_OK || archive_write_set_format_raw(a) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a));
  }
  // libarchive can't grow this buffer and reports an error once it is full. The extra 64 KiB
  // leaves room for stream headers and for content that doesn't shrink.
  std::string out(content.size() + 65536, '\0');
  std::size_t used = 0;
  if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a));
  }
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "data");
  // The raw format takes regular files only, so the type has to be set although no file is
  // involved.
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
  if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  if (archive_write_data(a, content.data(), content.size()) < 0) throw std::runtime_error(archive_error_string(a));
  archive_entry_free(e);
  // Closing flushes what the filter still holds and brings used up to its final value, so the trim
  // to that length must come afterwards.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

}  // namespace

std::uint32_t crc32_of(std::string_view content) {
  return static_cast<std::uint32_t>(
      ::crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
}

std::string raw_deflate(std::string_view content) {
  z_stream zs{};
  // Negative window bits ask for Deflate without the zlib header and checksum, which is the form a
  // ZIP entry with method 8 holds; 15 gives the full 32 KiB window.
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // With room for the worst case, a single deflate call with Z_FINISH can complete the stream, so
  // there is no output loop.
  std::string out(deflateBound(&zs, content.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string zstd_stream(std::string_view content) { return libarchive_raw(content, archive_write_add_filter_zstd); }
std::string xz_stream(std::string_view content) { return libarchive_raw(content, archive_write_add_filter_xz); }

ZipMember zip_member(std::string name, std::string_view content, std::uint16_t method) {
  ZipMember m;
  m.name = std::move(name);
  m.method = method;
  // CRC and size describe the content before packing, whatever the method.
  m.crc = crc32_of(content);
  m.size = content.size();
  switch (method) {
    case 0: m.packed = std::string(content); break;
    case 8: m.packed = raw_deflate(content); break;
    case 93: m.packed = zstd_stream(content); break;
    case 95: m.packed = xz_stream(content); break;
    default: throw std::runtime_error("zip_member: unsupported method");
  }
  return m;
}

std::vector<ZipMember> raw_members(const std::filesystem::path& archive) {
  auto zip = platform::ZipArchive::open(archive);
  if (!zip) throw std::runtime_error(zip.error().message);
  const std::string bytes = read_file(archive);
  std::vector<ZipMember> out;
  for (std::size_t i = 0; i < zip->entry_count(); ++i) {
    const auto& e = zip->entry(i);
    const auto at = e.local_header_offset;
    // The lengths come from the local header itself, because its extra field may differ in length
    // from the directory's. The fixed part is 30 bytes: with a name of 5 bytes and an extra field
    // of 28, the data starts at + 63.
    const auto name_len = std::uint8_t(bytes[at + 26]) | (std::uint8_t(bytes[at + 27]) << 8);
    const auto extra_len = std::uint8_t(bytes[at + 28]) | (std::uint8_t(bytes[at + 29]) << 8);
    const auto data = at + 30 + name_len + extra_len;
    ZipMember m;
    m.name = e.name;
    m.method = e.aes ? 99 : e.method;
    m.packed = bytes.substr(data, e.compressed_size);
    m.crc = e.crc32;
    m.size = e.uncompressed_size;
    // Flag bit 3 would announce a data descriptor after the data, and packed doesn't include one.
    m.flags = static_cast<std::uint16_t>(e.flags & ~0x8);  // sizes go into the local header
    out.push_back(std::move(m));
  }
  return out;
}

namespace {

// The run of fields a local header and its directory record both carry, in
// the same order: version needed, flags, method, time, date, CRC, sizes and
// name length.
void put_shared_fields(std::string& out, const ZipMember& m, std::uint16_t version) {
  put16(out, version);
  put16(out, m.flags);
  put16(out, m.method);
  put16(out, 0);
  // 1 January 1980 in DOS form (month 1 shifted left by 5, plus day 1). A fixed date keeps the
  // bytes the same from run to run.
  put16(out, 0x21);
  put32(out, m.crc);
  put32(out, static_cast<std::uint32_t>(m.packed.size()));
  put32(out, static_cast<std::uint32_t>(m.size));
  put16(out, static_cast<std::uint32_t>(m.name.size()));
}

}  // namespace

std::string build_zip(const std::vector<ZipMember>& members, bool reverse_directory) {
  std::string out;
  std::vector<std::string> records;
  for (const auto& m : members) {
    std::string central;
    // Taken before the header is appended, since the directory record must point at the header's
    // first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint16_t version = m.method == 93 || m.method == 95 ? 63 : 20;
    put32(out, 0x04034b50);
    put_shared_fields(out, m, version);
    put16(out, 0);
    out += m.name;
    out += m.packed;

    put32(central, 0x02014b50);
    // The high byte 3 names Unix as the host system, which makes readers take the upper half of
    // the external attributes as a file mode, here a regular file with 0644.
    put16(central, 0x0300 | version);
    put_shared_fields(central, m, version);
    // Empty extra field, empty comment, first disk, no internal attributes.
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0100644u << 16);
    put32(central, offset);
    central += m.name;
    records.push_back(std::move(central));
  }
  // Each record carries its own offset, so reordering the records leaves the data reachable.
  if (reverse_directory) std::reverse(records.begin(), records.end());
  std::string central;
  for (const auto& r : records) central += r;
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("write_file failed: " + path.string());
}

// A file that can't be opened gives an empty string, not an exception.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}
}  // namespace

std::optional<std::string> run_7z(const std::filesystem::path& dir, const std::filesystem::path& archive,
                                  const std::vector<std::string>& switches, const std::vector<std::string>& files) {
  std::string cmd = "cd " + shell_quote(dir.string()) + " && 7z a -tzip -bd -y";
  for (const auto& s : switches) cmd += " " + shell_quote(s);
  cmd += " " + shell_quote(archive.string());
  for (const auto& f : files) cmd += " " + shell_quote(f);
  cmd += " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return std::string("popen failed");
  std::string output;
  std::array<char, 4096> buf{};
  while (auto n = std::fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
  const int status = ::pclose(pipe);
  // Any nonzero status counts as failure, including the one 7z uses for mere warnings.
  if (status != 0) return output.empty() ? std::string("7z failed") : output;
  return std::nullopt;
}

std::string repeating_content(std::size_t block, std::size_t repeats, std::uint32_t seed) {
  std::string unit(block, '\0');
  // The xorshift steps below would stay at zero for ever if they started there; the added constant
  // keeps seed 0 away from it. The same seed gives the same text.
  std::uint32_t x = seed * 2654435761u + 12345;
  for (auto& c : unit) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>('a' + x % 26);
  }
  std::string out;
  out.reserve(block * repeats);
  for (std::size_t i = 0; i < repeats; ++i) out += unit;
  return out;
}

}  // namespace kerbonix::testing
