// The UTF-8 reader: stepping, checking, counting, cutting and White_Space
// trimming, over well-formed and ill-formed bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/utf8_text.hpp"

namespace kerbonix {
namespace {

// What one call of next_code_point did: the decoded value, or none, and how many bytes it moved
// the index on.
struct Step {
  std::optional<char32_t> code_point;  // none: an ill-formed piece
  std::size_t length;
  // Lets EXPECT_EQ compare whole vectors of steps, so a right code point with a wrong length still
  // fails.
  bool operator==(const Step&) const = default;
};

// Takes each length from how far next_code_point moved i: the bytes E2 82 78 give {none, 2} and
// then {'x', 1}. The loop has no increment of its own, so it ends only if the call moves i forward
// over ill-formed bytes too.
std::vector<Step> walk(std::string_view text) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto c = next_code_point(text, i);
    steps.push_back({c, i - start});
  }
  return steps;
}

// Every code point with the Unicode White_Space property, and its bytes.
struct WhiteSpace {
  char32_t code_point;
  // Ends at a NUL, which works because U+0000 is not in the table.
  const char* bytes;
};
// Both the property test and the trimming test take this list as the right answer, the first one
// in both directions: a code point that is not listed must be refused. A row added or dropped here
// changes what both demand.
constexpr WhiteSpace kWhiteSpace[] = {
    {0x09, "\t"},
    {0x0A, "\n"},
    {0x0B, "\v"},
    {0x0C, "\f"},
    {0x0D, "\r"},
    {0x20, " "},
    {0x85, "\xC2\x85"},
    {0xA0, "\xC2\xA0"},
    {0x1680, "\xE1\x9A\x80"},
    {0x2000, "\xE2\x80\x80"},
    {0x2001, "\xE2\x80\x81"},
    {0x2002, "\xE2\x80\x82"},
    {0x2003, "\xE2\x80\x83"},
    {0x2004, "\xE2\x80\x84"},
    {0x2005, "\xE2\x80\x85"},
    {0x2006, "\xE2\x80\x86"},
    {0x2007, "\xE2\x80\x87"},
    {0x2008, "\xE2\x80\x88"},
    {0x2009, "\xE2\x80\x89"},
    {0x200A, "\xE2\x80\x8A"},
    {0x2028, "\xE2\x80\xA8"},
    {0x2029, "\xE2\x80\xA9"},
    {0x202F, "\xE2\x80\xAF"},
    {0x205F, "\xE2\x81\x9F"},
    {0x3000, "\xE3\x80\x80"},
};

constexpr std::optional<char32_t> kBad = std::nullopt;

// A sequence that starts well and is cut short is one piece, so E2 82 before x is a single step of
// 2. A byte that can't continue what came before ends the piece: A0 may not follow ED, so ED A0 80
// gives three steps of 1.
TEST(Utf8Steps, DecodeWellFormedAndStepOverEachIllFormedPieceAsOne) {
  struct Case {
    const char* name;
    // The row with a NUL passes its length, because a view made from the bare literal would stop
    // before the NUL.
    std::string_view bytes;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"ASCII and NUL", std::string_view("a\0", 2), {{U'a', 1}, {U'\0', 1}}},
      {"two bytes", "\xC3\xA9", {{U'\u00E9', 2}}},
      {"three bytes", "\xE2\x82\xAC", {{U'\u20AC', 3}}},
      {"four bytes", "\xF0\x9F\x98\x80", {{U'\U0001F600', 4}}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {{U'\U0010FFFF', 4}}},
      {"overlong two bytes", "\xC0\xA0", {{kBad, 1}, {kBad, 1}}},
      {"overlong C1 lead", "\xC1\xBF", {{kBad, 1}, {kBad, 1}}},
      {"overlong three bytes", "\xE0\x80\xA0", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"high surrogate", "\xED\xA0\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"low surrogate", "\xED\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
      {"lead F5", "\xF5\x80", {{kBad, 1}, {kBad, 1}}},
      {"truncated three bytes at the end", "\xE2\x82", {{kBad, 2}}},
      {"truncated four bytes at the end", "\xF0\x9F\x98", {{kBad, 3}}},
      {"truncated before ASCII", "\xE2\x82x", {{kBad, 2}, {U'x', 1}}},
      {"truncated before a lead", "\xC3\xE2\x82\xAC", {{kBad, 1}, {U'\u20AC', 3}}},
      {"stray continuation byte", "\x80x", {{kBad, 1}, {U'x', 1}}},
      {"byte FF", "\xFF", {{kBad, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.bytes), c.steps) << c.name;
}

// A text is valid when no step is ill-formed, and each ill-formed piece adds one to the count: "a"
// followed by E2 82 counts 2, while the surrogate ED A0 80 counts 3.
TEST(Utf8Steps, ValidityCountAndCutFollowTheSameSteps) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::size_t count;
  };
  // One literal is split before its "a" because a hex escape swallows every hex digit after it,
  // and "a" is one.
  const Case cases[] = {
      {"", true, 0},
      {"abc", true, 3},
      {"\xC3\xA9t\xC3\xA9", true, 3},
      {"\xF0\x9F\x98\x80!", true, 2},
      {"\xC0\xAF", false, 2},
      {"\xED\xA0\x80", false, 3},
      {"\xF4\x90\x80\x80", false, 4},
      {"a\xE2\x82", false, 2},
      {"\xE2\x82" "a", false, 2},
      {"\x80\x80", false, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(count_code_points(c.bytes), c.count) << c.bytes;
  }

  // The limit counts code points, not bytes: 2 keeps the two-byte letter and the t, three bytes in
  // all.
  EXPECT_EQ(truncate_code_points("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(truncate_code_points("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1), "\xF0\x9F\x98\x80");
  // A limit past the end gives the whole text back.
  EXPECT_EQ(truncate_code_points("ab", 5), "ab");
  EXPECT_EQ(truncate_code_points("ab", 0), "");
  // A cut-short character is one piece: it is kept or dropped whole.
  EXPECT_EQ(truncate_code_points("\xE2\x82x", 1), "\xE2\x82");
}

// A quoted text keeps whole characters and says that it was cut.
TEST(CutWithEllipsis, KeepsWholeCharactersAndMarksOnlyACut) {
  struct Case {
    std::string text;
    // Counts the code points kept before the ellipsis. The mark comes on top, so "abcd" cut at 3
    // is four characters long.
    std::size_t max;
    std::string cut;
  };
  // With a limit of 0 the empty text stays empty, since nothing was cut from it, while "a" leaves
  // the mark alone.
  const std::vector<Case> cases = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\xE2\x80\xA6"},
      {"", 0, ""},
      {"a", 0, "\xE2\x80\xA6"},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t\xE2\x80\xA6"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80\xE2\x80\xA6"},
      {"\xE2\x82x", 1, "\xE2\x82\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_with_ellipsis(c.text, c.max), c.cut) << c.text << " / " << c.max;
}

// A cut by size never ends inside a character.
TEST(Utf8PrefixWithin, CutsBeforeTheCharacterTheLimitFallsIn) {
  struct Case {
    std::string text;
    // Counts bytes here, unlike the limits of the two cuts above.
    std::size_t max;
    std::string kept;
  };
  // At 2 bytes the limit falls between the two bytes of the accented letter, so only "a" is kept;
  // at 3 the letter fits. A first character wider than the limit leaves an empty result.
  const std::vector<Case> cases = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a\xC3\xA9", 2, "a"},
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xF0\x9F\x98\x80z", 3, ""},
      {"\xF0\x9F\x98\x80z", 4, "\xF0\x9F\x98\x80"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix_within(c.text, c.max), c.kept) << c.text << " / " << c.max;
}

TEST(UnicodeWhiteSpaceProperty, HoldsForExactlyTheWhiteSpaceCharacters) {
  std::u32string listed;
  for (const auto& ws : kWhiteSpace) listed += ws.code_point;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and have no UTF-8 form, so the property isn't asked about
    // them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // ASSERT stops at the first wrong code point; with EXPECT a broken property could print a
    // failure for over a million of them.
    ASSERT_EQ(is_unicode_white_space(c), listed.find(c) != std::u32string::npos)
        << fmt::format("U+{:04X}", static_cast<unsigned>(c));
  }
}

