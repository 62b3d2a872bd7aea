// A listing's Discogs columns: what each store writes (exact texts, members in
// key order), that the override change lands first and a failing one stops the
// store, and the state loaders' projections and (listing, discogs) revisions.

#include "sources/discogs/discogs_listing_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "support/source_rows.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_listing_store_test_detail {

namespace sp = sources::pipeline;

// An analysis with two lot items. Index 1, "Revolver" with its UPC, is the one that the lot input
// test compares against.
constexpr const char* kAnalysis =
    R"({"success":true,"data":{"lot_items":[{"title":"Abbey Road","quantity":1},{"title":"Revolver","item_specifics":{"UPC":"077774644123"}}]}})";

// Every test here works on one listing, "L1", in a temporary app's database. Helpers write and
// read its columns as raw text, so the tests compare exactly what is stored and not a parsed form
// of it.
class DiscogsListingStoreTest : public ::testing::Test {
 protected:
  kerbonix::testing::TempApp app;

  // The template id is taken from whatever template the new database already holds. The stamp 't0'
  // is the baseline: a listing that still shows it was not touched by any store.
  void SetUp() override {
    MUST(db::pool_execute(*app.state().db,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " item_specifics_json, created_at, updated_at) VALUES ('L1', (SELECT id FROM templates"
                          " LIMIT 1), 'draft', 'T', '', 0.0, '', '{}', 't0', 't0')"));
  }

  // A column name cannot be bound as an SQL parameter, so it is formatted into the statement,
  // while the text is bound and an empty optional stores NULL. Pass only fixed column names.
  void set_column(std::string_view column, const std::optional<std::string>& text) {
    MUST(db::pool_execute(*app.state().db, fmt::format("UPDATE listings SET {} = ?1 WHERE id = 'L1'", column), text));
  }
  // The column's text, "<null>" for NULL, "<no row>" without the listing.
  std::string column(std::string_view column, std::string_view id = "L1") {
    auto row = MUST(db::pool_query_one(*app.state().db, fmt::format("SELECT {} FROM listings WHERE id = ?1", column),
                                       id));
    return row ? row->opt_text(0).value_or("<null>") : "<no row>";
  }
  // The (candidate_key, action) rows of the Discogs overrides, by key.
  std::vector<std::string> overrides() {
    std::vector<std::string> out;
    for (const auto& row : MUST(db::pool_query(*app.state().db,
                                               "SELECT candidate_key || ' ' || action FROM"
                                               " listing_source_match_overrides WHERE listing_id = 'L1'"
                                               " AND source_id = 'discogs' ORDER BY candidate_key"))) {
      // Each row becomes one string such as "release:1 cleared", which lets a test compare the
      // whole table with a plain list.
      out.push_back(row.get_text(0));
    }
    return out;
  }
  // The numbers are the revisions of the source's rows. Without an authority value, `based_on`
  // does not show in what the loaders return.
  void add_source_rows(std::string_view source, std::int64_t material, std::int64_t projection,
                       std::optional<std::int64_t> authority, std::int64_t based_on) {
    kerbonix::testing::insert_source_rows(*app.state().db, "L1", source, material, projection, authority, based_on);
  }
  // Takes any callable that accepts a connection and returns the store's result, so each test
  // passes the store call as a lambda.
  template <class Store>
  void stored(Store&& store) {
    kerbonix::testing::commit_store(*app.state().db, std::forward<Store>(store));
  }
};

// A list with a single "clear" made by the user, the shortest override change that leaves a row
// behind.
std::vector<sp::SourceMatchOverrideMutation> clear_of(std::string key) {
  return {sp::SourceMatchOverrideClear{std::move(key), sp::SourceMatchClearOrigin::user}};
}

// ---- loaders ----

using DiscogsSourceStateLoad = DiscogsListingStoreTest;

