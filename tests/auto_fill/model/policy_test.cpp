/*
 * Checks how stored setting texts become an auto fill policy, and how the same texts become a
 * fingerprint. Parsing does not fail on bad text: an unusable value falls back to its default. The
 * fingerprint is built from the raw texts, not the parsed policy, so one policy can have several
 * fingerprints. The seller listing details flag is read back out of that fingerprint, which ties
 * the writer's format to the reader.
 */
#include "auto_fill/model/policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kerbonix::auto_fill::model {
namespace {

TEST(AutoFillPolicy, NothingSetGivesTheDefaults) {
  const AutoFillPolicy policy = parse_auto_fill_policy({}, std::nullopt);
  EXPECT_FALSE(policy.require_identifier);
  EXPECT_TRUE(policy.create_custom_item_specifics);
  EXPECT_EQ(policy.max_values_per_field, 5u);
  EXPECT_EQ(policy.support_kind, AutoFillSupportKind::agreeing_sources);
  EXPECT_EQ(policy.min_sources, 2u);
  EXPECT_EQ(policy.consensus_min_support, 2u);
  // Extraction counts as off when its setting is missing, so this variant returns nothing where
  // the plain parser still gives a full policy.
  EXPECT_FALSE(parse_auto_fill_policy_if_enabled({}, std::nullopt));
  // Unset keys are still written, with nothing after the equals sign, so the segments and their
  // order stay the same for any settings.
  EXPECT_EQ(format_auto_fill_policy_fingerprint({}),
            "resolver_require_identifier=|auto_fill_create_custom_item_specifics=|auto_fill_max_values_per_field=|"
            "auto_fill_value_support_mode=|auto_fill_seller_listing_details=");
}

TEST(AutoFillPolicy, ValuesPerFieldTable) {
  // A readable number is clamped to 1..25, so "0" gives 1 and "40" gives 25. Text that is not an
  // unsigned whole number gives the default 5 instead: "-2" is not raised to 1, and the 23-digit
  // number, too large for 64 bits, is not lowered to 25.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"0", 1}, {"+7", 7}, {" 7 ", 7}, {"40", 25}, {"25", 25}, {"-2", 5}, {"seven", 5}, {"", 5}, {"+", 5},
      {"99999999999999999999999", 5}, {"7.0", 5},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_auto_fill_policy({{"auto_fill_max_values_per_field", text}}, std::nullopt).max_values_per_field,
              expected)
        << text;
  }
}

TEST(AutoFillPolicy, SupportModeTable) {
  struct Case {
    std::string text;
    AutoFillSupportKind kind;
    std::uint64_t min_sources;
    std::optional<std::uint64_t> consensus;
  };
  // One word sets three values together. "one_source" also turns consensus off, shown as nullopt.
  // "three_agreeing_sources" has no kind of its own: it is agreeing_sources with both numbers
  // raised from 2 to 3. The unknown "most_sources" ends up at the defaults.
  const std::vector<Case> cases = {
      {"one_source", AutoFillSupportKind::one_source, 1, std::nullopt},
      {" MATCHING_RESULTS ", AutoFillSupportKind::matching_results, 2, 2},
      {"agreeing_sources", AutoFillSupportKind::agreeing_sources, 2, 2},
      {"three_agreeing_sources", AutoFillSupportKind::agreeing_sources, 3, 3},
      {"most_sources", AutoFillSupportKind::agreeing_sources, 2, 2},
  };
  for (const Case& c : cases) {
    const AutoFillPolicy policy = parse_auto_fill_policy({{"auto_fill_value_support_mode", c.text}}, std::nullopt);
    EXPECT_EQ(policy.support_kind, c.kind) << c.text;
    EXPECT_EQ(policy.min_sources, c.min_sources) << c.text;
    EXPECT_EQ(policy.consensus_min_support, c.consensus) << c.text;
  }
}

