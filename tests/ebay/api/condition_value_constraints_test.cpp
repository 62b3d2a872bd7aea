// Cleaning eBay's descriptor value constraints into the program's own, and
// reading eBay's constraint record in both of its JSON forms.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/condition_value_constraints.hpp"
#include "records/decode.hpp"

namespace kerbonix::ebay::api {
namespace {

using Input = MetadataItemConditionDescriptorValueConstraint;
using Output = EbayConditionDescriptorValueConstraint;

std::vector<std::pair<std::string, std::vector<std::string>>> flat(const std::vector<Output>& out) {
  std::vector<std::pair<std::string, std::vector<std::string>>> result;
  for (const Output& c : out) result.emplace_back(c.descriptor_id, c.value_ids);
  return result;
}

TEST(CleanConditionValueConstraints, DropsWhatHasNoDescriptorOrNoValueAndKeepsTheRestInOrder) {
  const std::string nbsp = "\u00a0";
  std::vector<Input> given = {
      {"   ", {"1"}},                          // blank descriptor: dropped with its values
      {std::nullopt, {"2"}},                   // no descriptor
      {" 27501 ", {" 40001", "", "   "}},      // id and one value trimmed, blanks gone
      {"27502", {" ", nbsp + "\t"}},           // values all blank (Unicode space too): dropped
      {nbsp + "27503" + nbsp, {"7", "7", "6"}},  // repeats and order kept, no sorting
      {"27504", {}},
  };
  EXPECT_EQ(flat(clean_condition_value_constraints(std::move(given))),
            (std::vector<std::pair<std::string, std::vector<std::string>>>{
                {"27501", {"40001"}},
                {"27503", {"7", "7", "6"}},
            }));
  EXPECT_TRUE(clean_condition_value_constraints({}).empty());
}

TEST(MetadataItemConditionDescriptorValueConstraint, ReadsBothFormsAndKeepsTextsAsSent) {
  struct Case {
    const char* json;
    Input expected;
  } cases[] = {
      {R"({"applicableToConditionDescriptorId":" 27501 ","applicableToConditionDescriptorValueIds":["a",""]})",
       {" 27501 ", {"a", ""}}},
      {R"({})", {std::nullopt, {}}},
      {R"({"applicableToConditionDescriptorId":null,"ApplicableToConditionDescriptorId":"x"})", {std::nullopt, {}}},
      {R"(["27501"])", {"27501", {}}},
      {R"([null,["1","2"]])", {std::nullopt, {"1", "2"}}},
  };
  for (const Case& c : cases) {
    auto decoded = records::decode_text<Input>(c.json);
    ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.expected) << c.json;
  }
  for (const char* bad : {R"({"applicableToConditionDescriptorId":27501})",
                          R"({"applicableToConditionDescriptorValueIds":null})",
                          R"({"applicableToConditionDescriptorValueIds":["1",null]})", R"([])"}) {
    EXPECT_FALSE(records::decode_text<Input>(bad)) << bad;
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