// The four expected numbers are material, projection, authority and the material that the
// authority is based on. Without any rows all are 0. With a results row of 3 and 5 but no
// authority, the base falls back to the material: {3, 5, 0, 3}. With authority 2 based on 1 the
// row's own base is used: {3, 5, 2, 1}.
TEST_F(DiscogsSourceStateLoad, RevisionsComeFromTheDiscogsRowsOnlyWithTheirFallbacks) {
  struct Case {
    const char* name;
    bool results_row;
    std::optional<std::int64_t> authority;
    sp::SourceResultRevisions expected;
  };
  const Case cases[] = {
      {"no source rows", false, std::nullopt, {0, 0, 0, 0}},
      {"a results row without authority bases on its material", true, std::nullopt, {3, 5, 0, 3}},
      {"an authority row names its own base", true, 2, {3, 5, 2, 1}},
  };
  // Another source's rows for the same listing never show through.
  add_source_rows("ebay", 9, 9, 9, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both deletes name the source, so every case starts without Discogs rows while the "ebay"
    // rows with their 9s stay in place to expose a query that forgets the source.
    MUST(db::pool_execute(*app.state().db,
                          "DELETE FROM listing_source_selection_authority WHERE source_id = 'discogs'"));
    MUST(db::pool_execute(*app.state().db, "DELETE FROM listing_source_results WHERE source_id = 'discogs'"));
    // The base passed is 1 in both cases with a results row, but it surfaces only in the one that
    // has an authority.
    if (c.results_row) add_source_rows("discogs", 3, 5, c.authority, 1);

    // The status is the caller's: the loader hands it back as given and does not derive it from
    // the rows.
    auto summary = load_discogs_source_state(*app.state().db, "L1", sp::SourceFinalizeStatus::unchanged);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(discogs_state_revisions(*summary), c.expected);
    EXPECT_EQ(summary->response.projection_revision, c.expected.projection_revision);
    EXPECT_EQ(summary->response.status, sp::SourceFinalizeStatus::unchanged);

    // A lot index without an entry still answers the stored revisions.
    auto lot = load_discogs_lot_source_state(*app.state().db, "L1", 4, sp::SourceFinalizeStatus::stale);
    ASSERT_TRUE(lot) << lot.error().message;
    EXPECT_EQ(discogs_state_revisions(*lot), c.expected);
    EXPECT_EQ(lot->response.projection_revision, c.expected.projection_revision);
    EXPECT_EQ(lot->response.status, sp::SourceFinalizeStatus::stale);
    EXPECT_EQ(lot->response.projection.dump(), R"({"status":"idle"})");
  }
}

// Text that cannot be parsed, an empty string and NULL all load as the idle summary, never as an
// error. Whatever parses is passed through, even an array, and its members come out in key order.
TEST_F(DiscogsSourceStateLoad, SummaryProjectionIsTheStoredJsonOrIdle) {
  struct Case {
    std::optional<std::string> stored;
    std::string projection;
  };
  const Case cases[] = {
      {std::nullopt, R"({"status":"idle"})"},
      {"{not json", R"({"status":"idle"})"},
      {"", R"({"status":"idle"})"},
      // Readable JSON of any type is the summary as stored.
      {"[1,2]", "[1,2]"},
      {R"({"status":"matched","match":{"type":"release","id":7}})",
       R"({"match":{"id":7,"type":"release"},"status":"matched"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("NULL"));
    set_column("discogs_summary_json", c.stored);
    auto state = load_discogs_source_state(*app.state().db, "L1", sp::SourceFinalizeStatus::applied);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->response.projection.dump(), c.projection);
  }
}

// Index 1 is looked up throughout. A lot column that is missing, unreadable or not an array gives
// the idle projection, as do an absent index and an entry without a summary. The index has to be a
// JSON integer, so 1.0 does not match 1, and of two entries with the same index the first one
// answers.
TEST_F(DiscogsSourceStateLoad, LotProjectionIsTheFirstIntegerIndexedEntrysSummary) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string projection;
  };
  const Case cases[] = {
      {"no lot stored", std::nullopt, R"({"status":"idle"})"},
      {"not JSON", "[{", R"({"status":"idle"})"},
      {"an object instead of an array", R"({"index":1,"summary":{"status":"matched"}})", R"({"status":"idle"})"},
      {"no entry for the index", R"([{"index":0,"summary":{"status":"matched"}}])", R"({"status":"idle"})"},
      {"an entry without a summary", R"([{"index":1,"raw":{"master":null,"release":null}}])", R"({"status":"idle"})"},
      {"a float index never matches", R"([{"index":1.0,"summary":{"status":"matched"}}])", R"({"status":"idle"})"},
      {"the first of two entries", R"([{"index":1,"summary":{"status":"no_match"}},{"index":1,"summary":"second"}])",
       R"({"status":"no_match"})"},
      {"a summary of any type", R"([{"index":0},{"index":1,"summary":"text"}])", R"("text")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_column("discogs_lot_json", c.stored);
    auto state = load_discogs_lot_source_state(*app.state().db, "L1", 1, sp::SourceFinalizeStatus::applied);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->response.projection.dump(), c.projection);
  }

  // The column still holds the last case of the loop, whose entry 1 has the summary "text", so
  // that is the projection expected here. The 6 is the projection revision just inserted.
  add_source_rows("discogs", 2, 6, std::nullopt, 0);
  // This loader takes the app state instead of a database and returns only the response part:
  // status, projection and its revision.
  auto projection = load_discogs_lot_projection(app.state(), "L1", 1, sp::SourceFinalizeStatus::stale);
  ASSERT_TRUE(projection) << projection.error().message;
  EXPECT_EQ(projection->status, sp::SourceFinalizeStatus::stale);
  EXPECT_EQ(projection->projection_revision, 6);
  EXPECT_EQ(projection->projection.dump(), R"("text")");
}

