// discogs_clear_match through the real dispatch, on listings whose Discogs
// columns and Discogs source result are written straight into the tables: who
// clears and how far, a master matched to the whole listing, a release matched
// to one item of a lot, a listing whose match predates its source result, a
// clear overtaken by a later claim, and the refusals.

#include <future>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/source_result_helpers.hpp"
#include "sources/discogs/source_snapshot.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_clear_match_test_detail {

namespace sp = sources::pipeline;
using Origin = sp::SourceSelectionUseOrigin;

// Both the listing row and the stored snapshots carry this fixed time, so a test can tell a clear
// that wrote the row from one that did not: after a write, updated_at no longer equals it.
constexpr std::string_view kStoredAt = "2026-01-01T00:00:00+00:00";

// The id and kind together give the candidate key seen throughout: kind "release" with id 1 is
// selected and cleared as "release:1".
Json record(std::string kind, std::int64_t id, std::string title) {
  return Json{{"id", id}, {"kind", std::move(kind)}, {"title", std::move(title)}};
}

// Columns are stored as this text, and expected values go through the same function, so comparing
// two strings compares their content.
std::string canonical(const Json& value) { return common::canonical_json_string(value); }

// The base fixture supplies the running app in app_ and the listing under test in id_. The helpers
// here write that listing's rows directly, send the command through app_, and read the tables
// back.
class DiscogsClearMatch : public kerbonix::testing::NewListingTest {
 protected:
  AppState& state() { return app_.state(); }
  db::Pool& pool() { return *state().db; }

  // Both columns are overwritten on each call, and nullopt stores SQL NULL rather than keeping the
  // old value. discogs_match_json and discogs_raw_json are left alone, so tests that need them set
  // them with their own UPDATE. The call also puts updated_at back to kStoredAt.
  void set_columns(const std::optional<Json>& summary, const std::optional<Json>& lot) {
    auto done = db::pool_execute(
        pool(), "UPDATE listings SET discogs_summary_json = ?1, discogs_lot_json = ?2, updated_at = ?3 WHERE id = ?4",
        summary ? std::optional<std::string>(canonical(*summary)) : std::nullopt,
        lot ? std::optional<std::string>(canonical(*lot)) : std::nullopt, std::string(kStoredAt), id_);
    ASSERT_TRUE(done) << done.error().message;
  }

  void store_source_result(const sp::SourceResultSnapshot& snapshot) {
    // The commit runs on the connection of one immediate write transaction. The ASSERT after it
    // ends only this helper, not the calling test, though the failure is still recorded.
    auto done = db::begin_immediate_write(pool(), [&](db::Connection& conn) {
      return sp::commit_source_result_material(conn, id_, SourceId::discogs, snapshot, true);
    });
    ASSERT_TRUE(done) << done.error().message;
  }

  Json clear(Json args) {
    // The fixture's listing id replaces any given one, which is why a test for another listing has
    // to go through refused(). A refusal here is a recorded failure and yields a null Json, on
    // which the caller's at() then throws.
    args["listingId"] = id_;
    auto answer = app_.invoke("discogs_clear_match", args);
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(Json());
  }
  std::string refused(Json args) {
    // A listingId already in the arguments is kept, so a test can name a listing that does not
    // exist. If the command answers after all, the empty string returned matches none of the
    // expected messages.
    if (!args.contains("listingId")) args["listingId"] = id_;
    auto answer = app_.invoke("discogs_clear_match", args);
    EXPECT_FALSE(answer) << "answered " << answer.value_or(Json()).dump();
    return answer ? std::string() : answer.error().message;
  }

