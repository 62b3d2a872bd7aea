// Searching Best Buy for a listing through the real dispatch against the fake
// cloud: the page becomes the listing's Best Buy material (every product a
// candidate, the listing row untouched), a further page of the same query may
// be appended, a search that a later one took over answers "stale" and writes
// nothing, and a listing id without a row stores nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "support/fake_cloud.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_listing_search_test_detail {

using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;

// The open parenthesis belongs to the prefix: Best Buy's filter stands between it and a closing
// one at the end of the path, so filters() can cut the filter out by length alone.
constexpr std::string_view kProductsPath = "/integrations/bestbuy/v1/products(";

// A catalogue product as the API writes it.
Json api_product(std::int64_t sku, const char* name) { return Json{{"sku", sku}, {"name", name}}; }
// The total is the number of products on this one page, and the page count is fixed at 3. The size
// is read before the products are moved into the object, because the moved vector would count as
// empty.
Json api_page(std::vector<Json> products, std::int64_t page = 1) {
  const auto total = static_cast<std::int64_t>(products.size());
  return Json{{"products", std::move(products)}, {"total", total}, {"currentPage", page}, {"totalPages", 3}};
}

// Searches go in through the app's own dispatch with the fixture's listing id_, and the outcome is
// then read back from the database, so an answer and what was stored are checked apart from each
// other.
class BestBuyListingSearch : public kerbonix::testing::NewListingTest {
 protected:
  // Every products query answers `body` until scripted again.
  void answer(const Json& body, int status = 200) {
    // The body becomes text once and is captured by value, as the handler is still called after
    // this method and its arguments are gone.
    app_.cloud().on_any([text = body.dump(), status](const FakeRequest&) { return FakeResponse{status, text}; });
  }
  // The filters of the products queries that reached the cloud, in order.
  std::vector<std::string> filters() {
    std::vector<std::string> out;
    for (const auto& request : app_.cloud().requests()) {
      if (request.path.starts_with(kProductsPath)) {
        // The length leaves out the prefix and the closing parenthesis: a path ending in
        // "products(search=TV)" gives "search=TV".
        out.push_back(request.path.substr(kProductsPath.size(), request.path.size() - kProductsPath.size() - 1));
      }
    }
    return out;
  }

