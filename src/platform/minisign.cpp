/*
 * Parses minisign public keys and signatures and checks data against them with libsodium. Text is
 * cut into lines, the base64 lines are decoded to an exact byte count, and the fields are copied
 * out at fixed offsets. Verification compares the key ids, hashes the data first when the
 * signature is prehashed, then checks two Ed25519 signatures: one over the data or its hash, and
 * the global one over that signature plus the trusted comment.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <vector>

#include "platform/text_files.hpp"

namespace kerbonix::platform {

namespace minisign_detail {

// No blank after the colon here: this line is only recognised and dropped, while the length of the
// trusted prefix decides where the signed comment text begins.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A signed file larger than this is not something the program ever checks.
constexpr std::uint64_t kMaxSignedFileBytes = std::uint64_t{4} * 1024 * 1024 * 1024;

// Gives the error the kind used for bad keys, malformed signatures and failed checks; file read
// errors keep their own.
Error refused(std::string message) { return Error(ErrorKind::invalid_input, std::move(message)); }

// sodium_init returns 1 when the library is already started, so calling this again counts as
// ready; only -1 is a failure.
bool sodium_ready() { return sodium_init() >= 0; }

// The lines of a small text, each without its "\r\n" or "\n"; blank lines at
// the very end are dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into `text`, whose buffer must outlive them. "a\r\n\nb\n \n" gives "a", "" and
  // "b": a blank line inside stays and counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // With no newline left, `end` is npos and substr takes the whole rest.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string_view::npos) lines.pop_back();
  return lines;
}

std::string_view trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Exactly `size` bytes of standard base64 (with padding), or nothing.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t size) {
  // Three spare bytes let a slightly longer text decode, to be refused by the length test below; a
  // much longer one fails in the decoder.
  std::vector<std::uint8_t> out(size + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Given an end pointer, libsodium reports where it stopped instead of failing on trailing
  // characters, so the right number of bytes followed by junk is caught only here.
  if (end != text.data() + text.size() || len != size) return std::nullopt;
  out.resize(len);
  return out;
}

// Reads two bytes without a size test; callers pass decoded lines of 42 or 74 bytes.
bool is_ed_algorithm(const std::vector<std::uint8_t>& bytes) { return bytes[0] == 'E' && bytes[1] == 'd'; }

// `message` is the data itself for a plain signature and its hash for a prehashed one; the caller
// chooses.
Result<void> check_signature_bytes(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const unsigned char* message, std::size_t size) {
  if (crypto_sign_verify_detached(signature.signature.data(), message, size, key.key.data()) != 0) {
    return fail(refused("The signature does not match the file: the file is not the one that was signed."));
  }
  // The trusted comment is signed together with the file's signature, so it
  // can't be swapped for another.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  // Order matters: the 64 signature bytes, then the comment without its prefix. A 20-character
  // comment makes 84 signed bytes.
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return fail(refused("The signature's trusted comment was altered after it was signed."));
  }
  return {};
}

// Runs first in both verify functions, so libsodium is started before any hashing. A matching id
// proves nothing by itself; a mismatch just gets a clearer message than a failed signature.
Result<void> check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (!sodium_ready()) return fail("The signature library could not start.");
  if (key.key_id != signature.key_id) {
    return fail(refused(fmt::format("The file was signed with key {}, not with this program's key {}.",
                                    minisign_key_id_text(signature.key_id), minisign_key_id_text(key.key_id))));
  }
  return {};
}

}  // namespace minisign_detail

std::string minisign_key_id_text(const MinisignKeyId& id) {
  std::string text;
  // Bytes 01 02 03 04 05 06 07 08 read "0807060504030201"; the width of two keeps leading zeros.
  for (auto it = id.rbegin(); it != id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  using namespace minisign_detail;
  if (!sodium_ready()) return fail("The signature library could not start.");
  auto lines = text_lines(text);
  while (!lines.empty() && trim_blanks(lines.front()).empty()) lines.erase(lines.begin());
  if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  // A blank line between the comment and the key, or a second key line, leaves two lines and is
  // refused.
  if (lines.size() != 1) {
    return fail(refused(
        "The update key is not a minisign public key: give its base64 line, optionally after its untrusted comment."));
  }
  // Algorithm, key id and key: 42 bytes, or 56 base64 characters.
  const auto bytes = decode_base64(trim_blanks(lines.front()), 2 + 8 + 32);
  if (!bytes) {
    return fail(refused("The update key is not a minisign public key: its line is not 42 bytes of base64."));
  }
  if (!is_ed_algorithm(*bytes)) {
    return fail(refused("The update key is not an Ed25519 minisign key: it names another algorithm."));
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  using namespace minisign_detail;
  if (!sodium_ready()) return fail("The signature library could not start.");
  const auto lines = text_lines(text);
  // The count is tested first, so the indexing stays in range. Leading blank lines aren't skipped
  // as they are for a key, and make the count wrong.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail(refused(
        "The signature is not a minisign signature: it needs an untrusted comment line, the signature line, a "
        "\"trusted comment: \" line and the global signature line."));
  }
  const auto bytes = decode_base64(trim_blanks(lines[1]), 2 + 8 + 64);
  if (!bytes) return fail(refused("The signature is not a minisign signature: its signature line is not 74 bytes of base64."));
  MinisignSignature signature;
  if (is_ed_algorithm(*bytes)) {
    signature.prehashed = false;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else {
    return fail(refused("The signature names an algorithm other than Ed25519; it can't be checked."));
  }
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, signature.signature.begin());
  // Kept untrimmed, trailing blanks included, because the global signature covers exactly these
  // bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  // Just the 64 signature bytes, with no algorithm or key id in front.
  const auto global = decode_base64(trim_blanks(lines[3]), 64);
  if (!global) {
    return fail(refused("The signature is not a minisign signature: its global signature is not 64 bytes of base64."));
  }
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
  using namespace minisign_detail;
  TRY_VOID(check_key_id(key, signature));
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!signature.prehashed) return check_signature_bytes(key, signature, bytes, data.size());
  // The full 64-byte output. BLAKE2b mixes the output length into the hash, so a shorter one would
  // not be a prefix of this.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
  return check_signature_bytes(key, signature, hash.data(), hash.size());
}

Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  const std::filesystem::path& file) {
  using namespace minisign_detail;
  TRY_VOID(check_key_id(key, signature));
  const FileReadLimit limit{kMaxSignedFileBytes, "signed files"};
  if (!signature.prehashed) {
    // Ed25519 verification takes the whole message in one call, so a plain signature can't be
    // checked in chunks.
    auto whole = read_regular_file(file, limit);
    if (!whole) return fail(Error(whole.error()));
    return check_signature_bytes(key, signature, reinterpret_cast<const unsigned char*>(whole->data()),
                                 whole->size());
  }
  auto opened = RegularFile::open(file, limit);
  if (!opened) return fail(Error(opened.error()));
  crypto_generichash_state state;
  // The output length must match the one given to the final call and the one verify_minisign uses,
  // or the hashes differ.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> chunk(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    // A short read only moves the offset by what arrived; zero bytes mean the end. With full
    // reads, 2.5 MiB takes chunks of 1, 1 and 0.5 MiB, then an empty read.
    auto got = opened->read_at(offset, chunk);
    if (!got) return fail(Error(got.error()));
    if (*got == 0) break;
    crypto_generichash_update(&state, chunk.data(), *got);
    offset += *got;
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check_signature_bytes(key, signature, hash.data(), hash.size());
}

}  // namespace kerbonix::platform
