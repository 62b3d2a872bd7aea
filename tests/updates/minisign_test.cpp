// Reading minisign keys and signatures, and checking a file against them.

#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <string>

#include "platform/minisign.hpp"
#include "support/temp_app.hpp"
#include "support/update_fixture.hpp"

namespace kerbonix {
namespace minisign_test_detail {

// The key must be one that parses: EXPECT_TRUE only records a failure, and the value is
// dereferenced after it.
platform::MinisignPublicKey parsed_key(const testing::TestSigningKey& key) {
  auto parsed = platform::parse_minisign_public_key(key.public_key_file());
  EXPECT_TRUE(parsed) << parsed.error();
  return *parsed;
}

// A signature that can't be parsed and one that doesn't match come back through the same Result,
// so a caller can check the message without knowing which step refused.
Result<void> check(const testing::TestSigningKey& key, std::string_view signature_file, std::string_view data) {
  auto signature = platform::parse_minisign_signature(signature_file);
  if (!signature) return fail(signature.error());
  return platform::verify_minisign(parsed_key(key), *signature, data);
}

// A text the reader must refuse as malformed, and what its message says.
struct Refusal {
  std::string text;
  // Only a part of the message has to match, so the wording around it may change.
  std::string says;
};

// A template, because the key reader and the signature reader return different Result types.
// ASSERT_FALSE needs a void function and leaves only this helper: the remaining cases are skipped,
// but the calling test goes on.
template <class Reader>
void expect_refused(Reader read, std::span<const Refusal> refused) {
  for (const Refusal& c : refused) {
    auto parsed = read(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, ErrorKind::invalid_input);
    EXPECT_NE(parsed.error().message.find(c.says), std::string::npos) << parsed.error();
  }
}

}  // namespace minisign_test_detail

TEST(MinisignKeys, ReadTheKeyLineWithOrWithoutItsCommentAndRefuseOtherText) {
  const testing::TestSigningKey key;
  // The third text shows that blank lines, spaces and a Windows line end around the key are
  // ignored.
  for (const std::string& text : {key.public_key_file(), key.public_key_line(), "\n  " + key.public_key_line() + "  \r\n"}) {
    auto parsed = platform::parse_minisign_public_key(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->key_id, key.key_id);
    EXPECT_EQ(parsed->key, key.public_key);
  }
  // The second base64 digit holds the high half of the algorithm's second
  // byte: "W" gives "Ed", "U" gives "ED".
  std::string other_algorithm = key.public_key_line();
  other_algorithm[1] = 'U';
  const std::string line = key.public_key_line();
  // A key line holds 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key, which is
  // 56 base64 digits without padding. Four digits fewer give 39 bytes and four more give 45. Text
  // that isn't base64 gets the same message, while two key lines are refused before any decoding
  // matters.
  const minisign_test_detail::Refusal refused[] = {
      {"", "base64 line"},
      {"untrusted comment: only a comment\n", "base64 line"},
      {line + "\n" + line + "\n", "base64 line"},
      {line.substr(0, line.size() - 4), "42 bytes"},
      {line + "AAAA", "42 bytes"},
      {"not base64 at all!", "42 bytes"},
      {other_algorithm, "another algorithm"},
  };
  minisign_test_detail::expect_refused([](const std::string& text) { return platform::parse_minisign_public_key(text); }, refused);
}

TEST(MinisignSignatures, ReadBothFormsAndRefuseMalformedFiles) {
  const testing::TestSigningKey key;
  for (bool prehashed : {false, true}) {
    auto parsed = platform::parse_minisign_signature(key.sign("bytes", prehashed, "file:a.tar.gz"));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_EQ(parsed->key_id, key.key_id);
    EXPECT_EQ(parsed->trusted_comment, "file:a.tar.gz");
  }
  const std::string good = key.sign("bytes");
  // Returns line n, counted from 0, without its newline: 0 is the untrusted comment, 1 the
  // signature, 2 the trusted comment and 3 the signature over that comment. The cases below
  // rebuild the file from these with one part dropped or changed.
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  std::string unknown_algorithm = line(1);
  unknown_algorithm[1] = 'V';  // "ET"
  // The signature line decodes to 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature. Cutting its first four digits leaves 71. That also removes the algorithm, yet the
  // length is what gets reported, so it has to be checked first. The last line drops from 64 bytes
  // to 61 in the same way.
  const minisign_test_detail::Refusal refused[] = {
      {"", "untrusted comment line"},
      {line(1) + "\n" + line(2) + "\n" + line(3) + "\n", "untrusted comment line"},
      {line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3) + "\n", "untrusted comment line"},
      {line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n", "74 bytes"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(4) + "\n", "64 bytes"},
      {line(0) + "\n" + unknown_algorithm + "\n" + line(2) + "\n" + line(3) + "\n", "other than Ed25519"},
  };
  minisign_test_detail::expect_refused([](const std::string& text) { return platform::parse_minisign_signature(text); }, refused);
}

TEST(MinisignVerification, AcceptsOnlyTheSignedBytesUnderTheSignedCommentFromThisKey) {
  using minisign_test_detail::check;
  const testing::TestSigningKey key;
  const testing::TestSigningKey other;
  // The same key id on another key: only the signature itself can tell.
  testing::TestSigningKey impostor;
  // With equal ids the key id comparison passes, so this case reaches the signature check, whereas
  // `other` is already stopped by its id.
  impostor.key_id = key.key_id;
  const std::string data = "the archive's bytes";
  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "plain");
    const std::string signature = key.sign(data, prehashed);
    EXPECT_TRUE(check(key, signature, data));
    // Claiming the other form changes what was signed.
    std::string flipped = signature;
    // The newline ends the comment line, so +1 is the first digit of the signature line and +2 the
    // second, the one that selects the form.
    const auto at = flipped.find('\n') + 2;
    flipped[at] = prehashed ? 'W' : 'U';  // "ED" <-> "Ed"
    // Each case changes one thing against the accepted call above. The altered comment leaves the
    // signature over the data valid, so only the second signature, which covers the trusted
    // comment, can reveal it; its separate message proves that this check runs.
    const struct {
      std::string name;
      std::string signature;
      std::string data;
      std::string says;
    } refused[] = {
        {"other bytes", signature, data + ".", "not the one that was signed"},
        {"signature over other bytes", key.sign("other bytes", prehashed), data, "not the one that was signed"},
        {"other key", other.sign(data, prehashed), data, "signed with key"},
        {"same key id, other key", impostor.sign(data, prehashed), data, "not the one that was signed"},
        {"altered trusted comment", testing::with_trusted_comment(signature, "timestamp:1\tfile:other"), data,
         "trusted comment was altered"},
        {"form flipped", flipped, data, "not the one that was signed"},
    };
    for (const auto& c : refused) {
      auto checked = check(key, c.signature, c.data);
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().kind, ErrorKind::invalid_input) << c.name;
      EXPECT_NE(checked.error().message.find(c.says), std::string::npos) << c.name << ": " << checked.error();
    }
  }
}

