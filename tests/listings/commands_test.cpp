// The listing commands as the front end calls them.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "listings_test_db.hpp"
#include "support/command_answer.hpp"

namespace kerbonix::listings::testing {
namespace {

using Answer = ::kerbonix::testing::CommandAnswer;

// Runs listing commands by name with JSON arguments and checks what comes back: a JSON value when
// ok is set, a message string when it is not. Rows go in through the base fixture's
// insert_listing, and invoke then sends each command to an app. Both outcomes share the value
// field, so the tests look at ok before they read it.
class ListingCommands : public ListingsDb {
 protected:
  // Calls make_app anew for every command, so a test's commands share no app object that the test
  // holds.
  Answer invoke(std::string_view name, const Json& args) {
    auto app = make_app();
    return ::kerbonix::testing::run_command_answer(*app, name, args);
  }
};

TEST_F(ListingCommands, AnswerJsonOrAMessage) {
  // The column value is an SQL literal, hence the single quotes inside the string.
  insert_listing("L1", "Vintage lamp", {{"status", "'published'"}});
  insert_listing("L2", "Chair");

  // A null ids sets no filter, so status alone picks L1 out of the two rows.
  Answer list = invoke("list_listings", Json{{"status", "published"}, {"ids", nullptr}});
  ASSERT_TRUE(list.ok) << list.value;
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["id"], "L1");
  EXPECT_EQ(list.value[0]["has_title"], true);

  Answer all = invoke("list_listings", Json::object());
  ASSERT_TRUE(all.ok) << all.value;
  EXPECT_EQ(all.value.size(), 2u);

  Answer found = invoke("search_listings", Json{{"query", "lamp"}, {"limit", 5}});
  ASSERT_TRUE(found.ok) << found.value;
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0]["matched_fields"][0]["label"], "Title");

  Answer opened = invoke("get_listing", Json{{"id", "L2"}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["listing"]["title"], "Chair");

  Answer saved = invoke("save_listing_source_custom_picks", Json{{"id", "L2"}, {"sourceCustomPicksJson", "{}"}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_TRUE(saved.value.is_null());

  Answer gone = invoke("get_listing", Json{{"id", "nope"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value, "Listing not found. Refresh the list.");
}

TEST_F(ListingCommands, ArgumentsAreCheckedFirst) {
  Answer no_query = invoke("search_listings", Json::object());
  EXPECT_FALSE(no_query.ok);
  EXPECT_THAT(no_query.value.get<std::string>(), ::testing::HasSubstr("query"));

  // A bare string is refused where null was accepted above; the check pins only the argument's
  // name, not the wording.
  Answer bad_ids = invoke("list_listings", Json{{"ids", "L1"}});
  EXPECT_FALSE(bad_ids.ok);
  EXPECT_THAT(bad_ids.value.get<std::string>(), ::testing::HasSubstr("ids"));

  Answer bad_limit = invoke("search_listings", Json{{"query", "x"}, {"limit", "ten"}});
  EXPECT_FALSE(bad_limit.ok);
  EXPECT_THAT(bad_limit.value.get<std::string>(), ::testing::HasSubstr("limit"));
}

}  // namespace
}  // namespace kerbonix::listings::testing
