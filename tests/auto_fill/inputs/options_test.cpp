// The options of the Auto Fill commands as the command arguments decode them:
// nothing defaulted, texts kept as sent, booleans and texts strictly typed,
// and the array forms by position.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "records/decode.hpp"
#include "auto_fill/inputs/options.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

TEST(AutoFillOptionRecords, EmptyObjectAndNullsLeaveEveryOptionUnset) {
  // An explicit null means the same as a missing key, and a key the record does not know is
  // ignored rather than refused.
  for (const std::string_view text : {"{}", R"({"dry_run":null,"plan_trace_id":null,"unknown_key":5})"}) {
    auto apply = records::decode_text<ApplyAutoFillValuesOptions>(text);
    ASSERT_TRUE(apply) << text << ": " << apply.error();
    // Comparing with a default-constructed record covers every option at once, so a default
    // slipped in by the decoder would fail here.
    EXPECT_EQ(*apply, ApplyAutoFillValuesOptions{}) << text;
    auto clear = records::decode_text<ClearAutoFillValuesOptions>(text);
    ASSERT_TRUE(clear) << text << ": " << clear.error();
    EXPECT_EQ(*clear, ClearAutoFillValuesOptions{}) << text;
  }
}

TEST(AutoFillOptionRecords, EveryApplyKeyLandsInItsOwnMember) {
  // Some booleans are sent as false on purpose: a sent false must stay distinct from an option
  // that was never sent.
  auto decoded = records::decode_text<ApplyAutoFillValuesOptions>(
      R"({"dry_run":true,"force":false,"if_updated_at":" 2026-01-01 ","operation_id":"op","only_empty":false,)"
      R"("trigger_source":"manual","plan_trace_id":"trace","source_snapshot_hash":"hash",)"
      R"("plan_when_disabled":false,"persist_plan_snapshot":true,"prepare_projection_bundle":true,)"
      R"("known_prepared_projection_core_id":"core","prepared_projection_bundle_id":"bundle",)"
      R"("prepared_projection_id":"projection","prepared_projection_overlay_variant_id":""})");
  ASSERT_TRUE(decoded) << decoded.error();
  // Every key has its own text, so two members swapped in the decoder would show up. Designated
  // initializers must follow declaration order, which is also the order the array form uses.
  const ApplyAutoFillValuesOptions expected{
      .dry_run = true,
      .force = false,
      .if_updated_at = " 2026-01-01 ",  // not trimmed, not parsed
      .operation_id = "op",
      .only_empty = false,
      .trigger_source = "manual",
      .plan_trace_id = "trace",
      .source_snapshot_hash = "hash",
      .plan_when_disabled = false,
      .persist_plan_snapshot = true,
      .prepare_projection_bundle = true,
      .known_prepared_projection_core_id = "core",
      .prepared_projection_bundle_id = "bundle",
      .prepared_projection_id = "projection",
      .prepared_projection_overlay_variant_id = "",  // present and empty, not none
  };
  EXPECT_EQ(*decoded, expected);
}

// The fifth element is `only_empty` for apply and `trigger_source` for clear.
TEST(AutoFillOptionRecords, ArrayFormsByPosition) {
  // Nulls hold the places of unset options: "op" is element 4, "hash" element 8, "bundle" element
  // 13 and "variant" element 15. Dropping or reordering a member would shift all later ones.
  auto apply = records::decode_text<ApplyAutoFillValuesOptions>(
      R"([null,null,null,"op",true,"manual",null,"hash",null,null,null,null,"bundle",null,"variant"])");
  ASSERT_TRUE(apply) << apply.error();
  EXPECT_EQ(apply->operation_id, "op");
  EXPECT_EQ(apply->only_empty, true);
  EXPECT_EQ(apply->trigger_source, "manual");
  EXPECT_EQ(apply->source_snapshot_hash, "hash");
  EXPECT_EQ(apply->prepared_projection_bundle_id, "bundle");
  EXPECT_EQ(apply->prepared_projection_overlay_variant_id, "variant");
  // Element 14 is null, so it stays unset although the element after it is filled.
  EXPECT_FALSE(apply->prepared_projection_id);

  // Here the bundle id comes before the snapshot hash, the reverse of the apply order, so the two
  // array layouts cannot share code by position.
  auto clear = records::decode_text<ClearAutoFillValuesOptions>(R"([true,null,"at","op","manual","bundle","hash"])");
  ASSERT_TRUE(clear) << clear.error();
  // The second element was null, so its member is not named here and stays unset.
  const ClearAutoFillValuesOptions expected{.dry_run = true,
                                            .if_updated_at = "at",
                                            .operation_id = "op",
                                            .trigger_source = "manual",
                                            .prepared_projection_bundle_id = "bundle",
                                            .source_snapshot_hash = "hash"};
  EXPECT_EQ(*clear, expected);
}

TEST(AutoFillOptionRecords, RefusedWithTheDecodersMessage) {
  struct Case {
    bool clear;  // else apply
    std::string_view text;
    std::string_view message_part;
  };
  // Nothing is converted: the text "true" and the number 1 are both refused as booleans, and 7 is
  // refused as a text. An array must also have every position, so 14 nulls fail against 15
  // elements although each one could be unset.
  const std::vector<Case> cases = {
      {false, R"({"force":"true"})", "invalid type"},
      {false, R"({"dry_run":1})", "invalid type"},
      {false, R"({"operation_id":7})", "invalid type"},
      {false, R"({"prepare_projection_bundle":[]})", "invalid type"},
      {false, R"({"dry_run":true,"dry_run":false})", "duplicate field `dry_run`"},
      {false, "[null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "struct ApplyAutoFillValuesOptions with 15 elements"},
      {false, "true", "invalid type: boolean `true`, expected struct ApplyAutoFillValuesOptions"},
      {false, R"("options")", "expected struct ApplyAutoFillValuesOptions"},
      {true, R"({"trigger_source":false})", "invalid type"},
      {true, "[null,null,null,null,null,null]", "struct ClearAutoFillValuesOptions with 7 elements"},
      {true, "12", "expected struct ClearAutoFillValuesOptions"},
  };
  for (const Case& c : cases) {
    // This stays empty when decoding succeeds, so a wrongly accepted input fails the assertion
    // below and is named there.
    std::optional<std::string> error;
    if (c.clear) {
      if (auto r = records::decode_text<ClearAutoFillValuesOptions>(c.text); !r) error = r.error().message;
    } else {
      if (auto r = records::decode_text<ApplyAutoFillValuesOptions>(c.text); !r) error = r.error().message;
    }
    ASSERT_TRUE(error) << c.text << " was accepted";
    // Only a part of the message is compared, so the position or other detail a decoder adds does
    // not matter.
    EXPECT_NE(error->find(c.message_part), std::string::npos) << c.text << " -> " << *error;
  }
  // From a parsed argument, too.
  auto surplus = records::decode<ClearAutoFillValuesOptions>(Json::parse("[null,null,null,null,null,null,null,null]"));
  // Eight elements are one more than the record has. Surplus elements are refused even when null,
  // and with a different message than missing ones.
  ASSERT_FALSE(surplus);
  EXPECT_NE(surplus.error().message.find("fewer elements in array"), std::string::npos) << surplus.error();
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
