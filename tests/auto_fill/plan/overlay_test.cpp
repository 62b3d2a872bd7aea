// The prepared overlay: patches, hidden values and the four variants that
// adapt a shared core to one listing.

#include "auto_fill/plan/overlay.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "overlay_fixture.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using auto_fill::inputs::AutoFillProjectionOverlayVariant;
using auto_fill::inputs::AutoFillProjectionRowPatch;
using auto_fill::inputs::AutoFillRowSetHiddenValues;
using auto_fill::inputs::LatestFieldDecisionRow;
using testing::latest;

// Owns what the overlay inputs point at.
struct OverlayCase {
  // Has to stay declared before `index`, whose initializer reads it; members are initialized in
  // declaration order.
  auto_fill::inputs::AutoFillPreparedProjectionCore core = testing::sample_core();
  // Built once from the default rows. A test that changes the rows of `core` must rebuild this
  // too, whereas a new `core_id` leaves it valid.
  AutoFillPreparedCoreIndex index = testing::sample_index(core);
  auto_fill::model::AutoFillPolicy policy;
  listings::Listing listing = testing::sample_listing();
  listings::Template template_row = testing::sample_template();
  std::vector<std::string> aspect_names;
  auto_fill::inputs::AutoFillUserBlocks user_blocks;
  std::vector<LatestFieldDecisionRow> decisions;
  auto_fill::inputs::AutoFillHideFlags hide_flags;
  // Optional so that a test can also build an overlay with no foundation key at all.
  std::optional<std::string> foundation_key = std::string("foundation-key");

  // Set explicitly because this switch decides which of the two "current" variants is reported as
  // the current one; off means `variants[0]`.
  OverlayCase() { policy.create_custom_item_specifics = false; }

  // Hands out addresses of this object's members, so the case has to live through the call. It
  // changes nothing here, which lets a test build, alter one member and build again to compare.
  PreparedOverlay build() const {
    return build_auto_fill_prepared_overlay(PreparedOverlayInputs{
        .core = &core,
        .index = &index,
        .hide_flags = hide_flags,
        .policy = &policy,
        .listing = &listing,
        .template_row = &template_row,
        .aspect_names = aspect_names,
        .user_blocks = &user_blocks,
        .latest_decisions = decisions,
        .source_snapshot_hash = "evidence-1",
        .foundation_key = foundation_key ? std::optional<std::string_view>(*foundation_key) : std::nullopt,
        .decisions_id = "auto-fill-decisions-v1-0",
    });
  }
};

// The outer list keeps overlay order: current without custom fields, current with them,
// next_enable without, next_enable with. An expectation such as {{1, 3}, {1}, {3}, {}} is read in
// that order.
std::vector<std::vector<std::uint32_t>> suppressed_by_variant(const PreparedOverlay& overlay) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const auto& variant : overlay.overlay.variants) out.push_back(variant.suppressed_row_ids);
  return out;
}

// Points into `overlay`, so the result must not outlive it. Null means that the row needed no
// patch.
const AutoFillProjectionRowPatch* patch_for(const PreparedOverlay& overlay, std::uint32_t row_id) {
  for (const auto& patch : overlay.overlay.row_patches) {
    if (patch.row_id == row_id) return &patch;
  }
  return nullptr;
}

// ---- variants ----

