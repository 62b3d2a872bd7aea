/*
 * Tests the command that sets or clears the lot mode override of a listing. Accepted input is
 * normalised, stored and stamped with a new time, then announced as a change; refused input must
 * leave the row and the event list untouched. Each test goes through the command by name and then
 * reads the column back from the database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/followup_fixture.hpp"
#include "services/command_args.hpp"

namespace kerbonix::analysis {
namespace {

class LotModeOverride : public kerbonix::testing::FollowupFixture {
 protected:
  // Passes the arguments on as given, because the tests need to tell a missing mode from a null or
  // blank one.
  Result<Json> set(const Json& args) { return invoke("set_listing_kerboai_lot_mode_override", args); }
};

TEST_F(LotModeOverride, StoresTheLowerCasedModeOrClearsItAndAlwaysStampsTheListing) {
  struct Case {
    Json args;
    std::string stored;
  };
  // Blank, empty, null and missing modes all clear the override. The blank and the null case each
  // follow a stored mode, so they show a real clearing. The last id carries an ideographic space,
  // so trimming covers more than ASCII blanks.
  const std::vector<Case> cases = {
      {{{"listingId", "L1"}, {"mode", "AUTO"}}, "auto"},     {{{"listingId", "L1"}, {"mode", "  Lot "}}, "lot"},
      {{{"listingId", "L1"}, {"mode", "single"}}, "single"}, {{{"listingId", "L1"}, {"mode", "   "}}, "<null>"},
      {{{"listingId", "L1"}, {"mode", "auto"}}, "auto"},     {{{"listingId", "L1"}, {"mode", nullptr}}, "<null>"},
      {{{"listingId", "L1"}, {"mode", ""}}, "<null>"},       {{{"listingId", "L1"}}, "<null>"},
      {{{"listingId", " L1\u3000"}, {"mode", "lot"}}, "lot"},
  };
  for (const auto& c : cases) {
    // Resetting the stamp before each case shows that it is written even when the stored mode
    // stays the same.
    exec("UPDATE listings SET updated_at = 'old' WHERE id = 'L1'");
    auto answer = set(c.args);
    ASSERT_TRUE(answer) << c.args.dump() << ": " << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(column("kerboai_lot_mode_override"), c.stored) << c.args.dump();
    EXPECT_THAT(column("updated_at"), ::testing::EndsWith("+00:00")) << c.args.dump();
  }
}

TEST_F(LotModeOverride, AnnouncesTheListingsChangedDomains) {
  ASSERT_TRUE(set({{"listingId", "L1"}, {"mode", "lot"}}));
  const auto events = app.app().events_named("listings:changed");
  ASSERT_EQ(events.size(), 1u);
  // The order of the domains matters here, since JSON arrays compare element by element.
  EXPECT_EQ(events[0].payload, Json::parse(R"({"listing_id":"L1","domains":["listing","resolution","decisions"]})"));
}

TEST_F(LotModeOverride, RefusalsLeaveTheListingAsItWas) {
  // Both columns start with known values, so that any write made before a refusal would show.
  exec("UPDATE listings SET kerboai_lot_mode_override = 'single', updated_at = 'old' WHERE id = 'L1'");
  struct Case {
    Json args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"listingId", "L1"}, {"mode", "lots"}}, "Invalid lot mode override. Use auto, single, lot, or null."},
      {{{"listingId", "L1"}, {"mode", "multi"}}, "Invalid lot mode override. Use auto, single, lot, or null."},
      {{{"listingId", " L1" + std::string(ListingId::kMaxBytes, 'x')}, {"mode", "lot"}},
       std::string(ListingId::kTooLong)},
      {{{"listingId", "nope"}, {"mode", nullptr}}, "Listing not found."},
  };
  for (const auto& c : cases) {
    auto answer = set(c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error(), c.message);
  }
  EXPECT_EQ(column("kerboai_lot_mode_override"), "single");
  EXPECT_EQ(column("updated_at"), "old");
  EXPECT_TRUE(app.app().events_named("listings:changed").empty());
}

TEST_F(LotModeOverride, AFailedAnnouncementIsReportedNotAnswered) {
  app.app().fail_emits("window closed");
  ::testing::internal::CaptureStderr();
  auto answer = set({{"listingId", "L1"}, {"mode", "lot"}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The capture and the forced failure are both ended before the first ASSERT, which would
  // otherwise leave the test early with them still in force.
  app.app().fail_emits(std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  // The update is kept although the announcement failed; the failure reaches only stderr.
  EXPECT_EQ(column("kerboai_lot_mode_override"), "lot");
  EXPECT_THAT(err, ::testing::HasSubstr("window closed"));
}

}  // namespace
}  // namespace kerbonix::analysis
