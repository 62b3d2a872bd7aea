// A listing's Best Buy columns: the exact texts each store writes (every
// record field in declared order, absent ones as null), the carry-over of a
// chosen product over a fresh lookup, the override change landing first and a
// failing one stopping the store, and the state loader's projection and
// (listing, bestbuy) revisions.

#include "sources/bestbuy/bestbuy_listing_store.hpp"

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
#include "sources/bestbuy/bestbuy_records.hpp"
#include "support/source_rows.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_listing_store_test_detail {

namespace sp = sources::pipeline;

// What a summary column reads as when it is NULL or cannot be read as a record. It is compared as
// text, so the order of the members counts as well as their values.
constexpr const char* kIdleText = R"({"status":"idle","match_info":null,"fields":null,"notes":null})";

// The stored text of a product with only a SKU and a name.
std::string product_text(std::int64_t sku, std::string_view name) {
  // Doubled braces are fmt's way of writing a single one. The name goes in as it is, without JSON
  // escaping, so it must hold no quotes or backslashes. product_text(3, "C") starts with
  // {"sku":3,"name":"C","url":null.
  return fmt::format(
      R"({{"sku":{},"name":"{}","url":null,"upc":null,"model_number":null,"manufacturer":null,)"
      R"("short_description":null,"long_description":null,"category_path":null,"image":null,"thumbnail":null,)"
      R"("customer_review_average":null,"customer_review_count":null}})",
      sku, name);
}

// The record that product_text() writes out: the same SKU and name given to both have to describe
// the same product, with the other fields unset here and null there.
BestBuyProduct product(std::int64_t sku, std::string name) {
  BestBuyProduct p;
  p.sku = sku;
  p.name = std::move(name);
  return p;
}

// A lookup's summary: UPC match, candidate C (SKU 3), nothing selected.
BestBuySummary lookup_summary() {
  BestBuyMatch match;
  match.match_type = "upc";
  match.reason = "UPC match";
  // One candidate and no selection, so a selected product in a stored result can only have come
  // from what the column held before.
  match.candidates = {product(3, "C")};
  match.query.upc = "123";
  BestBuySummary summary;
  summary.status = "ok";
  summary.match_info = std::move(match);
  return summary;
}

// Each test gets a fresh app holding one listing, L1, whose Best Buy columns are NULL and whose
// times are both "t0". Stores run through stored(), and their effect is read back as exact column
// texts.
class BestBuyListingStoreTest : public ::testing::Test {
 protected:
  kerbonix::testing::TempApp app;

  void SetUp() override {
    // The listing needs a template, so it takes whichever one the new database already has.
    MUST(db::pool_execute(*app.state().db,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " item_specifics_json, created_at, updated_at) VALUES ('L1', (SELECT id FROM templates"
                          " LIMIT 1), 'draft', 'T', '', 0.0, '', '{}', 't0', 't0')"));
  }

