// The order of program versions, which decides whether an update is newer.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/versions.hpp"

namespace kerbonix {
namespace versions_test_detail {

// Turns the comparison into -1, 0 or 1, so a table can hold the expected order and negate it for
// swapped arguments. Text that can't be parsed is reported and gives 99, which matches no expected
// order in either direction.
int order_of(std::string_view a, std::string_view b) {
  auto pa = platform::parse_program_version(a);
  auto pb = platform::parse_program_version(b);
  EXPECT_TRUE(pa) << a;
  EXPECT_TRUE(pb) << b;
  if (!pa || !pb) return 99;
  const auto c = platform::compare_versions(*pa, *pb);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace versions_test_detail

TEST(VersionOrder, ComparesPartsAsNumbersAndPreReleasesBelowTheirRelease) {
  using versions_test_detail::order_of;
  // The last case puts the largest 64-bit number, 18446744073709551615, against the one below it.
  // Compared as floating point the two would be equal, and the second parts, 0 and 9, would then
  // give the opposite order.
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.10.0", "1.9.0", 1},           // numbers, not text
      {"1.2", "1.2.0", 0},              // a missing part is 0
      {"1.2.0.1", "1.2", 1},
      {"v1.4.2", "1.4.2", 0},
      {"1.4.2+build.7", "1.4.2+build.9", 0},  // build labels take no part
      {"2.0.0-beta.1", "2.0.0", -1},
      {"2.0.0-beta.1", "1.9.9", 1},
      {"2.0.0-alpha", "2.0.0-alpha.1", -1},  // the shorter list first
      {"2.0.0-alpha.1", "2.0.0-alpha.beta", -1},  // numbers below words
      {"2.0.0-beta.2", "2.0.0-beta.11", -1},  // numbers as numbers
      {"2.0.0-beta.11", "2.0.0-rc.1", -1},
      {"2.0.0-rc.01", "2.0.0-rc.1", 0},
      {"18446744073709551615.0", "18446744073709551614.9", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_of(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // The swapped comparison must give the opposite sign, and equal versions must stay 0 both
    // ways.
    EXPECT_EQ(order_of(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(VersionOrder, SortsAnyShuffleIntoTheSameOrder) {
  // No two entries are equal, so there is exactly one right order and an unstable sort can't blur
  // the result. 1.1 stands before 1.10 because parts compare as numbers.
  const std::vector<std::string> sorted = {"0.9",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                           "1.0.0-beta",  "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                                           "1.0.0",       "1.0.1",        "1.1",           "1.10"};
  std::vector<platform::ProgramVersion> parsed;
  for (const auto& text : sorted) parsed.push_back(*platform::parse_program_version(text));
  std::vector<std::size_t> order(sorted.size());
  // A fixed seed gives the same shuffles on each run with the same library, so a failing round can
  // be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    // Sorts positions instead of versions. Since the list starts out in order, a correct sort
    // brings each index back to its own place.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return platform::compare_versions(parsed[a], parsed[b]) < 0; });
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i) << "round " << round;
  }
}

TEST(VersionOrder, RefusesTextThatIsNoVersion) {
  // Covers empty parts, stray characters, a trailing blank, a sign and a number too large for 64
  // bits, which must be refused rather than wrapped round to a small one.
  for (const char* text : {"", "v", "1..2", "1.2.", ".1", "1.x", "1.2-", "1.2-beta..1", "1.2-be_ta", "1.2+",
                           "one", "1.2.3 ", "-1.0", "99999999999999999999.0"}) {
    auto parsed = platform::parse_program_version(text);
    ASSERT_FALSE(parsed) << '"' << text << '"';
    EXPECT_EQ(parsed.error().kind, ErrorKind::invalid_input);
    EXPECT_NE(parsed.error().message.find("is not a version number"), std::string::npos) << parsed.error();
  }
  EXPECT_FALSE(platform::is_newer_version("2.0", "not a version"));
  EXPECT_EQ(platform::is_newer_version("2.0", "1.9.9"), true);
  // A version is not newer than itself, so the running version is never taken for an update.
  EXPECT_EQ(platform::is_newer_version("1.9.9", "1.9.9"), false);
}

}  // namespace kerbonix
