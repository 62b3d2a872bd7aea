/*
 * Checks small fallback helpers that pick the first usable text, read the lot size setting and
 * swap a technical read error for a fixed message.
 */
#include <gtest/gtest.h>

#include "kerboai/fallbacks.hpp"

namespace kerbonix::kerboai {
namespace {

TEST(KerboAiFallbacks, NotesAndLotSize) {
  // Blankness is judged without the spaces, but the chosen note is returned with them.
  EXPECT_EQ(first_non_blank_note(std::vector<std::string>{"", "  ", " Blurry photo "}), " Blurry photo ");
  EXPECT_EQ(first_non_blank_note(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(first_non_blank_note(std::nullopt), std::nullopt);

  // The lot size falls back to 8 for a missing, unreadable or zero setting.
  const std::pair<std::optional<std::string>, std::uint64_t> max_items[] = {
      {std::nullopt, 8}, {"0", 8}, {"+0", 8}, {"-3", 8}, {"many", 8}, {" 3 ", 3}, {"+12", 12}, {"1", 1},
  };
  // Surrounding spaces and a leading plus are accepted, so " 3 " gives 3 and "+12" gives 12.
  for (const auto& [text, expected] : max_items) {
    EXPECT_EQ(multi_item_max_items(text), expected) << text.value_or("(absent)");
  }
}

TEST(KerboAiFallbacks, CategoryCandidatesAndUnreadableData) {
  EXPECT_EQ(first_non_blank_trimmed(std::nullopt, std::string("  Vases ")), "Vases");
  EXPECT_EQ(first_non_blank_trimmed(std::nullopt, std::string("  ")), std::nullopt);
  EXPECT_EQ(first_non_blank_trimmed(std::string("kept"), std::string("x")), "kept");
  // Same choice as the trimmed variant, but the spaces stay.
  EXPECT_EQ(first_non_blank_as_is(std::nullopt, std::string("  Vases ")), "  Vases ");
  EXPECT_EQ(first_non_blank_as_is(std::nullopt, std::string(" ")), std::nullopt);

  Result<int> bad = fail("line 1 column 2: expected value");
  // The parser's detail is replaced for the user; a successful value passes through unchanged.
  EXPECT_EQ(unreadable_kerboai_data_error(bad).error(), kUnreadableKerboAiDataMessage);
  EXPECT_EQ(*unreadable_kerboai_data_error(Result<int>(3)), 3);
}

}  // namespace
}  // namespace kerbonix::kerboai
