// discogs_lookup_from_lot as the front end calls it, against the fake cloud's
// Discogs routes: one entry per looked-up item in the listing's lot array, in
// index order, with the lot marker as the listing's summary and the lot's
// candidates as the Discogs source material; the status objects written when
// there is nothing to search with; the refusals that write nothing; and the
// lookups that a later operation or a new analysis made stale.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/not_found.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/lot_lookup.hpp"
#include "sources/discogs/search_plan.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::sources::discogs {
namespace lot_lookup_test_detail {

using kerbonix::testing::FakeDiscogsDatabase;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;

// A record with a barcode, one with a catalogue number, and a box of cables
// that gives Discogs nothing to look for (a four-digit UPC is no barcode).
const Json kLotItems = Json::parse(R"([
  {"title": "Abbey Road", "item_specifics": {"Artist": "The Beatles", "UPC": "0077774644129"}, "quantity": 1},
  {"title": "Kind of Blue", "item_specifics": {"Artist": "Miles Davis", "Catalog Number": "CL 1355",
                                               "Format": "Record"}},
  {"description": "A box of cables", "item_specifics": {"UPC": "1234"}}
])");

// Compared with the column as text, so the members stand here in the ascending order in which they
// are stored.
constexpr std::string_view kLotMarkerText =
    R"({"notes":["Multiple items detected. Use item tabs to review Discogs matches."],"status":"lot_detected"})";

// Stored JSON holds every object's members in ascending order.
Json sorted(const Json& value) { return records::normalized_json(value); }

// Builds the wrapped form, with the analysis under "response". Passing false gives an analysis
// that has items but did not succeed.
Json stored_analysis(const Json& items, bool success = true) {
  return Json{{"response", Json{{"success", success}, {"data", Json{{"lot_items", items}}}}}};
}

// A release and a master with the same title. Neither gets selected for the items of this lot, so
// the outcome is expected to be "needs_review".
Json search_page() {
  return FakeDiscogsDatabase::search_page({FakeDiscogsDatabase::result("release", 11, "The Beatles - Abbey Road"),
                                           FakeDiscogsDatabase::result("master", 12, "The Beatles - Abbey Road")});
}

// A set, because these tests check which candidates are stored and not their order.
std::set<std::string> candidate_ids(const Json& snapshot) {
  std::set<std::string> ids;
  for (const Json& candidate : snapshot.at("candidates")) ids.insert(candidate.at("id").get<std::string>());
  return ids;
}

class DiscogsLotLookup : public kerbonix::testing::NewListingTest {
 protected:
  // Members are initialised before this body runs, so discogs can already be scripted although it
  // is declared last. Each test then starts with Discogs among the services of the templates, a
  // fresh connection, a successful analysis and a page to find.
  DiscogsLotLookup() {
    exec(R"(UPDATE templates SET services_json = '["kerboai","ebay","discogs"]')");
    connect(true);
    store_analysis(stored_analysis(kLotItems).dump());
    discogs.search(search_page());
  }

  db::Pool& pool() { return *app_.state().db; }

  // Discogs connected or not, as checked just now.
  void connect(bool connected) {
    app_.put_setting("discogs_connected", connected ? "true" : "false");
    app_.put_setting("discogs_connection_last_checked_at", now_rfc3339());
  }
  void store_analysis(const std::optional<std::string>& text) {
    // The text is bound as a parameter, so quotes in the JSON need no escaping. Without a value
    // the listing has no analysis, which one of the refusals depends on.
    auto done = db::pool_execute(pool(), "UPDATE listings SET ai_raw_json = ?1 WHERE id = ?2", text, id_);
    ASSERT_TRUE(done) << done.error().message;
  }
  // Every search that reaches the cloud runs `during` first, once, on the
  // cloud's thread while the lookup waits for the answer; the cache is
  // emptied so that the next lookup does ask.
  void during_next_search(std::function<void()> during) {
    // A search answered from the cache would never reach the handler, and `during` would not run.
    exec("DELETE FROM discogs_cache");
    // The handler may be copied, and a once_flag cannot be. Shared through a pointer, it stays one
    // flag for all copies.
    auto once = std::make_shared<std::once_flag>();
    app_.cloud().on("GET", "/integrations/discogs/database/search",
                    [once, during = std::move(during)](const FakeRequest&) {
                      // One lookup may send several searches. The first runs `during`, and later
                      // ones just get the page, so the change is not made twice.
                      std::call_once(*once, during);
                      return FakeResponse{200, search_page().dump()};
                    });
  }