  // "<key>=<action>" of the listing's Discogs overrides, by key.
  std::vector<std::string> overrides() { return kerbonix::testing::source_override_rows(pool(), id_, "discogs"); }
  // Every key the stored source result still selects, whoever chose it.
  std::set<std::string> selected_keys() {
    // A failed load also returns an empty set, but the EXPECT records it, so a test that expects
    // no selections cannot pass because of a load error.
    auto target = sp::load_selected_candidate_keys(pool(), id_, SourceId::discogs, false, true);
    EXPECT_TRUE(target) << target.error();
    return target ? target->candidate_keys : std::set<std::string>{};
  }
  // What a reply without writes must leave exactly as it was.
  std::string stored_state() {
    // In SQL, joining a NULL with || makes the whole string NULL, so each nullable column is
    // replaced by '-' first. The override, revision and event parts read whole tables, so a write
    // under another listing or source would show as well. discogs_raw_json is not part of the
    // comparison.
    return text("SELECT coalesce(discogs_summary_json, '-') || '|' || coalesce(discogs_match_json, '-') || '|' ||"
                " coalesce(discogs_lot_json, '-') || '|' || updated_at FROM listings WHERE id = '" + id_ + "'") +
           "|" + text("SELECT count(*) FROM listing_source_match_overrides") + "|" +
           text("SELECT coalesce(max(projection_revision), 0) FROM listing_source_results") + "|" +
           text("SELECT count(*) FROM listing_source_events");
  }
};

// ---- who clears, and how far ----

// The scope a case clears: the whole listing, or item 0 of a lot.
struct ClearScopeFixture {
  std::string prefix;                   // of the keys the scope covers
  std::vector<std::string> other_keys;  // selected outside the scope
};
// The outside key belongs to lot item 0. With an empty prefix every key would match by prefix
// alone, so this catches a whole-listing clear that reaches into the lot items.
const ClearScopeFixture kWholeListing{"", {"lot:0:release:9"}};
// Outside item 0 lie both another item's key and a key of the whole listing. In-scope keys get the
// prefix: "lot:0:" and "release:1" make "lot:0:release:1".
const ClearScopeFixture kLotItem{"lot:0:", {"lot:1:release:1", "release:9"}};

// A source result chosen partly by the user and partly by the automation:
// in the scope, release 1 by the automation, master 2 by the user, release 3
// by both; the user's selections outside it, which the clear may not touch.
sp::SourceResultSnapshot mixed_origin_result(const ClearScopeFixture& scope) {
  const std::string p = scope.prefix;
  // release:3 is listed twice, once per origin, which makes it a selection shared by the
  // automation and the user. The order matters, because the main selection is later taken by
  // position.
  std::vector<std::pair<std::string, Origin>> chosen = {{p + "release:1", Origin::observed},
                                                        {p + "master:2", Origin::manual},
                                                        {p + "release:3", Origin::observed},
                                                        {p + "release:3", Origin::manual}};
  // The outside keys are added after the four in-scope entries, so index 3 still means the user's
  // release:3. The whole-listing scope ends up with five entries, the lot scope with six.
  for (const auto& key : scope.other_keys) chosen.emplace_back(key, Origin::manual);
  sp::SourceResultSnapshot snapshot;
  snapshot.status = sp::SourceStatus::success;
  // Each entry yields one candidate, one evidence row and one selection under the same key, so
  // release:3 occurs twice in all three lists and its two selections differ only in origin.
  for (const auto& [key, origin] : chosen) {
    snapshot.candidates.push_back(sp::SourceCandidate{.id = key});
    sp::SourceEvidenceCandidate evidence;
    evidence.source_id = "discogs";
    evidence.result_id = key;
    evidence.evidence_kind = "cached_result";
    evidence.field_values = {{"title", key}};
    snapshot.evidence.push_back(std::move(evidence));
    snapshot.selections.push_back(sp::SourceSelection{.candidate_id = key, .use_origin = origin});
  }
  // Index 3 is release:3 as chosen by the user, the same record the summary below names as
  // "selected".
  snapshot.selection = snapshot.selections[3];
  snapshot.updated_at = std::string(kStoredAt);
  return snapshot;
}

// These are the summary's view of the in-scope keys above. It lists three records for four
// selections, since release 3 appears once here whatever its origins.
Json mixed_origin_summary() {
  const Json r1 = record("release", 1, "One"), m2 = record("master", 2, "Two"), r3 = record("release", 3, "Three");
  return Json{{"match", {{"candidates", {r1, m2, r3}}, {"selected", r3}, {"selected_results", {r1, m2, r3}}}},
              {"status", "matched"}};
}

struct OriginCase {
  std::string name;
  bool lot_item = false;
  // Holds just what the case varies; listingId is added by clear() and lotIndex by the test body
  // when lot_item is set.
  Json args;
  std::string status;
  std::vector<std::string> overrides;  // "<key>=<action>", keys without the scope's prefix
  std::set<std::string> remaining;     // selected keys of the scope left, without the prefix