TEST(TrimUnicodeWhitespace, RemovesEachWhiteSpaceCharacterAtBothEnds) {
  for (const auto& [code_point, bytes] : kWhiteSpace) {
    SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<unsigned>(code_point)));
    const std::string ws = bytes;
    // Checks the table row itself first: its bytes must decode to its code point and be used up
    // whole, or the trimming results below would prove nothing.
    std::size_t end = 0;
    EXPECT_EQ(next_code_point(ws, end), code_point);
    EXPECT_EQ(end, ws.size());
    EXPECT_EQ(trim_unicode_whitespace(ws + "x" + ws), "x");
    EXPECT_EQ(trim_unicode_whitespace(ws + ws + "\xC3\xA9" + ws + ws), "\xC3\xA9");
    // White space between other characters is not an end and must stay.
    EXPECT_EQ(trim_unicode_whitespace("a" + ws + "b"), "a" + ws + "b");
    EXPECT_EQ(trim_unicode_whitespace(ws + ws), "");
  }
}

// Trimming has to go by whole decoded characters, not by bytes. A0 is the second byte of U+00A0,
// yet alone it stays; in x E2 C2 A0 the last two bytes go as one character and the cut-short E2
// remains.
TEST(TrimUnicodeWhitespace, KeepsOtherCharactersAndIllFormedBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B ZERO WIDTH SPACE
      {"\xEF\xBB\xBFx\xEF\xBB\xBF", "\xEF\xBB\xBFx\xEF\xBB\xBF"},  // U+FEFF
      {"\xE1\xA0\x8Ex\xE1\xA0\x8E", "\xE1\xA0\x8Ex\xE1\xA0\x8E"},  // U+180E, White_Space no more
      {"\x1Fx\x1C", "\x1Fx\x1C"},                                  // information separators
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},                  // overlong spaces
      {"\xE0\x80\xA0x\xE0\x80\xA0", "\xE0\x80\xA0x\xE0\x80\xA0"},
      {"\xC0\x89x", "\xC0\x89x"},                                  // overlong tab
      {"x\xE3\x80", "x\xE3\x80"},                                  // U+3000 cut short
      {"\x80\x80x\x80\x80", "\x80\x80x\x80\x80"},                  // continuation bytes of U+3000
      {"\xA0x\xA0", "\xA0x\xA0"},                                  // the second byte of U+00A0 alone
      // Whole white-space characters next to ill-formed bytes still go.
      {" \xFF \xC2\xA0", "\xFF"},
      {"x\xE2\xC2\xA0", "x\xE2"},
      {"\xF0\x9F\x98\x80\xE3\x80\x80", "\xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

}  // namespace
}  // namespace kerbonix