  // The index is a Json value and is passed on as it stands, which lets the cases of refusals
  // share this helper.
  Result<Json> lookup(const Json& index) {
    return app_.invoke("discogs_lookup_from_lot", Json{{"listingId", id_}, {"lotIndex", index}});
  }
  // For lookups that must be stored. On failure it returns an empty object, so that a caller's
  // at() throws and the test ends there.
  Json lookup_applied(std::int64_t index) {
    auto answer = lookup(index);
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return Json::object();
    EXPECT_EQ(answer->at("status"), "applied") << answer->dump();
    return *answer;
  }

  // The column helper gives "<null>" for SQL NULL, which is no JSON and has to be caught before
  // parsing.
  Json lot() {
    const std::string text = column("discogs_lot_json");
    return text == "<null>" ? Json(nullptr) : Json::parse(text);
  }
  // The stored entry of that index; null when there is none.
  Json entry_at(std::int64_t index) {
    // Searches by the "index" member and not by position, since the array holds just the items
    // looked up so far.
    const Json entries = lot();
    if (entries.is_array()) {
      for (const Json& entry : entries) {
        if (entry.at("index") == index) return entry;
      }
    }
    return nullptr;
  }
  // Reads one column of the listing's Discogs material as text; "<no row>" means that nothing was
  // ever stored.
  std::string source_text(const std::string& column_name) {
    return text("SELECT " + column_name + " FROM listing_source_results WHERE listing_id = '" + id_ +
                "' AND source_id = 'discogs'");
  }
  bool source_event_with_revision(std::int64_t revision) {
    for (const auto& event : app_.app().events_named("source-results:changed")) {
      // An event without a revision reads as -1, which is none of the revisions asked for here.
      if (event.payload.value("projection_revision", std::int64_t{-1}) == revision) return true;
    }
    return false;
  }
  // Covers the three places a lookup writes to: the lot array, the listing's summary and the
  // source material.
  void expect_nothing_written(const std::string& what) {
    EXPECT_EQ(column("discogs_lot_json"), "<null>") << what;
    EXPECT_EQ(column("discogs_summary_json"), "<null>") << what;
    EXPECT_EQ(source_text("snapshot_json"), "<no row>") << what;
  }

  FakeDiscogsDatabase discogs{app_.cloud()};
};