  // GoogleTest finds this by argument-dependent lookup and prints the case name in failure output
  // instead of a dump of the struct's bytes.
  friend void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
};

class DiscogsClearMatchOrigins : public DiscogsClearMatch, public ::testing::WithParamInterface<OriginCase> {};

// Sets up either a plain listing or a two-item lot with the same mixed selections, runs one clear,
// then compares the status, the overrides written and the selections left. The scope's prefix is
// put back on the expected keys, so one table of cases serves both shapes.
TEST_P(DiscogsClearMatchOrigins, ClearsWhatTheOriginAndScopeCover) {
  const OriginCase& c = GetParam();
  const ClearScopeFixture& scope = c.lot_item ? kLotItem : kWholeListing;
  Json args = c.args;
  if (c.lot_item) {
    // Item 1 is matched to release 1, the counterpart of the "lot:1:release:1" key that kLotItem
    // lists as outside the scope.
    const Json item_one{{"match", {{"selected", record("release", 1, "One")}}}, {"status", "matched"}};
    set_columns(build_discogs_lot_summary(), Json::array({Json{{"index", 0}, {"summary", mixed_origin_summary()}},
                                                          Json{{"index", 1}, {"summary", item_one}}}));
    args["lotIndex"] = 0;
  } else {
    set_columns(mixed_origin_summary(), std::nullopt);
  }
  store_source_result(mixed_origin_result(scope));
  // Taken after both setup writes, so any difference found later comes from the clear itself.
  const std::string before = stored_state();

  const Json answer = clear(args);

  std::vector<std::string> overrides_written;
  for (const auto& row : c.overrides) overrides_written.push_back(scope.prefix + row);
  // The keys outside the scope are expected to survive in every case, so no case has to list them.
  std::set<std::string> remaining(scope.other_keys.begin(), scope.other_keys.end());
  for (const auto& key : c.remaining) remaining.insert(scope.prefix + key);
  EXPECT_EQ(answer.at("status"), c.status);
  EXPECT_EQ(overrides(), overrides_written);
  EXPECT_EQ(selected_keys(), remaining);
  if (c.status == "unchanged") {
    EXPECT_EQ(stored_state(), before) << "nothing is written";
  }
}

const std::set<std::string> kAllSelected{"master:2", "release:1", "release:3"};
// Compared as a vector against rows read in key order, so the entries must stay sorted by key. A
// shared prefix such as "lot:0:" does not change that order.
const std::vector<std::string> kAllCleared{"master:2=cleared", "release:1=cleared", "release:3=cleared"};

// A user clear covers every selection in scope and records "cleared"; an automation clear records
// "auto_cleared". With no clearScope, the automation gets release:1 alone, since master:2 is the
// user's and release:3 was chosen by both; clearScope "all" lifts that limit. A given key is
// trimmed and matched without regard to case, so " RELEASE:3 " clears release:3. A key that is
// unselected, outside the scope or not the automation's to clear gives "unchanged".
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscogsClearMatchOrigins,
    ::testing::Values(
        OriginCase{"UserClearsEverySelection", false, Json::object(), "applied", kAllCleared, {}},
        OriginCase{"UserClearIgnoresTheScope", false, Json{{"clearOrigin", "user"}, {"clearScope", "all"}},
                   "applied", kAllCleared, {}},
        OriginCase{"AutomationClearsOnlyWhatItAloneChose", false, Json{{"clearOrigin", "automation"}}, "applied",
                   {"release:1=auto_cleared"}, {"master:2", "release:3"}},
        OriginCase{"AutomationWithAllClearsEverySelection", false,
                   Json{{"clearOrigin", "automation"}, {"clearScope", "all"}}, "applied",
                   {"master:2=auto_cleared", "release:1=auto_cleared", "release:3=auto_cleared"}, {}},
        OriginCase{"ACandidateKeyInAnyCaseClearsThatOneOnly", false, Json{{"candidateKey", " RELEASE:3 "}},
                   "applied", {"release:3=cleared"}, {"master:2", "release:1"}},
        OriginCase{"AKeyThatIsNotSelectedClearsNothing", false, Json{{"candidateKey", "release:77"}}, "unchanged",
                   {}, kAllSelected},
        OriginCase{"AutomationCannotNameTheUsersChoice", false,
                   Json{{"clearOrigin", "automation"}, {"candidateKey", "master:2"}}, "unchanged", {}, kAllSelected},
        OriginCase{"ABlankKeyCountsAsNone", false, Json{{"candidateKey", "  "}, {"clearOrigin", "automation"}},
                   "applied", {"release:1=auto_cleared"}, {"master:2", "release:3"}},
        OriginCase{"LotItemUserClearsEveryItemSelection", true, Json::object(), "applied", kAllCleared, {}},
        OriginCase{"LotItemAutomationClearsOnlyWhatItAloneChose", true, Json{{"clearOrigin", "automation"}},
                   "applied", {"release:1=auto_cleared"}, {"master:2", "release:3"}},
        OriginCase{"LotItemCandidateKeyIsScopedToTheItem", true, Json{{"candidateKey", "Master:2"}}, "applied",
                   {"master:2=cleared"}, {"release:1", "release:3"}},
        // release:9 is selected for the whole listing, not for item 0.
        OriginCase{"LotItemNeverClearsTheListingsOwnKey", true, Json{{"candidateKey", "release:9"}}, "unchanged",
                   {}, kAllSelected}),
    [](const auto& info) { return info.param.name; });

