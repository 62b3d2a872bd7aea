// Looking a listing up on Best Buy through the real dispatch against the fake
// cloud: the first value present (UPC, model number, keywords) decides the
// filter, the answer's match kind and first five products become the
// listing's summary in its Best Buy columns (a product chosen earlier stays
// chosen) and its Best Buy material, a lookup a later operation took over
// answers "stale" and writes nothing, and a listing id without a row stores
// nothing. Last, the lookup as a script runs it, through `kerbonix invoke`.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/bestbuy/bestbuy_products.hpp"
#include "support/fake_cloud.hpp"
#include "support/listing_app_fixture.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_lookup_test_detail {

using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;

// Ends with the parenthesis that opens the filter, so only product queries match it and not other
// requests to the cloud.
constexpr std::string_view kProductsPath = "/integrations/bestbuy/v1/products(";

// A UPC or model number that is not given is left out of the product, as opposed to being sent as
// null.
Json catalogue_product(std::int64_t sku, const char* name, const char* upc = nullptr,
                       const char* model_number = nullptr) {
  Json product{{"sku", sku}, {"name", name}};
  if (upc) product["upc"] = upc;
  if (model_number) product["modelNumber"] = model_number;
  return product;
}
Json catalogue_page(std::vector<Json> products) {
  // Counted before the products are moved into the page, since the vector is empty afterwards.
  const auto total = static_cast<std::int64_t>(products.size());
  return Json{{"products", std::move(products)}, {"total", total}, {"currentPage", 1}, {"totalPages", 1}};
}

// A lookup writes to two places, the listing's Best Buy columns and its material row, and the
// helpers read each of them directly from the database. That lets the tests compare the two with
// each other and with the answer.
class BestBuyLookup : public kerbonix::testing::NewListingTest {
 protected:
  void answer(const Json& body) {
    app_.cloud().on_any([text = body.dump()](const FakeRequest&) { return FakeResponse{200, text}; });
  }
  // Returns whole requests and not just filters, because the tests also look at the page
  // parameters sent.
  std::vector<FakeRequest> product_requests() {
    std::vector<FakeRequest> out;
    for (const auto& request : app_.cloud().requests()) {
      if (request.path.starts_with(kProductsPath)) out.push_back(request);
    }
    return out;
  }

