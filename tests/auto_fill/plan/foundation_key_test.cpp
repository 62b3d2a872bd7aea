// The foundation key: which rule settings it covers, how it splits, and why
// two keys differ.

#include "auto_fill/plan/foundation_key.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerbonix::auto_fill::plan {
namespace {

// Joins five settings with "|", placing the three that the foundation key leaves out between the
// two it keeps. Dropping them therefore has to close a gap in the middle, not just cut off an end.
std::string fingerprint(std::string_view custom, std::string_view max, std::string_view mode,
                        std::string_view identifier = "false", std::string_view seller = "true") {
  return "resolver_require_identifier=" + std::string(identifier) + "|auto_fill_create_custom_item_specifics=" +
         std::string(custom) + "|auto_fill_max_values_per_field=" + std::string(max) +
         "|auto_fill_value_support_mode=" + std::string(mode) + "|auto_fill_seller_listing_details=" +
         std::string(seller);
}

// A segment is dropped only when it starts with a projected setting's name and an equals sign.
// "a=1||auto_fill_max_values_per_field=2|" splits into "a=1", "", the setting and ""; without the
// setting the other three join to "a=1||".
TEST(FoundationSettingsFingerprint, DropsOnlyTheThreeProjectedSettings) {
  const std::pair<std::string, std::string> cases[] = {
      {fingerprint("true", "5", "agreeing_sources"),
       "resolver_require_identifier=false|auto_fill_seller_listing_details=true"},
      {"auto_fill_create_custom_item_specifics=1|auto_fill_max_values_per_field=3|auto_fill_value_support_mode=x", ""},
      {"plain_setting=1", "plain_setting=1"},
      // Without its equals sign a segment is not the setting's.
      {"auto_fill_value_support_mode|a=1", "auto_fill_value_support_mode|a=1"},
      // Empty segments take part like any other.
      {"a=1||auto_fill_max_values_per_field=2|", "a=1||"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(foundation_settings_fingerprint(input), expected) << input;
    EXPECT_EQ(rule_settings_signature(input), expected) << input;
  }
}

// The listing id and the two signatures are compared first, then the settings, then the field
// keys. The first case differs in all three parts and still reports only assessed_fingerprint.
TEST(FoundationKeyChange, FirstDifferingPartFromTheLeftNamesTheReason) {
  const std::string sep = "\x01";
  const std::string base = "L1" + sep + "a" + sep + "b" + sep + "settings" + sep + "title";
  struct Case {
    std::string other;
    std::string_view reason;
  };
  const Case cases[] = {
      {"L2" + sep + "a" + sep + "b" + sep + "other-settings" + sep + "brand", "assessed_fingerprint"},
      {"L1" + sep + "a" + sep + "c" + sep + "settings" + sep + "title", "assessed_fingerprint"},
      {"L1" + sep + "a" + sep + "b" + sep + "other-settings" + sep + "brand", "foundation_settings"},
      {"L1" + sep + "a" + sep + "b" + sep + "settings" + sep + "brand", "field_inventory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_foundation_key_change(base, c.other), c.reason) << c.other;
    // The arguments are swapped here, so the reason has to be the same in both directions.
    EXPECT_EQ(foundation_key_change_reason(c.other, base), c.reason) << c.other;
  }
  // A key without separators is all field inventory.
  EXPECT_EQ(classify_foundation_key_change("abc", sep + "abc"), "foundation_key");
  // With the trailing separator "abc" becomes the settings and the field keys are empty, so the
  // settings differ first. In the check above, both keys split into the same three parts although
  // their texts differ, which leaves only the general reason.
  EXPECT_EQ(classify_foundation_key_change("abc", "abc" + sep), "foundation_settings");
}

// Splitting from the right keeps separators within the leading part, so the listing id and its
// signatures stay together as "L\x01s2\x01s3".
TEST(FoundationKeySplit, TakesTheLastTwoSeparatorsFromTheRight) {
  EXPECT_EQ(split_foundation_key("L\x01s2\x01s3\x01rules\x01keys"),
            (FoundationKeyParts{"keys", "rules", "L\x01s2\x01s3"}));
  // When separators run out, the parts on the left stay empty: one separator gives settings and
  // keys, none gives keys alone.
  EXPECT_EQ(split_foundation_key("rules\x01keys"), (FoundationKeyParts{"keys", "rules", ""}));
  EXPECT_EQ(split_foundation_key("keys"), (FoundationKeyParts{"keys", "", ""}));
}

TEST(PlanFoundationKey, CoversListingSignaturesRuleSettingsAndFieldKeys) {
  resolution::inputs::ResolutionInputSignatures signatures;
  signatures.listing_inputs_signature = "one";
  signatures.assessed_inputs_signature = "two";
  signatures.authority_signature = "three";
  signatures.evidence_signature = "four";
  signatures.settings_clock = "five";
  // Seven paths give three keys: case, outer spaces and the item_specifics prefix are removed, the
  // two spellings of title and of brand fall together, and the empty path and the one with only
  // dashes drop out.
  const std::vector<std::string_view> paths = {" Title ", "item_specifics.Brand", "title", "item_specifics.brand",
                                               "",        "item_specifics.--",    "Description"};
  const std::string key =
      auto_fill_plan_foundation_key("listing-1", signatures, fingerprint("true", "5", "agreeing_sources"), paths);
  // The field keys are sorted and joined with \x02. The literal is broken after \x01 and \x02
  // where a "b" or "d" follows, because those are hex digits and would be read as part of the
  // escape.
  EXPECT_EQ(key,
            "listing-1\x01two\x01three\x01resolver_require_identifier=false|auto_fill_seller_listing_details=true"
            "\x01"
            "brand\x02"
            "description\x02title");

  // The settings a prepared projection varies leave the key alone; the others move it.
  EXPECT_EQ(auto_fill_plan_foundation_key("listing-1", signatures, fingerprint("false", "25", "one_source"), paths),
            key);
  // Requiring an identifier and allowing seller listing details are settings the foundation itself
  // depends on, so a change to either needs a new key.
  EXPECT_NE(auto_fill_plan_foundation_key("listing-1", signatures,
                                          fingerprint("true", "5", "agreeing_sources", "true"), paths),
            key);
  EXPECT_NE(auto_fill_plan_foundation_key("listing-1", signatures,
                                          fingerprint("true", "5", "agreeing_sources", "false", "false"), paths),
            key);
  // Neither the first, fourth nor fifth signature enters it.
  auto moved = signatures;
  moved.listing_inputs_signature = moved.evidence_signature = moved.settings_clock = "x";
  EXPECT_EQ(auto_fill_plan_foundation_key("listing-1", moved, fingerprint("true", "5", "agreeing_sources"), paths),
            key);
  moved = signatures;
  // The authority signature lies left of the settings in the key, so its change is reported as
  // part of the assessed fingerprint.
  moved.authority_signature = "changed";
  EXPECT_EQ(classify_foundation_key_change(
                key, auto_fill_plan_foundation_key("listing-1", moved, fingerprint("true", "5", "agreeing_sources"),
                                                   paths)),
            "assessed_fingerprint");
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
