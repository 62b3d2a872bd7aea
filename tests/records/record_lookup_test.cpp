// Picking records by their identifier text: every match in list order, byte
// for byte, the list's own record, and the position left where the next call
// goes on.

#include "records/record_lookup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerbonix::record_lookup_test_detail {

struct Keyed {
  std::string id;
  int order = 0;
};

// The orders of every record a walk with repeated calls yields.
std::vector<int> walk(const std::vector<Keyed>& list, std::string_view key) {
  std::vector<int> found;
  auto position = list.begin();
  while (const Keyed* record = records::find_next_record_with_key(position, list.end(), &Keyed::id, key)) {
    found.push_back(record->order);
  }
  EXPECT_EQ(position, list.end()) << key;
  return found;
}

TEST(RecordLookup, RepeatedCallsYieldEveryExactMatchInListOrder) {
  const std::vector<Keyed> list = {{"variant-a", 1}, {"Variant-A", 2}, {"variant-a", 3}, {" variant-a", 4},
                                   {"variant-a ", 5}, {"", 6},          {"variant-b", 7}, {"variant-a", 8}};
  struct Case {
    std::string key;
    std::vector<int> orders;
  };
  const Case cases[] = {
      {"variant-a", {1, 3, 8}},
      {"Variant-A", {2}},
      {"VARIANT-A", {}},
      {" variant-a", {4}},
      {"variant-a ", {5}},
      {"", {6}},
      {"variant-c", {}},
      {std::string("variant-a\0", 10), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(list, c.key), c.orders) << "'" << c.key << "'";
  EXPECT_TRUE(walk({}, "variant-a").empty());
}

TEST(RecordLookup, AnswersTheListsOwnRecordAndStopsJustPastIt) {
  std::vector<Keyed> list = {{"x", 1}, {"y", 2}, {"x", 3}};
  auto position = list.begin();
  Keyed* first = records::find_next_record_with_key(position, list.end(), &Keyed::id, "x");
  ASSERT_EQ(first, &list[0]);
  EXPECT_EQ(position, list.begin() + 1);
  first->order = 10;  // the record itself, not a copy
  EXPECT_EQ(list[0].order, 10);

  Keyed* second = records::find_next_record_with_key(position, list.end(), &Keyed::id, "x");
  ASSERT_EQ(second, &list[2]);
  EXPECT_EQ(position, list.end());
  EXPECT_EQ(records::find_next_record_with_key(position, list.end(), &Keyed::id, "x"), nullptr);
  EXPECT_EQ(position, list.end());

  // A key given by a projection rather than a member.
  auto again = list.cbegin();
  const Keyed* y = records::find_next_record_with_key(
      again, list.cend(), [](const Keyed& k) -> const std::string& { return k.id; }, "y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->order, 2);
}

}  // namespace kerbonix::record_lookup_test_detail