  // A column name cannot be a bound parameter, so it is formatted into the statement, while the
  // text is bound. Without a text the column becomes NULL.
  void set_column(std::string_view column, const std::optional<std::string>& text) {
    MUST(db::pool_execute(*app.state().db, fmt::format("UPDATE listings SET {} = ?1 WHERE id = 'L1'", column), text));
  }
  // The column's text, "<null>" for NULL, "<no row>" without the listing.
  std::string column(std::string_view column, std::string_view id = "L1") {
    // The column may be any SQL expression over the row, which columns() uses to read several at
    // once. The two marker texts keep a NULL apart from a listing that does not exist.
    auto row = MUST(db::pool_query_one(*app.state().db, fmt::format("SELECT {} FROM listings WHERE id = ?1", column),
                                       id));
    return row ? row->opt_text(0).value_or("<null>") : "<no row>";
  }
  // The Best Buy columns and the row's change time, side by side.
  std::string columns() {
    // The order is raw answer, match, summary, Best Buy time, row time. A "-" stands for SQL NULL,
    // which differs from the JSON text "null" that a store may write.
    return column(
        "COALESCE(bestbuy_raw_json, '-') || '|' || COALESCE(bestbuy_match_json, '-') || '|' || "
        "COALESCE(bestbuy_summary_json, '-') || '|' || COALESCE(bestbuy_updated_at, '-') || '|' || updated_at");
  }
  std::vector<std::string> overrides() {
    std::vector<std::string> out;
    // Each override reads as its key and action, such as "11 cleared", sorted by key so that the
    // order of writing does not matter.
    for (const auto& row : MUST(db::pool_query(*app.state().db,
                                               "SELECT candidate_key || ' ' || action FROM"
                                               " listing_source_match_overrides WHERE listing_id = 'L1'"
                                               " AND source_id = 'bestbuy' ORDER BY candidate_key"))) {
      out.push_back(row.get_text(0));
    }
    return out;
  }
  // The numbers are the material and projection revisions, then the authority revision and the
  // material revision it is based on. Without an authority value the listing has no authority row
  // for the source.
  void add_source_rows(std::string_view source, std::int64_t material, std::int64_t projection,
                       std::optional<std::int64_t> authority, std::optional<std::int64_t> based_on) {
    kerbonix::testing::insert_source_rows(*app.state().db, "L1", source, material, projection, authority, based_on);
  }
  // Takes any callable that works on a connection. The store functions leave the transaction to
  // their caller, so that a listing's columns and overrides are committed together.
  template <class Store>
  void stored(Store&& store) {
    kerbonix::testing::commit_store(*app.state().db, std::forward<Store>(store));
  }
};

// A single clear of one product, with the user as its origin; the key is the product's SKU as
// text.
std::vector<sp::SourceMatchOverrideMutation> clear_of(std::string key) {
  return {sp::SourceMatchOverrideClear{std::move(key), sp::SourceMatchClearOrigin::user}};
}

// ---- the state loader ----

using BestBuySourceStateLoad = BestBuyListingStoreTest;

TEST_F(BestBuySourceStateLoad, RevisionsComeFromTheBestBuyRowsOnlyWithTheirFallbacks) {
  struct Case {
    const char* name;
    bool results_row;
    std::optional<std::int64_t> authority;
    sp::SourceResultRevisions expected;
  };
  // The expected numbers are material, projection, authority and base. Without an authority row
  // the authority is 0 and the base falls back to the material, here 3, although 1 was passed as
  // the base. With one, its own 2 and 1 are used.
  const Case cases[] = {
      {"no source rows", false, std::nullopt, {0, 0, 0, 0}},
      {"a results row without authority bases on its material", true, std::nullopt, {3, 5, 0, 3}},
      {"an authority row names its own base", true, 2, {3, 5, 2, 1}},
  };
  // Another source's rows for the same listing never show through.
  add_source_rows("discogs", 9, 9, 9, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the former case's Best Buy rows and leaves the other source's in place, so each case
    // is read beside them.
    MUST(db::pool_execute(*app.state().db,
                          "DELETE FROM listing_source_selection_authority WHERE source_id = 'bestbuy'"));
    MUST(db::pool_execute(*app.state().db, "DELETE FROM listing_source_results WHERE source_id = 'bestbuy'"));
    if (c.results_row) add_source_rows("bestbuy", 3, 5, c.authority, 1);

    auto state = load_bestbuy_source_state(*app.state().db, "L1", sp::SourceFinalizeStatus::unchanged);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(bestbuy_state_revisions(*state), c.expected);
    // The response repeats the projection revision, and it has to agree with the one in the state.
    EXPECT_EQ(state->response.projection_revision, c.expected.projection_revision);
    // The status is the caller's own, passed through without looking at the rows.
    EXPECT_EQ(state->response.status, sp::SourceFinalizeStatus::unchanged);
  }
}

