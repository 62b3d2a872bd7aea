// Every command that is given a listing id reads it the same way: trimmed of
// surrounding white space, and refused with one sentence when it is longer
// than any id the program makes, before anything is looked up or kept.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "listings/listing_reads.hpp"
#include "listings/save_form.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "settings/auto_fill_extraction_intents.hpp"
#include "support/listing_app_fixture.hpp"

namespace kerbonix {
namespace {

// Pairs a command with a builder that puts a given id wherever that command expects it, so one
// loop can send the same overlong, padded, bare or unknown id to commands of different shapes.
struct ListingIdCommand {
  const char* name;
  std::function<Json(const std::string& id)> args;
  // Reads only: the padded id must get the very answer the bare one gets.
  bool reads_only = false;
};

// Takes the other arguments by value and adds the id under "listingId", so each call works on its
// own object. Commands that name the id "id", list it in "ids" or nest it in a request build their
// arguments themselves.
Json with_listing(const std::string& id, Json rest = Json::object()) {
  rest["listingId"] = id;
  return rest;
}

// Order matters, since the entries run one after another against the same listing. Their other
// arguments are kept small, often empty arrays, but must still be acceptable, because the padded
// call has to succeed. The vector is built once and returned by reference, so begin() and end()
// taken from two separate calls belong to the same container.
const std::vector<ListingIdCommand>& listing_id_commands() {
  static const std::vector<ListingIdCommand> commands = {
      {"get_listing", [](const std::string& id) { return Json{{"id", id}}; }, true},
      {"list_listings", [](const std::string& id) { return Json{{"ids", Json::array({id})}}; }, true},
      {"save_listing_source_custom_picks",
       [](const std::string& id) { return Json{{"id", id}, {"sourceCustomPicksJson", "{}"}}; }},
      {"duplicate_listing", [](const std::string& id) { return Json{{"id", id}}; }},
      {"list_jobs_for_listing", [](const std::string& id) { return with_listing(id); }, true},
      {"assign_photos", [](const std::string& id) { return with_listing(id, {{"photoIds", Json::array()}}); }},
      {"update_photo_order", [](const std::string& id) { return with_listing(id, {{"photoIds", Json::array()}}); }},
      {"unassign_photos", [](const std::string& id) { return with_listing(id, {{"photoIds", Json::array()}}); }},
      {"import_photos_to_listing", [](const std::string& id) { return with_listing(id, {{"paths", Json::array()}}); }},
      {"import_drop_images", [](const std::string& id) { return with_listing(id, {{"entries", Json::array()}}); }},
      {"suggest_short_titles", [](const std::string& id) { return with_listing(id, {{"title", "Blue Train"}}); }, true},
      {"set_listing_kerboai_lot_mode_override", [](const std::string& id) { return with_listing(id); }},
      {"get_auto_fill_plan", [](const std::string& id) { return with_listing(id); }},
      {"apply_auto_fill_values", [](const std::string& id) { return with_listing(id); }},
      {"clear_auto_fill_values", [](const std::string& id) { return with_listing(id); }},
      {"get_listing_field_confidence_table", [](const std::string& id) { return with_listing(id); }, true},
      {"get_listing_field_confidence_switch_preview",
       [](const std::string& id) { return with_listing(id, {{"sourceId", "discogs"}, {"enabled", true}}); }, true},
      {"apply_field_values", [](const std::string& id) { return with_listing(id, {{"changes", Json::array()}}); }},
      {"field_resolution_get_run", [](const std::string& id) { return with_listing(id); }, true},
      {"field_resolution_get_delta", [](const std::string& id) { return with_listing(id); }, true},
      {"list_field_decisions", [](const std::string& id) { return with_listing(id); }, true},
      {"clear_resolver_panel_score_snapshots", [](const std::string& id) { return with_listing(id); }},
      {"list_resolver_panel_score_cohort_members", [](const std::string& id) { return with_listing(id); }, true},
      {"list_resolver_panel_score_snapshots", [](const std::string& id) { return with_listing(id); }, true},
      {"score_resolver_panel_candidates",
       [](const std::string& id) { return with_listing(id, {{"candidates", Json::array()}}); }},
      {"resolve_fields", [](const std::string& id) { return with_listing(id); }},
      {"refresh_listing_field_provenance", [](const std::string& id) { return with_listing(id); }},
      {"reset_listing_source_match_overrides_for_automation",
       [](const std::string& id) { return with_listing(id, {{"sourceIds", Json::array({"discogs"})}}); }},
      {"set_automation_settings",
       [](const std::string& id) {
         // Here the id sits one level down, inside "request", so this entry checks that a nested
         // listing id is trimmed and measured like a top-level one.
         return Json{{"request",
                      {{"listingId", id},
                       {"settings", Json::array({{{"key", "ebay_auto_use_enabled"}, {"value", "1"}}})}}}};
       }},
      {"set_source_result_selection_use_origin",
       [](const std::string& id) { return with_listing(id, {{"sourceId", "discogs"}}); }},
      {"set_source_result_selections_use_origin",
       [](const std::string& id) { return with_listing(id, {{"selections", Json::array()}}); }},
      {"hydrate_listing_source_selection_authority", [](const std::string& id) { return with_listing(id); }, true},
      {"supersede_source_material_operation",
       [](const std::string& id) { return with_listing(id, {{"sourceId", "discogs"}}); }},
      {"supersede_source_authority_claims",
       [](const std::string& id) { return with_listing(id, {{"claims", Json::array()}}); }},
      // Last: the listing is gone after it.
      {"delete_listing", [](const std::string& id) { return Json{{"id", id}}; }},
  };
  return commands;
}

class ListingIdArguments : public testing::NewListingTest {};

TEST_F(ListingIdArguments, EveryListingIdCommandRefusesAnOverlongIdAndTakesAPaddedOne) {
  auto stored = listings::get_listing(*app_.state().db, id_);
  ASSERT_TRUE(stored) << stored.error();
  // save_listing needs a whole form, so it is made from the listing as stored and only its id is
  // replaced on each call.
  const Json form = listings::testing::save_form_of(stored->listing);
  // Placed ahead of the shared list because that list ends by deleting the listing. The builder
  // holds form by reference, which works because form is declared first and so outlives the
  // vector.
  std::vector<ListingIdCommand> commands = {{"save_listing", [&](const std::string& id) {
                                               Json args = form;
                                               args["id"] = id;
                                               return args;
                                             }}};
  commands.insert(commands.end(), listing_id_commands().begin(), listing_id_commands().end());

  // One byte over the limit, the shortest id that must be refused.
  const std::string overlong(ListingId::kMaxBytes + 1, 'x');
  // Trimmed before it is measured: the padding doesn't count.
  const std::string padded = "\u3000 " + id_ + std::string(ListingId::kMaxBytes, ' ') + "\t";
  // The padded id is over the limit until it is trimmed: the ideographic space takes 3 bytes in
  // UTF-8, the space and the tab 1 each, and the run of spaces kMaxBytes, so it measures kMaxBytes
  // + 5 plus the id's own length.
  for (const auto& command : commands) {
    // The refusal is tried first, while the listing is still there. For delete_listing this order
    // is essential: the padded call after it removes the listing, and succeeds only if the refused
    // call left it in place.
    auto refused = app_.invoke(command.name, command.args(overlong));
    ASSERT_FALSE(refused) << command.name;
    EXPECT_EQ(refused.error(), ListingId::kTooLong) << command.name;

    auto taken = app_.invoke(command.name, command.args(padded));
    ASSERT_TRUE(taken) << command.name << ": " << taken.error();
    // Only reads are asked again with the bare id. A command that writes may answer differently
    // the second time because of its own first call, so comparing its answers would prove nothing.
    if (command.reads_only) {
      auto bare = app_.invoke(command.name, command.args(id_));
      ASSERT_TRUE(bare) << command.name << ": " << bare.error();
      EXPECT_EQ(*taken, *bare) << command.name;
    }
  }
  // By now each command has been both refused and accepted, so an entry still in the map would
  // mean that some path took a write lock for an id and didn't clear it away.
  EXPECT_TRUE(app_.state().listing_write_locks->empty());
}

// Ids that name no listing, each given once: whatever the commands keep per
// listing is gone (or bounded) once they have answered.
TEST_F(ListingIdArguments, IdsThatNameNoListingLeaveNothingKeptUnderThem) {
  AppState& state = app_.state();
  // The number comes before the 200 x's, so ids stay distinct even when cut short: gone(3) is
  // "gone-3" and the x's, 206 bytes in all.
  auto gone = [](int i) { return "gone-" + std::to_string(i) + std::string(200, 'x'); };
  for (int i = 0; i < 10; ++i) {
    // Answers are dropped on purpose: some commands may refuse an unknown listing and others
    // accept it, and only what they leave in memory is checked.
    for (const auto& command : listing_id_commands()) (void)app_.invoke(command.name, command.args(gone(i)));
  }
  // Enough ids to fill the maps that are bounded rather than emptied.
  for (int i = 0; i < static_cast<int>(source_coordinator::kClaimMapSweepSize) + 50; ++i) {
    // The setting key below uses just the first 40 bytes of the id. For gone(3) that is "gone-3"
    // and 34 x's, so each round still writes a key of its own.
    const std::string id = gone(i);
    (void)app_.invoke("supersede_source_material_operation", Json{{"listingId", id}, {"sourceId", "ebay"}});
    (void)app_.invoke("supersede_source_authority_claims",
                      Json{{"listingId", id}, {"claims", Json::array({{{"sourceId", "discogs"}}})}});
    (void)app_.invoke("set_setting", Json{{"key", "listing_automation:" + id.substr(0, 40) + ":auto_fill_extraction"},
                                          {"value", "true"}});
  }
  // Lock maps have to be empty, not merely bounded: an entry is of use only while a command is
  // working on that listing, and all the calls above have answered.
  EXPECT_TRUE(state.listing_write_locks->empty()) << state.listing_write_locks->size();
  EXPECT_TRUE(state.listing_provenance_locks->empty()) << state.listing_provenance_locks->size();
  {
    // The map is read under its own mutex, and the block ends the guard before the next map's
    // mutex is taken, so no two are held together.
    std::lock_guard lock(state.score_clear_generations->mutex);
    EXPECT_TRUE(state.score_clear_generations->map.empty()) << state.score_clear_generations->map.size();
  }
  {
    std::lock_guard lock(state.auto_fill_extraction_intents->mutex);
    // Intents may outlast the call that made them, so the check is an upper limit and not
    // emptiness.
    EXPECT_LE(state.auto_fill_extraction_intents->map.size(), db::kAutoFillExtractionIntentCapacity);
  }
  SourceCoordinator& coordinator = *state.source_coordinator;
  // The coordinator's two lock maps follow the rule for locks and must be empty; its claims and
  // operations, checked after them, may stay up to the sweep size.
  EXPECT_TRUE(coordinator.authority_locks.empty());
  EXPECT_TRUE(coordinator.commit_locks.empty());
  // Both claim maps have the same shape and the same limit. The guard is made anew on each pass,
  // so each map is measured under its own mutex.
  for (auto* claims : {coordinator.authority_claims.get(), coordinator.candidate_claims.get()}) {
    std::lock_guard lock(claims->mutex);
    EXPECT_LE(claims->entries.size(), source_coordinator::kClaimMapSweepSize);
  }
  // Filled by the supersede_source_material_operation calls, one listing id each, and held to the
  // same limit as the claims.
  std::lock_guard lock(coordinator.material_operations.mutex);
  EXPECT_LE(coordinator.material_operations.entries.size(), source_coordinator::kClaimMapSweepSize);
}

}  // namespace
}  // namespace kerbonix
