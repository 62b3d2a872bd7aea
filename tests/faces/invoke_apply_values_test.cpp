// Writing chosen field values through `kerbonix invoke`, as a script would:
// the listing, the decision ledger and the field resolution runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"

namespace kerbonix {
namespace {

// Sends commands through the fixture's run() and then reads the database with text(), so each
// check sets what a command answered against what it stored. Both tests begin alike: find the id
// of the template named Default, create a listing from it, and use that listing's id in the
// commands and queries that follow. Steps share state only through the database and the parsed
// answers, so their order matters: the counts of decisions and runs build up from one write to the
// next.
class InvokeApplyValues : public kerbonix::testing::ProgramFixture {
 protected:
  InvokeApplyValues() : ProgramFixture("kerbonix-invoke-apply") {}

  Outcome call(const std::string& command, const Json& args) { return run({"invoke", command, args.dump()}); }
  Json invoke(const std::string& command, const Json& args) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Output that does not parse becomes a discarded value instead of an
    // exception.
    const Outcome outcome = call(command, args);
    EXPECT_EQ(outcome.status, 0) << command << " " << args.dump() << ": " << outcome.err;
    return Json::parse(outcome.out, nullptr, /*allow_exceptions=*/false);
  }

};

// One element of the "changes" array; the tests vary only the path and the value.
Json typed(const std::string& path, const std::string& value) {
  return Json{{"field_path", path}, {"value", value},  {"source", "manual"},
              {"reasons", Json::array()}, {"action", "set"}, {"actor", "user"}};
}

TEST_F(InvokeApplyValues, ManualChangesLandInTheListingTheLedgerAndARun) {
  std::string template_id;
  for (const auto& t : invoke("list_templates", Json::object())) {
    if (t["name"] == "Default") template_id = t["id"];
  }
  // An empty id means no template had that name, and the listing could not be created from it.
  ASSERT_FALSE(template_id.empty());
  const std::string id = invoke("create_listing", Json{{"templateId", template_id}})["id"];
  const std::string where = " WHERE listing_id = '" + id + "'";

  const Json first = invoke("apply_field_values", Json{{"listingId", id},
                                                       {"changes", Json::array({typed("title", "Blue Train")})}});
  ASSERT_EQ(first["applied"].size(), 1u);
  EXPECT_EQ(text("SELECT title FROM listings WHERE id = '" + id + "'"), "Blue Train");
  EXPECT_EQ(text("SELECT value FROM field_decisions" + where), "Blue Train");
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_runs" + where), "1");
  // This count covers the whole table. The first write leaves it at 0; the second, which replaces
  // one title with another, brings it to 1.
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_run_deltas"), "0");

  // A form loaded before that write is refused and changes nothing.
  const Outcome stale = call("apply_field_values", Json{{"listingId", id},
                                                       {"changes", Json::array({typed("title", "Lost")})},
                                                       {"options", {{"if_updated_at", "2000-01-01T00:00:00+00:00"}}}});
  EXPECT_NE(stale.status, 0);
  EXPECT_NE(stale.err.find("Listing has changed since it was loaded. Please refresh."), std::string::npos) << stale.err;
  EXPECT_EQ(text("SELECT title FROM listings WHERE id = '" + id + "'"), "Blue Train");
  EXPECT_EQ(text("SELECT count(*) FROM field_decisions" + where), "1");

  // The updated_at answered by the first write is accepted here, which also shows that the refused
  // call in between did not move it.
  const Json second =
      invoke("apply_field_values", Json{{"listingId", id},
                                        {"changes", Json::array({typed("title", "Giant Steps")})},
                                        {"options", {{"if_updated_at", first["updated_at"]}}}});
  ASSERT_EQ(second["applied"].size(), 1u);
  EXPECT_EQ(second["applied"][0]["previous_value"], "Blue Train");
  // Three calls were made, but the refused one left no row, and the second accepted decision was
  // added beside the first.
  EXPECT_EQ(text("SELECT count(*) FROM field_decisions" + where), "2");
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_runs" + where), "2");
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_run_deltas"), "1");
}

// The provenance refresh a commit schedules runs after the command has
// answered; the process stays until it, and the refresh it starts, are done.
TEST_F(InvokeApplyValues, TheRefreshACommitSchedulesRunsBeforeTheProcessEnds) {
  std::string template_id;
  for (const auto& t : invoke("list_templates", Json::object())) {
    if (t["name"] == "Default") template_id = t["id"];
  }
  ASSERT_FALSE(template_id.empty());
  const std::string id = invoke("create_listing", Json{{"templateId", template_id}})["id"];
  const std::string provenance = "SELECT field_provenance_json FROM listings WHERE id = '" + id + "'";
  // Checked before the write, since a column already filled at creation would make the later check
  // pass for nothing.
  ASSERT_EQ(text(provenance), "<null>");

  // Uses run() directly because --events has to stand before the command name; the events are then
  // looked for in the error output.
  const Outcome outcome = run({"invoke", "--events", "apply_field_values",
                               Json{{"listingId", id}, {"changes", Json::array({typed("title", "Blue Train")})}}
                                   .dump()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(text(provenance), "<null>");
  const std::string changed =
      "event listings:changed " +
      Json{{"listing_id", id}, {"domains", {"listing", "resolution", "decisions"}}}.dump();
  EXPECT_NE(outcome.err.find(changed), std::string::npos) << outcome.err;
  // Only the start of this event is matched, so whatever follows the listing id is left open.
  EXPECT_NE(outcome.err.find("event listing-field-confidence:changed {\"listing_id\":\"" + id + "\""),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("without finishing"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace kerbonix