TEST_F(BestBuySourceStateLoad, TheProjectionIsTheStoredSummaryOrIdle) {
  // The last case's stored text has no match_info; the record writes it as null and puts the
  // members in their declared order.
  const std::string matched = R"({"status":"matched","match_info":null,"fields":{"name":"B"},"notes":["n"]})";
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string projection;
  };
  // A summary is read whole or not at all: text after the object makes it unreadable, while the
  // space that ends the last case does no harm. An object without a status is not accepted as a
  // record either.
  const Case cases[] = {
      {"NULL", std::nullopt, kIdleText},
      {"not JSON", "{not json", kIdleText},
      {"no status", "{}", kIdleText},
      {"JSON of another type", "[1]", kIdleText},
      {"trailing text", R"({"status":"ok"} x)", kIdleText},
      // Read as a record and written back with every field, in declared order.
      {"members in any order", R"({"notes":["n"],"fields":{"name":"B"},"status":"matched"} )", matched},
  };
  // A projection revision of 4 is stored once for all the cases, so any case that lost it along
  // with an unreadable summary would show 0.
  add_source_rows("bestbuy", 2, 4, std::nullopt, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_column("bestbuy_summary_json", c.stored);
    auto state = load_bestbuy_source_state(*app.state().db, "L1", sp::SourceFinalizeStatus::stale);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->response.projection.dump(), c.projection);
    // An unreadable summary never hides the revisions.
    EXPECT_EQ(state->projection_revision, 4);
  }
}

TEST_F(BestBuySourceStateLoad, AMissingListingIsNotFoundEvenWithSourceRowsLeft) {
  // A results row is written for L9 but no listing, so the loader must look for the listing itself
  // and not be content with finding source rows.
  MUST(db::pool_execute(*app.state().db,
                        "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json,"
                        " updated_at, created_at) VALUES ('L9', 'bestbuy', 'success', '{}', 't0', 't0')"));
  auto state = load_bestbuy_source_state(*app.state().db, "L9", sp::SourceFinalizeStatus::applied);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message, "Listing not found. Refresh the list.");
  // The kind is checked beside the message because callers can tell a missing listing from a
  // database error by it.
  EXPECT_EQ(state.error().kind, ErrorKind::not_found);
}

// ---- the stores ----

using BestBuyListingColumnStores = BestBuyListingStoreTest;

TEST_F(BestBuyListingColumnStores, TheLookupStoreKeepsAChosenProductOverAFreshLookup) {
  // The user chose A then B; their field values are stored with them.
  set_column("bestbuy_summary_json",
             R"({"status":"matched","match_info":{"match_type":"manual","reason":"Manual selection",)"
             R"("selected":)" + product_text(2, "B") + R"(,"selected_results":[)" + product_text(1, "A") + "," +
                 product_text(2, "B") + R"(],"candidates":[],"query":{"upc":null,"model_number":null,"query":"B"}},)"
                 R"("fields":{"name":"B"},"notes":null})");
  // An older raw answer is put in place to show that it is replaced, although the choice beside it
  // is kept.
  set_column("bestbuy_raw_json", R"({"old":true})");

  stored([&](db::Connection& conn) {
    return write_bestbuy_lookup_json(conn, "L1", lookup_summary(), R"({"products":[]})", "2026-01-02T03:04:05Z");
  });
  // The lookup's kind, candidates and query; the stored choice, its fields and "matched".
  const std::string match = R"({"match_type":"upc","reason":"UPC match","selected":)" + product_text(2, "B") +
                            R"(,"selected_results":[)" + product_text(1, "A") + "," + product_text(2, "B") +
                            R"(],"candidates":[)" + product_text(3, "C") +
                            R"(],"query":{"upc":"123","model_number":null,"query":null}})";
  // The match column repeats the summary's match_info exactly. Here it has type "upc", candidate 3
  // and UPC 123 from the lookup, with product 2 selected and products 1 and 2 as the chosen list
  // from before.
  EXPECT_EQ(column("bestbuy_match_json"), match);
  EXPECT_EQ(column("bestbuy_summary_json"),
            R"({"status":"matched","match_info":)" + match + R"(,"fields":{"name":"B"},"notes":null})");
  // The raw answer is the new lookup's own; the carry-over touches only the match and the summary.
  EXPECT_EQ(column("bestbuy_raw_json"), R"({"products":[]})");
  EXPECT_EQ(column("bestbuy_updated_at"), "2026-01-02T03:04:05Z");
  EXPECT_EQ(column("updated_at"), "2026-01-02T03:04:05Z");
  EXPECT_EQ(column("title"), "T");
}