  Result<Json> lookup(Json args) {
    // Fills in the fixture's listing unless the test names another one.
    if (!args.contains("listingId")) args["listingId"] = id_;
    return app_.invoke("bestbuy_lookup", args);
  }
  // For lookups that must succeed. ASSERT cannot be used in a function that returns a value, so a
  // failure is recorded and null is returned.
  Json lookup_applied(Json args) {
    auto answer = lookup(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return nullptr;
    EXPECT_EQ(answer->at("status"), "applied");
    return *answer;
  }

  // NULL in the column becomes JSON null; any other text is parsed, and a text that is not JSON
  // throws and fails the test.
  Json stored_summary() {
    const std::string summary = column("bestbuy_summary_json");
    return summary == "<null>" ? Json(nullptr) : Json::parse(summary);
  }
  Json stored_snapshot(const std::string& listing_id) {
    const std::string snapshot = text("SELECT snapshot_json FROM listing_source_results WHERE listing_id = '" +
                                      listing_id + "' AND source_id = 'bestbuy'");
    // The marker text means that the listing has no Best Buy material, which is given back as
    // null.
    return snapshot == "<no row>" ? Json(nullptr) : Json::parse(snapshot);
  }
  std::string listing_row() {
    // NULL columns are turned into "-" because joining a NULL would make the whole text NULL.
    return column("COALESCE(bestbuy_raw_json, '-') || '|' || COALESCE(bestbuy_match_json, '-') || '|' || "
                  "COALESCE(bestbuy_summary_json, '-') || '|' || COALESCE(bestbuy_updated_at, '-') || '|' || "
                  "updated_at");
  }
  // Works on the column's summary, an answer's projection and the snapshot's summary alike, as
  // they have the same shape. The order is kept. It needs a match_info and throws if that is null.
  std::vector<std::int64_t> candidate_skus(const Json& summary) {
    std::vector<std::int64_t> out;
    for (const auto& product : summary.at("match_info").at("candidates")) out.push_back(product.at("sku"));
    return out;
  }
};

TEST_F(BestBuyLookup, TheFirstValuePresentDecidesTheFilter) {
  struct Case {
    const char* name;
    Json args;
    std::string filter;
    Json query_record;
  };
  // The UPC comes before the model number, and that before the keywords. Only the first usable one
  // goes into the filter, but the query record keeps each of them in cleaned form. A UPC is
  // treated as text, so "0 4567" keeps its leading zero. The slash is percent-encoded in the
  // filter, while the record has it as typed.
  const Case cases[] = {
      {"UPC digits only", Json{{"upc", " 12-3 "}}, "upc=123",
       Json::parse(R"({"upc":"123","model_number":null,"query":null})")},
      {"UPC before model number", Json{{"upc", "0 4567"}, {"modelNumber", "X1"}, {"query", "tv"}}, "upc=04567",
       Json::parse(R"({"upc":"04567","model_number":"X1","query":"tv"})")},
      {"model number trimmed and encoded", Json{{"modelNumber", " WH-1000XM4/B "}},
       "modelNumber=WH-1000XM4%2FB", Json::parse(R"({"upc":null,"model_number":"WH-1000XM4/B","query":null})")},
      {"a UPC without digits counts as none", Json{{"upc", "N/A"}, {"query", "usb-c hub"}},
       "search=usb&search=c&search=hub", Json::parse(R"({"upc":null,"model_number":null,"query":"usb c hub"})")},
      {"one letter is enough", Json{{"query", "a"}}, "search=a",
       Json::parse(R"({"upc":null,"model_number":null,"query":"a"})")},
  };
  answer(catalogue_page({catalogue_product(1, "Anything")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests add up over the cases, so each one is checked by how many it adds.
    const std::size_t before = product_requests().size();
    const Json answer = lookup_applied(c.args);
    const auto sent = product_requests();
    // Exactly one more request: the filters differ from case to case, so no earlier cached page
    // can answer.
    ASSERT_EQ(sent.size(), before + 1);
    // The fixed first page of ten, under that filter's own cache row.
    EXPECT_EQ(sent.back().param("pageSize"), "10");
    EXPECT_EQ(sent.back().param("page"), "1");
    // The key is built by the same function the lookup uses, from the expected filter, page 1 and
    // size 10, so a row is found only if the lookup cached under exactly these values.
    EXPECT_EQ(text("SELECT COUNT(*) FROM source_api_cache WHERE source = 'bestbuy' AND cache_key = '" +
                   bestbuy_products_cache_key(c.filter, 1, 10) + "'"),
              "1");
    EXPECT_EQ(answer.at("projection").at("match_info").at("query"), c.query_record);
  }
}

TEST_F(BestBuyLookup, TheAnswerDecidesTheMatchKindAndTheFirstFiveAreKept) {
  struct Case {
    const char* name;
    Json args;
    std::vector<Json> products;
    const char* match_type;
    Json reason;
    const char* status;
    std::vector<std::int64_t> candidates;
  };
  // UPCs are compared by their digits, so "1-2-3" matches 123, and the match may be on any
  // product; it does not move to the front. Only when no UPC matches is the model number compared.
  // Seven results are cut to the first five, in the order Best Buy gave them.
  const Case cases[] = {
      {"a UPC match on the third product",
       Json{{"upc", "123"}},
       {catalogue_product(1, "A", "999"), catalogue_product(2, "B"), catalogue_product(3, "C", "1-2-3")},
       "upc", "UPC match", "ok", {1, 2, 3}},
      {"no UPC match but the model number ignoring case",
       Json{{"upc", "123"}, {"modelNumber", "wh-1000xm4"}},
       {catalogue_product(1, "A", "999", "WH-1000XM4")},
       "model", "Model number match", "ok", {1}},
      {"seven plain results",
       Json{{"query", "headphones"}},
       {catalogue_product(1, "A"), catalogue_product(2, "B"), catalogue_product(3, "C"), catalogue_product(4, "D"),
        catalogue_product(5, "E"), catalogue_product(6, "F"), catalogue_product(7, "G")},
       "candidate", "Search results found", "ok", {1, 2, 3, 4, 5}},
      {"nothing found", Json{{"query", "no such thing"}}, {}, "none", nullptr, "no_match", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two cases both ask for upc=123. Without this the second would be served the first
    // one's cached page.
    exec("DELETE FROM source_api_cache");
    answer(catalogue_page(c.products));
    const Json answer = lookup_applied(c.args);
    const Json summary = stored_summary();
    // The answer's projection is what was written to the summary column, not a separate view of
    // it.
    EXPECT_EQ(answer.at("projection"), summary);
    EXPECT_EQ(summary.at("status"), c.status);
    EXPECT_EQ(summary.at("match_info").at("match_type"), c.match_type);
    // The expected reason is a Json value so that the last case can expect null.
    EXPECT_EQ(summary.at("match_info").at("reason"), c.reason);
    // The kind only labels the outcome: nothing is selected.
    EXPECT_TRUE(summary.at("match_info").at("selected").is_null());
    EXPECT_EQ(summary.at("match_info").at("selected_results"), Json::array());
    EXPECT_EQ(candidate_skus(summary), c.candidates);

    const Json snapshot = stored_snapshot(id_);
    ASSERT_FALSE(snapshot.is_null());
    // The material has its own status words: the summary's "ok" is "success" there, while
    // "no_match" is the same in both. The text is wrapped in std::string because comparing two
    // char pointers would compare addresses.
    EXPECT_EQ(snapshot.at("status"), std::string(c.status) == "ok" ? "success" : "no_match");
    // The match kind becomes part of the query source, so a lookup's material never has a search's
    // source, "bestbuy.search".
    EXPECT_EQ(snapshot.at("request_context").at("query_source"), std::string("bestbuy.") + c.match_type);
    EXPECT_EQ(snapshot.at("candidates").size(), c.candidates.size());
  }
}

TEST_F(BestBuyLookup, TheColumnsHoldTheAnswerAndTheSummaryWithOneTimestamp) {
  app_.cloud().on_any([](const FakeRequest&) {
    // The body is written by hand with its members out of order and spaces around the name, to
    // show what is kept in the raw column and what the record cleans up.
    return FakeResponse{200, R"({"total":1,"products":[{"sku":5,"name":" Dock ","upc":"042"}]})"};
  });
  const Json answer = lookup_applied(Json{{"upc", "042"}});
  // The raw answer as compact JSON, members by name.
  EXPECT_EQ(column("bestbuy_raw_json"), R"({"products":[{"name":" Dock ","sku":5,"upc":"042"}],"total":1})");
  // Both texts are compared whole, so the match column has to be the very match_info held in the
  // summary column.
  EXPECT_EQ(column("bestbuy_match_json"), answer.at("projection").at("match_info").dump());
  EXPECT_EQ(column("bestbuy_summary_json"), answer.at("projection").dump());
  EXPECT_EQ(column("bestbuy_updated_at"), column("updated_at"));
  // The material row has the same time as the listing, so both come from one moment of the lookup
  // and not from two readings of the clock.
  EXPECT_EQ(stored_snapshot(id_).at("updated_at"), column("updated_at"));
  // The record trims the name, though the raw answer above keeps its spaces.
  EXPECT_EQ(answer.at("projection").at("match_info").at("candidates")[0].at("name"), "Dock");
  EXPECT_EQ(answer.at("projection_revision").get<std::int64_t>(),
            std::stoll(text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id_ +
                            "' AND source_id = 'bestbuy'")));

  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  EXPECT_EQ(app_.app().events_named("source-results:changed").back().payload.at("source_id"), "bestbuy");
}

TEST_F(BestBuyLookup, AProductChosenEarlierStaysChosenInTheColumnsOnly) {
  // The record is written out in full with its fields in declared order.
  const std::string chosen =
      R"({"sku":2,"name":"Chosen","url":null,"upc":null,"model_number":null,"manufacturer":null,)"
      R"("short_description":null,"long_description":null,"category_path":null,"image":null,"thumbnail":null,)"
      R"("customer_review_average":null,"customer_review_count":null})";
  // Puts an earlier manual choice into the summary column. No material row is written, so what the
  // lookup stores there can only be its own.
  exec("UPDATE listings SET bestbuy_summary_json = '{\"status\":\"matched\",\"match_info\":{\"match_type\":"
       "\"manual\",\"reason\":\"Manual selection\",\"selected\":" + chosen + ",\"selected_results\":[" + chosen +
       "],\"candidates\":[" + chosen + "],\"query\":{\"query\":\"Chosen\"}},\"fields\":{\"name\":\"Chosen\"}}'"
       " WHERE id = '" + id_ + "'");
  // The new answer holds only product 7, so the chosen product 2 cannot have come from it.
  answer(catalogue_page({catalogue_product(7, "Other", "123")}));

  const Json answer = lookup_applied(Json{{"upc", "123"}});
  const Json& projection = answer.at("projection");
  EXPECT_EQ(projection, stored_summary());
  EXPECT_EQ(projection.at("status"), "matched");
  EXPECT_EQ(projection.at("fields"), Json::parse(R"({"name":"Chosen"})"));
  const Json& match = projection.at("match_info");
  EXPECT_EQ(match.at("selected").at("sku"), 2);
  // The type, the candidates and the query are the new lookup's, while the selection, its fields
  // and the "matched" status are the earlier ones.
  EXPECT_EQ(match.at("match_type"), "upc");
  EXPECT_EQ(candidate_skus(projection), std::vector<std::int64_t>{7});
  EXPECT_EQ(match.at("query").at("upc"), "123");

  // The material is the lookup's own: it selects nothing.
  const Json snapshot = stored_snapshot(id_);
  EXPECT_TRUE(snapshot.at("selection").is_null());
  EXPECT_EQ(snapshot.at("selections"), Json::array());
  // The two places differ on purpose here: the column says "matched" because of the earlier
  // choice, the material "ok".
  EXPECT_EQ(snapshot.at("summary").at("status"), "ok");
}

TEST_F(BestBuyLookup, WithoutAValueOrACloudAccountNothingIsAsked) {
  // Each value cleans down to nothing: no digits in the UPC, only blanks in the model number, only
  // punctuation in the query.
  auto empty = lookup(Json{{"upc", "N/A"}, {"modelNumber", "  "}, {"query", "?!"}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "UPC, model number, or query is required.");

  // The cloud account is checked first.
  app_.put_setting("cloud_app_token", std::nullopt);
  // The empty arguments would fail on their missing values too, yet the answer is about the
  // account. This is the reverse of the search, which checks its query first.
  for (const Json& args : {Json::object(), Json{{"upc", "123"}}}) {
    SCOPED_TRACE(args.dump());
    auto unconnected = lookup(args);
    ASSERT_FALSE(unconnected);
    EXPECT_EQ(unconnected.error().message, "Connect Kerbonix usage in Settings \u2192 Integrations.");
  }
  // Counts requests of any kind over the whole test, so none of the three refusals reached the
  // cloud.
  EXPECT_EQ(app_.cloud().request_count(), 0u);
  EXPECT_TRUE(stored_snapshot(id_).is_null());
  EXPECT_EQ(column("bestbuy_summary_json"), "<null>");
}

TEST_F(BestBuyLookup, ALookupALaterOneTookOverAnswersStaleWithTheStoredSummary) {
  // Stores a first product, so that the overtaken lookup has something it could wrongly replace.
  answer(catalogue_page({catalogue_product(1, "Kept", "111")}));
  const Json first = lookup_applied(Json{{"upc", "111"}});
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const std::size_t events_before = app_.app().events_named("source-results:changed").size();
  // Taken after the first lookup has finished; it includes the change time, so even a rewrite of
  // equal texts with a new time would be seen.
  const std::string row_before = listing_row();

  // While Best Buy answers, a search of the listing begins.
  const ListingId listing = listing_id();
  // Runs while the lookup waits for its answer. The newer operation on the same listing, source
  // and lane makes the lookup's result out of date before it can be written.
  app_.cloud().on_any([this, listing](const FakeRequest&) {
    (void)source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing,
                                                             SourceId::bestbuy, SourceMaterialLane::results());
    return FakeResponse{200, catalogue_page({catalogue_product(9, "Overtaken", "999")}).dump()};
  });
  auto answer = lookup(Json{{"upc", "999"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("status"), "stale");
  EXPECT_EQ(answer->at("projection_revision"), first.at("projection_revision"));
  // The overtaken lookup answers with the stored summary, product 1, and not with the product 9 it
  // fetched. A stale search differs here: it answers with its own page.
  EXPECT_EQ(answer->at("projection"), first.at("projection"));
  EXPECT_EQ(listing_row(), row_before);
  // The material is checked as well as the listing row, because a lookup writes to both and must
  // leave both alone.
  EXPECT_EQ(candidate_skus(stored_snapshot(id_).at("summary")), std::vector<std::int64_t>{1});
  EXPECT_EQ(app_.app().events_named("source-results:changed").size(), events_before);
}

TEST_F(BestBuyLookup, AListingIdWithoutARowStoresNothing) {
  answer(catalogue_page({catalogue_product(1, "Anything", "123")}));
  // The cloud has a matching product, so it is the missing listing alone that makes this lookup
  // fail.
  auto answer = lookup(Json{{"listingId", "no-such-listing"}, {"upc", "123"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Listing not found. Refresh the list.");
  EXPECT_TRUE(stored_snapshot("no-such-listing").is_null());
  EXPECT_EQ(text("SELECT COUNT(*) FROM listing_source_events WHERE listing_id = 'no-such-listing'"), "0");
}

// The lookup as a script runs it: `kerbonix invoke` against the fake cloud.
class BestBuyLookupInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  // The name given to the base is this test's own, apart from other program tests.
  BestBuyLookupInvoke() : ProgramFixture("kerbonix-bestbuy-lookup") {}

  // Belongs to the test and not to an app fixture, because the lookup runs through the program and
  // reaches the cloud by its address.
  kerbonix::testing::FakeCloud cloud_;
};

TEST_F(BestBuyLookupInvoke, ALookupByUpcStoresTheSummaryOnTheListing) {
  // Points the program's data folder at the fake cloud, so it has to come before the first run.
  start_data_folder_at(cloud_.base_url());
  const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
  const Outcome created = run({"invoke", "create_listing", Json{{"templateId", tmpl}}.dump()});
  ASSERT_EQ(created.status, 0) << created.err;
  // The id comes from the program's own output, as a script would take it, and the lookup below is
  // given the same one.
  const std::string id = Json::parse(created.out, nullptr, false).value("id", "");
  ASSERT_FALSE(id.empty()) << created.out;

  cloud_.on_any([](const FakeRequest&) {
    return FakeResponse{200, catalogue_page({catalogue_product(6, "Speaker", "0885909950805")}).dump()};
  });
  const Outcome looked = run({"invoke", "bestbuy_lookup", Json{{"listingId", id}, {"upc", "0885909950805"}}.dump()});
  ASSERT_EQ(looked.status, 0) << looked.err;
  // Parsing without exceptions turns broken output into a value that is not an object, so the next
  // check fails and prints what the program wrote.
  const Json answer = Json::parse(looked.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << looked.out;
  EXPECT_EQ(answer["status"], "applied");
  EXPECT_EQ(answer["projection"]["match_info"]["match_type"], "upc");

  const auto sent = cloud_.requests();
  // One request in all: creating the listing asked the cloud for nothing, and the lookup asked
  // once.
  ASSERT_EQ(sent.size(), 1u);
  // The UPC's leading zero has to survive the trip through the command line, the JSON arguments
  // and the filter.
  EXPECT_EQ(sent[0].path, "/integrations/bestbuy/v1/products(upc=0885909950805)");
  // The token comes from the data folder that was set up above, since the test never passes one on
  // the command line.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(sent[0].header("X-Usage-Action"), "bestbuy.request");
  // Compared as text, so the order of the members in the printed answer has to be that of the
  // stored summary too.
  EXPECT_EQ(text("SELECT bestbuy_summary_json FROM listings WHERE id = '" + id + "'"), answer["projection"].dump());
  // The database helper gives text, so the answer's number is turned into text for the comparison.
  EXPECT_EQ(text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id +
                 "' AND source_id = 'bestbuy'"),
            std::to_string(answer["projection_revision"].get<std::int64_t>()));
}

}  // namespace bestbuy_lookup_test_detail
}  // namespace kerbonix::sources::bestbuy
