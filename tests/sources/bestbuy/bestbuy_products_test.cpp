/*
 * Pins the path of a Best Buy product request, from keyword text to cached answer. Plain tests
 * check the pure steps: cleaning keywords, URL and header shape, cache keys, reading an answer and
 * picking a match. The fixture tests send requests to a fake server with a temporary database and
 * a clock moved by hand, then compare the number of requests sent, the result and the stored row.
 * Server replies and rows must be set up before sending, and a row is found only under the key
 * built from the same filter, page and size as the request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/hashing.hpp"
#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "services/http_client.hpp"
#include "sources/bestbuy/bestbuy_products.hpp"
#include "support/fake_bestbuy.hpp"
#include "support/fake_cloud.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_products_test_detail {

using kerbonix::testing::FakeBestBuy;
using kerbonix::testing::FakeCloud;

// Spelled out by hand rather than derived from kBestBuyShowList, so that a change to the list or
// to its encoding fails the URL tests. Commas become %2C, while the dots in categoryPath.id and
// categoryPath.name stay as they are.
constexpr const char* kEncodedShow =
    "sku%2Cname%2Curl%2Cupc%2CmodelNumber%2Cmanufacturer%2CshortDescription%2ClongDescription%2C"
    "categoryPath.id%2CcategoryPath.name%2Cimage%2CthumbnailImage%2CcustomerReviewAverage%2CcustomerReviewCount";

TEST(BestBuyKeywordText, CleaningAndFilters) {
  struct Case {
    const char* text;
    const char* cleaned;
    const char* filter;  // of the cleaned text
  };
  // A run of characters other than ASCII letters and digits ends up as one space, and the ends are
  // trimmed: the hyphen in "USB-C" splits the word, while the final "!" vanishes. The two bytes of
  // é count as such characters, so "Café 4K" becomes "Caf 4K". Text with nothing left gives an
  // empty filter, not a bare "search=".
  const Case cases[] = {
      {"USB-C hub!", "USB C hub", "search=USB&search=C&search=hub"},
      {"  a  ", "a", "search=a"},
      {"?!.,", "", ""},
      {"Café 4K\tTV", "Caf 4K TV", "search=Caf&search=4K&search=TV"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alphanumeric_or_space(c.text), c.cleaned) << c.text;
    EXPECT_EQ(build_bestbuy_keyword_filter(alphanumeric_or_space(c.text)), c.filter) << c.text;
  }
  // Words are encoded as they are, byte by byte.
  EXPECT_EQ(build_bestbuy_keyword_filter(" é a+b \n x~y "), "search=%C3%A9&search=a%2Bb&search=x~y");
  // One term is encoded whole, so its inner space becomes %20. The filter builder splits on
  // whitespace first and would make two terms of the same text.
  EXPECT_EQ(format_search_term_param("a b"), "search=a%20b");
}

TEST(BestBuyRequestShape, UrlsPutThePageSizeBeforeThePageAndSkipNonPositiveOnes) {
  // The show list comes before the paging parameters, so each expected tail below starts with it.
  const std::string show = std::string("&show=") + kEncodedShow;
  struct Case {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> page_size;
    std::string tail;
  };
  // Page and size are judged separately: {0, -1} drops both, {-3, 10} drops only the page, and {1,
  // nullopt} sends a page without a size.
  const Case cases[] = {
      {2, 25, show + "&pageSize=25&page=2"},
      {std::nullopt, std::nullopt, show},
      {0, -1, show},
      {-3, 10, show + "&pageSize=10"},
      {1, std::nullopt, show + "&page=1"},
  };
  for (const Case& c : cases) {
    // The base ends in two slashes and the expected URL has one, so trailing slashes are stripped
    // before the path is added.
    EXPECT_EQ(bestbuy_products_url("https://c.example/integrations//", "search=usb", c.page, c.page_size),
              "https://c.example/integrations/bestbuy/v1/products(search=usb)?format=json" + c.tail);
  }
  // A negative SKU goes into the path with its sign. The .json suffix takes the place of the
  // format parameter, which makes show the first parameter, after "?" instead of "&".
  EXPECT_EQ(bestbuy_sku_url("https://c.example/integrations/", -12),
            std::string("https://c.example/integrations/bestbuy/v1/products/-12.json?show=") + kEncodedShow);
}

TEST(BestBuyRequestShape, HeadersInTheirOrder) {
  const services::HttpRequest request = bestbuy_get_request("https://c.example/x", "tok-1");
  // Comparing the collected names as a whole vector checks the order and also that no further
  // header is sent; the lookups by name below could show neither.
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "X-Kerbonix-Version", "X-Kerbonix-Client",
                                             "X-Usage-Action"}));
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(request.header("X-Kerbonix-Version"), std::string(KERBONIX_VERSION));
  EXPECT_EQ(request.header("X-Kerbonix-Client"), "desktop");
  EXPECT_EQ(request.header("X-Usage-Action"), "bestbuy.request");
  EXPECT_EQ(request.method, "GET");
}

TEST(BestBuyRequestShape, CacheKeysTellAnAbsentPageFromPageZero) {
  const std::string show(kBestBuyShowList);
  // The list holds 14 field names with 158 characters in total, joined by 13 plain commas: 158 +
  // 13 = 171. This is the unencoded form, and it is the one that goes into the cache keys.
  EXPECT_EQ(show.size(), 171u);
  // The absent page is hashed as an empty part, while page 0 is hashed as "0", so the two get
  // different rows. As the show list is a part too, asking for other fields changes the key and
  // leaves older rows unmatched.
  EXPECT_EQ(bestbuy_products_cache_key("search=a", std::nullopt, 10),
            common::sha256_hex_parts({std::string_view("products"), std::string_view("search=a"), std::string_view(""),
                                      std::string_view("10"), std::string_view(show)}));
  EXPECT_NE(bestbuy_products_cache_key("search=a", std::nullopt, 10), bestbuy_products_cache_key("search=a", 0, 10));
  // Page and size have fixed places in the key, so swapping their values gives another key.
  EXPECT_NE(bestbuy_products_cache_key("search=a", 1, 10), bestbuy_products_cache_key("search=a", 10, 1));
  // The leading "sku" part keeps single lookups apart from searches, whose keys start with
  // "products". The number is hashed as decimal text with its sign.
  EXPECT_EQ(bestbuy_sku_cache_key(-4), common::sha256_hex_parts({std::string_view("sku"), std::string_view("-4"),
                                                                 std::string_view(show)}));
}

// Runs requests against a temporary database and a fake server under a controlled UTC clock.
// Members are built in the order they are declared, so cloud must stay above bestbuy, which is
// constructed from it.
class BestBuyRequests : public ::testing::Test {
 protected:
  kerbonix::testing::TempSchemaDb db{"bestbuy-requests"};
  FakeCloud cloud;
  FakeBestBuy bestbuy{cloud};
  // Current time as a tick count since the epoch, read by the clock callback. It is atomic, so a
  // test can move the time on while another thread reads the clock.
  std::atomic<std::int64_t> now_ns{0};

  BestBuyRequests() {
    // The timestamps that the tests write into rows are chosen relative to this instant. Moving it
    // changes which of those rows count as fresh.
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 5 / 2} + std::chrono::hours{12};
    now_ns = start.time_since_epoch().count();
    set_clock_override(
        ClockOverride{.utc = [this] { return SystemTime(SystemTime::duration(now_ns.load())); }, .steady = {}, .sleep = {}});
  }
  // The callback captures this, so it has to be replaced before the fixture is gone. The
  // destructor body runs before the members are destroyed, which means now_ns still exists at that
  // moment.
  ~BestBuyRequests() override { set_clock_override(ClockOverride{}); }

  std::string base() const { return cloud.base_url() + "/integrations/"; }

  // Sends with the fixture's database and server and a fixed token. Page and size are absent by
  // default, so a test that prepares or inspects a row for such a call must build its key with two
  // nullopt values.
  Result<Json> products(const std::string& filter, bool fresh, std::optional<std::int64_t> page = std::nullopt,
                        std::optional<std::int64_t> size = std::nullopt) {
    return send_bestbuy_products_request(db.pool(), services::shared_http_client(), base(), "tok-7", filter, page,
                                         size, fresh);
  }
  // Stores a payload with a chosen timestamp, which lets a test decide the row's age without
  // moving the clock. An existing row with the same key is replaced.
  void put_row(const std::string& key, const std::string& payload, const std::string& updated_at) {
    auto done = db::pool_execute(db.pool(),
                                 "INSERT OR REPLACE INTO source_api_cache (source, cache_key, payload_json, updated_at) "
                                 "VALUES ('bestbuy', ?1, ?2, ?3)",
                                 key, payload, updated_at);
    // In a helper, ASSERT_TRUE leaves only the helper. The test is marked as failed, but its next
    // line still runs.
    ASSERT_TRUE(done) << done.error().message;
  }
  // Returns the stored payload text. No row and a failed query both give nullopt, but only the
  // failed query also fails the test.
  std::optional<std::string> row(const std::string& key) {
    auto found = db::pool_query_one(db.pool(),
                                    "SELECT payload_json FROM source_api_cache WHERE source = 'bestbuy' AND cache_key = ?1",
                                    key);
    EXPECT_TRUE(found);
    if (!found || !*found) return std::nullopt;
    return *(*found)->text("payload_json");
  }
};

TEST_F(BestBuyRequests, SendsOneGetWithTheTokenAndTheEncodedShowList) {
  bestbuy.products("search=USB&search=%C3%A9", FakeBestBuy::page({FakeBestBuy::api_product(1, "A")}));
  const auto answer = products("search=USB&search=%C3%A9", false, 2, 25);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["products"][0]["sku"], 1);
  const auto seen = bestbuy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The server records the path decoded, so %C3%A9 appears as é here, while the query string below
  // keeps its escapes. The request counter is still asked with the encoded filter.
  EXPECT_EQ(seen[0].path, "/integrations/bestbuy/v1/products(search=USB&search=é)");
  EXPECT_EQ(seen[0].query, std::string("format=json&show=") + kEncodedShow + "&pageSize=25&page=2");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-7");
  EXPECT_EQ(seen[0].header("X-Usage-Action"), "bestbuy.request");
  EXPECT_EQ(seen[0].header("X-Kerbonix-Client"), "desktop");
  EXPECT_EQ(bestbuy.products_count("search=USB&search=%C3%A9"), 1u);
}

// The cache, the service's status and the fresh flag together: whether the
// network is asked, what comes back and what the row holds afterwards. The
// clock stands at 2026-05-02T12:00:00Z; a row is fresh for 86400 seconds.
TEST_F(BestBuyRequests, CacheStatusAndFreshMatrix) {
  struct Case {
    const char* row_written;  // nullptr: no row
    int status;               // what the service answers when asked
    bool fresh;
    std::size_t sent;
    std::string result;  // "network", "cached" or the error text
    std::string row_after;
  };
  const std::string network = R"({"products":[],"total":2})";
  const std::string cached = R"({"total":1})";
  const char* recent = "2026-05-02T11:00:00Z";
  const char* edge = "2026-05-01T12:00:00Z";    // exactly a day old: still fresh
  const char* stale = "2026-05-01T11:59:59Z";   // a second more
  const std::string failed503 = R"(Best Buy request failed (503 Service Unavailable): {"error":"scripted failure"})";
  // Without the fresh flag, a row within its day is answered with no request. For an older row the
  // network is asked first, and the row stands in only after 429, 500 or 503; 400 and 404 are
  // reported as errors. The fresh flag turns off both uses of the row, so {stale, 503, true} fails
  // although a row exists. Only a 200 rewrites the row, and a failure leaves it as it was.
  const Case cases[] = {
      {nullptr, 200, false, 1, "network", network},
      {recent, 200, false, 0, "cached", cached},
      {edge, 200, false, 0, "cached", cached},
      {stale, 200, false, 1, "network", network},
      {recent, 200, true, 1, "network", network},
      {stale, 503, false, 1, "cached", cached},
      {stale, 429, false, 1, "cached", cached},
      {stale, 500, false, 1, "cached", cached},
      {stale, 503, true, 1, failed503, cached},
      {nullptr, 503, false, 1, failed503, ""},
      {stale, 404, false, 1, R"(Best Buy request failed (404 Not Found): {"error":"scripted failure"})", cached},
      {stale, 400, false, 1, R"(Best Buy request failed (400 Bad Request): {"error":"scripted failure"})", cached},
  };
  // A filter of its own gives each case its own key, scripted reply and request counter, so no
  // case sees what an earlier one left behind.
  int n = 0;
  for (const Case& c : cases) {
    const std::string filter = "search=case" + std::to_string(n++);
    const std::string key = bestbuy_products_cache_key(filter, std::nullopt, std::nullopt);
    if (c.row_written) put_row(key, cached, c.row_written);
    // The good reply is scripted in every case, and a status other than 200 is then laid over it.
    // A case that expects "cached" therefore fails visibly if the network answer is used by
    // mistake.
    bestbuy.products(filter, Json::parse(network));
    if (c.status != 200) bestbuy.fail_products(filter, c.status);

    const auto answer = products(filter, c.fresh);
    const std::string label = filter + " row " + (c.row_written ? c.row_written : "none") + " status " +
                              std::to_string(c.status) + (c.fresh ? " fresh" : "");
    EXPECT_EQ(bestbuy.products_count(filter), c.sent) << label;
    if (c.result == "network" || c.result == "cached") {
      ASSERT_TRUE(answer) << label << ": " << answer.error();
      // dump() writes compact JSON, so the expected strings must be written without spaces to
      // compare equal.
      EXPECT_EQ(answer->dump(), c.result == "network" ? network : cached) << label;
    } else {
      ASSERT_FALSE(answer) << label;
      EXPECT_EQ(answer.error().message, c.result) << label;
      // The error carries the HTTP status as its code, separately from the message text.
      EXPECT_EQ(answer.error().code, c.status) << label;
    }
    // A missing row reads as an empty string here, which is what row_after holds for the case with
    // neither a row nor a good answer.
    EXPECT_EQ(row(key).value_or(""), c.row_after) << label;
  }
}

TEST_F(BestBuyRequests, ABodyThatIsNotJsonFailsAndLeavesTheRowAlone) {
  const std::string filter = "search=broken";
  const std::string key = bestbuy_products_cache_key(filter, std::nullopt, std::nullopt);
  // This row is a month old, so the request has to reach the network instead of being answered
  // from the cache.
  put_row(key, R"({"total":1})", "2026-04-01T00:00:00Z");
  // Scripted on the server directly, because the product helper takes parsed JSON and could not
  // carry a body cut off in the middle. The status is 200, so the failure comes from reading the
  // body, and the old row does not stand in.
  cloud.on("GET", "/integrations/bestbuy/v1/products(search=broken)",
           kerbonix::testing::FakeResponse{200, "{\"products\": ["});
  const auto answer = products(filter, false);
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().message.empty());
  EXPECT_EQ(row(key), R"({"total":1})");
}

TEST_F(BestBuyRequests, AFreshRowThatNoLongerReadsIsFetchedAgainAndOverwritten) {
  const std::string filter = "search=again";
  const std::string key = bestbuy_products_cache_key(filter, std::nullopt, std::nullopt);
  // The row is one minute old, so its age alone would let it answer without a request. Because the
  // payload does not parse, it is treated as if it were absent.
  put_row(key, "{not json", "2026-05-02T11:59:00Z");
  bestbuy.products(filter, Json::parse(R"({"total":3})"));
  const auto answer = products(filter, false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["total"], 3);
  EXPECT_EQ(bestbuy.products_count(filter), 1u);
  EXPECT_EQ(row(key), R"({"total":3})");
}

TEST_F(BestBuyRequests, AConnectionFailureNeverFallsBackToTheCache) {
  const std::string filter = "search=offline";
  const std::string key = bestbuy_products_cache_key(filter, std::nullopt, std::nullopt);
  // An expired row like this one would be returned after a 503. Here there is no HTTP answer at
  // all, and the request must fail despite the row.
  put_row(key, R"({"total":1})", "2026-04-01T00:00:00Z");
  // A port nobody listens on: take one from a server that is gone.
  std::string closed_base;
  {
    // The inner scope ends the server's life before the request is sent, which leaves an address
    // that was valid a moment ago.
    FakeCloud gone;
    closed_base = gone.base_url() + "/integrations";
  }
  const auto answer = send_bestbuy_products_request(db.pool(), services::shared_http_client(), closed_base, "tok",
                                                    filter, std::nullopt, std::nullopt, false);
  ASSERT_FALSE(answer);
  // Without a response there is no status to report, so the code stays empty. This is how a
  // connection failure differs from an HTTP error.
  EXPECT_EQ(answer.error().code, std::nullopt);
}

TEST_F(BestBuyRequests, TheSkuFormHasItsOwnPathKeyAndFailureText) {
  bestbuy.product(-12, FakeBestBuy::api_product(-12, "Neg"));
  const auto first = send_bestbuy_sku_request(db.pool(), services::shared_http_client(), base(), "tok-7", -12);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["name"], "Neg");
  const auto seen = bestbuy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/integrations/bestbuy/v1/products/-12.json");
  EXPECT_EQ(seen[0].query, std::string("show=") + kEncodedShow);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-7");
  // The lookup stored its answer under the SKU key, and the repeated call below relies on that
  // row.
  EXPECT_TRUE(row(bestbuy_sku_cache_key(-12)));

  // Fresh: no second request. A day later a 503 is answered from the row, a 404 is not.
  EXPECT_TRUE(send_bestbuy_sku_request(db.pool(), services::shared_http_client(), base(), "tok-7", -12));
  EXPECT_EQ(bestbuy.product_count(-12), 1u);
  // 25 hours are 90000 seconds, more than the 86400 for which a row stays fresh, so the next
  // lookup has to ask the service.
  now_ns += std::chrono::nanoseconds(std::chrono::hours{25}).count();
  bestbuy.fail_product(-12, 503);
  const auto stood_in = send_bestbuy_sku_request(db.pool(), services::shared_http_client(), base(), "tok-7", -12);
  ASSERT_TRUE(stood_in) << stood_in.error();
  EXPECT_EQ((*stood_in)["name"], "Neg");
  // Replaces the scripted 503. The text given here is the response body, which ends up unchanged
  // after the colon in the error message.
  bestbuy.fail_product(-12, 404, "gone");
  const auto missing = send_bestbuy_sku_request(db.pool(), services::shared_http_client(), base(), "tok-7", -12);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Best Buy lookup failed (404 Not Found): gone");
  // The first lookup, the 503 and the 404 were sent. The repeated lookup within the day was not,
  // hence three and not four.
  EXPECT_EQ(bestbuy.product_count(-12), 3u);
}

TEST(BestBuySearchAnswer, ReadsProductsAndPagingLeniently) {
  struct Case {
    const char* answer;
    std::size_t products;
    std::int64_t total;
    std::optional<std::int64_t> current_page;
    std::optional<std::int64_t> total_pages;
  };
  // A wrong type costs only its own field. The product with SKU "x" is skipped and its neighbour
  // kept; the text "9" gives total 0, and 2.5 gives no page. 9223372036854775808 is one more than
  // a signed 64-bit integer holds, so it also reads as 0, while -1 fits and is passed on. An
  // answer that is not an object yields the defaults.
  const Case cases[] = {
      {R"({"products":[{"sku":1},{"sku":"x"}],"total":9,"currentPage":2,"totalPages":5})", 1, 9, 2, 5},
      {R"({"products":{"sku":1},"total":"9","currentPage":2.5,"totalPages":null})", 0, 0, std::nullopt, std::nullopt},
      {R"({"total":9223372036854775808,"currentPage":-1})", 0, 0, -1, std::nullopt},
      {R"([1,2])", 0, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto reply = read_bestbuy_search_answer(Json::parse(c.answer));
    EXPECT_EQ(reply.products.size(), c.products) << c.answer;
    EXPECT_EQ(reply.total, c.total) << c.answer;
    EXPECT_EQ(reply.current_page, c.current_page) << c.answer;
    EXPECT_EQ(reply.total_pages, c.total_pages) << c.answer;
  }
}

TEST(BestBuyMatchPickTable, UpcThenModelThenAnyProduct) {
  auto product = [](std::int64_t sku, std::optional<std::string> upc, std::optional<std::string> model) {
    BestBuyProduct p;
    p.sku = sku;
    p.name = "P";
    p.upc = std::move(upc);
    p.model_number = std::move(model);
    return p;
  };
  // The UPC has dashes and the second model is in lower case, so the cases below can match only if
  // both forms are normalized.
  const std::vector<BestBuyProduct> products = {product(1, "0-12345-67890-5", "WH-1000XM4"),
                                                product(2, std::nullopt, "ab-12")};
  struct Case {
    const char* name;
    std::vector<BestBuyProduct> products;
    std::optional<std::string> upc;
    std::optional<std::string> model;
    BestBuyMatchPick pick;
  };
  const BestBuyMatchPick upc{"upc", "UPC match", "ok"};
  const BestBuyMatchPick model{"model", "Model number match", "ok"};
  const BestBuyMatchPick candidate{"candidate", "Search results found", "ok"};
  const BestBuyMatchPick none{"none", std::nullopt, "no_match"};
  // The rules are tried in order: UPC, model, then any product. "0-12345-67890-5" reduces to
  // 012345678905 and matches. "AB-12" equals "ab-12" without regard to case, but "AB-1" is only a
  // beginning of it and falls to candidate. "n/a" holds no digits, so an empty UPC must not count
  // as equal to it.
  const Case cases[] = {
      {"upc with dashes matches its digits", products, "012345678905", std::nullopt, upc},
      {"upc beats model", products, "012345678905", "AB-12", upc},
      {"no upc match falls to the model, case folded", products, "999", "AB-12", model},
      {"model must have the same length", products, std::nullopt, "AB-1", candidate},
      {"nothing asked", products, std::nullopt, std::nullopt, candidate},
      {"an empty upc matches nothing", {product(3, "n/a", std::nullopt)}, "", std::nullopt, candidate},
      {"no products", {}, "012345678905", "AB-12", none},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_bestbuy_match(c.products, c.upc, c.model), c.pick) << c.name;
}

}  // namespace bestbuy_products_test_detail
}  // namespace kerbonix::sources::bestbuy