TEST_F(BestBuyListingColumnStores, TheLookupStoreWritesItsOwnSummaryWhenNothingCarriesOver) {
  // What lookup_summary() looks like once written: the unset selection becomes null, and the empty
  // list of chosen products stays an empty array.
  const std::string fresh_match = R"({"match_type":"upc","reason":"UPC match","selected":null,"selected_results":[],)"
                                  R"("candidates":[)" + product_text(3, "C") +
                                  R"(],"query":{"upc":"123","model_number":null,"query":null}})";
  const std::string fresh = R"({"status":"ok","match_info":)" + fresh_match + R"(,"fields":null,"notes":null})";
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool with_match;
    std::string match;
    std::string summary;
  };
  // A choice is carried over only from a readable summary with a selected product into a lookup
  // that has a match. The third case shows that stored fields alone are not enough: without a
  // selection they are dropped too.
  const Case cases[] = {
      {"nothing stored", std::nullopt, true, fresh_match, fresh},
      {"an unreadable stored summary", "{not json", true, fresh_match, fresh},
      {"a stored match with nothing chosen",
       R"({"status":"ok","match_info":{"match_type":"search","selected":null,"candidates":[],"query":{}},)"
       R"("fields":{"name":"X"}})",
       true, fresh_match, fresh},
      // A lookup without a match is stored as it is, whatever was chosen before.
      {"a fresh summary without a match",
       R"({"status":"matched","match_info":{"match_type":"manual","selected":)" + product_text(2, "B") +
           R"(,"candidates":[],"query":{}},"fields":{"name":"B"}})",
       false, "null", kIdleText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_column("bestbuy_summary_json", c.stored);
    BestBuySummary summary = c.with_match ? lookup_summary() : BestBuySummary{};
    // A bare summary with this status is written as the idle text, which is why that case expects
    // kIdleText.
    if (!c.with_match) summary.status = "idle";
    stored([&](db::Connection& conn) {
      // The summary is moved out, so this callable is good for one run; each case builds a new
      // one.
      return write_bestbuy_lookup_json(conn, "L1", std::move(summary), std::nullopt, "t1");
    });
    // Without a match the column holds the JSON text "null". The raw column, given no text at all,
    // holds SQL NULL, which column() shows as "<null>".
    EXPECT_EQ(column("bestbuy_match_json"), c.match);
    EXPECT_EQ(column("bestbuy_summary_json"), c.summary);
    EXPECT_EQ(column("bestbuy_raw_json"), "<null>");
  }
}

TEST_F(BestBuyListingColumnStores, TheSourceAndMatchStoresWriteTheirColumnsAndBothTimestamps) {
  // The empty braces are the list of override changes: here only the columns change. The one time
  // passed in goes to both the Best Buy time and the row's change time.
  stored([&](db::Connection& conn) {
    return write_bestbuy_source_json(conn, "L1", {}, R"({"sku":1})", R"({"m":1})", R"({"s":1})", "t1");
  });
  EXPECT_EQ(columns(), R"({"sku":1}|{"m":1}|{"s":1}|t1|t1)");

  // The match store never touches the raw answer.
  stored([&](db::Connection& conn) {
    // The match text "null" is stored as text and so reads as null below, not as "-".
    return write_bestbuy_match_json(conn, "L1", {}, "null", R"({"s":2})", "t2");
  });
  EXPECT_EQ(columns(), R"({"sku":1}|null|{"s":2}|t2|t2)");

  // Absent texts are NULL.
  stored([&](db::Connection& conn) {
    return write_bestbuy_source_json(conn, "L1", {}, std::nullopt, std::nullopt, std::nullopt, "t3");
  });
  EXPECT_EQ(columns(), "-|-|-|t3|t3");
}