// All three loaders fail for a listing that does not exist, rather than falling back to the idle
// projection they give when only the Discogs data is missing.
TEST_F(DiscogsSourceStateLoad, AMissingListingIsNotFound) {
  auto summary = load_discogs_source_state(*app.state().db, "L9", sp::SourceFinalizeStatus::applied);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(summary.error().kind, ErrorKind::not_found);
  auto lot = load_discogs_lot_source_state(*app.state().db, "L9", 0, sp::SourceFinalizeStatus::applied);
  ASSERT_FALSE(lot);
  EXPECT_EQ(lot.error().message, "Listing not found. Refresh the list.");
  auto projection = load_discogs_lot_projection(app.state(), "L9", 0, sp::SourceFinalizeStatus::stale);
  ASSERT_FALSE(projection);
  EXPECT_EQ(projection.error().message, "Listing not found. Refresh the list.");
}

// ---- whole-listing stores ----

using DiscogsListingColumnStores = DiscogsListingStoreTest;

TEST_F(DiscogsListingColumnStores, EachStoreWritesItsColumnsAndTheTimestampOnly) {
  const std::string lot = R"([{"index":0,"summary":{"status":"matched"}}])";
  // The lot column is filled first, so that a store which wrongly cleared or overwrote it would be
  // noticed.
  set_column("discogs_lot_json", lot);
  // The texts are passed in the order raw, match, summary, then the new time stamp and the
  // override changes, here none.
  stored([&](db::Connection& conn) {
    return write_discogs_source_json(conn, "L1", R"({"master":null,"release":{"id":1}})",
                                     R"({"id":1,"type":"release"})", R"({"status":"matched"})",
                                     "2026-01-02T03:04:05Z", {});
  });
  EXPECT_EQ(column("discogs_raw_json"), R"({"master":null,"release":{"id":1}})");
  EXPECT_EQ(column("discogs_match_json"), R"({"id":1,"type":"release"})");
  EXPECT_EQ(column("discogs_summary_json"), R"({"status":"matched"})");
  EXPECT_EQ(column("updated_at"), "2026-01-02T03:04:05Z");
  EXPECT_EQ(column("discogs_lot_json"), lot);
  EXPECT_EQ(column("title"), "T");

  // The match store leaves the raw documents; absent texts are NULL.
  stored([&](db::Connection& conn) {
    return write_discogs_match_json(conn, "L1", std::nullopt, R"({"status":"idle"})", "2026-01-03T00:00:00Z", {});
  });
  EXPECT_EQ(column("discogs_raw_json"), R"({"master":null,"release":{"id":1}})");
  EXPECT_EQ(column("discogs_match_json"), "<null>");
  EXPECT_EQ(column("discogs_summary_json"), R"({"status":"idle"})");
  EXPECT_EQ(column("updated_at"), "2026-01-03T00:00:00Z");

  // With every text absent the source store empties its columns, where the match store before it
  // had left the raw documents standing.
  stored([&](db::Connection& conn) {
    return write_discogs_source_json(conn, "L1", std::nullopt, std::nullopt, std::nullopt, "2026-01-04T00:00:00Z",
                                     {});
  });
  EXPECT_EQ(column("discogs_raw_json"), "<null>");
  EXPECT_EQ(column("discogs_summary_json"), "<null>");

  // The lot store leaves raw and match.
  set_column("discogs_match_json", R"({"id":2})");
  // The summary is absent here too and so ends as NULL, while the match that was just put back has
  // to remain.
  stored([&](db::Connection& conn) {
    return write_discogs_lot_json(conn, "L1", "[]", std::nullopt, "2026-01-05T00:00:00Z", {});
  });
  EXPECT_EQ(column("discogs_lot_json"), "[]");
  EXPECT_EQ(column("discogs_summary_json"), "<null>");
  EXPECT_EQ(column("discogs_match_json"), R"({"id":2})");
  EXPECT_EQ(column("updated_at"), "2026-01-05T00:00:00Z");
}