// ---- a master matched to the whole listing ----

Json applied_master_summary() {
  // Two candidates but one selection: the reissue is there to show that unselected candidates
  // survive a clear. The applied, conflicts, fields and suggested_title members are there to be
  // dropped by it.
  const Json master = record("master", 1000, "Miles Davis - Kind of Blue");
  const Json reissue = record("release", 2000, "Miles Davis - Kind of Blue (Reissue)");
  return Json{{"applied", {{"title", "Kind of Blue"}}},
              {"conflicts", Json::array()},
              {"fields", {{"artist", "Miles Davis"}, {"title", "Kind of Blue"}}},
              {"match", {{"candidates", {master, reissue}}, {"selected", master}, {"selected_results", {master}}}},
              {"notes", Json::array()},
              {"status", "matched"},
              {"suggested_title", "Kind of Blue"}};
}

TEST_F(DiscogsClearMatch, ClearingAnAppliedMasterLeavesTheCandidatesAndDropsTheFields) {
  const Json summary = applied_master_summary();
  // An empty lot array is stored instead of NULL; the listing must still be cleared as a
  // whole-listing match.
  set_columns(summary, Json::array());
  exec("UPDATE listings SET discogs_raw_json = '{\"master\":{\"id\":1000},\"release\":null}', discogs_match_json = '" +
       canonical(summary["match"]) + "' WHERE id = '" + id_ + "'");
  store_source_result(build_discogs_source_result(summary, std::string(kStoredAt), Origin::manual));
  ASSERT_EQ(selected_keys(), (std::set<std::string>{"master:1000"}));
  // The baseline for checking that the clear leaves the material revision alone.
  const std::int64_t material_before = std::stoll(text("SELECT material_revision FROM listing_source_results"));

  const Json answer = clear(Json{{"candidateKey", "Master:1000"}});

  // Status becomes "ok" because candidates remain, and the cleared master is still among them. The
  // empty notes array stays, while the members that came from the match are gone.
  const Json expected_summary{{"match", {{"candidates", summary["match"]["candidates"]}}},
                              {"notes", Json::array()},
                              {"status", "ok"}};
  EXPECT_EQ(answer.at("status"), "applied");
  EXPECT_EQ(answer.at("source_id"), "discogs");
  EXPECT_EQ(answer.at("result_id"), "master:1000");
  EXPECT_EQ(canonical(answer.at("partition")),
            canonical(Json{{"candidate_key", "master:1000"}, {"kind", "candidate"}}));
  EXPECT_FALSE(answer.contains("reason"));
  EXPECT_EQ(canonical(answer.at("projection")), canonical(expected_summary));
  EXPECT_EQ(answer.at("projection_revision"),
            std::stoll(text("SELECT projection_revision FROM listing_source_results")));

  EXPECT_EQ(column("discogs_summary_json"), canonical(expected_summary));
  EXPECT_EQ(column("discogs_match_json"), canonical(expected_summary["match"])) << "the match object stays";
  EXPECT_EQ(column("discogs_raw_json"), "{\"master\":{\"id\":1000},\"release\":null}") << "never written by a clear";
  EXPECT_NE(column("updated_at"), kStoredAt);
  EXPECT_EQ(overrides(), (std::vector<std::string>{"master:1000=cleared"}));
  EXPECT_TRUE(selected_keys().empty());
  EXPECT_EQ(std::stoll(text("SELECT material_revision FROM listing_source_results")), material_before)
      << "a stored result keeps its material; only the selections change";
  EXPECT_EQ(text("SELECT count(*) FROM listing_source_events WHERE event_type = 'finalized'"), "1");

  // Waiting first matters because back() on an empty list would be undefined behaviour.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const Json event = app_.app().events_named("source-results:changed").back().payload;
  EXPECT_EQ(event.at("source_id"), "discogs");
  EXPECT_EQ(event.at("projection_revision"), answer.at("projection_revision"));

  // Once cleared there is nothing left to clear, and no override is doubled.
  const std::string after = stored_state();
  // No key is given this time, so with nothing selected there is no single result to name and
  // result_id is null.
  const Json again = clear(Json::object());
  EXPECT_EQ(again.at("status"), "unchanged");
  EXPECT_EQ(again.at("result_id"), nullptr);
  EXPECT_EQ(canonical(again.at("projection")), canonical(expected_summary));
  EXPECT_EQ(stored_state(), after);
}

