#include <gtest/gtest.h>

#include "kerboai/fallbacks.hpp"

namespace kerbonix::kerboai {
namespace {

TEST(KerboAiFallbacks, NotesSettingsAndCounts) {
  EXPECT_EQ(first_non_blank_note(std::vector<std::string>{"", "  ", " Blurry photo "}), " Blurry photo ");
  EXPECT_EQ(first_non_blank_note(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(first_non_blank_note(std::nullopt), std::nullopt);

  EXPECT_EQ(is_true_setting(std::string("true ")), true);
  EXPECT_EQ(is_true_setting(std::string("TRUE")), false);
  EXPECT_EQ(is_true_setting(std::string("1")), false);
  EXPECT_EQ(is_true_setting(std::nullopt), std::nullopt);

  struct Case {
    const char* text;
    std::optional<std::uint64_t> count;
  } cases[] = {{" 12 ", 12},
               {"+7", 7},
               {"-1", std::nullopt},
               {"+", std::nullopt},
               {"1.5", std::nullopt},
               {"", std::nullopt},
               {"18446744073709551615", 18446744073709551615ull},
               {"18446744073709551616", std::nullopt},
               {"0", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_optional_count(std::string(c.text)), c.count) << c.text;
}

TEST(KerboAiFallbacks, CategoryCandidatesAndUnreadableData) {
  EXPECT_EQ(first_non_blank_trimmed(std::nullopt, std::string("  Vases ")), "Vases");
  EXPECT_EQ(first_non_blank_trimmed(std::nullopt, std::string("  ")), std::nullopt);
  EXPECT_EQ(first_non_blank_trimmed(std::string("kept"), std::string("x")), "kept");
  EXPECT_EQ(first_non_blank_as_is(std::nullopt, std::string("  Vases ")), "  Vases ");
  EXPECT_EQ(first_non_blank_as_is(std::nullopt, std::string(" ")), std::nullopt);

  Result<int> bad = fail("line 1 column 2: expected value");
  EXPECT_EQ(unreadable_kerboai_data_error(bad).error(), kUnreadableKerboAiDataMessage);
  EXPECT_EQ(*unreadable_kerboai_data_error(Result<int>(3)), 3);
}

}  // namespace
}  // namespace kerbonix::kerboai