TEST_F(DiscogsListingColumnStores, OverrideChangesLandWithTheColumns) {
  // Clearing a candidate records a row with the action "cleared". The match store and the lot
  // store each add one, and the list comes back by key, so "lot:2:master:5" stands before
  // "release:1".
  stored([&](db::Connection& conn) {
    return write_discogs_match_json(conn, "L1", std::nullopt, R"({"status":"idle"})", "t1",
                                    clear_of("release:1"));
  });
  stored([&](db::Connection& conn) {
    return write_discogs_lot_json(conn, "L1", "[]", std::nullopt, "t2", clear_of("lot:2:master:5"));
  });
  EXPECT_EQ(overrides(), (std::vector<std::string>{"lot:2:master:5 cleared", "release:1 cleared"}));

  // Using a candidate takes its row away instead of adding another: "release:1" disappears, and
  // the cleared lot candidate, which has a different key, stays.
  std::vector<sp::SourceMatchOverrideMutation> use{sp::SourceMatchOverrideUse{"release:1"}};
  stored([&](db::Connection& conn) {
    return write_discogs_source_json(conn, "L1", "{}", R"({"id":1})", R"({"status":"matched"})", "t3", use);
  });
  EXPECT_EQ(overrides(), (std::vector<std::string>{"lot:2:master:5 cleared"}));
}

TEST_F(DiscogsListingColumnStores, AFailingOverrideStopsTheStoreBeforeItsStatements) {
  // Both columns must hold text before the check below, because in SQL joining anything with NULL
  // by `||` gives NULL, and the comparison would then have nothing to compare.
  set_column("discogs_summary_json", R"({"status":"idle"})");
  set_column("discogs_lot_json", "[]");
  using Store = std::function<db::DbResult<void>(db::Connection&)>;
  // The four stores that accept override changes. `write_discogs_lot_entry` takes none, so it has
  // no place in this list.
  const std::vector<std::pair<const char*, Store>> stores = {
      {"source json",
       [](db::Connection& conn) {
         return write_discogs_source_json(conn, "L1", "{}", "{}", R"({"status":"matched"})", "t1",
                                          clear_of("release:1"));
       }},
      {"match json",
       [](db::Connection& conn) {
         return write_discogs_match_json(conn, "L1", "{}", R"({"status":"matched"})", "t1", clear_of("release:1"));
       }},
      {"lot json",
       [](db::Connection& conn) {
         return write_discogs_lot_json(conn, "L1", R"([{"index":0}])", R"({"status":"matched"})", "t1",
                                       clear_of("release:1"));
       }},
      {"lot entry match",
       [](db::Connection& conn) {
         return write_discogs_lot_entry_match(conn, "L1", 0, Json::object(), std::nullopt,
                                              R"({"status":"matched"})", "t1", clear_of("release:1"));
       }},
  };
  for (const auto& [name, store] : stores) {
    SCOPED_TRACE(name);
    // The transaction is never committed, so the dropped table has to come back when `tx` goes out
    // of scope; the next store in the list drops the same table again.
    auto tx = MUST(db::Transaction::begin_immediate(*app.state().db));
    MUST(tx->exec("DROP TABLE listing_source_match_overrides"));
    auto done = store(tx.connection());
    ASSERT_FALSE(done);
    // The message must name the missing table, which proves that the override change failed and
    // not some later statement.
    EXPECT_NE(done.error().message.find("listing_source_match_overrides"), std::string::npos)
        << done.error().message;
    // Seen inside the transaction: the store's UPDATE never ran.
    auto row = MUST(tx->query_one(
        "SELECT discogs_summary_json || ' ' || discogs_lot_json || ' ' || updated_at FROM listings WHERE id = 'L1'"));
    // The row is read through the same transaction, since any change the store had made would be
    // visible there even though it is never committed.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->get_text(0), R"({"status":"idle"} [] t0)");
  }
}