// Looks up all three items, checks answers, entries and material against one another, and then
// repeats one item with a new analysis.
TEST_F(DiscogsLotLookup, AThreeItemLotKeepsOneEntryPerItemInIndexOrder) {
  const std::size_t listing_events_before = app_.app().events_named("listings:changed").size();
  // The order 1, 2, 0 is deliberate: entries sorted by index at the end cannot be due to the order
  // of the calls.
  const Json second = lookup_applied(1);
  const Json third = lookup_applied(2);
  const Json first = lookup_applied(0);

  // The searched items answer their match outcome, the box of cables why
  // nothing was searched.
  for (const Json* answer : {&first, &second}) {
    const Json& outcome = answer->at("projection");
    EXPECT_EQ(outcome.at("status"), "needs_review") << outcome.dump();
    for (const char* member : {"applied", "conflicts", "fields", "match", "notes", "suggested_title"}) {
      EXPECT_TRUE(outcome.contains(member)) << member << ": " << outcome.dump();
    }
    std::set<std::int64_t> ids;
    for (const Json& candidate : outcome.at("match").at("candidates")) ids.insert(candidate.at("id").get<std::int64_t>());
    EXPECT_EQ(ids, (std::set<std::int64_t>{11, 12}));
    // Two candidates were found, but none was picked.
    EXPECT_FALSE(outcome.at("match").contains("selected"));
  }
  EXPECT_EQ(third.at("projection"),
            Json::parse(R"({"notes":["No barcode, catalog number, or release title detected."],"status":"no_query"})"));
  // Revisions rise in the order of the calls, so item 1 has the lowest and item 0 the highest.
  EXPECT_LT(second.at("projection_revision"), third.at("projection_revision"));
  EXPECT_LT(third.at("projection_revision"), first.at("projection_revision"));

  // Item 0 was searched by its barcode, item 1 by its catalogue number.
  std::set<std::string> barcodes;
  std::set<std::string> catalog_numbers;
  // The parameters of all searches are gathered into sets, because one item may be searched more
  // than once. The four-digit UPC of the third item must not turn up among the barcodes.
  for (const FakeRequest& request : discogs.requests("database/search")) {
    if (auto barcode = request.param("barcode")) barcodes.insert(*barcode);
    if (auto catno = request.param("catno")) catalog_numbers.insert(*catno);
  }
  EXPECT_EQ(barcodes, std::set<std::string>{"0077774644129"});
  EXPECT_EQ(catalog_numbers, std::set<std::string>{"CL 1355"});

  const Json entries = lot();
  ASSERT_TRUE(entries.is_array()) << column("discogs_lot_json");
  ASSERT_EQ(entries.size(), 3u);
  const Json* answers[] = {&first, &second, &third};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& entry = entries[i];
    EXPECT_EQ(entry.at("index"), i);
    // The entry keeps the item it was looked up with. A later lookup can replace it, but until
    // then it shows what the result is based on.
    EXPECT_EQ(entry.at("kerboai_input"), sorted(kLotItems[i])) << i;
    // What was answered for an item and what its entry holds must be the same object.
    EXPECT_EQ(entry.at("summary"), answers[i]->at("projection")) << i;
  }
  // The searched items have "raw" with both documents null, as nothing was selected. The third
  // item was never searched and has no "raw" at all.
  const Json no_documents = Json::parse(R"({"master":null,"release":null})");
  EXPECT_EQ(entries[0].at("raw"), no_documents);
  EXPECT_EQ(entries[1].at("raw"), no_documents);
  EXPECT_FALSE(entries[2].contains("raw"));
  EXPECT_EQ(column("discogs_summary_json"), kLotMarkerText);

  // The material is the whole lot, every candidate under its item's key.
  const Json snapshot = Json::parse(source_text("snapshot_json"));
  // Two searched items with two candidates each give four keys. The prefix, such as "lot:0:",
  // keeps the same release apart when two items find it.
  EXPECT_EQ(candidate_ids(snapshot),
            (std::set<std::string>{"lot:0:master:12", "lot:0:release:11", "lot:1:master:12", "lot:1:release:11"}));
  EXPECT_EQ(snapshot.at("summary"), Json::parse(kLotMarkerText));
  // The last lookup was that of item 0, so the row carries its revision.
  EXPECT_EQ(source_text("projection_revision"), first.at("projection_revision").dump());

  // Events are waited for by the revision of the last lookup and not by their number.
  ASSERT_TRUE(kerbonix::testing::spin_until(
      [&] { return source_event_with_revision(first.at("projection_revision").get<std::int64_t>()); }));
  for (const auto& event : app_.app().events_named("source-results:changed")) {
    EXPECT_EQ(event.payload.at("listing_id"), id_);
    EXPECT_EQ(event.payload.at("source_id"), "discogs");
  }
  // The lookups change no listing field the page shows; only the provenance
  // refresh that follows may announce its own domain.
  const auto listing_events = app_.app().events_named("listings:changed");
  // Starts at the count taken before the first lookup, so events from setting up the listing are
  // passed over.
  for (std::size_t i = listing_events_before; i < listing_events.size(); ++i) {
    for (const Json& domain : listing_events[i].payload.at("domains")) {
      EXPECT_NE(domain, "listing") << listing_events[i].payload.dump();
    }
  }

  // Looking an item up again replaces its entry in place.
  store_analysis(stored_analysis(Json::array({kLotItems[0], kLotItems[1], Json{{"title", "Cables"}}})).dump());
  const Json again = lookup_applied(2);
  EXPECT_EQ(again.at("projection").at("status"), "needs_review");
  const Json replaced = lot();
  ASSERT_EQ(replaced.size(), 3u);
  // The entries of the other items must come through the rewrite of the array unchanged.
  EXPECT_EQ(replaced[0], entries[0]);
  EXPECT_EQ(replaced[1], entries[1]);
  EXPECT_EQ(replaced[2].at("kerboai_input"), (Json{{"title", "Cables"}}));
  EXPECT_EQ(replaced[2].at("summary"), again.at("projection"));
}