TEST(PreparedOverlay, PlainListingGetsRespellingsAndFourVariantsThatDifferInCustomSuppressionOnly) {
  // Rows 2 and 4 are respelled to the template's "Brand" and the listing's "Color". The title
  // already has its final path, and the glow factor has no known spelling to take over, so neither
  // gets a patch.
  const OverlayCase c;
  const PreparedOverlay overlay = c.build();

  ASSERT_EQ(overlay.overlay.row_patches.size(), 2u);
  EXPECT_EQ(overlay.overlay.row_patches[0],
            (AutoFillProjectionRowPatch{.row_id = 2, .field_path = "item_specifics.Brand"}));
  EXPECT_EQ(overlay.overlay.row_patches[1],
            (AutoFillProjectionRowPatch{.row_id = 4, .field_path = "item_specifics.Color"}));
  EXPECT_TRUE(overlay.overlay.hidden_values.empty());

  // Stops the test here on a wrong count, since the loop below indexes four variants.
  ASSERT_EQ(overlay.overlay.variants.size(), 4u);
  const std::vector<std::pair<std::string, bool>> order = {
      {"current", false}, {"current", true}, {"next_enable", false}, {"next_enable", true}};
  std::set<std::string> ids;
  for (std::size_t i = 0; i < 4; ++i) {
    const AutoFillProjectionOverlayVariant& variant = overlay.overlay.variants[i];
    EXPECT_EQ(variant.enable_policy, order[i].first);
    EXPECT_EQ(variant.allow_custom_item_specifics, order[i].second);
    EXPECT_TRUE(variant.hidden_values_by_row_set.empty());
    EXPECT_TRUE(variant.overlay_variant_id.starts_with("auto-fill-overlay-variant-v1-"));
    // The prefix is followed by 32 characters, whatever the variant.
    EXPECT_EQ(variant.overlay_variant_id.size(), std::string("auto-fill-overlay-variant-v1-").size() + 32);
    ids.insert(variant.overlay_variant_id);
  }
  // Variants 0 and 2 suppress the same rows and still need separate ids, so the policy and the
  // custom switch have to be part of the identity.
  EXPECT_EQ(ids.size(), 4u);
  // Only the glow factor is custom: the listing spells the colour, the template the brand.
  EXPECT_EQ(suppressed_by_variant(overlay),
            (std::vector<std::vector<std::uint32_t>>{{3}, {}, {3}, {}}));
  EXPECT_EQ(overlay.current_overlay_variant_id, overlay.overlay.variants[0].overlay_variant_id);
}

TEST(PreparedOverlay, CategoryAspectsMakeAnItemSpecificKnown) {
  OverlayCase c;
  // The aspect "Glow Factor" matches the key `glow_factor`. Row 3 thereby stops being custom, so
  // it is suppressed nowhere and takes the aspect's spelling.
  c.aspect_names = {"Glow Factor"};
  const PreparedOverlay overlay = c.build();
  EXPECT_EQ(suppressed_by_variant(overlay), (std::vector<std::vector<std::uint32_t>>{{}, {}, {}, {}}));
  const AutoFillProjectionRowPatch* glow = patch_for(overlay, 3);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->field_path, "item_specifics.Glow Factor");
}

TEST(PreparedOverlay, ClearedFieldsAreSuppressedOnlyUnderTheCurrentPolicyUnlessTheyComeFromTheRefillSource) {
  OverlayCase c;
  c.user_blocks = {{"title", "Old lamp"}};
  // Row 1 is left out in the two "current" variants because the title was cleared. Row 3 is left
  // out wherever custom fields are not allowed. The first variant meets both conditions and gives
  // {1, 3}.
  EXPECT_EQ(suppressed_by_variant(c.build()), (std::vector<std::vector<std::uint32_t>>{{1, 3}, {1}, {3}, {}}));

  c.policy.refill_source = " KerboAI ";  // the title row's source, in another case
  // The source match lifts the block on the title but not the custom rule: row 3 also comes from
  // "kerboai" and stays suppressed in variants 0 and 2.
  EXPECT_EQ(suppressed_by_variant(c.build()), (std::vector<std::vector<std::uint32_t>>{{3}, {}, {3}, {}}));
}

TEST(PreparedOverlay, PersistedCurrentVariantFollowsTheCustomItemSpecificsSetting) {
  OverlayCase c;
  c.policy.create_custom_item_specifics = false;
  const PreparedOverlay off = c.build();
  EXPECT_EQ(off.current_overlay_variant_id, off.overlay.variants[0].overlay_variant_id);
  // The setting does not change the set of variants, which holds both choices anyway; it moves the
  // reported id from index 0 to index 1.
  c.policy.create_custom_item_specifics = true;
  const PreparedOverlay on = c.build();
  EXPECT_EQ(on.current_overlay_variant_id, on.overlay.variants[1].overlay_variant_id);
}

