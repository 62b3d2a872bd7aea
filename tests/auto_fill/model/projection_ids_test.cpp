// The ids of prepared Auto Fill projections: golden digests (checked against
// an independent implementation of both hashes), the texts they are taken
// over, and the policies rebuilt from recorded projection ids.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "auto_fill/model/projection_ids.hpp"
#include "records/encode.hpp"

namespace kerbonix::auto_fill::model {
namespace {

// The three support values belong together: one source, a minimum of 1 and no consensus, just as
// the setting "one_source" parses. Leaving out any of them would keep a default meant for two
// agreeing sources.
AutoFillPolicy one_source(std::uint64_t max) {
  AutoFillPolicy p;
  p.support_kind = AutoFillSupportKind::one_source;
  p.min_sources = 1;
  p.consensus_min_support = std::nullopt;
  p.max_values_per_field = max;
  return p;
}

// An id is a name, a version and 32 hex digits, 16 from each hash. Fixed digests catch a change
// that the comparisons between ids further down would miss, since those still pass when both sides
// change alike. Such a change would stop newly made ids from matching recorded ones.
TEST(ProjectionIds, GoldenDigests) {
  // The empty text leaves both seeds as they are.
  EXPECT_EQ(make_projection_id("x", ""), "x-v1-cbf29ce48422232584222325cbf29ce4");
  EXPECT_EQ(auto_fill_prepared_commit_id("bundle-1", "core|mode=one_source", "variant-\u00fc"),
            "auto-fill-prepared-commit-v1-21429cb02a845d8aa18cf524ac5e37ed");
  AutoFillPolicy policy;
  policy.refill_source = "kerboai";
  EXPECT_EQ(auto_fill_overlay_policy_id(policy), "auto-fill-overlay-policy-v1-c780f0624f1b96bd24905e508e569504");
  policy.create_custom_item_specifics = false;
  // From here the id covers the opposite case: no refill source and custom specifics off.
  policy.refill_source.reset();
  EXPECT_EQ(auto_fill_overlay_policy_id(policy), "auto-fill-overlay-policy-v1-dc1596dd7bc5cbe9512574c6fe16552d");
}

TEST(ProjectionIds, ComponentsAreLengthPrefixedSoJoinsCannotCollide) {
  // Lengths count UTF-8 bytes, so the single letter é has length 2. The literals are split after
  // \x1f because a hex escape takes in every hex digit that follows, and "\x1f0" would be read as
  // one escape.
  EXPECT_EQ(canonical_projection_component_text({"ab", "", "\u00e9"}), "2:ab\x1f" "0:\x1f" "2:\u00e9");
  // The first call hides a separator and a "1:" prefix inside its first component. Its length
  // prefix is 5, which gives "5:a..." against "1:a..." in the second call, so the two texts differ
  // from the first character.
  EXPECT_NE(auto_fill_prepared_commit_id("a\x1f" "1:b", "c", ""), auto_fill_prepared_commit_id("a", "b", "c"));
  // Parts are trimmed before they are measured: " core " counts as 4, and the no-break space
  // before "op" is dropped, leaving 2. The flag becomes the word true, and an empty part still
  // takes its place as "0:".
  EXPECT_EQ(join_projection_identity_parts(" core ", "2026\n", "h", "", true, "\u00a0op", ""),
            std::string("4:core\x1f" "4:2026\x1f" "1:h\x1f" "0:\x1f" "4:true\x1f" "2:op\x1f" "0:"));
  EXPECT_NE(join_projection_identity_parts("c", "u", "h", "f", true, "o", "d"),
            join_projection_identity_parts("c", "u", "h", "f", false, "o", "d"));
}

TEST(ProjectionIds, CommitIdIgnoresSurroundingSpace) {
  const std::string id = auto_fill_prepared_commit_id("bundle", "projection", "variant");
  // Trimming is not limited to ASCII: the last argument ends in an ideographic space.
  EXPECT_EQ(auto_fill_prepared_commit_id("  bundle\t", " projection", "variant\u3000"), id);
  // The same three words in another order must give another id, because position is part of the
  // identity.
  EXPECT_NE(auto_fill_prepared_commit_id("bundle", "variant", "projection"), id);
  EXPECT_TRUE(id.starts_with("auto-fill-prepared-commit-v1-"));
  EXPECT_EQ(id.size(), std::string("auto-fill-prepared-commit-v1-").size() + 32);
}

TEST(ProjectionIds, OverlayPolicyIdFollowsOnlyCustomSpecificsAndRefillSource) {
  AutoFillPolicy a;
  a.refill_source = "KerboAI";
  // This policy also differs from the first in support kind, sources, consensus and maximum, none
  // of which may affect the overlay id. The refill source is compared without case or outer
  // spaces.
  AutoFillPolicy b = one_source(9);
  b.refill_source = " kerboai ";
  b.require_identifier = true;
  EXPECT_EQ(auto_fill_overlay_policy_id(a), auto_fill_overlay_policy_id(b));
  b.create_custom_item_specifics = false;
  EXPECT_NE(auto_fill_overlay_policy_id(a), auto_fill_overlay_policy_id(b));
  AutoFillPolicy none;
  AutoFillPolicy blank;
  // A source that is set but empty must count the same as one that is not set.
  blank.refill_source = "";
  EXPECT_EQ(auto_fill_overlay_policy_id(none), auto_fill_overlay_policy_id(blank));
}

TEST(ProjectionIds, PolicyOperationIdText) {
  AutoFillPolicy three;
  three.min_sources = 3;
  three.consensus_min_support = 3;
  three.max_values_per_field = 5;
  // The text is the given id followed by the mode, both minimums and the maximum. A policy without
  // consensus writes "off" in that place, and an empty id leaves the text starting with the bar.
  EXPECT_EQ(auto_fill_policy_operation_id("C", three), "C|mode=agreeing_sources|min=3|consensus=3|max=5");
  EXPECT_EQ(auto_fill_policy_operation_id("C", one_source(1)), "C|mode=one_source|min=1|consensus=off|max=1");
  AutoFillPolicy matching;
  matching.support_kind = AutoFillSupportKind::matching_results;
  EXPECT_EQ(auto_fill_policy_operation_id("", matching), "|mode=matching_results|min=2|consensus=2|max=5");
}

TEST(ProjectionIds, PolicyRebuiltFromRecordedProjection) {
  // Values that the recorded id does not contain must be carried over from this base. Both
  // switches are the opposite of what parsing with nothing set gives, so a policy built from
  // scratch would be noticed.
  AutoFillPolicy base;
  base.refill_source = "kerboai";
  base.require_identifier = true;
  base.create_custom_item_specifics = false;
  struct Case {
    // Takes the same words as the support mode setting, again without regard to case or outer
    // spaces.
    const char* step;
    const char* recorded_id;
    // The maximum is clamped to 1..25 before the comparison. A recorded 0 therefore matches an id
    // ending in max=1 and not max=0, and 40 matches max=25 and not max=40.
    std::uint64_t recorded_max;
    bool found;
  } cases[] = {
      {"three_agreeing_sources", "C|mode=agreeing_sources|min=3|consensus=3|max=4", 4, true},
      {" Three_Agreeing_Sources ", "C|mode=agreeing_sources|min=3|consensus=3|max=4", 4, true},
      // Same label, but the recorded id was written for two sources.
      {"three_agreeing_sources", "C|mode=agreeing_sources|min=2|consensus=2|max=4", 4, false},
      {"agreeing_sources", "C|mode=agreeing_sources|min=2|consensus=2|max=4", 4, true},
      {"one_source", "C|mode=one_source|min=1|consensus=off|max=1", 0, true},
      {"one_source", "C|mode=one_source|min=1|consensus=off|max=0", 0, false},
      {"matching_results", "C|mode=matching_results|min=2|consensus=2|max=25", 40, true},
      {"matching_results", "C|mode=matching_results|min=2|consensus=2|max=40", 40, false},
      {"matching_results", "D|mode=matching_results|min=2|consensus=2|max=5", 5, false},
      {"", "C|mode=one_source|min=1|consensus=off|max=1", 1, false},
      {"two_sources", "C|mode=one_source|min=1|consensus=off|max=1", 1, false},
  };
  for (const Case& c : cases) {
    const std::optional<AutoFillPolicy> policy = auto_fill_policy_for_operation(base, "C", c.step, c.recorded_id,
                                                                                c.recorded_max);
    // Stops the test on a mismatch, so the code below reads the policy only where one was expected
    // and returned.
    ASSERT_EQ(policy.has_value(), c.found) << c.step << " " << c.recorded_id;
    if (!policy) continue;
    // The central rule: a policy that is returned must produce exactly the recorded id again. That
    // is why a label for three sources finds nothing against an id written with min=2.
    EXPECT_EQ(auto_fill_policy_operation_id("C", *policy), c.recorded_id);
    EXPECT_EQ(policy->refill_source, base.refill_source);
    EXPECT_TRUE(policy->require_identifier);
    EXPECT_FALSE(policy->create_custom_item_specifics);
  }
  const auto three = auto_fill_policy_for_operation(base, "C", "three_agreeing_sources",
                                                    "C|mode=agreeing_sources|min=3|consensus=3|max=4", 4);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->support_kind, AutoFillSupportKind::agreeing_sources);
  EXPECT_EQ(three->min_sources, 3u);
  EXPECT_EQ(three->consensus_min_support, 3u);
  // The maximum comes from the recorded number 4, not from the base policy, which still has its
  // default of 5.
  EXPECT_EQ(three->max_values_per_field, 4u);
}

TEST(PreparedProjectionReceipt, LaterReceiptReplacesEarlierAndKeysKeepTheirOrder) {
  std::optional<AutoFillPreparedProjectionReceipt> receipt;
  EXPECT_EQ(records::encode_text(receipt), "null");
  // This first receipt differs in all five values, so any value left over from it would show in
  // the final text.
  set_prepared_projection_receipt(receipt, "b0", "p0", "v0", "u0", "h0");
  std::string bundle = "b1";
  set_prepared_projection_receipt(receipt, bundle, "p1", "v1", "2026-01-01T00:00:00Z", "a:1|b:2");
  // The receipt must hold its own copy of the text; one that merely referred to the caller's
  // string would now encode the changed value.
  bundle = "changed after the call";
  EXPECT_EQ(records::encode_text(receipt),
            R"({"bundle_id":"b1","projection_id":"p1","overlay_variant_id":"v1",)"
            R"("based_on_listing_updated_at":"2026-01-01T00:00:00Z","source_snapshot_hash":"a:1|b:2"})");
}

}  // namespace
}  // namespace kerbonix::auto_fill::model