// A lookup that cannot search is still applied: its entry gets a status and a note that gives the
// reason. Each case changes one condition and names the summary or outcome to expect.
TEST_F(DiscogsLotLookup, WithoutASearchTheEntryStillSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::int64_t index;
    Json summary;  // null: a match outcome of this status and these notes
    std::string outcome_status;
    std::vector<std::string> notes;
  };
  // The order of the cases does not matter, as the loop restores the conditions first. " Ab " and
  // "Abc" lie on either side of the minimum of three characters, counted after trimming. The
  // refused search uses item 1 and turns the request's error into the note of an "unavailable"
  // entry.
  const Case cases[] = {
      {"no cloud token", [&] { app_.put_setting("cloud_app_token", std::nullopt); }, 0,
       Json::parse(R"({"notes":["Connect Kerbonix usage in Settings → Integrations."],"status":"settings_incomplete"})"),
       "", {}},
      {"not connected", [&] { connect(false); }, 0,
       Json::parse(R"({"notes":["Connect Discogs in Settings to enable lookup."],"status":"not_connected"})"), "", {}},
      {"title of two characters", [&] { store_analysis(stored_analysis(Json::parse(R"([{"title":" Ab "}])")).dump()); },
       0, Json::parse(R"({"notes":["No barcode, catalog number, or release title detected."],"status":"no_query"})"),
       "", {}},
      {"title of three characters", [&] { store_analysis(stored_analysis(Json::parse(R"([{"title":"Abc"}])")).dump()); },
       0, nullptr, "needs_review", {}},
      {"search refused", [&] { discogs.fail("database/search", 404); }, 1,
       Json{{"notes", Json::array({R"(Discogs request failed (404 Not Found): {"message": "scripted failure"})"})},
            {"status", "unavailable"}},
       "", {}},
      // Only artists found: the search answered, so this is the item's outcome.
      {"artists only",
       [&] {
         discogs.search(FakeDiscogsDatabase::search_page({FakeDiscogsDatabase::result("artist", 5, "The Beatles")}));
       },
       1, nullptr, "no_match", {std::string(kDiscogsArtistOnlyNote)}},
  };
  for (const Case& c : cases) {
    // Undoes what the previous case arranged, from the token to the analysis, before the next case
    // changes its own part.
    app_.put_setting("cloud_app_token", "test-cloud-token");
    connect(true);
    store_analysis(stored_analysis(kLotItems).dump());
    // Status 200 ends the 404 that one of the cases scripts; the page is then scripted anew.
    discogs.fail("database/search", 200);
    discogs.search(search_page());
    // With a cached page the refused search would succeed without asking Discogs.
    exec("DELETE FROM discogs_cache");
    c.arrange();

    auto answer = lookup(c.index);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(answer->at("status"), "applied") << c.name;
    const Json& projection = answer->at("projection");
    const Json entry = entry_at(c.index);
    EXPECT_EQ(entry.at("summary"), projection) << c.name;
    if (!c.summary.is_null()) {
      EXPECT_EQ(projection, c.summary) << c.name;
      // "raw" belongs to a search that was answered. An entry that only explains why there is no
      // outcome does not have it.
      EXPECT_FALSE(entry.contains("raw")) << c.name;
    } else {
      EXPECT_EQ(projection.at("status"), c.outcome_status) << c.name;
      EXPECT_EQ(projection.at("notes"), c.notes) << c.name;
      EXPECT_EQ(entry.at("raw"), Json::parse(R"({"master":null,"release":null})")) << c.name;
    }
    // The listing's own summary is the lot marker in each case, whatever happened to the item.
    EXPECT_EQ(column("discogs_summary_json"), kLotMarkerText) << c.name;
  }
}