TEST_F(BestBuyListingColumnStores, OverrideChangesLandWithTheColumns) {
  stored([&](db::Connection& conn) {
    return write_bestbuy_match_json(conn, "L1", clear_of("11"), "null", kIdleText, "t1");
  });
  stored([&](db::Connection& conn) {
    return write_bestbuy_match_json(conn, "L1", clear_of("12"), "null", kIdleText, "t2");
  });
  // The second clear adds to the first and does not replace it, since overrides are kept per
  // product.
  EXPECT_EQ(overrides(), (std::vector<std::string>{"11 cleared", "12 cleared"}));

  // Using product 11 again forgets its clear.
  std::vector<sp::SourceMatchOverrideMutation> use{sp::SourceMatchOverrideUse{"11"}};
  stored([&](db::Connection& conn) {
    return write_bestbuy_source_json(conn, "L1", use, "{}", "null", kIdleText, "t3");
  });
  EXPECT_EQ(overrides(), std::vector<std::string>{"12 cleared"});
}

TEST_F(BestBuyListingColumnStores, AFailingOverrideStopsTheStoreBeforeItsUpdate) {
  set_column("bestbuy_summary_json", kIdleText);
  using Store = std::function<db::DbResult<void>(db::Connection&)>;
  // Both stores that take override changes are held as one function type, so the same check runs
  // on each.
  const std::vector<std::pair<const char*, Store>> stores = {
      {"source json",
       [](db::Connection& conn) {
         return write_bestbuy_source_json(conn, "L1", clear_of("11"), "{}", "null", R"({"s":1})", "t1");
       }},
      {"match json",
       [](db::Connection& conn) {
         return write_bestbuy_match_json(conn, "L1", clear_of("11"), "null", R"({"s":1})", "t1");
       }},
  };
  for (const auto& [name, store] : stores) {
    SCOPED_TRACE(name);
    auto tx = MUST(db::Transaction::begin_immediate(*app.state().db));
    // Dropping the table makes the override change fail. The transaction is never committed, so
    // the next round finds the table again.
    MUST(tx->exec("DROP TABLE listing_source_match_overrides"));
    auto done = store(tx.connection());
    ASSERT_FALSE(done);
    // The error has to name the dropped table, which proves that the override change failed and
    // not some other statement.
    EXPECT_NE(done.error().message.find("listing_source_match_overrides"), std::string::npos)
        << done.error().message;
    // Seen inside the transaction: the store's UPDATE never ran.
    auto row = MUST(tx->query_one(
        "SELECT bestbuy_summary_json || ' ' || COALESCE(bestbuy_updated_at, '-') || ' ' || updated_at"
        " FROM listings WHERE id = 'L1'"));
    ASSERT_TRUE(row);
    // The idle text is still there, the "-" says that no Best Buy time was set, and "t0" is the
    // listing's first change time.
    EXPECT_EQ(row->get_text(0), std::string(kIdleText) + " - t0");
  }
}

TEST_F(BestBuyListingColumnStores, AnUnknownListingChangesNothing) {
  // The stores update an existing row and never insert one, so an id without a listing leaves the
  // table as it was.
  stored([&](db::Connection& conn) { return write_bestbuy_lookup_json(conn, "L9", lookup_summary(), "{}", "t1"); });
  stored([&](db::Connection& conn) { return write_bestbuy_source_json(conn, "L9", {}, "{}", "{}", "{}", "t1"); });
  stored([&](db::Connection& conn) { return write_bestbuy_match_json(conn, "L9", {}, "{}", "{}", "t1"); });
  EXPECT_EQ(column("id", "L9"), "<no row>");
  // Reads L1, the default id, to show that no other listing was changed in place of the unknown
  // one.
  EXPECT_EQ(column("updated_at"), "t0");
}

}  // namespace bestbuy_listing_store_test_detail
}  // namespace kerbonix::sources::bestbuy
