#pragma once
// ZIP archives for tests, made two ways: by hand, member by member, with any
// method number, flags and name (traversal names, lying headers, the methods
// libarchive can't write), and with the 7z tool for the methods it packs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::testing {

struct ZipMember {
  std::string name;
  std::uint16_t method = 0;
  std::string packed;  // the entry's bytes as stored in the archive
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed size written to the headers
  std::uint16_t flags = 0;
};

// A member holding `content` packed with `method`: 0 (stored), 8 (Deflate),
// 93 (Zstandard) or 95 (XZ).
ZipMember zip_member(std::string name, std::string_view content, std::uint16_t method = 8);

std::string raw_deflate(std::string_view content);
std::string zstd_stream(std::string_view content);
std::string xz_stream(std::string_view content);
std::uint32_t crc32_of(std::string_view content);

// The members of an existing archive with their packed bytes as they are, to
// be combined with others into one archive.
std::vector<ZipMember> raw_members(const std::filesystem::path& archive);

// The archive bytes: local headers and data, central directory, end record.
// With `reverse_directory` the directory lists the members last to first, so
// its order differs from the order of the data in the file.
std::string build_zip(const std::vector<ZipMember>& members, bool reverse_directory = false);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Runs `7z a -tzip <archive> <files…>` in `dir` with the extra switches (for
// example "-mm=Deflate64"); files are names relative to `dir`. Returns the
// tool's output when it fails.
std::optional<std::string> run_7z(const std::filesystem::path& dir, const std::filesystem::path& archive,
                                  const std::vector<std::string>& switches, const std::vector<std::string>& files);

// Content that compresses but has long repeats far apart: a pseudo-random
// block repeated, so a 64 KiB-window method must reach back past 32 KiB.
std::string repeating_content(std::size_t block, std::size_t repeats, std::uint32_t seed = 1);

}  // namespace kerbonix::testing