// The last selection gone and no candidates left: the summary says "empty"
// and the match column follows the summary's match object.
TEST_F(DiscogsClearMatch, ClearingTheOnlyCandidateEmptiesTheSummary) {
  const Json master = record("master", 1000, "Kind of Blue");
  // The match has a selected record but no candidates list, so removing the selection leaves an
  // empty match object. That is what turns the status to "empty" instead of "ok".
  const Json summary{{"fields", {{"title", "Kind of Blue"}}}, {"match", {{"selected", master}}}, {"status", "matched"}};
  set_columns(summary, std::nullopt);
  store_source_result(build_discogs_source_result(summary, std::string(kStoredAt), Origin::manual));

  EXPECT_EQ(clear(Json::object()).at("status"), "applied");
  EXPECT_EQ(column("discogs_summary_json"), "{\"match\":{},\"status\":\"empty\"}");
  EXPECT_EQ(column("discogs_match_json"), "{}");
}

// A stored selection without any summary column: the listing is left with
// the idle summary and no match.
TEST_F(DiscogsClearMatch, ASelectionWithoutASummaryLeavesTheIdleSummary) {
  store_source_result(build_discogs_source_result(applied_master_summary(), std::string(kStoredAt), Origin::manual));
  // The columns are set to NULL after the source result is stored, which leaves the selection as
  // the sole trace of the match.
  set_columns(std::nullopt, std::nullopt);
  // Seeding a leftover match shows that the NULL expected below is the work of the clear and not
  // just the column's starting state.
  exec("UPDATE listings SET discogs_match_json = '{\"stale\":true}' WHERE id = '" + id_ + "'");

  EXPECT_EQ(clear(Json::object()).at("status"), "applied");
  EXPECT_EQ(column("discogs_summary_json"), "{\"status\":\"idle\"}");
  EXPECT_EQ(column("discogs_match_json"), "<null>");
  EXPECT_TRUE(selected_keys().empty());
}

// ---- a listing matched before it had a source result ----

TEST_F(DiscogsClearMatch, AMatchKeptOnlyInTheSummaryIsTheUsersToClear) {
  const Json summary = applied_master_summary();
  // No source result is stored here, so the summary column alone says that master 1000 is matched.
  set_columns(summary, std::nullopt);
  const std::string before = stored_state();

  // The automation made no selection here that it could take back.
  const Json automation = clear(Json{{"clearOrigin", "automation"}});
  EXPECT_EQ(automation.at("status"), "unchanged");
  EXPECT_EQ(automation.at("authority_revision"), 0);
  EXPECT_EQ(stored_state(), before);

  const Json user = clear(Json::object());
  EXPECT_EQ(user.at("status"), "applied");
  // With no stored selection to read, the key comes from the summary's selected record: kind
  // "master" and id 1000.
  EXPECT_EQ(overrides(), (std::vector<std::string>{"master:1000=cleared"}));
  EXPECT_EQ(Json::parse(column("discogs_summary_json")).at("status"), "ok");
  // The cleared summary is committed as the listing's first source result.
  EXPECT_EQ(text("SELECT material_revision FROM listing_source_results WHERE source_id = 'discogs'"), "1");
  EXPECT_TRUE(selected_keys().empty());
  EXPECT_EQ(user.at("projection_revision"),
            std::stoll(text("SELECT projection_revision FROM listing_source_results")));
}