TEST(PreparedOverlay, FoundationKeyMovesOnlyTheCurrentVariantIds) {
  OverlayCase c;
  const PreparedOverlay before = c.build();
  c.foundation_key = "another-foundation-key";
  const PreparedOverlay after = c.build();
  c.foundation_key.reset();
  const PreparedOverlay without = c.build();
  // The first two variants are the "current" ones. Their ids must change both when the key is
  // replaced and when it is absent, while the next_enable ids must stay equal in both comparisons.
  for (std::size_t i = 0; i < 4; ++i) {
    const bool current = i < 2;
    EXPECT_EQ(before.overlay.variants[i].overlay_variant_id == after.overlay.variants[i].overlay_variant_id, !current)
        << i;
    EXPECT_EQ(before.overlay.variants[i].overlay_variant_id == without.overlay.variants[i].overlay_variant_id,
              !current)
        << i;
  }
}

TEST(PreparedOverlay, VariantIdsDependOnEveryIdentityInput) {
  // Taken from a next_enable variant, which the foundation key does not affect, so a difference
  // below comes from the one input that was changed.
  const std::string base = OverlayCase().build().overlay.variants[2].overlay_variant_id;  // next_enable
  // Each case alters a single input. The last one works through the suppressed rows: knowing "Glow
  // Factor" turns {3} into {} for this variant.
  std::vector<OverlayCase> changed(4);
  changed[0].core.core_id = "core-2";
  changed[1].listing.updated_at = "2026-12-17T11:00:00.000Z";
  changed[2].policy.refill_source = "ebay";
  changed[3].aspect_names = {"Glow Factor"};  // another suppression list
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_NE(changed[i].build().overlay.variants[2].overlay_variant_id, base) << i;
  }
  // White space around the texts does not count, nor the case of the refill source.
  OverlayCase padded;
  // Padding is added to the core id and the timestamp at once; an equal id shows that both are
  // trimmed before they enter it.
  padded.core.core_id = " core-1 ";
  padded.listing.updated_at = "\t2026-12-17T10:00:00.000Z ";
  EXPECT_EQ(padded.build().overlay.variants[2].overlay_variant_id, base);
  // Copied from the "ebay" case and not from the default, so that letter case is the one
  // difference between the two ids.
  OverlayCase upper = changed[2];
  upper.policy.refill_source = "EBAY";
  EXPECT_EQ(upper.build().overlay.variants[2].overlay_variant_id, changed[2].build().overlay.variants[2].overlay_variant_id);
}

// ---- cap adjustments ----

TEST(PreparedOverlay, CapAdjustmentMarksAutoFillValuesTheRulesNowCap) {
  // `current` is what the listing holds, `decision` the latest recorded choice for that field,
  // `hide` the first hide switch, and `adjusted` whether the row must be marked as capped.
  struct Case {
    const char* name;
    std::string path;  // title (final "Blue Lamp") or the colour (final "Blue, Red", ranked Blue, Red, Green)
    std::string current;
    LatestFieldDecisionRow decision;
    bool hide;
    bool adjusted;
  };
  const std::string color = "item_specifics.Color";
  // A mark needs a standing automatic pick, so the recorded value must equal the listing's apart
  // from outer white space. "Blue Lamp, Desk" is marked because the final "Blue Lamp" is one of
  // its items, and "Blue" because it is ranked but differs from the final "Blue, Red". "Purple" is
  // not ranked, so it stays unmarked. With hiding on, "Green Lamp" is marked too although it
  // shares nothing with the plan; a value equal to the final one never is.
  const Case cases[] = {
      {"same value", "title", "Blue Lamp", latest("title", "Blue Lamp"), false, false},
      {"same value while hidden", "title", "Blue Lamp", latest("title", "Blue Lamp"), true, false},
      {"list the plan extends", "title", "Blue Lamp, Desk", latest("title", "Blue Lamp, Desk"), false, true},
      {"unrelated value", "title", "Green Lamp", latest("title", "Green Lamp"), false, false},
      {"unrelated value while hidden", "title", "Green Lamp", latest("title", "Green Lamp"), true, true},
      {"the user's value", "title", "Blue Lamp, Desk", latest("title", "Blue Lamp, Desk", false), false, false},
      {"a value nobody picked", "title", "Blue Lamp, Desk", latest("title", "Other"), false, false},
      {"blank listing value", "title", "  ", latest("title", "  "), true, false},
      {"one ranked value", color, "Blue", latest(color, "Blue"), false, true},
      {"white space differs only", color, "Blue", latest(color, " Blue "), false, true},
      {"a value off the ranking", color, "Purple", latest(color, "Purple"), false, false},
      {"the final values", color, "Blue, Red", latest(color, "Blue, Red"), false, false},
  };
  for (const Case& c : cases) {
    OverlayCase overlay_case;
    if (c.path == "title") {
      overlay_case.listing.title = c.current;
    } else {
      // The value is pasted into the JSON unescaped, so a colour in the table must contain no
      // quotes or backslashes.
      overlay_case.listing.item_specifics_json = R"({"Color":")" + c.current + R"("})";
    }
    overlay_case.decisions = {c.decision};
    overlay_case.hide_flags.first = c.hide;
    const PreparedOverlay overlay = overlay_case.build();
    const AutoFillProjectionRowPatch* patch = patch_for(overlay, c.path == "title" ? 1 : 4);
    // Finding a patch is not enough: row 4 has one in any case, for the spelling "Color". The
    // reason tells a cap adjustment from a mere respelling.
    const bool adjusted = patch && patch->paint_non_empty_reason == "system_cap_adjustment";
    EXPECT_EQ(adjusted, c.adjusted) << c.name;
    // The patch carries the listing's own value, so that the old text can be shown next to the
    // capped one.
    if (adjusted) { EXPECT_EQ(patch->current_value, c.current) << c.name; }
  }
}

