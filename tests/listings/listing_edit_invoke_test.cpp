// Listing editing through the program's own command dispatch after a real
// start-up: the built-in "Default" template with defaults of its own, the
// shipped settings, and the editor's save, duplicate and delete.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "db/sqlite.hpp"
#include "listings/listing.hpp"
#include "save_form.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::listings::testing {
namespace {

// Each test gets an application of its own in app_. Commands go in through app_.invoke, while the
// helpers read the same application's database directly, so an assertion checks what a command
// stored and not only what it answered.
class EditingInvoke : public ::testing::Test {
 protected:
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app_.state().db, sql); }
  // Gives the first column of the first row as text. A NULL column reads as "<null>" and an empty
  // result as "<no row>", so the two can be told apart when a comparison fails.
  std::string text(std::string_view sql) {
    auto conn = app_.state().db->acquire();
    EXPECT_TRUE(conn);
    auto row = (*conn)->query_one(sql);
    EXPECT_TRUE(row) << row.error().message;
    return row && *row ? (*row)->opt_text(0).value_or("<null>") : "<no row>";
  }
  // Precondition: a listing with this id exists.
  Listing stored(const std::string& id) {
    auto conn = app_.state().db->acquire();
    auto row = (*conn)->query_one("SELECT * FROM listings WHERE id = ?1", id);
    return *decode_listing_row(**row);
  }

  kerbonix::testing::TempApp app_;
};

TEST_F(EditingInvoke, CreateSaveDuplicateAndDelete) {
  const std::string template_id = text("SELECT id FROM templates WHERE name = 'Default'");
  // Has to run before create_listing, which reads these defaults: the price 25 comes back as 25.0,
  // and the field Brand with its default value becomes the item specifics {"Brand":"Acme"}.
  exec(R"(UPDATE templates SET
            default_settings_json = '{"price": 25, "condition": "New", "ebay_listing_type": "Chinese"}',
            fields_json = '[{"key":"Brand","default_value":"Acme"}]'
          WHERE name = 'Default')");

  auto created = app_.invoke("create_listing", Json{{"templateId", template_id}});
  ASSERT_TRUE(created) << created.error();
  const std::string id = (*created)["id"];
  Listing listing = stored(id);
  EXPECT_EQ(listing.price, 25.0);
  EXPECT_EQ(listing.condition, "New");
  EXPECT_EQ(listing.offer.listing_type, "Chinese");
  EXPECT_EQ(listing.item_specifics_json, R"({"Brand":"Acme"})");
  // Creation stamps the template with the same text it gives the new listing as created_at, so the
  // two compare equal exactly.
  EXPECT_EQ(text("SELECT last_used_at FROM templates WHERE name = 'Default'"), listing.created_at);
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'listing_automation:" + id + ":ebay_auto_lookup_mode'"),
            "inherit");

  // A stale form changes nothing.
  Json form = save_form_of(listing);
  form["title"] = "Changed";
  form["ifUpdatedAt"] = "2000-01-01T00:00:00+00:00";
  auto stale = app_.invoke("save_listing", form);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), "Listing has changed since it was loaded. Please refresh.");
  EXPECT_EQ(stored(id).title, "");

  // An item specific written under an alias of its stored name is no change.
  form = save_form_of(listing);
  form["itemSpecificsJson"] = R"({"Manufacturer":"Acme"})";
  // The refused save left the row alone, so the stamp read right after creation still matches and
  // this form passes the check.
  form["ifUpdatedAt"] = listing.updated_at;
  auto saved = app_.invoke("save_listing", form);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(stored(id).item_specifics_json, R"({"Brand":"Acme"})");
  // The answer to a save is the listing's new updated_at, which the caller can send as ifUpdatedAt
  // next time.
  EXPECT_EQ(stored(id).updated_at, saved->get<std::string>());

  auto copy = app_.invoke("duplicate_listing", Json{{"id", id}});
  ASSERT_TRUE(copy) << copy.error();
  const std::string copy_id = (*copy)["id"];
  EXPECT_NE(copy_id, id);
  EXPECT_EQ(stored(copy_id).item_specifics_json, R"({"Brand":"Acme"})");

  auto deleted = app_.invoke("delete_listing", Json{{"id", id}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_EQ(text("SELECT count(*) FROM listings WHERE id = '" + id + "'"), "0");
  // The settings live under keys that begin with the listing's id, and deleting the listing has to
  // take them along. The copy has its own id and stays.
  EXPECT_EQ(text("SELECT count(*) FROM settings WHERE key LIKE 'listing_automation:" + id + ":%'"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM listings WHERE id = '" + copy_id + "'"), "1");
}

TEST_F(EditingInvoke, SavingATitleLeavesADecisionAndARun) {
  const std::string template_id = text("SELECT id FROM templates WHERE name = 'Default'");
  auto created = app_.invoke("create_listing", Json{{"templateId", template_id}});
  ASSERT_TRUE(created) << created.error();
  const std::string id = (*created)["id"];

  Json form = save_form_of(stored(id));
  form["title"] = "Brass Lamp";
  auto saved = app_.invoke("save_listing", form);
  ASSERT_TRUE(saved) << saved.error();
  // The empty part between the first two bars is the previous title, stored as an empty string. In
  // SQL a NULL operand would turn the whole concatenation into NULL, so the match also shows that
  // none of the four columns is NULL.
  EXPECT_EQ(text("SELECT field_path || '|' || previous_value || '|' || value || '|' || actor FROM field_decisions "
                 "WHERE listing_id = '" + id + "'"),
            "title||Brass Lamp|user");
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_runs WHERE listing_id = '" + id + "'"), "1");
  EXPECT_EQ(text("SELECT field_key || '|' || selected_value FROM field_resolution_decision_contracts"),
            "title|Brass Lamp");
  // The decision carries the write's timestamp, which is the listing's new one.
  EXPECT_EQ(text("SELECT created_at FROM field_decisions"), stored(id).updated_at);

  // The form is built again from the stored row, so the title is its only difference and the delta
  // below can list that one field.
  form = save_form_of(stored(id));
  form["title"] = "Brass Lamp, boxed";
  ASSERT_TRUE(app_.invoke("save_listing", form));
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_runs WHERE listing_id = '" + id + "'"), "2");
  // The delta runs from the first saved title to the second, not from the empty title the listing
  // was created with.
  EXPECT_EQ(text("SELECT fields_changed_json FROM field_resolution_run_deltas"),
            R"([{"current_value":"Brass Lamp, boxed","field_key":"title","previous_value":"Brass Lamp"}])");
}

}  // namespace
}  // namespace kerbonix::listings::testing
