// Dropped data arrives as Base64 chunks and data URLs; the decoder accepts
// exactly the canonical padded form and says what is wrong otherwise.
#include <gtest/gtest.h>

#include <string>

#include "imports/base64.hpp"

namespace kerbonix::imports {
namespace {

// Feeds two decoders from tables, plain Base64 and data URLs, and compares the decoded bytes or
// the exact error text, so a reworded message fails here. text_of turns bytes into a string so
// that the rows can hold plain literals. The data URL rows also show payload errors coming through
// unchanged, with the offset counted from the payload's start.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64, DecodesCanonicalTextAndNamesTheFaultOtherwise) {
  struct Case {
    std::string input;
    std::string expected;  // the bytes, or the message when `ok` is false
    bool ok;
  };
  // Offsets count from zero and a symbol is printed as its decimal character code. The unused bits
  // before padding must be zero: '8' is value 60 (111100) and passes in "aGVsbG8=", while '9' is
  // 61 (111101) and fails at offset 6 as symbol 57.
  const std::vector<Case> cases = {
      {"", "", true},
      {"aGVs", "hel", true},
      {"aGVsbG8=", "hello", true},
      {"aGVsbA==", "hell", true},
      {"+/+/", "\xfb\xff\xbf", true},
      {"aGVsbG8", "Invalid padding", false},
      {"aGVsbG8==", "Invalid padding", false},
      {"aGVsbA=", "Invalid padding", false},
      {"aGVsb", "Invalid input length: 5", false},
      {"aGVs\nbG8=", "Invalid symbol 10, offset 4.", false},
      {"aGVs bG8=", "Invalid symbol 32, offset 4.", false},
      {"aG=s", "Invalid symbol 115, offset 3.", false},
      {"aGVsbG9=", "Invalid last symbol 57, offset 6.", false},
      {"aGVsbB==", "Invalid last symbol 66, offset 5.", false},
  };
  for (const auto& c : cases) {
    const auto out = decode_base64(c.input);
    if (c.ok) {
      ASSERT_TRUE(out) << c.input << ": " << out.error();
      EXPECT_EQ(text_of(*out), c.expected) << c.input;
    } else {
      ASSERT_FALSE(out) << c.input;
      EXPECT_EQ(out.error(), c.expected) << c.input;
    }
  }
}

TEST(DataUrl, TakesOnlyBase64DataWhateverTheMediaType) {
  // Scheme, media type and the base64 marker may be in any case, and blanks around the payload are
  // dropped. Blanks inside it are not, as the last row of `bad` shows.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"data:image/png;base64,aGVsbG8=", "hello"},
      {"DATA:IMAGE/PNG;BASE64,aGVsbG8=", "hello"},
      {"data:image/png;base64,  aGVsbG8= \n", "hello"},
      {"data:;base64,aGVs", "hel"},
  };
  for (const auto& [url, bytes] : good) {
    const auto out = decode_data_url(url);
    ASSERT_TRUE(out) << url << ": " << out.error();
    EXPECT_EQ(text_of(*out), bytes) << url;
  }
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"data:image/png,hello", "Unsupported data URL encoding"},
      {"image/png;base64,aGVs", "Unsupported data URL encoding"},
      {"data:image/png;base64;aGVs", "Invalid data URL"},
      {"data:image/png;base64,aGV sbG8=", "Invalid symbol 32, offset 3."},
  };
  for (const auto& [url, message] : bad) {
    const auto out = decode_data_url(url);
    ASSERT_FALSE(out) << url;
    EXPECT_EQ(out.error(), message) << url;
  }
}

}  // namespace
}  // namespace kerbonix::imports