TEST(AutoFillPolicy, SwitchWords) {
  struct Case {
    std::string extraction;
    bool enabled;
  };
  // Case and outer spaces are ignored, but the accepted words are a fixed set: "enabled" does not
  // switch extraction on.
  for (const Case& c : std::vector<Case>{{" Yes ", true}, {"1", true}, {"on", true}, {"enabled", false},
                                         {"off", false}, {"", false}}) {
    EXPECT_EQ(parse_auto_fill_policy_if_enabled({{"auto_fill_extraction", c.extraction}}, std::nullopt).has_value(),
              c.enabled)
        << c.extraction;
  }
  // An unrecognised word keeps each switch at its default.
  const AutoFillPolicy odd = parse_auto_fill_policy(
      {{"resolver_require_identifier", "maybe"}, {"auto_fill_create_custom_item_specifics", "maybe"}}, " ");
  EXPECT_FALSE(odd.require_identifier);
  EXPECT_TRUE(odd.create_custom_item_specifics);
  // The refill source passed in was a single space, which counts as none.
  EXPECT_FALSE(odd.refill_source);
  // Both switches are moved away from their defaults, so a parser that ignored the texts would
  // fail here.
  const AutoFillPolicy set = parse_auto_fill_policy(
      {{"resolver_require_identifier", "TRUE"}, {"auto_fill_create_custom_item_specifics", "no"}}, " ebay ");
  EXPECT_TRUE(set.require_identifier);
  EXPECT_FALSE(set.create_custom_item_specifics);
  EXPECT_EQ(set.refill_source, "ebay");
}

TEST(AutoFillPolicy, FingerprintKeepsTheStoredTextsAndIgnoresTheSwitch) {
  // The extraction switch is set here but must not show up in the fingerprint.
  const AutoFillSettingTexts eight{{"auto_fill_max_values_per_field", "8"}, {"auto_fill_extraction", "true"}};
  EXPECT_EQ(format_auto_fill_policy_fingerprint(eight),
            "resolver_require_identifier=|auto_fill_create_custom_item_specifics=|auto_fill_max_values_per_field=8|"
            "auto_fill_value_support_mode=|auto_fill_seller_listing_details=");
  const AutoFillSettingTexts spaced{{"auto_fill_max_values_per_field", " 8"}};
  // Both texts parse to 8, so the policies are equal although the fingerprints differ. A changed
  // fingerprint therefore does not prove a changed policy.
  EXPECT_EQ(parse_auto_fill_policy(spaced, std::nullopt), parse_auto_fill_policy(eight, std::nullopt));
  EXPECT_NE(format_auto_fill_policy_fingerprint(spaced), format_auto_fill_policy_fingerprint(eight));
}

TEST(AutoFillPolicy, SellerListingDetailsFlagReadBackFromTheFingerprint) {
  // The flag is on unless a recognised "off" word is found, so a missing key, an empty value and
  // "maybe" all allow the details.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"auto_fill_seller_listing_details=", true},
      {"auto_fill_seller_listing_details=no", false},
      {"auto_fill_seller_listing_details= OFF ", false},
      {"auto_fill_seller_listing_details=0", false},
      {"auto_fill_seller_listing_details=maybe", true},
      {"auto_fill_seller_listing_details=yes", true},
      // Only a segment that starts with the key counts.
      {"x_auto_fill_seller_listing_details=no", true},
      {"a=1|x_auto_fill_seller_listing_details=no", true},
      // The first segment with the key decides, wherever it stands.
      {"auto_fill_seller_listing_details=false|auto_fill_seller_listing_details=true", false},
      {"auto_fill_seller_listing_details=true|auto_fill_seller_listing_details=false", true},
      {"a=|b=|auto_fill_seller_listing_details=no", false},
  };
  for (const auto& [fingerprint, allowed] : cases) {
    EXPECT_EQ(read_seller_listing_details_flag(fingerprint), allowed) << fingerprint;
  }
  // Round trip through a written fingerprint, the seller key last.
  EXPECT_FALSE(read_seller_listing_details_flag(format_auto_fill_policy_fingerprint(
      {{"auto_fill_seller_listing_details", " No"}, {"auto_fill_value_support_mode", "one_source"}})));
  EXPECT_TRUE(read_seller_listing_details_flag(format_auto_fill_policy_fingerprint({})));
}

}  // namespace
}  // namespace kerbonix::auto_fill::model
