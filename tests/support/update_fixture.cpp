/*
 * Makes the material of a signed update in memory: an Ed25519 key with its minisign text files
 * through libsodium, and gzipped tar archives through libarchive. A test usually builds archive
 * bytes, passes them to TestSigningKey::sign and checks them against the public key text of the
 * same object, since key and signature both carry its key id. with_trusted_comment edits a
 * finished signature file without signing again. A failed libsodium start or archive write is
 * thrown as std::runtime_error.
 */
#include "support/update_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <stdexcept>

namespace kerbonix::testing {

namespace update_fixture_detail {

std::string base64(const unsigned char* data, std::size_t size) {
  // The library's length includes the terminating NUL, which it also writes. The 42 bytes of a
  // public key line need 57 here and leave 56 characters.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace update_fixture_detail

TestSigningKey::TestSigningKey() {
  // Must run before the key and random calls. A repeated call returns 1, so only a negative result
  // is a failure and a test may make several keys.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  crypto_sign_keypair(public_key.data(), secret_key.data());
  randombytes_buf(key_id.data(), key_id.size());
}

std::string TestSigningKey::public_key_line() const {
  // Two algorithm letters, the 8-byte key id and the 32-byte key, 42 bytes in this order.
  std::vector<unsigned char> bytes{'E', 'd'};
  bytes.insert(bytes.end(), key_id.begin(), key_id.end());
  bytes.insert(bytes.end(), public_key.begin(), public_key.end());
  return update_fixture_detail::base64(bytes.data(), bytes.size());
}

std::string TestSigningKey::public_key_file() const {
  return "untrusted comment: minisign public key for the tests\n" + public_key_line() + "\n";
}

std::string TestSigningKey::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  std::array<unsigned char, 64> signature{};
  // The 64-byte output selects the 512-bit hash, and the null key of length 0 makes it unkeyed.
  // The signature is then made over the hash, not over the data.
  if (prehashed) {
    std::array<unsigned char, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key.data());
  } else {
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key.data());
  }
  // The second letter tells a verifier whether the data or its hash was signed, so it must follow
  // `prehashed`. With key id and signature the line holds 2 + 8 + 64 = 74 bytes.
  std::vector<unsigned char> line{'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), signature.begin(), signature.end());
  // The global signature covers the first signature followed by the comment's text, without its
  // "trusted comment: " prefix or newline. A changed comment therefore no longer matches it.
  std::vector<unsigned char> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key.data());
  return "untrusted comment: signature from the test key\n" + update_fixture_detail::base64(line.data(), line.size()) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         update_fixture_detail::base64(global.data(), global.size()) + "\n";
}

std::string with_trusted_comment(std::string_view signature_file, std::string_view comment) {
  const std::string text(signature_file);
  // The search starts after the first line because "untrusted comment: " itself contains the text
  // looked for. The input must have the line layout that sign produces.
  const auto start = text.find("trusted comment: ", text.find('\n'));
  const auto end = text.find('\n', start);
  return text.substr(0, start) + "trusted comment: " + std::string(comment) + text.substr(end);
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  struct WriterDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
  };
  struct EntryDeleter {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
  };
  std::unique_ptr<struct archive, WriterDeleter> a(archive_write_new());
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // The memory writer fills a fixed buffer, so room is reserved up front: 1 MiB, plus each entry's
  // content and 4096 bytes for its headers and padding. The buffer must not be resized once the
  // archive is open, as libarchive keeps its address.
  std::vector<char> buffer(1 << 20);
  for (const auto& e : entries) buffer.resize(buffer.size() + e.content.size() + 4096);
  std::size_t used = 0;
  if (archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a.get()));
  }
  for (const auto& e : entries) {
    std::unique_ptr<struct archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.type) {
      case TarEntry::Type::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size goes into the header, ahead of the data, so it has to be set before the header
        // is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Type::directory: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case TarEntry::Type::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case TarEntry::Type::hardlink:
        // A hard link is a regular-file entry that names its target; no data of its own follows.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        break;
      case TarEntry::Type::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
      case TarEntry::Type::char_device:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
    }
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    // For links `content` is the target and is already in the header, so only files write a body.
    if (e.type == TarEntry::Type::file && !e.content.empty()) {
      if (archive_write_data(a.get(), e.content.data(), e.content.size()) < 0) {
        throw std::runtime_error(archive_error_string(a.get()));
      }
    }
  }
  // Closing writes the end of the tar and flushes the gzip stream, so `used` is final only after
  // this call.
  if (archive_write_close(a.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
  return std::string(buffer.data(), used);
}

std::string make_program_archive(std::string_view version) {
  const std::string v(version);
  // The version appears both in what the script prints and in version.txt, so either can show
  // which archive was installed. The directory entry comes before the file inside it.
  return make_tar_gz({
      {.path = "kerbonix", .content = "#!/bin/sh\necho " + v + "\n", .mode = 0755},
      {.path = "kerbonix-desktop", .content = "#!/bin/sh\nexit 0\n", .mode = 0755},
      {.path = "resources", .type = TarEntry::Type::directory, .mode = 0755},
      {.path = "resources/version.txt", .content = v + "\n"},
  });
}

}  // namespace kerbonix::testing
