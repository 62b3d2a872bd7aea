#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/setting_words.hpp"

namespace kerbonix::common {
namespace {

TEST(ParseBoolSetting, OnlyTheFourTrueWordsAreTrue) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"1", true},
      {"on", true},
      {"yes", true},
      {"true", true},
      {"TRUE", true},
      {"On", true},
      {" yEs\t\n", true},
      {"\xC2\xA0true\xE3\x80\x80", true},  // U+00A0 and U+3000 around the word
      {"0", false},
      {"off", false},
      {"no", false},
      {"false", false},
      {"", false},
      {"  ", false},
      {"y", false},
      {"t", false},
      {"enabled", false},
      {"2", false},
      {"truee", false},
      {"o n", false},
      {"\xE2\x80\x8Btrue", false},              // U+200B is not white space
      {"\xC0\xA0true", false},                  // an overlong space is not white space
      {"\xEF\xBC\xB4\xEF\xBC\xB2\xEF\xBC\xB5\xEF\xBC\xA5", false},  // fullwidth TRUE: ASCII letters only
  };
  for (const auto& c : cases) {
    // The default is for an absent text only: a present one is read whatever the default.
    EXPECT_EQ(parse_bool_setting(c.text, false), c.expected) << c.text;
    EXPECT_EQ(parse_bool_setting(c.text, true), c.expected) << c.text;
  }
  EXPECT_TRUE(parse_bool_setting(std::nullopt, true));
  EXPECT_FALSE(parse_bool_setting(std::nullopt, false));
}

TEST(ParseSettingTristate, ReadsBothWordSetsAndTellsOtherTextsApart) {
  const std::pair<std::string_view, std::optional<bool>> cases[] = {
      {" YES ", true},
      {"1", true},
      {"On", true},
      {"true", true},
      {"\xE2\x80\xA8TRUE\xC2\x85", true},  // U+2028 and U+0085 are white space too
      {"0", false},
      {"no", false},
      {"OFF", false},
      {"false", false},
      {"\tFalse\xE2\x80\x83", false},  // U+2003
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"2", std::nullopt},
      {"y", std::nullopt},
      {"n", std::nullopt},
      {"maybe", std::nullopt},
      {"enabled", std::nullopt},
      {"\xE2\x80\x8Bno", std::nullopt},  // U+200B is not white space
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_setting_tristate(text), expected) << text;
  // The on/off reader agrees with it on every word it knows and is off for the rest.
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_bool_setting(text, true), expected.value_or(false)) << text;
}

TEST(ParseAutoFillValueSupportMode, ReadsTheFourWordsTrimmedAndCaseFolded) {
  using M = AutoFillValueSupportMode;
  const std::pair<std::string_view, std::optional<M>> cases[] = {
      {"one_source", M::one_source},
      {"matching_results", M::matching_results},
      {"agreeing_sources", M::agreeing_sources},
      {"three_agreeing_sources", M::three_agreeing_sources},
      {" Three_Agreeing_Sources\xC2\xA0", M::three_agreeing_sources},
      {"two_sources", std::nullopt},
      {"one source", std::nullopt},
      {"", std::nullopt},
      {"agreeing_sources,", std::nullopt},
  };
  for (const auto& [text, mode] : cases) EXPECT_EQ(parse_auto_fill_value_support_mode(text), mode) << text;

  for (M mode : {M::one_source, M::matching_results, M::agreeing_sources, M::three_agreeing_sources}) {
    EXPECT_EQ(parse_auto_fill_value_support_mode(auto_fill_value_support_mode_text(mode)), mode);
  }
}

TEST(IsFalseSetting, OnlyTheExactWordFalseTurnsItOff) {
  const std::pair<std::optional<std::string_view>, std::optional<bool>> cases[] = {
      {"false", true}, {" false\t", true}, {"\u00a0false\n", true},  // Unicode white space trimmed too
      {"False", false}, {"FALSE", false}, {"0", false}, {"no", false}, {"", false}, {"true", false},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_false_setting(text), expected) << text.value_or("(absent)");
}

TEST(IsTrueSetting, OnlyTheExactWordTrueTurnsItOn) {
  const std::pair<std::optional<std::string_view>, std::optional<bool>> cases[] = {
      {"true", true}, {"true ", true}, {"\u00a0true\n", true},
      {"TRUE", false}, {"True", false}, {"1", false}, {"yes", false}, {"", false},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_true_setting(text), expected) << text.value_or("(absent)");
}

TEST(ParseOptionalCount, DigitsWithAnOptionalPlusWithin64Bits) {
  const std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>> cases[] = {
      {" 12 ", 12},
      {"+7", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // one above the largest
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"1.5", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_optional_count(text), expected) << text.value_or("(absent)");
  }
}

TEST(ParseClampedCountSetting, ReadsPlainDigitsAndClampsThemIntoTheRange) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint64_t expected;
  };
  // Default 1, range 1 to 10, as the eBay lookup's page count reads it.
  const Case cases[] = {
      {" +3 ", 3},
      {"3", 3},
      {"\t7\n", 7},
      {"0", 1},
      {"12", 10},
      {"0010", 10},
      {"18446744073709551615", 10},  // the largest 64-bit number still clamps
      {"18446744073709551616", 1},   // one more overflows: the default
      {std::nullopt, 1},
      {"", 1},
      {"   ", 1},
      {"+", 1},
      {"-", 1},
      {"-3", 1},
      {"++3", 1},
      {"3+", 1},
      {"3 4", 1},
      {"three", 1},
      {"3.0", 1},
      {"\xD9\xA3", 1},  // an Arabic-Indic three is no decimal digit here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_clamped_count_setting(c.text, 1, 1, 10), c.expected) << c.text.value_or("(absent)");
  }
  // The default is given back as it is, even outside the range.
  EXPECT_EQ(parse_clamped_count_setting("x", 25, 1, 10), 25u);
  EXPECT_EQ(parse_clamped_count_setting("5", 1, 5, 5), 5u);
}

TEST(ParseClampedCountSettingDeathTest, ALowerBoundAboveTheUpperOneEndsTheProcess) {
  EXPECT_DEATH((void)parse_clamped_count_setting("3", 1, 4, 3), "lower bound");
}

}  // namespace
}  // namespace kerbonix::common