// ---- a release matched to item 1 of a lot ----

Json lot_entries() {
  // Each entry carries something besides its summary, kerboai_input in item 0 and raw in item 1,
  // so that rewriting the array can be checked for lost members.
  const Json r5 = record("release", 5, "Item zero");
  const Json r7 = record("release", 7, "Blue Train");
  const Json r8 = record("release", 8, "Blue Train (Mono)");
  return Json::array(
      {Json{{"index", 0},
            {"kerboai_input", {{"title", "LP one"}}},
            {"summary", {{"match", {{"candidates", {r5}}, {"selected", r5}, {"selected_results", {r5}}}},
                         {"status", "matched"}}}},
       Json{{"index", 1},
            {"raw", {{"master", nullptr}, {"release", {{"id", 7}}}}},
            {"summary", {{"fields", {{"title", "Blue Train"}}},
                         {"match", {{"candidates", {r7, r8}}, {"selected", r7}, {"selected_results", {r7}}}},
                         {"status", "matched"},
                         {"suggested_title", "Blue Train"}}}}});
}

TEST_F(DiscogsClearMatch, ClearingALotItemTouchesThatItemOnly) {
  const Json entries = lot_entries();
  set_columns(build_discogs_lot_summary(), entries);
  // Stored lot keys are the item's index followed by the record's own key, so release 7 of item 1
  // becomes "lot:1:release:7".
  store_source_result(build_discogs_lot_source_result(entries.get<std::vector<Json>>(), std::string(kStoredAt)));
  ASSERT_EQ(selected_keys(), (std::set<std::string>{"lot:0:release:5", "lot:1:release:7"}));

  // The whole listing has no match of its own on a lot listing.
  const std::string before = stored_state();
  const Json whole = clear(Json::object());
  // The answer is "stale" rather than "unchanged", and its projection is the lot summary held in
  // the listing's summary column.
  EXPECT_EQ(whole.at("status"), "stale");
  EXPECT_EQ(canonical(whole.at("projection")), canonical(build_discogs_lot_summary()));
  EXPECT_EQ(stored_state(), before) << "nothing is written";

  // The key is given without the lot prefix; lotIndex supplies it, and the answer's result_id
  // shows the full key.
  const Json answer = clear(Json{{"lotIndex", 1}, {"candidateKey", "release:7"}});
  const Json item_summary{{"match", {{"candidates", entries[1]["summary"]["match"]["candidates"]}}},
                          {"status", "ok"}};
  EXPECT_EQ(answer.at("status"), "applied");
  EXPECT_EQ(answer.at("result_id"), "lot:1:release:7");
  EXPECT_EQ(answer.at("partition").at("kind"), "discogs_lot_candidate");
  EXPECT_EQ(canonical(answer.at("projection")), canonical(item_summary));

  // Starting from a full copy and replacing one summary makes the column comparison cover every
  // other member of both items.
  Json expected_entries = entries;
  expected_entries[1]["summary"] = item_summary;
  EXPECT_EQ(column("discogs_lot_json"), canonical(expected_entries)) << "item 0 and item 1's raw stay as stored";
  EXPECT_EQ(column("discogs_summary_json"), canonical(build_discogs_lot_summary()));
  EXPECT_EQ(column("discogs_match_json"), "<null>");
  EXPECT_EQ(overrides(), (std::vector<std::string>{"lot:1:release:7=cleared"}));
  EXPECT_EQ(selected_keys(), (std::set<std::string>{"lot:0:release:5"}));

  // The item's own state answers the next clear of it.
  const Json again = clear(Json{{"lotIndex", 1}});
  EXPECT_EQ(again.at("status"), "unchanged");
  // Without a candidate key the partition names the item as a whole, "discogs_lot", where the
  // keyed clear above got "discogs_lot_candidate".
  EXPECT_EQ(canonical(again.at("partition")), canonical(Json{{"kind", "discogs_lot"}, {"lot_index", 1}}));
  EXPECT_EQ(canonical(again.at("projection")), canonical(item_summary));
}

