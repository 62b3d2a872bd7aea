// The option records of a resolution run and of a field write, as the command
// arguments decode them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "listings/field_change.hpp"
#include "records/decode.hpp"
#include "resolution/inputs/resolve_fields_options.hpp"

namespace kerbonix::resolution::inputs {
namespace {

using listings::ApplyFieldOptions;

// The array form assigns by position, so the order of the members is part of the format and moving
// one would silently change what existing arrays mean.
TEST(ApplyFieldOptionsRecord, ObjectAndFiveElementArray) {
  auto array = records::decode_text<ApplyFieldOptions>(R"([true, false, "2026-01-01T00:00:00.000Z", "op-1", true])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->dry_run, true);
  EXPECT_EQ(array->force, false);
  EXPECT_EQ(array->if_updated_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(array->operation_id, "op-1");
  EXPECT_EQ(array->only_empty, true);

  auto nulls = records::decode_text<ApplyFieldOptions>("[null,null,null,null,null]");
  ASSERT_TRUE(nulls);
  // For the two text members this asks whether a value is present, so a null decoded to an empty
  // string would fail as well.
  EXPECT_FALSE(nulls->dry_run || nulls->force || nulls->if_updated_at || nulls->operation_id || nulls->only_empty);

  struct Refused {
    std::string_view text;
    std::string_view message_part;
  };
  // The array needs exactly five elements: four are reported as too short, and six as text left
  // over after the record. The last two rows show that a number does not pass for a boolean, nor a
  // boolean for a text.
  for (const Refused& r : std::vector<Refused>{
           {"[true,false,null,null]", "struct ApplyFieldOptions with 5 elements"},
           {"[true,false,null,null,null,null]", "trailing characters"},
           {R"({"dry_run":1})", "invalid type"},
           {R"({"operation_id":true})", "invalid type"},
       }) {
    auto decoded = records::decode_text<ApplyFieldOptions>(r.text);
    ASSERT_FALSE(decoded) << r.text;
    // Only a part of the message is compared, which leaves the rest of its wording free to change.
    EXPECT_NE(decoded.error().message.find(r.message_part), std::string::npos) << decoded.error();
  }
  // From a parsed value the surplus is named as such.
  auto six = records::decode<ApplyFieldOptions>(Json::parse("[true,false,null,null,null,null]"));
  ASSERT_FALSE(six);
  EXPECT_NE(six.error().message.find("fewer elements in array"), std::string::npos) << six.error();
}

TEST(ApplyFieldChangeRecord, DecisionChainAbsentNullEmptyOrSteps) {
  // The object is left open on purpose: every tail below either closes it at once or adds
  // decision_chain first and then closes it.
  const std::string head = R"({"field_path":"title","value":"v","source":"s","reasons":[],"action":"applied",)"
                           R"("actor":"user")";
  struct Case {
    std::string tail;
    std::optional<std::size_t> steps;  // none: no list; absent from the table: refused
    bool accepted;
  };
  // An empty list is kept apart from null and from a missing key: "[]" gives a chain of 0 steps,
  // the other two give no chain. An object in place of the list is refused, and so is a step
  // without step_type, which takes the whole change down with it.
  const std::vector<Case> cases = {
      {"}", std::nullopt, true},
      {R"(,"decision_chain":null})", std::nullopt, true},
      {R"(,"decision_chain":[]})", 0, true},
      {R"(,"decision_chain":[{"step_type":"match","step_label":"Matched"}]})", 1, true},
      {R"(,"decision_chain":{"step_type":"match"}})", std::nullopt, false},
      {R"(,"decision_chain":[{"step_label":"no type"}]})", std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto change = records::decode_text<listings::ApplyFieldChange>(head + c.tail);
    ASSERT_EQ(change.has_value(), c.accepted) << c.tail << (change ? "" : " " + change.error().message);
    // A refused row ends here, since there is no record whose chain could be looked at.
    if (!change) continue;
    EXPECT_EQ(change->decision_chain.has_value(), c.steps.has_value()) << c.tail;
    if (c.steps) { EXPECT_EQ(change->decision_chain->size(), *c.steps) << c.tail; }
  }
}

TEST(ResolveFieldsOptionsRecord, DecodingTable) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  // The threshold takes whole and fractional numbers, but min_sources takes only whole ones from 0
  // up, so 2.0 is refused although its value is whole. One element of the wrong type refuses the
  // whole record, while an unknown key is passed over. The array form again needs all its
  // elements, here five.
  const std::vector<Case> cases = {
      {"{}", true},
      {R"({"review_threshold": 70})", true},
      {R"({"review_threshold": 70.5, "min_sources": 2})", true},
      {R"({"min_sources": -1})", false},
      {R"({"min_sources": 2.0})", false},
      {R"({"require_identifier": "true"})", false},
      {R"({"target_item_specific_keys": ["Brand", 5]})", false},
      {R"({"unknown": 1})", true},
      {"[null, null, null, null, null]", true},
      {"[null, null, null, null]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(records::decode_text<ResolveFieldsOptions>(c.text).has_value(), c.accepted) << c.text;
  }
  auto keys = records::decode_text<ResolveFieldsOptions>(R"({"target_item_specific_keys": ["b", "a", "b"]})");
  ASSERT_TRUE(keys);
  // Decoding neither sorts the keys nor removes duplicates; code that needs a set has to build it.
  EXPECT_EQ(keys->target_item_specific_keys, (std::vector<std::string>{"b", "a", "b"}));
  auto empty = records::decode_text<ResolveFieldsOptions>(R"({"target_item_specific_keys": [], "min_sources": null})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->target_item_specific_keys, std::vector<std::string>{});
  EXPECT_FALSE(empty->min_sources);
}

}  // namespace
}  // namespace kerbonix::resolution::inputs
