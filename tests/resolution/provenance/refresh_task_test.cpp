/*
 * Schedules provenance refreshes in a temporary app and looks at their effect in two places: the
 * listings:changed events and the stored text. The outcome of a run decides which of the requested
 * domains are announced. New text announces them all, unchanged text leaves out provenance, and a
 * failed run announces only decisions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using services::ListingChangeDomain;

// Returns void because ASSERT_TRUE leaves the function it stands in. The calling test goes on
// after a failed statement, already marked as failed.
void exec(testing::TempApp& app, std::string_view sql) {
  auto conn = app.state().db->acquire();
  ASSERT_TRUE(conn);
  ASSERT_TRUE((*conn)->exec(sql)) << sql;
}

// A missing row and a NULL column both give nullopt.
std::optional<std::string> stored(testing::TempApp& app, std::string_view id) {
  auto row = db::pool_query_one(*app.state().db, "SELECT field_provenance_json FROM listings WHERE id = ?1", id);
  if (!row || !*row) return std::nullopt;
  return (*row)->opt_text(0);
}

// The start-up's runner stores a real projection, and what a refresh
// announces narrows with its outcome.
TEST(ProvenanceRefresh, AnnouncesWhatTheRunChanged) {
  testing::TempApp app;
  // Neither listing is given a field_provenance_json, so text found later must come from a
  // refresh. Enforcement is off for one update so that 'no-template' can point to a template that
  // does not exist.
  exec(app, R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at)
    VALUES ('pt1', 'Music', '[{"key":"title"}]', '{}', '', '{}', 'x', 'x');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      created_at, updated_at)
    VALUES ('with-template', 'pt1', 'draft', 'Blue Train', 'An LP', 0, '', '{}', 'x', 'x'),
           ('no-template', 'pt1', 'draft', 'Giant Steps', 'An LP', 0, '', '{}', 'x', 'x');
    PRAGMA foreign_keys = OFF;
    UPDATE listings SET template_id = 'gone' WHERE id = 'no-template';
    PRAGMA foreign_keys = ON;
  )sql");
  auto& handle = app.app();
  const std::vector<ListingChangeDomain> domains{ListingChangeDomain::Resolution, ListingChangeDomain::Decisions,
                                                 ListingChangeDomain::Provenance};

  sources::pipeline::schedule_listing_provenance_refresh(handle, app.state(), ListingId::read(" with-template ").value(), false, domains);
  // The count is the total so far, not the number since the last call. Waiting before the next
  // schedule keeps the events in a known order, which the indexes below depend on.
  ASSERT_TRUE(handle.wait_for_events_named("listings:changed", 1));
  sources::pipeline::schedule_listing_provenance_refresh(handle, app.state(), ListingId::trusted("no-template"), true, domains);
  ASSERT_TRUE(handle.wait_for_events_named("listings:changed", 2));
  // The same inputs again: the stored text does not change.
  sources::pipeline::schedule_listing_provenance_refresh(handle, app.state(), ListingId::trusted("with-template"), false, domains);
  ASSERT_TRUE(handle.wait_for_events_named("listings:changed", 3));

  std::map<std::string, std::vector<Json>> announced;
  // Groups the payloads by listing and keeps their order, so index 0 is the first refresh of a
  // listing and index 1 the second.
  for (const auto& e : handle.events_named("listings:changed")) {
    announced[e.payload["listing_id"].get<std::string>()].push_back(e.payload["domains"]);
  }
  ASSERT_EQ(announced["with-template"].size(), 2u);
  EXPECT_EQ(announced["with-template"][0], (Json{"resolution", "decisions", "provenance"}));
  EXPECT_EQ(announced["with-template"][1], (Json{"resolution", "decisions"}));
  // The run failed for lack of a template, so neither a new resolution nor new provenance may be
  // announced.
  EXPECT_EQ(announced["no-template"], (std::vector<Json>{Json{"decisions"}}));

  const auto text = stored(app, "with-template");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"title\":{"), std::string::npos);
  EXPECT_FALSE(stored(app, "no-template"));
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