  Result<Json> search(Json args) {
    // A test that names its own listing keeps it; otherwise the fixture's listing is searched. A
    // failed search comes back as an error for the caller to check.
    if (!args.contains("listingId")) args["listingId"] = id_;
    return app_.invoke("bestbuy_search_for_listing", args);
  }
  // Uses EXPECT because ASSERT needs a function returning void. After a failed search the caller
  // gets null, and reading a member of that with at() throws and ends the test.
  Json search_applied(Json args) {
    auto answer = search(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return nullptr;
    EXPECT_EQ(answer->at("status"), "applied");
    return *answer;
  }

  // The listing's stored Best Buy snapshot and projection revision; null and 0 without a row.
  using Stored = kerbonix::testing::StoredSourceRow;
  Stored stored(const std::string& listing_id) {
    return kerbonix::testing::stored_source_row(*app_.state().db, listing_id, "bestbuy");
  }
  Stored stored() { return stored(id_); }
  // The stored candidates as "sku:label".
  std::vector<std::string> stored_candidates() {
    std::vector<std::string> out;
    const Json snapshot = stored().snapshot;
    // No row and a row without candidates both give an empty list, so tests that must tell them
    // apart look at the snapshot too.
    if (snapshot.is_null()) return out;
    for (const auto& candidate : snapshot.at("candidates")) {
      out.push_back(candidate.at("id").get<std::string>() + ":" + candidate.at("label").get<std::string>());
    }
    return out;
  }
  // The listing's Best Buy columns and its change time, side by side.
  std::string listing_row() {
    // In SQL, joining with NULL yields NULL, so each column that may be NULL is first replaced by
    // "-". Without that a single absent column would hide changes in the others.
    return column("COALESCE(bestbuy_raw_json, '-') || '|' || COALESCE(bestbuy_match_json, '-') || '|' || "
                  "COALESCE(bestbuy_summary_json, '-') || '|' || COALESCE(bestbuy_updated_at, '-') || '|' || "
                  "updated_at");
  }
  std::size_t source_events() { return app_.app().events_named("source-results:changed").size(); }
};

TEST_F(BestBuyListingSearch, ThePageIsStoredAsCandidatesAndTheListingRowStays) {
  // The columns get known values first, so that a search writing to the listing row would show as
  // a difference in listing_row().
  exec("UPDATE listings SET bestbuy_summary_json = '{\"status\":\"matched\"}', bestbuy_updated_at = 't0'"
       " WHERE id = '" + id_ + "'");
  const std::string row_before = listing_row();
  // The API's own member names go in here, and the record's come out below: thumbnailImage is
  // answered as "thumbnail".
  Json described = api_product(12, "USB Hub 7-Port");
  described["shortDescription"] = "Seven ports";
  described["thumbnailImage"] = "https://img.example/12.jpg";
  answer(api_page({api_product(11, "USB Hub"), described}, 2));

  const Json answer = search_applied(Json{{"query", "USB  hub!"}, {"page", 2}, {"pageSize", 25}});

  // The keys are compared as a list, so a further member, a missing one or another order fails the
  // test.
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "projection_revision", "projection"}));
  // The page as fetched, every record field written.
  const Json& page = answer.at("projection");
  // These are the numbers the API sent, not ones counted from the request: api_page wrote total 2
  // for two products, the page it was given and 3 pages.
  EXPECT_EQ(page.at("total"), 2);
  EXPECT_EQ(page.at("current_page"), 2);
  EXPECT_EQ(page.at("total_pages"), 3);
  ASSERT_EQ(page.at("products").size(), 2u);
  EXPECT_EQ(page.at("products")[1].at("thumbnail"), "https://img.example/12.jpg");
  // The API sent no upc for this product; the record has the member all the same, as null.
  EXPECT_TRUE(page.at("products")[0].at("upc").is_null());

  // The cleaned query is the filter; page size before page.
  EXPECT_EQ(filters(), std::vector<std::string>{"search=USB&search=hub"});
  const FakeRequest sent = app_.cloud().requests().back();
  EXPECT_EQ(sent.param("pageSize"), "25");
  EXPECT_EQ(sent.param("page"), "2");
  EXPECT_LT(sent.query.find("pageSize="), sent.query.find("&page="));

  const Stored row = stored();
  ASSERT_FALSE(row.snapshot.is_null());
  // The answer's revision has to be the one the row now has, since a caller compares against it
  // later; a stored page also raises it above the 0 that stands for no row.
  EXPECT_EQ(answer.at("projection_revision"), row.projection_revision);
  EXPECT_GT(row.projection_revision, 0);
  EXPECT_EQ(row.snapshot.at("status"), "success");
  EXPECT_EQ(stored_candidates(), (std::vector<std::string>{"11:USB Hub", "12:USB Hub 7-Port"}));
  EXPECT_EQ(row.snapshot.at("request_context").at("query"), "USB hub");
  // The query source tells a search's material from a lookup's, which matters when a further page
  // asks to be appended.
  EXPECT_EQ(row.snapshot.at("request_context").at("query_source"), "bestbuy.search");
  // A search offers candidates and chooses none of them, so the single selection is null and the
  // list is empty.
  EXPECT_TRUE(row.snapshot.at("selection").is_null());
  EXPECT_EQ(row.snapshot.at("selections"), Json::array());
  const Json& match = row.snapshot.at("summary").at("match_info");
  EXPECT_EQ(match.at("match_type"), "search");
  EXPECT_EQ(match.at("reason"), "Search results found");
  // A text search has neither a UPC nor a model number, and both are written as null instead of
  // being left out. The query is the cleaned one, not the "USB  hub!" that was typed.
  EXPECT_EQ(match.at("query"), Json::parse(R"({"model_number":null,"query":"USB hub","upc":null})"));

  // Only source material: the listing row is as it was.
  EXPECT_EQ(listing_row(), row_before);

  // The wait comes before back(), which must not be called on an empty list.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  EXPECT_EQ(app_.app().events_named("source-results:changed").back().payload,
            (Json{{"listing_id", id_}, {"source_id", "bestbuy"}, {"projection_revision", row.projection_revision}}));
}

