#include <gtest/gtest.h>

#include <string>

#include "common/uuid.hpp"

namespace kerbonix::common {
namespace uuid_test {

TEST(StripDashes, LeavesOutEveryDashAndNothingElse) {
  EXPECT_EQ(strip_dashes("-a--b-c-"), "abc");
  EXPECT_EQ(strip_dashes("a\u2013b c"), "a\u2013b c");  // an en dash is not "-"
  EXPECT_EQ(strip_dashes(""), "");
  const std::string id = new_uuid_v4();
  EXPECT_EQ(strip_dashes(id).size(), 32u);
}

TEST(DashFreeUuidText, AUuidInAnyOfItsFormsGivesItsLowerCaseDigits) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd9cb469fa16570867728950e"},
      {"0f8fad5bd9cb469fa16570867728950e", "0f8fad5bd9cb469fa16570867728950e"},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e"},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5bd9cb469fa16570867728950e"},
      // Not UUIDs: the text loses its dashes and keeps its case.
      {"ab-cd-12", "abcd12"},
      {"0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5BD9CB469FA16570867728950"},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5bd9cb469fa16570867728950g"},
      {"0f8fad5bd9-cb-469f-a165-70867728950e", "0f8fad5bd9cb469fa16570867728950e"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dash_free_uuid_text(c.text), c.expected) << c.text;
  // Dashes in the wrong places: no UUID, though the digits would make one.
  EXPECT_EQ(uuid_simple_text("0f8fad5bd9-cb-469f-a165-70867728950e"), std::nullopt);
  EXPECT_EQ(uuid_simple_text(" 0f8fad5b-d9cb-469f-a165-70867728950e"), std::nullopt);
}

}  // namespace uuid_test
}  // namespace kerbonix::common