// Unlike the cases above, these conditions are errors: the lookup fails with a message, nothing is
// stored and Discogs receives no request.
TEST_F(DiscogsLotLookup, RefusalsWriteNothingAndAskNothing) {
  // Two more than the default limit of eight, so that index 8 exists in the analysis and is still
  // out of reach.
  Json ten_items = Json::array();
  for (int i = 0; i < 10; ++i) ten_items.push_back(Json{{"title", "Record " + std::to_string(i)}});
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Json index;
    std::string message;
  };
  // An index past the end, one beyond the limit and an item with nothing but blanks give the same
  // message, because none of them is among the collected items.
  const Case cases[] = {
      {"negative index", [] {}, -1, "Invalid lot index."},
      {"Discogs off for the listing",
       [&] { exec(R"(UPDATE listings SET field_sources_override_json = '{"__listing_source_availability":["kerboai"]}')"); },
       0, "Discogs is off for this listing. Turn it on in Sources."},
      {"no analysis", [&] { store_analysis(std::nullopt); }, 0,
       "No KerboAI data found. Run KerboAI to generate results."},
      {"unreadable analysis", [&] { store_analysis("{\"response\": [1,"); }, 0,
       "Stored KerboAI data is unreadable. Run KerboAI again."},
      {"failed analysis", [&] { store_analysis(stored_analysis(kLotItems, false).dump()); }, 0,
       "Stored KerboAI data is unavailable. Run KerboAI again."},
      {"past the last item", [] {}, 3, "No KerboAI lot item found at that index."},
      {"past the default of eight items", [&] { store_analysis(stored_analysis(ten_items).dump()); }, 8,
       "No KerboAI lot item found at that index."},
      {"an item with nothing in it",
       [&] { store_analysis(stored_analysis(Json::parse(R"([{"title":"A"},{"title":" ","item_specifics":{"x":""}}])")).dump()); },
       1, "No KerboAI lot item found at that index."},
  };
  for (const Case& c : cases) {
    // Takes back the override and the analysis of the previous case, the two things that the cases
    // change.
    exec("UPDATE listings SET field_sources_override_json = '{}'");
    store_analysis(stored_analysis(kLotItems).dump());
    c.arrange();
    auto answer = lookup(c.index);
    ASSERT_FALSE(answer) << c.name << ": " << answer->dump();
    EXPECT_EQ(answer.error().message, c.message) << c.name;
    // Checked after each case and not just at the end, so a write is reported with the name of its
    // cause.
    expect_nothing_written(c.name);
  }
  // Holds for all the cases together, as none of them may send a request.
  EXPECT_EQ(discogs.total(), 0u);

  auto missing = app_.invoke("discogs_lookup_from_lot", Json{{"listingId", "no-such-listing"}, {"lotIndex", 0}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, services::kListingNotFound);
  // No material may be stored under an id that has no listing.
  EXPECT_EQ(text("SELECT COUNT(*) FROM listing_source_results WHERE listing_id = 'no-such-listing'"), "0");

  // Arguments that do not decode never reach the lookup.
  for (const Json& args : {Json{{"listingId", id_}, {"lotIndex", 1.5}}, Json{{"listingId", id_}},
                           Json::parse(R"({"lotIndex": 9223372036854775808, "listingId": "x"})")}) {
    // A fraction, a missing index, and 9223372036854775808, which is one more than the largest
    // signed 64-bit integer. All three fail while the arguments are read.
    EXPECT_FALSE(app_.invoke("discogs_lookup_from_lot", args)) << args.dump();
  }
  expect_nothing_written("undecodable arguments");
}

TEST_F(DiscogsLotLookup, TheItemCountComesFromTheSetting) {
  struct Case {
    std::optional<std::string> setting;
    std::size_t count;
  };
  // Blanks around the number and a plus sign are accepted, so " +12 " gives 12. Zero, negative
  // numbers, fractions, other text and a missing setting all fall back to 8.
  const Case cases[] = {{std::nullopt, 8}, {"0", 8},    {"abc", 8},   {"-3", 8},
                        {" +12 ", 12},     {"3", 3},    {"12.5", 8},  {"", 8}};
  for (const Case& c : cases) EXPECT_EQ(discogs_lot_max_items(c.setting), c.count) << c.setting.value_or("<none>");

  // Twelve allowed: the tenth of ten items can be looked up; three: not the fourth.
  Json ten_items = Json::array();
  for (int i = 0; i < 10; ++i) ten_items.push_back(Json{{"title", "Record " + std::to_string(i)}});
  store_analysis(stored_analysis(ten_items).dump());
  app_.put_setting("kerboai_multi_item_max_items", "+12");
  // Index 9 is beyond the default of eight and can be reached because the setting now allows
  // twelve.
  EXPECT_EQ(lookup_applied(9).at("projection").at("status"), "needs_review");
  app_.put_setting("kerboai_multi_item_max_items", "3");
  // With three items allowed the last index is 2, so 3 is refused although the analysis has ten
  // items.
  auto refused = lookup(3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "No KerboAI lot item found at that index.");
}

