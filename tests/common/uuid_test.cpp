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

}  // namespace uuid_test
}  // namespace kerbonix::common
