// JSON text made pure ASCII for pasting into a script: the same bytes the JSON
// library writes with ensure_ascii, from the text it writes without.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace kerbonix {
namespace {

TEST(AsciiJsonText, MatchesTheLibrarysAsciiWriting) {
  const std::vector<Json> values{
      Json("plain ascii ~ \" \\ / \t \n \x01 \x1f"),
      Json("é ü Ꮳ “quoted” € \u2028 \u2029"),  // two and three bytes; line separators end script lines
      Json("🎸 𝄞 \U0010FFFF"),                   // past U+FFFF: surrogate pairs
      Json("\x7f \u0080 \u00a0 \uffff \ufeff"),  // DEL too: the library escapes from U+007F up
      Json("e\u0301"),
      Json{{"kéy", {1, 2.5, 1e+15, nullptr, true}}, {"ok", "🎸"}},
      Json::array(),
  };
  for (const Json& value : values) {
    const std::string utf8 = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string ascii = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    EXPECT_EQ(ascii_json_text(utf8), ascii) << utf8;
  }
}

TEST(AsciiJsonText, IllFormedBytesBecomeTheReplacementCharacter) {
  EXPECT_EQ(ascii_json_text("[\"a\xff" "b\xe2\x82\"]"), R"(["a\ufffdb\ufffd"])");
  EXPECT_EQ(ascii_json_text("\"\xed\xa0\x80\""), R"("\ufffd\ufffd\ufffd")") << "a surrogate's bytes, each on its own";
}

}  // namespace
}  // namespace kerbonix