// The lot index is the item's position in the analysis. The empty second item is refused, but the
// third one is still looked up as 2 and does not move up.
TEST_F(DiscogsLotLookup, AnItemLeftOutStillKeepsItsPlace) {
  store_analysis(stored_analysis(Json::parse(R"([{"title":"Abbey Road"},{"item_specifics":{}},{"title":"Help!"}])")).dump());
  EXPECT_FALSE(lookup(1));
  lookup_applied(2);
  const Json entries = lot();
  // One entry is stored and no placeholders for the others, so position in the array and "index"
  // differ here: position 0 holds index 2.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("index"), 2);
  EXPECT_EQ(entries[0].at("kerboai_input"), (Json{{"title", "Help!"}}));
}

// The stored analysis is replaced while Discogs is being asked. The result is dropped if the
// looked-up item differs from the one the search began with, and kept if the change concerns
// another item.
TEST_F(DiscogsLotLookup, ANewAnalysisOfTheItemWhileSearchingMakesTheLookupStale) {
  struct Case {
    const char* name;
    Json items_meanwhile;
    bool stale;
  };
  // Copies of the lot that differ from it in one value each: the quantity of item 0 and the title
  // of item 1.
  Json item_changed = kLotItems;
  item_changed[0]["quantity"] = 2;
  Json other_changed = kLotItems;
  other_changed[1]["title"] = "Kind of Blue (mono)";
  // The stale case runs first, on a listing that has nothing stored yet.
  const Case cases[] = {{"the item changed", item_changed, true}, {"another item changed", other_changed, false}};
  for (const Case& c : cases) {
    // The handler of the previous round has left its own analysis behind, so the original is put
    // back first.
    store_analysis(stored_analysis(kLotItems).dump());
    // The lookup has read its item by the time the search arrives, so the new analysis falls
    // between reading and storing.
    during_next_search([&] { store_analysis(stored_analysis(c.items_meanwhile).dump()); });

    auto answer = lookup(0);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    if (c.stale) {
      // With nothing stored to fall back on, the answer has revision 0 and the status "idle" in
      // place of a projection.
      EXPECT_EQ(*answer, Json::parse(R"({"status":"stale","projection_revision":0,"projection":{"status":"idle"}})"))
          << c.name;
      expect_nothing_written(c.name);
    } else {
      EXPECT_EQ(answer->at("status"), "applied") << c.name;
      // The entry shows the item as it was searched; it is compared with the lot from before the
      // replacement.
      EXPECT_EQ(lot().at(0).at("kerboai_input"), sorted(kLotItems[0])) << c.name;
    }
  }
}

// An operation begun during the search takes over if it concerns the same item or the results as a
// whole. One that is begun for another item leaves the lookup valid, so items of a lot can be
// looked up side by side.
TEST_F(DiscogsLotLookup, ALaterOperationOnTheItemOrTheWholeSourceMakesTheLookupStale) {
  struct Case {
    const char* name;
    SourceMaterialLane lane;
    bool stale;
  };
  const Case cases[] = {{"the same item", SourceMaterialLane::discogs_lot(0), true},
                        {"the whole source", SourceMaterialLane::results(), true},
                        {"another item", SourceMaterialLane::discogs_lot(1), false}};
  for (const Case& c : cases) {
    // Stores an entry for item 0 first, so that the stale answer has something to return and the
    // test can see whether it was overwritten.
    const Json stored = lookup_applied(0);
    const std::string stored_lot = column("discogs_lot_json");
    // The later operation is only begun: it has written nothing yet.
    std::optional<SourceMaterialToken> later;
    // The token is kept to prove afterwards that the handler ran. It is not used to store
    // anything.
    during_next_search([&] {
      later = source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing_id(),
                                                                  SourceId::discogs, c.lane);
    });
    // The title changes before the lookup begins and not during it, so a stale answer can only
    // come from the later operation. It also makes a wrongly stored entry differ from the old one.
    store_analysis(stored_analysis(Json::array({Json{{"title", "Let It Be"}}, kLotItems[1], kLotItems[2]})).dump());

    auto answer = lookup(0);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    // Without this check the third case would pass even if no operation had been begun.
    ASSERT_TRUE(later) << c.name;
    if (c.stale) {
      EXPECT_EQ(answer->at("status"), "stale") << c.name;
      // A stale lookup answers with the stored entry's projection and revision, not with what it
      // has just found.
      EXPECT_EQ(answer->at("projection"), stored.at("projection")) << c.name;
      EXPECT_EQ(answer->at("projection_revision"), stored.at("projection_revision")) << c.name;
      EXPECT_EQ(column("discogs_lot_json"), stored_lot) << c.name;
      EXPECT_EQ(source_text("projection_revision"), stored.at("projection_revision").dump()) << c.name;
    } else {
      // Here the lookup goes through, and the entry holds the new title.
      EXPECT_EQ(answer->at("status"), "applied") << c.name;
      EXPECT_EQ(lot().at(0).at("kerboai_input"), (Json{{"title", "Let It Be"}})) << c.name;
    }
    // The next round begins with the original lot and a plain page, without the handler that
    // refers to variables of this round.
    store_analysis(stored_analysis(kLotItems).dump());
    discogs.search(search_page());
  }
}