// ---- hidden values ----

TEST(PreparedOverlay, NoHiddenValuesWhileBothSwitchesAreOff) {
  OverlayCase c;
  c.listing.title = "Old Title";
  // Both decisions are standing automatic picks that match the listing, so they would become
  // hidden values if a switch were on.
  c.decisions = {latest("title", "Old Title"), latest("condition", "Used")};
  EXPECT_TRUE(c.build().overlay.hidden_values.empty());
}

TEST(PreparedOverlay, StandingPicksBecomeNumberedHiddenValuesShownWhereNoVisibleRowHasTheirField) {
  OverlayCase c;
  // The second switch is enough by itself; the next test gets the same effect from the first.
  c.hide_flags.second = true;
  c.listing.title = "Old Title";
  // Three decisions are automatic and match what the listing holds. The description was entered by
  // the user, so it must not appear, which leaves three hidden values out of four decisions.
  c.decisions = {latest("title", "Old Title"), latest("condition", "Used"), latest("item_specifics.Color", "Blue"),
                 latest("description", "Typed by hand", false)};
  const PreparedOverlay overlay = c.build();

  // A hidden value is filed under the normalized field key and not under the listing's spelling,
  // so the expected path is derived the same way.
  const std::string color_key = *auto_fill::inputs::auto_fill_field_key("item_specifics.Color");
  const auto& hidden = overlay.overlay.hidden_values;
  ASSERT_EQ(hidden.size(), 3u);
  // Sorted by path, numbered from 1 in that order.
  EXPECT_EQ(hidden[0].field_path, "condition");
  EXPECT_EQ(hidden[1].field_path, color_key);
  EXPECT_EQ(hidden[2].field_path, "title");
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Ids count from 1 while the list counts from 0: the title at index 2 has id 3.
    EXPECT_EQ(hidden[i].hidden_value_id, i + 1);
    EXPECT_EQ(hidden[i].field_id, hidden[i].field_path);
    EXPECT_EQ(hidden[i].final_value, "");
    EXPECT_EQ(hidden[i].reason, "auto_fill_preview_hidden_by_setting");
    EXPECT_EQ(hidden[i].paint_non_empty_reason, "system_cap_adjustment");
    EXPECT_EQ(hidden[i].provenance.source, "auto_fill");
    EXPECT_EQ(hidden[i].provenance.decision_kind, "system_pick");
  }
  EXPECT_EQ(hidden[2].current_value, "Old Title");
  // The condition shows its eBay companions: reset as final, the listing's as current.
  EXPECT_EQ(hidden[0].related_values,
            (std::map<std::string, std::string>{{"ebay_condition_id", "0"}, {"ebay_condition_descriptors_json", "{}"}}));
  // These come from `sample_listing`: condition id 3000, written as text, and its descriptors
  // unchanged.
  EXPECT_EQ(hidden[0].current_related_values,
            (std::map<std::string, std::string>{{"ebay_condition_id", "3000"},
                                                {"ebay_condition_descriptors_json", R"({"27501":"1"})"}}));
  // The title has no companion fields, so both maps stay unset instead of being empty.
  EXPECT_FALSE(hidden[2].related_values);
  EXPECT_FALSE(hidden[2].current_related_values);

  // Row set 1 shows title, brand and colour (and the glow factor where custom
  // values are allowed); row set 2 only title and brand.
  const std::vector<AutoFillRowSetHiddenValues> expected = {{.row_set_id = 1, .hidden_value_ids = {1}},
                                                            {.row_set_id = 2, .hidden_value_ids = {1, 2}}};
  // Id 1 (condition) has no row in either set, so it shows in both. Id 2 (colour) shows in row set
  // 2, which has no colour row. Id 3 (title) is covered by a visible row in both sets and is
  // listed in neither. Suppressing the glow factor changes nothing, as no hidden value belongs to
  // it, so all four variants agree.
  for (const auto& variant : overlay.overlay.variants) {
    EXPECT_EQ(variant.hidden_values_by_row_set, expected) << variant.enable_policy;
  }
}

