#pragma once
// minisign public keys and signatures (Ed25519, through libsodium), for the
// program's signed updates.
//
// A public key is one base64 line ("Ed", an 8-byte key id, the 32-byte key),
// optionally after its "untrusted comment:" line. A signature file has four
// lines: an untrusted comment; the base64 of the algorithm ("Ed": the file's
// bytes are signed, "ED": their BLAKE2b-512 hash is), the key id and the
// 64-byte signature; "trusted comment: <text>"; and the base64 of the global
// signature over the signature bytes followed by the trusted comment's text.
// The untrusted comment is never read for anything.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::platform {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the bytes
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign shows it: 16 upper-case hex digits, last byte first.
std::string minisign_key_id_text(const MinisignKeyId& id);

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Succeeds when the signature was made by the key over exactly these bytes and
// its trusted comment is the one that was signed. Every failure is kind
// invalid_input with a message that says which check failed.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);
// The same over a file's bytes; a prehashed signature is checked while the
// file is read, a plain one needs the whole file in memory.
Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  const std::filesystem::path& file);

}  // namespace kerbonix::platform