// An unknown id is not an error for these stores: they succeed without creating a row. "L1" keeps
// its 't0', which shows that the change did not land on another listing either.
TEST_F(DiscogsListingColumnStores, AnUnknownListingChangesNothing) {
  stored([&](db::Connection& conn) {
    return write_discogs_source_json(conn, "L9", "{}", "{}", "{}", "t1", {});
  });
  stored([&](db::Connection& conn) {
    return write_discogs_lot_entry(conn, "L9", Json::parse(R"({"index":0})"), std::nullopt, "t1");
  });
  EXPECT_EQ(column("id", "L9"), "<no row>");
  EXPECT_EQ(column("updated_at"), "t0");
}

// ---- lot entry stores ----

using DiscogsLotEntryStores = DiscogsListingStoreTest;

// A match changes only the entry's summary, and its raw documents when they are given; other
// members such as "kerboai_input" are carried over. The entries start in the order 2, 0 and are
// stored as 0, 2.
TEST_F(DiscogsLotEntryStores, AMatchKeepsTheStoredEntrysOtherMembers) {
  set_column("discogs_lot_json",
             R"([{"index":2,"summary":{"status":"no_match"}},)"
             R"({"index":0,"kerboai_input":{"title":"Abbey Road"},"summary":{"status":"success"}}])");
  // Both values are built with their members out of key order on purpose, to show that the stored
  // text does not depend on it: "match" lands before "status" and "master" before "release".
  const Json matched = Json::parse(R"({"status":"matched","match":{"type":"release","id":7}})");
  const Json raw = Json::parse(R"({"release":{"id":7},"master":null})");

  stored([&](db::Connection& conn) {
    return write_discogs_lot_entry_match(conn, "L1", 0, matched, raw, R"({"notes":["x"],"status":"lot_detected"})",
                                         "t1", {});
  });
  // Raw joins in key order between the input and the summary; the array is
  // sorted by index.
  EXPECT_EQ(column("discogs_lot_json"),
            R"([{"index":0,"kerboai_input":{"title":"Abbey Road"},"raw":{"master":null,"release":{"id":7}},)"
            R"("summary":{"match":{"id":7,"type":"release"},"status":"matched"}},)"
            R"({"index":2,"summary":{"status":"no_match"}}])");
  EXPECT_EQ(column("discogs_summary_json"), R"({"notes":["x"],"status":"lot_detected"})");
  EXPECT_EQ(column("updated_at"), "t1");

  // Without raw documents the stored ones stay; a new index gets a bare entry
  // in its place.
  const Json idle = Json::parse(R"({"status":"idle"})");
  // The two absent values are treated differently: without raw documents the entry keeps the old
  // ones, but without a listing summary the summary column becomes NULL.
  stored([&](db::Connection& conn) {
    return write_discogs_lot_entry_match(conn, "L1", 0, idle, std::nullopt, std::nullopt, "t2", {});
  });
  // No entry has index 1 yet, so one is made with only an index and a summary, and sorting places
  // it between 0 and 2.
  stored([&](db::Connection& conn) {
    return write_discogs_lot_entry_match(conn, "L1", 1, matched, std::nullopt, std::nullopt, "t3", {});
  });
  EXPECT_EQ(column("discogs_lot_json"),
            R"([{"index":0,"kerboai_input":{"title":"Abbey Road"},"raw":{"master":null,"release":{"id":7}},)"
            R"("summary":{"status":"idle"}},)"
            R"({"index":1,"summary":{"match":{"id":7,"type":"release"},"status":"matched"}},)"
            R"({"index":2,"summary":{"status":"no_match"}}])");
  EXPECT_EQ(column("discogs_summary_json"), "<null>");
}

TEST_F(DiscogsLotEntryStores, UnreadableOrOddStoredArraysAreHandledAsTheUpsertRules) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string written;
  };
  // A stored value that is not a readable array is dropped and a new array is begun. The float 1.0
  // is not taken for index 1, so both entries end up side by side. With the stored indexes 1, 0, 1
  // the first 1 gets the new summary and keeps its "raw", and sorting gives 0, 1 (new), 1 (dup),
  // so equal indexes keep their order.
  const Case cases[] = {
      {"no lot stored", std::nullopt, R"([{"index":1,"summary":"new"}])"},
      {"not JSON, overwritten", "[{", R"([{"index":1,"summary":"new"}])"},
      {"an object, overwritten", R"({"index":1,"summary":"old"})", R"([{"index":1,"summary":"new"}])"},
      {"a float index is a different entry", R"([{"index":1.0,"summary":"old"}])",
       R"([{"index":1,"summary":"new"},{"index":1.0,"summary":"old"}])"},
      {"only the first of a repeated index is matched",
       R"([{"index":1,"raw":"first","summary":"old"},{"index":0},{"index":1,"summary":"dup"}])",
       R"([{"index":0},{"index":1,"raw":"first","summary":"new"},{"index":1,"summary":"dup"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_column("discogs_lot_json", c.stored);
    stored([&](db::Connection& conn) {
      return write_discogs_lot_entry_match(conn, "L1", 1, Json("new"), std::nullopt, std::nullopt, "t1", {});
    });
    EXPECT_EQ(column("discogs_lot_json"), c.written);
  }
}