TEST_F(BestBuyListingSearch, TheQueryIsReducedToLettersAndDigits) {
  struct Case {
    const char* query;
    const char* filter;
    const char* stored_query;
  };
  // Each run of ASCII letters and digits becomes its own search term, and anything between them
  // separates: "WH-1000XM4" splits into WH and 1000XM4. Letter case is kept. The two bytes of the
  // accented letter are not ASCII, so "caf" remains. The stored query is the same terms joined by
  // single spaces.
  const Case cases[] = {
      {"Sony  WH-1000XM4 (black)", "search=Sony&search=WH&search=1000XM4&search=black", "Sony WH 1000XM4 black"},
      {" TV ", "search=TV", "TV"},
      {"caf\xc3\xa9 au lait", "search=caf&search=au&search=lait", "caf au lait"},
  };
  answer(api_page({api_product(1, "Anything")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    search_applied(Json{{"query", c.query}});
    // The cases have different filters, so none can be served from another's cached page and the
    // last request is this case's own.
    EXPECT_EQ(filters().back(), c.filter);
    EXPECT_EQ(stored().snapshot.at("request_context").at("query"), c.stored_query);
  }
}

TEST_F(BestBuyListingSearch, AQueryWithFewerThanTwoUsefulBytesIsRefusedBeforeAnything) {
  // Refused before the cloud account is looked at.
  app_.put_setting("cloud_app_token", std::nullopt);
  // "a!" is reduced to the single byte "a", one short of the minimum, and the other three to
  // nothing.
  for (const char* query : {"a!", "???", "", " - "}) {
    SCOPED_TRACE(query);
    auto refused = search(Json{{"query", query}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Missing Best Buy search query.");
  }
  // With a usable query the same missing token is now what stops the search, which shows the order
  // of the two checks.
  auto unconnected = search(Json{{"query", "usb hub"}});
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error().message, "Connect Kerbonix usage in Settings \u2192 Integrations.");
  EXPECT_EQ(app_.cloud().request_count(), 0u);
  EXPECT_TRUE(stored().snapshot.is_null());
}

TEST_F(BestBuyListingSearch, APageWithoutProductsCommitsNoMatch) {
  // An empty list gives total 0. Finding nothing is an applied search, not an error, and it writes
  // a row.
  answer(api_page({}));
  const Json answer = search_applied(Json{{"query", "nothing like it"}});
  EXPECT_EQ(answer.at("projection").at("products"), Json::array());
  const Stored row = stored();
  ASSERT_FALSE(row.snapshot.is_null());
  EXPECT_EQ(row.snapshot.at("status"), "no_match");
  EXPECT_EQ(row.snapshot.at("candidates"), Json::array());
  EXPECT_EQ(row.snapshot.at("summary").at("status"), "no_match");
  EXPECT_EQ(row.snapshot.at("summary").at("match_info").at("match_type"), "search");
  // The match type still says "search", but there is no reason to give when nothing matched.
  EXPECT_TRUE(row.snapshot.at("summary").at("match_info").at("reason").is_null());
}

TEST_F(BestBuyListingSearch, AFurtherPageIsAppendedOnlyToTheSameQuery) {
  struct Case {
    const char* name;
    bool first_is_lookup;
    Json second;
    bool appended;
  };
  // Appending needs the append flag, the same query and material that came from a search. Each of
  // the last three cases lacks one of these, and its page then replaces what was stored.
  const Case cases[] = {
      // The query is compared without ASCII case.
      {"same query", false, Json{{"query", "USB hub"}, {"page", 2}, {"append", true}}, true},
      {"other query", false, Json{{"query", "usb dock"}, {"page", 2}, {"append", true}}, false},
      {"no append", false, Json{{"query", "usb hub"}, {"page", 2}}, false},
      // A lookup files its material under its own query source.
      {"after a lookup", true, Json{{"query", "usb hub"}, {"page", 2}, {"append", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied for each case: a leftover row could be appended to, and a cached
    // page for "usb hub" would be served in place of the one scripted next.
    exec("DELETE FROM listing_source_results WHERE listing_id = '" + id_ + "'");
    exec("DELETE FROM source_api_cache");
    answer(api_page({api_product(1, "Hub one"), api_product(2, "Hub two (old)")}));
    if (c.first_is_lookup) {
      auto looked = app_.invoke("bestbuy_lookup", Json{{"listingId", id_}, {"query", "usb hub"}});
      ASSERT_TRUE(looked) << looked.error();
    } else {
      search_applied(Json{{"query", "usb hub"}});
    }
    // The next page brings product 2 again, renamed, and product 3.
    answer(api_page({api_product(2, "Hub two (new)"), api_product(3, "Hub three")}, 2));
    const Json second = search_applied(c.second);

    // Appended, product 2 keeps its place after product 1 but takes the newer name, and product 3
    // follows. Replaced, only the second page's two products remain.
    const std::vector<std::string> expected =
        c.appended ? std::vector<std::string>{"1:Hub one", "2:Hub two (new)", "3:Hub three"}
                   : std::vector<std::string>{"2:Hub two (new)", "3:Hub three"};
    EXPECT_EQ(stored_candidates(), expected);
    // The answer holds only the page just fetched.
    EXPECT_EQ(second.at("projection").at("products").size(), 2u);
  }
}

TEST_F(BestBuyListingSearch, ASearchALaterOneTookOverAnswersStaleAndWritesNothing) {
  answer(api_page({api_product(1, "Kept")}));
  const Json first = search_applied(Json{{"query", "kept"}});
  // The first search's event must have arrived before the events are counted, or it could be taken
  // for one from the stale search.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const std::size_t events_before = source_events();

  // While Best Buy answers, a lookup of the listing begins.
  const ListingId listing = listing_id();
  // The handler runs between the search's request and its write. Beginning another operation for
  // the same listing, source and lane makes the search no longer the latest, so its write is
  // turned down.
  app_.cloud().on_any([this, listing](const FakeRequest&) {
    (void)source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing,
                                                             SourceId::bestbuy, SourceMaterialLane::results());
    return FakeResponse{200, api_page({api_product(9, "Overtaken")}).dump()};
  });
  auto answer = search(Json{{"query", "overtaken"}});
  // Being overtaken is a normal answer with its own status, not an error.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("status"), "stale");
  // The revision is that of the material still stored, from the first search, so the caller knows
  // what the listing holds now.
  EXPECT_EQ(answer->at("projection_revision"), first.at("projection_revision"));
  // Its own page, though nothing of it was stored.
  ASSERT_EQ(answer->at("projection").at("products").size(), 1u);
  EXPECT_EQ(answer->at("projection").at("products")[0].at("sku"), 9);
  EXPECT_EQ(stored_candidates(), std::vector<std::string>{"1:Kept"});
  EXPECT_EQ(stored().projection_revision, first.at("projection_revision"));
  EXPECT_EQ(source_events(), events_before);
}

TEST_F(BestBuyListingSearch, AStaleSearchOfAListingWithoutMaterialAnswersRevisionZero) {
  const ListingId listing = listing_id();
  app_.cloud().on_any([this, listing](const FakeRequest&) {
    (void)source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing,
                                                             SourceId::bestbuy, SourceMaterialLane::results());
    return FakeResponse{200, api_page({api_product(9, "Overtaken")}).dump()};
  });
  auto answer = search(Json{{"query", "overtaken"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("status"), "stale");
  // Nothing was stored before and the overtaken search stores nothing either, so there is no row
  // to take a revision from.
  EXPECT_EQ(answer->at("projection_revision"), 0);
  EXPECT_TRUE(stored().snapshot.is_null());
}

TEST_F(BestBuyListingSearch, AListingIdWithoutARowStoresNothing) {
  // The cloud answers normally, so the error below comes from the missing listing and not from the
  // request.
  answer(api_page({api_product(1, "Anything")}));
  auto answer = search(Json{{"listingId", "no-such-listing"}, {"query", "anything"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Listing not found. Refresh the list.");
  EXPECT_TRUE(stored("no-such-listing").snapshot.is_null());
  // Neither a material row nor an event row may be left under an id that no listing has.
  EXPECT_EQ(text("SELECT COUNT(*) FROM listing_source_events WHERE listing_id = 'no-such-listing'"), "0");
}

TEST_F(BestBuyListingSearch, AFailedRequestKeepsTheStoredMaterial) {
  answer(api_page({api_product(1, "Kept")}));
  search_applied(Json{{"query", "kept"}});
  const Stored before = stored();

  // A new query has no cached answer to stand in for the failure.
  answer(Json{{"error", "busy"}}, 503);
  auto failed = search(Json{{"query", "other"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, R"(Best Buy request failed (503 Service Unavailable): {"error":"busy"})");
  // The snapshot and its revision are both compared, so a rewrite of the same content would also
  // be noticed.
  EXPECT_EQ(stored().snapshot, before.snapshot);
  EXPECT_EQ(stored().projection_revision, before.projection_revision);
}

}  // namespace bestbuy_listing_search_test_detail
}  // namespace kerbonix::sources::bestbuy
