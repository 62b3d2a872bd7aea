// A command given an id that names nothing answers with that thing's own
// sentence, saying what to do next, never with the database's words for a
// read that found no row.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Answers are compared with these sentences in full, so a change of wording in a command must be
// made here too.
constexpr const char* kListing = "Listing not found. Refresh the list.";
constexpr const char* kTemplate = "Template not found. Refresh templates or select another one.";
// Expected when the listing exists but its own template does not; kTemplate is for a template id
// passed in the arguments.
constexpr const char* kListingTemplate =
    "Template not found for this listing. Restore the template or choose another listing.";
constexpr const char* kPhoto = "Photo not found. Refresh the photo library and try again.";

TEST(UnknownIds, EachCommandAnswersTheThingsOwnNotFoundSentence) {
  testing::TempApp app;
  // Gives the table a listing that is found, so the commands get past the listing lookup and fail
  // on the template instead.
  testing::insert_listing_without_template(*app.state().db, "orphan", "2026-01-01T00:00:00.000Z");
  const std::string export_path = (app.root() / "export.json").string();
  // On both axes 0.1 + 0.5 = 0.6 stays below 1, which leaves the unknown photo id as the reason to
  // refuse.
  const Json crop{{"x", 0.1}, {"y", 0.1}, {"width", 0.5}, {"height", 0.5}};

  struct Case {
    const char* command;
    Json args;
    const char* message;
  };
  // The id "nope" is never inserted, while "orphan" is the listing made above. The expected
  // sentence follows the thing that is missing, as resolve_fields shows: listing "nope" gives
  // kListing, "orphan" with templateId "nope" gives kTemplate, and "orphan" alone gives
  // kListingTemplate. A command that takes an id should get a row for each kind of thing it can
  // fail to find.
  const Case cases[] = {
      {"analyze_images", {{"listingId", "nope"}}, kListing},
      {"analyze_item_specifics", {{"listingId", "nope"}, {"specifics", {"Brand"}}}, kListing},
      {"rerun_ai_debug_payload", {{"listingId", "nope"}, {"mode", "kerboai"}, {"requestPayload", Json::object()}},
       kListing},
      {"rerun_ai_debug_payload", {{"listingId", "nope"}, {"mode", "specifics"}, {"requestPayload", Json::object()}},
       kListing},
      {"clear_auto_fill_values", {{"listingId", "nope"}}, kListing},
      {"get_auto_fill_plan", {{"listingId", "nope"}}, kListing},
      {"get_listing_field_confidence_table", {{"listingId", "nope"}}, kListing},
      {"get_listing_field_confidence_switch_preview",
       {{"listingId", "nope"}, {"sourceId", "ebay"}, {"enabled", true}}, kListing},
      {"refresh_listing_field_provenance", {{"listingId", "nope"}}, kListing},
      {"resolve_fields", {{"listingId", "nope"}}, kListing},
      {"get_template", {{"id", "nope"}}, kTemplate},
      {"export_template", {{"id", "nope"}, {"path", export_path}}, kTemplate},
      {"resolve_fields", {{"listingId", "orphan"}, {"templateId", "nope"}}, kTemplate},
      {"rotate_photo", {{"id", "nope"}, {"direction", "left"}}, kPhoto},
      {"bake_photo_rotation", {{"id", "nope"}}, kPhoto},
      {"crop_photo", {{"id", "nope"}, {"crop", crop}}, kPhoto},
      {"auto_crop_photo", {{"id", "nope"}}, kPhoto},
      {"has_crop_backup", {{"id", "nope"}}, kPhoto},
      {"undo_crop", {{"id", "nope"}}, kPhoto},
      {"analyze_images", {{"listingId", "orphan"}}, kListingTemplate},
      {"analyze_item_specifics", {{"listingId", "orphan"}, {"specifics", {"Brand"}}}, kListingTemplate},
      {"get_auto_fill_plan", {{"listingId", "orphan"}}, kListingTemplate},
      {"get_listing_field_confidence_table", {{"listingId", "orphan"}}, kListingTemplate},
      {"resolve_fields", {{"listingId", "orphan"}}, kListingTemplate},
  };
  for (const Case& c : cases) {
    // The arguments are part of the trace because the command name alone does not identify a row:
    // resolve_fields has three.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto answer = app.invoke(c.command, c.args);
    // Stops the test if a command succeeds, as there is then no error to compare; the dump shows
    // what it answered. A wrong sentence below only marks the row as failed, and the remaining
    // rows still run.
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error(), c.message);
  }
}

}  // namespace
}  // namespace kerbonix
