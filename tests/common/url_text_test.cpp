// Percent-encoding both ways: unreserved bytes pass, escapes of either hex case
// decode, a stray "%" stays, and decoded bytes that are no UTF-8 give nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/url_text.hpp"

namespace kerbonix::common {
namespace {

// A failed escape leaves its "%" as text and reading goes on behind it, so in "%zz%41" the later
// escape still gives "A". "%FF" decodes to a byte that can't occur in UTF-8, which voids the whole
// result, while empty text is a valid empty string.
TEST(UrlText, PercentDecodingKeepsWhatIsNoEscapeAndRefusesBrokenUtf8) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Caf%C3%A9_Racer", "Caf\xC3\xA9_Racer"},
      {"caf%c3%a9", "caf\xC3\xA9"},
      {"100%", "100%"},
      {"100%_Pure", "100%_Pure"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%FF", std::nullopt},
      {"", ""},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percent_decode_utf8(text), decoded) << text;
}

TEST(UrlText, EncodingRoundTripsThroughDecoding) {
  const std::string text = "a b/c?d=é&e~f";
  // The é is two bytes in UTF-8 and each gets its own escape, so one letter becomes "%C3%A9".
  EXPECT_EQ(percent_encode(text), "a%20b%2Fc%3Fd%3D%C3%A9%26e~f");
  EXPECT_EQ(percent_decode_utf8(percent_encode(text)), text);
}

TEST(UrlText, FormEncodingWritesBlanksAsPlusAndKeepsTheFormSet) {
  const std::pair<const char*, const char*> cases[] = {
      {"Nikon F3", "Nikon+F3"},
      {"a+b", "a%2Bb"},
      {"*-._", "*-._"},
      {"~", "%7E"},
      {"50%&x=1", "50%25%26x%3D1"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(form_url_encode(text), encoded) << text;
  EXPECT_EQ(form_url_encode_pairs({{"limit", "1"}, {"q", "a b"}, {"gtin", ""}}), "limit=1&q=a+b&gtin=");
  EXPECT_EQ(form_url_encode_pairs({}), "");
}

TEST(UrlText, FormDecodingReadsPairsInOrderAndReplacesBrokenUtf8) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // An empty piece between two "&" gives no pair, and only the first "=" splits name from value.
  // "+" must turn blank before "%2B" is decoded, or the escaped plus would be lost too. Here "%FF"
  // becomes U+FFFD instead of voiding the result.
  EXPECT_EQ(form_url_decode_pairs("a=1&&b&c=x=y&d=p+q%2Br&e=%FF%zz"),
            (Pairs{{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"d", "p q+r"}, {"e", "\xEF\xBF\xBD%zz"}}));
  EXPECT_EQ(form_url_decode_pairs(""), Pairs{});
  const Pairs round{{"q", "a b&c"}, {"t", "caf\xC3\xA9 ~"}};
  EXPECT_EQ(form_url_decode_pairs(form_url_encode_pairs(round)), round);
}

}  // namespace
}  // namespace kerbonix::common
