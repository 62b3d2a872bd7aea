// What an edit leaves behind, read back through the commands the decisions
// panel uses: a saved title shows up as a complete run, a decision in the
// history, and from the second save on a delta against the run before.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../listings/save_form.hpp"
#include "listings/listing.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// The element of a JSON array whose `key` member equals `value`, or null.
Json of_key(const Json& array, std::string_view key, std::string_view value) {
  for (const auto& element : array) {
    if (element[key] == value) return element;
  }
  return nullptr;
}

class SaveThenRead : public ::testing::Test {
 protected:
  testing::TempApp app;

  listings::Listing stored(const std::string& id) {
    auto conn = app.state().db->acquire();
    auto row = (*conn)->query_one("SELECT * FROM listings WHERE id = ?1", id);
    return *listings::decode_listing_row(**row);
  }
  void save_title(const std::string& id, std::string_view title) {
    Json form = listings::testing::save_form_of(stored(id));
    form["title"] = title;
    auto saved = app.invoke("save_listing", form);
    ASSERT_TRUE(saved) << saved.error();
  }
};

TEST_F(SaveThenRead, SavedTitlesReadBackAsRunsDecisionsAndADelta) {
  auto templates = app.invoke("list_templates", Json::object());
  ASSERT_TRUE(templates) << templates.error();
  Json template_id;
  for (const auto& t : *templates) {
    if (t["name"] == "Default") template_id = t["id"];
  }
  ASSERT_TRUE(template_id.is_string());
  auto created = app.invoke("create_listing", Json{{"templateId", template_id}});
  ASSERT_TRUE(created) << created.error();
  const std::string id = (*created)["id"];

  save_title(id, "Brass Lamp");
  auto first = app.invoke("field_resolution_get_run", Json{{"listingId", id}});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->is_object());
  // The first save also fills the editor's empty numbers; only the title matters here.
  const Json title = of_key((*first)["contracts"], "field_key", "title");
  ASSERT_TRUE(title.is_object());
  EXPECT_EQ(title["selected_value"], "Brass Lamp");
  EXPECT_FALSE(title["sources"].empty());
  auto no_delta = app.invoke("field_resolution_get_delta", Json{{"listingId", id}});
  ASSERT_TRUE(no_delta) << no_delta.error();
  EXPECT_TRUE(no_delta->is_null());

  save_title(id, "Brass Lamp, boxed");
  auto second = app.invoke("field_resolution_get_run", Json{{"listingId", id}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE((*second)["id"], (*first)["id"]);
  auto delta = app.invoke("field_resolution_get_delta", Json{{"listingId", id}});
  ASSERT_TRUE(delta) << delta.error();
  ASSERT_TRUE(delta->is_object());
  EXPECT_EQ((*delta)["current_run_id"], (*second)["id"]);
  EXPECT_EQ((*delta)["previous_run_id"], (*first)["id"]);
  EXPECT_TRUE((*delta)["fields_changed_json"].is_array());

  EXPECT_EQ((*second)["contracts"].size(), 1u) << "the second save changed only the title";
  EXPECT_EQ((*delta)["fields_changed_json"].size(), 1u);

  auto decisions = app.invoke("list_field_decisions", Json{{"listingId", id}});
  ASSERT_TRUE(decisions) << decisions.error();
  std::vector<std::string> titles;
  for (const auto& d : *decisions) {
    if (d["field_path"] == "title") titles.push_back(d["value"]);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Brass Lamp, boxed", "Brass Lamp"}));
  auto newest = app.invoke("list_field_decisions", Json{{"listingId", id}, {"limit", 0}});
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 1u);
  EXPECT_EQ((*newest)[0]["value"], "Brass Lamp, boxed");
}

}  // namespace
}  // namespace kerbonix