// ---- refusals ----

TEST_F(DiscogsClearMatch, RefusesLotItemsItCannotFind) {
  // Without a lot array.
  EXPECT_EQ(refused(Json{{"lotIndex", -1}}), "Invalid lot index.");
  EXPECT_EQ(refused(Json{{"lotIndex", 0}}), "No Discogs lot match to clear.");

  Json entries = lot_entries();
  entries.push_back(Json{{"index", 2}});  // an item without a summary
  set_columns(build_discogs_lot_summary(), entries);
  // The column and the source result disagree on purpose: item 2 has a selection in the stored
  // result but no summary in its column entry. The selection alone must not be enough to clear the
  // item.
  Json stored = lot_entries();
  stored.push_back(Json{{"index", 2}, {"summary", {{"match", {{"selected", record("release", 11, "X")}}}}}});
  store_source_result(build_discogs_lot_source_result(stored.get<std::vector<Json>>(), std::string(kStoredAt)));
  const std::string before = stored_state();

  EXPECT_EQ(refused(Json{{"lotIndex", 3}}), "No Discogs lot match to clear.");
  EXPECT_EQ(refused(Json{{"lotIndex", 2}}), "No Discogs lot match to clear.")
      << "a stored selection of the item, but no summary in its entry";
  EXPECT_EQ(refused(Json{{"listingId", "no-such-listing"}}), "Listing not found. Refresh the list.");
  // Only the argument's name is looked for, so the rest of the message may change without breaking
  // the test.
  EXPECT_NE(refused(Json{{"clearOrigin", "robot"}}).find("clearOrigin"), std::string::npos);
  EXPECT_EQ(stored_state(), before);
}

// ---- racing clears ----

TEST_F(DiscogsClearMatch, AClearOvertakenByALaterClaimAnswersStaleAndWritesNothing) {
  const Json summary = applied_master_summary();
  set_columns(summary, std::nullopt);
  store_source_result(build_discogs_source_result(summary, std::string(kStoredAt), Origin::manual));
  const std::string before = stored_state();
  SourceCoordinator& coordinator = *state().source_coordinator;
  // Reads the current claim ticket for the listing's Discogs results. Zero means nobody has
  // claimed yet, which the wait below relies on.
  auto ticket = [&] {
    return source_coordinator::authority_claim_ticket(coordinator, listing_id(), SourceId::discogs,
                                                      SourceResultPartition::results());
  };

  // The clear claims while the listing is held; a later claim of the same
  // scope is made before it gets the lock.
  auto write_lock = db::listing_write_lock(*state().listing_write_locks, listing_id());
  // Holding the listing's write lock stops the clear between its claim and its write, the gap in
  // which the later claim has to land.
  write_lock->lock();
  auto earlier = std::async(std::launch::async, [&] { return clear(Json::object()); });
  // Without this wait the claim below could be made first, and the clear would then hold the newer
  // claim and be applied.
  const bool claimed = kerbonix::testing::spin_until([&] { return ticket() != 0; });
  const SourceAuthorityToken later = source_coordinator::claim_source_authority(
      coordinator, listing_id(), SourceResultPartition::results(), SourceId::discogs);
  // Released before the ASSERT on purpose. Had the assertion returned with the lock held, the
  // destructor of the async future would wait for a thread that is itself waiting for this lock.
  write_lock->unlock();
  ASSERT_TRUE(claimed);

  const Json answer = earlier.get();
  EXPECT_EQ(answer.at("status"), "stale");
  // The answer carries the generation of the clear's own claim, which must be lower than the later
  // token's sequence; that order is what makes the clear stale.
  EXPECT_LT(answer.at("authority_generation").get<std::uint64_t>(), later.sequence);
  EXPECT_EQ(canonical(answer.at("projection")), canonical(summary)) << "the stored summary";
  EXPECT_EQ(stored_state(), before);
  EXPECT_EQ(selected_keys(), (std::set<std::string>{"master:1000"}));
}

}  // namespace discogs_clear_match_test_detail
}  // namespace kerbonix::sources::discogs
