#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/hashing.hpp"

namespace kerbonix::common {
namespace {

// The message is every part followed by one zero byte; these values are what
// stored cache keys were made with, so they must not drift.
TEST(Sha256HexParts, KnownFingerprints) {
  struct Case {
    std::vector<std::string> parts;
    const char* expected;
  } cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "dc1114cd074914bd872cc1f9a23ec910ea2203bc79779ab2e17da25782a624fc"},
      {{"a", "bc"}, "aa795aa4bbb6117911ef062e271bcb05ccfd58ea439da7d46a44e3a3fcefa790"},
      {{"ab", "c"}, "629c2f14f654f026086f2aefe1855533d0897f49df86a19073be17b237361b09"},
      {{""}, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex_parts(c.parts), c.expected) << "parts: " << c.parts.size();
  }
}

TEST(Sha256HexParts, OverloadsHashTheSameMessage) {
  const std::vector<std::string> owned{"ebay", "", "browse"};
  const std::vector<std::string_view> views{"ebay", "", "browse"};
  const std::string expected = sha256_hex_parts(owned);
  EXPECT_EQ(sha256_hex_parts(views), expected);
  EXPECT_EQ(sha256_hex_parts({"ebay", "", "browse"}), expected);
  EXPECT_EQ(sha256_hex_parts({}), sha256_hex_parts(std::vector<std::string>{}));
}

// Streaming part by part must equal hashing the joined message in one go, also
// when parts and their zero bytes straddle 64-byte block edges.
TEST(Sha256HexParts, StreamingMatchesJoinedMessageAcrossBlockEdges) {
  const std::vector<std::vector<std::size_t>> layouts = {
      {63},              // the zero byte completes the first block
      {64},              // the zero byte starts the second block
      {55},              // message of 56 bytes: padding spills into a new block
      {54},              // message of 55 bytes: padding just fits
      {30, 32},          // second zero byte lands on the block edge
      {0, 127, 0, 1},    // empty parts between long ones
      {200, 63, 64, 65}, // several blocks
  };
  for (const auto& layout : layouts) {
    std::vector<std::string> parts;
    std::string joined;
    char fill = 'a';
    for (std::size_t size : layout) {
      parts.emplace_back(size, fill++);
      joined += parts.back();
      joined.push_back('\0');
    }
    EXPECT_EQ(sha256_hex_parts(parts), lower_hex(sha256_digest(joined))) << "first part size " << layout.front();
  }
}

TEST(Sha256Digest, StandardVectors) {
  struct Case {
    std::string message;
    const char* expected;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    const Sha256Digest digest = sha256_digest(c.message);
    EXPECT_EQ(lower_hex(digest), c.expected) << "length " << c.message.size();
    const std::vector<std::uint8_t> bytes(c.message.begin(), c.message.end());
    EXPECT_EQ(sha256_digest(bytes), digest);
  }
}

TEST(Sha384, StandardVectorsAsRawBytesAndHex) {
  struct Case {
    std::string message;
    const char* expected;
  } cases[] = {
      {"", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha384_hex(c.message), c.expected);
    const Sha384Digest digest = sha384_digest(c.message);
    EXPECT_EQ(lower_hex(digest), c.expected);
    const std::vector<std::uint8_t> bytes(c.message.begin(), c.message.end());
    EXPECT_EQ(sha384_digest(bytes), digest);
    EXPECT_EQ(sha384_hex(bytes), c.expected);
  }
}

TEST(LowerHex, HighNibbleFirstLowerCase) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(lower_hex(bytes), "000fa0ff5c");
  EXPECT_EQ(lower_hex({}), "");
}

}  // namespace
}  // namespace kerbonix::common