TEST(MinisignVerification, ChecksAFileLikeTheBytesInMemory) {
  const testing::TestSigningKey key;
  const kerbonix::testing::TempDir dir;
  // The 17 extra bytes keep the size from being a multiple of any large block, so the last read is
  // a short one.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  // The pattern runs 0, 131, 11 and so on, and repeats every 251 bytes. That is no divisor of a
  // power-of-two block size, so blocks read twice or in the wrong order would change the data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  const auto file = dir.path() / "archive.tar.gz";
  std::ofstream(file, std::ios::binary) << data;
  const auto pk = minisign_test_detail::parsed_key(key);
  for (bool prehashed : {false, true}) {
    auto good = platform::parse_minisign_signature(key.sign(data, prehashed));
    ASSERT_TRUE(good);
    EXPECT_TRUE(platform::verify_minisign_file(pk, *good, file)) << prehashed;
    // One byte changed past the first chunk read.
    std::string changed = data;
    // The signature is made over the changed copy while the file keeps the original bytes. A
    // reader that stopped early would not be able to tell why they differ at this offset.
    changed[2 * 1024 * 1024 + 5] ^= 1;
    auto other = platform::parse_minisign_signature(key.sign(changed, prehashed));
    ASSERT_TRUE(other);
    EXPECT_FALSE(platform::verify_minisign_file(pk, *other, file)) << prehashed;
  }
  auto any = platform::parse_minisign_signature(key.sign(data));
  ASSERT_TRUE(any);
  EXPECT_FALSE(platform::verify_minisign_file(pk, *any, dir.path() / "missing.tar.gz"));
  // On Linux a folder can be opened for reading and fails only at the read, so a read error must
  // count as a refusal too, not as the end of the file.
  EXPECT_FALSE(platform::verify_minisign_file(pk, *any, dir.path()));
}

}  // namespace kerbonix