// Unlike a match, a lookup entry is not merged: the old entry has "raw" and the new one does not,
// so after the store "raw" is gone as well.
TEST_F(DiscogsLotEntryStores, ALookupEntryReplacesTheStoredOneWhole) {
  set_column("discogs_lot_json",
             R"([{"index":1,"kerboai_input":{"title":"old"},"raw":{"master":null,"release":{"id":3}},"summary":"old"}])");
  // Built in any member order, stored in key order.
  Json entry = Json::object();
  // Members are added as summary, input, index, and also inside the input the title comes before
  // the specifics; the stored text is in key order at both levels.
  entry["summary"] = Json::parse(R"({"status":"no_match","notes":["No Discogs match found."]})");
  entry["kerboai_input"] = Json::parse(R"({"title":"Revolver","item_specifics":{"UPC":"1"}})");
  entry["index"] = 1;
  stored([&](db::Connection& conn) {
    return write_discogs_lot_entry(conn, "L1", entry, R"({"notes":["x"],"status":"lot_detected"})", "t1");
  });
  EXPECT_EQ(column("discogs_lot_json"),
            R"([{"index":1,"kerboai_input":{"item_specifics":{"UPC":"1"},"title":"Revolver"},)"
            R"("summary":{"notes":["No Discogs match found."],"status":"no_match"}}])");
  EXPECT_EQ(column("discogs_summary_json"), R"({"notes":["x"],"status":"lot_detected"})");
  EXPECT_EQ(column("updated_at"), "t1");
}

// The input is current only if a successful analysis has an equal item at the same index. One
// differing member, here the UPC, is enough to make it outdated. An index out of range, below zero
// included, and an analysis that is absent or unreadable all answer false instead of failing.
TEST_F(DiscogsLotEntryStores, TheLotInputIsCurrentOnlyWhileTheAnalysisStillHoldsIt) {
  const Json revolver = Json::parse(R"({"title":"Revolver","item_specifics":{"UPC":"077774644123"}})");
  struct Case {
    const char* name;
    std::optional<std::string> analysis;
    std::int64_t index;
    bool current;
  };
  const Case cases[] = {
      {"unchanged", kAnalysis, 1, true},
      {"another index", kAnalysis, 0, false},
      {"past the end", kAnalysis, 2, false},
      {"a negative index", kAnalysis, -1, false},
      {"analysis cleared", std::nullopt, 1, false},
      {"re-analysed with one member changed",
       R"({"success":true,"data":{"lot_items":[{"title":"Abbey Road"},{"title":"Revolver","item_specifics":{"UPC":"0"}}]}})",
       1, false},
      {"an unsuccessful analysis",
       R"({"success":false,"data":{"lot_items":[{},{"title":"Revolver","item_specifics":{"UPC":"077774644123"}}]}})", 1,
       false},
      {"unreadable", "{", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_column("ai_raw_json", c.analysis);
    // A new transaction for each case: an immediate one takes SQLite's write lock, so it has to
    // end with the loop pass before the next `set_column` can write through the pool.
    auto tx = MUST(db::Transaction::begin_immediate(*app.state().db));
    auto current = discogs_lot_input_still_current(tx.connection(), "L1", c.index, revolver);
    ASSERT_TRUE(current) << current.error().message;
    EXPECT_EQ(*current, c.current);
  }
  // A missing listing also answers a plain false here, where the loaders report it as not found.
  auto tx = MUST(db::Transaction::begin_immediate(*app.state().db));
  EXPECT_FALSE(MUST(discogs_lot_input_still_current(tx.connection(), "L9", 1, revolver)));
}

}  // namespace discogs_listing_store_test_detail
}  // namespace kerbonix::sources::discogs
