#pragma once
// Fixtures for signed updates, made by the test: minisign keys and signatures
// through libsodium, and .tar.gz archives through libarchive's writer.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::testing {

class TestSigningKey {
 public:
  // A fresh Ed25519 key pair with a random key id.
  TestSigningKey();

  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  // The public key file: its untrusted comment line and its base64 line.
  std::string public_key_file() const;
  // The base64 line alone.
  std::string public_key_line() const;

  // A minisign signature file over `data`: "Ed" signs the bytes, "ED"
  // (prehashed) their BLAKE2b-512 hash.
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1765000000\tfile:kerbonix.tar.gz") const;
};

// The signature file with its trusted comment line replaced (the global
// signature left as it was).
std::string with_trusted_comment(std::string_view signature_file, std::string_view comment);

struct TarEntry {
  enum class Type { file, directory, symlink, hardlink, fifo, char_device };
  std::string path;
  std::string content;  // of a file; the target of a link
  Type type = Type::file;
  unsigned mode = 0644;
};

// A gzip-compressed tar (pax) archive of the entries, in their order.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A small install folder's archive: an executable "kerbonix" printing
// `version`, "kerbonix-desktop", and resources/version.txt holding `version`.
std::string make_program_archive(std::string_view version);

}  // namespace kerbonix::testing