TEST(PreparedOverlay, ASuppressedRowLetsItsHiddenValueShow) {
  OverlayCase c;
  c.hide_flags.first = true;
  c.listing.title = "Old Title";
  // Clearing the title suppresses row 1 under "current", which removes the visible row that would
  // otherwise cover the hidden title.
  c.user_blocks = {{"title", "Old lamp"}};
  c.decisions = {latest("title", "Old Title")};
  const PreparedOverlay overlay = c.build();
  ASSERT_EQ(overlay.overlay.hidden_values.size(), 1u);
  // Under "current" the cleared title row is left out, so the hidden title shows.
  EXPECT_EQ(overlay.overlay.variants[0].hidden_values_by_row_set,
            (std::vector<AutoFillRowSetHiddenValues>{{.row_set_id = 1, .hidden_value_ids = {1}},
                                                     {.row_set_id = 2, .hidden_value_ids = {1}}}));
  // Under next_enable the title row stays visible in both row sets. A row set with nothing to show
  // gets no entry, so the whole list is empty.
  EXPECT_TRUE(overlay.overlay.variants[2].hidden_values_by_row_set.empty());
}

// ---- texts and equivalent variants ----

TEST(PreparedOverlay, RowSetHiddenIdsText) {
  EXPECT_EQ(format_row_set_hidden_ids({}), "");
  const std::vector<AutoFillRowSetHiddenValues> entries = {{.row_set_id = 3, .hidden_value_ids = {1, 12}},
                                                           {.row_set_id = 10, .hidden_value_ids = {2}}};
  // Ids are joined by commas, row sets by semicolons, and a colon parts a row set from its ids.
  // Both numbers need their separators: without the comma, 1 and 12 would read as 112.
  EXPECT_EQ(format_row_set_hidden_ids(entries), "3:1,12;10:2");
}

TEST(PreparedOverlay, MatchingVariantsIgnoreTheEnablePolicyAndKeepOverlayOrder) {
  // With no cleared fields the suppression lists are {3}, {}, {3}, {}, so variants 0 and 2 form
  // one group, and 1 and 3 the other.
  const PreparedOverlay overlay = OverlayCase().build();
  const auto& v = overlay.overlay.variants;
  // Without cleared fields "current" and "next_enable" suppress alike.
  EXPECT_EQ(matching_overlay_variant_ids(v, v[2].overlay_variant_id),
            (std::vector<std::string>{v[0].overlay_variant_id, v[2].overlay_variant_id}));
  // Asking for the first member of a pair also returns both, in overlay order, so the result does
  // not depend on which one was named.
  EXPECT_EQ(matching_overlay_variant_ids(v, v[1].overlay_variant_id),
            (std::vector<std::string>{v[1].overlay_variant_id, v[3].overlay_variant_id}));
  // An unknown id gives an empty list, so a caller has to expect no match at all, not even the id
  // it asked for.
  EXPECT_TRUE(matching_overlay_variant_ids(v, "auto-fill-overlay-variant-v1-unknown").empty());
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