// The listing exists when the lookup starts and is gone when it wants to store. The lookup must
// fail with the ordinary message and not leave material for a deleted listing.
TEST_F(DiscogsLotLookup, AListingDeletedWhileSearchingIsRefusedInsideTheCommit) {
  during_next_search([&] { exec("DELETE FROM listings WHERE id = '" + id_ + "'"); });
  auto answer = lookup(0);
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(source_text("snapshot_json"), "<no row>");
}

// The built program, as a script runs it: one `kerbonix invoke` per item of
// a three-item lot, against the fake cloud.
class DiscogsLotLookupInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  DiscogsLotLookupInvoke() : ProgramFixture("kerbonix-discogs-lot") {}

  // Comes before discogs_, which takes a reference to it when it is constructed.
  kerbonix::testing::FakeCloud cloud_;
  FakeDiscogsDatabase discogs_{cloud_};
};

// Three runs of the program share nothing but the data folder. The lot array and the rising
// revisions therefore have to come from what each run stored.
TEST_F(DiscogsLotLookupInvoke, EachItemOfTheLotIsLookedUpByItsOwnInvoke) {
  start_data_folder_at(cloud_.base_url(), "('discogs_connected', 'true', 'now'), "
                                          "('discogs_connection_last_checked_at', '" + now_rfc3339() + "', 'now')");
  const std::string id = create_default_listing();
  ASSERT_FALSE(id.empty());
  std::string analysis = stored_analysis(kLotItems).dump();
  std::string quoted;
  // The analysis goes into the SQL as a literal, where a single quote is written twice.
  for (char c : analysis) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  // Discogs turned on for this listing alone.
  exec("UPDATE listings SET ai_raw_json = '" + quoted +
       R"(', field_sources_override_json = '{"__listing_source_availability":["kerboai","discogs"]}' WHERE id = ')" +
       id + "'");
  // Scripted once and used for both items that can be searched.
  discogs_.search(search_page());

  std::vector<std::int64_t> revisions;
  for (int index = 0; index < 3; ++index) {
    const Outcome looked_up =
        run({"invoke", "discogs_lookup_from_lot", Json{{"listingId", id}, {"lotIndex", index}}.dump()});
    ASSERT_EQ(looked_up.status, 0) << index << ": " << looked_up.err;
    // Unreadable output becomes a discarded value and not an exception, so the check below can
    // print it.
    const Json answer = Json::parse(looked_up.out, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << looked_up.out;
    EXPECT_EQ(answer.at("status"), "applied") << looked_up.out;
    // Items 0 and 1 have something to search for; the box of cables does not, and yet its run ends
    // with status 0 and an applied answer.
    EXPECT_EQ(answer.at("projection").at("status"), index < 2 ? "needs_review" : "no_query") << looked_up.out;
    revisions.push_back(answer.at("projection_revision").get<std::int64_t>());
  }
  // Each run must continue from the revision that the one before it stored.
  EXPECT_LT(revisions[0], revisions[1]);
  EXPECT_LT(revisions[1], revisions[2]);

  const Json entries = Json::parse(text("SELECT discogs_lot_json FROM listings WHERE id = '" + id + "'"));
  // Each run has to read the array, add its entry and write it back; a run that started a new
  // array would leave fewer than three.
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].at("index"), i);
  EXPECT_EQ(text("SELECT discogs_summary_json FROM listings WHERE id = '" + id + "'"), kLotMarkerText);
  // The row of the source material carries the revision of the last run, the one that found
  // nothing to search for.
  EXPECT_EQ(text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id +
                 "' AND source_id = 'discogs'"),
            std::to_string(revisions[2]));
}

}  // namespace lot_lookup_test_detail
}  // namespace kerbonix::sources::discogs
