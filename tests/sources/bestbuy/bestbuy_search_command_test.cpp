// bestbuy_search through the real dispatch and through `kerbonix invoke`,
// against the fake cloud.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "support/fake_bestbuy.hpp"
#include "support/fake_cloud.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_search_command_test_detail {

using kerbonix::testing::FakeBestBuy;

// The filter that the query "USB-C hub!" turns into: punctuation separates words, and each word
// becomes a search term of its own with its case kept. The fake uses this text both to find the
// scripted page and to count requests, so it must match the sent filter exactly.
const char* kHubFilter = "search=USB&search=C&search=hub";

// The third element has a string for its sku and is dropped, so two products come back while the
// total stays at the 40 the service reported. The closing 40, 1, 4 appear in the reply as total,
// current page and page count.
Json hub_page() {
  return FakeBestBuy::page({FakeBestBuy::api_product(11, " USB-C Hub ", "0042", "HB-1"),
                            FakeBestBuy::api_product(12, "Hub Two"), Json{{"sku", "bad"}}},
                           40, 1, 4);
}

// Runs the command inside the test process with a clock that moves only when a test moves it, so
// the age of a stored answer is exact.
class BestBuySearchCommand : public ::testing::Test {
 protected:
  BestBuySearchCommand() {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{9};
    now_ns_ = start.time_since_epoch().count();
    // The override holds a pointer to this fixture and reads now_ns_ at each call, so adding to
    // that member is enough to move the time.
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); }, .steady = {}, .sleep = {}});
  }
  // The override is taken back here, before the members are destroyed, so that no clock reading
  // can reach now_ns_ once it is gone.
  ~BestBuySearchCommand() override { set_clock_override(ClockOverride{}); }

  Result<Json> search(const Json& args) { return app.invoke("bestbuy_search", args); }

  kerbonix::testing::TempApp app;
  FakeBestBuy bestbuy{app.cloud()};
  // Atomic because the clock may be read on another thread while the test advances it.
  std::atomic<SystemTime::rep> now_ns_{0};
};

TEST_F(BestBuySearchCommand, TwiceSendsOneRequestAndA503ADayLaterAnswersFromTheRow) {
  bestbuy.products(kHubFilter, hub_page());
  const Json args{{"query", "USB-C hub!"}, {"page", 1}, {"pageSize", 3}};
  const auto first = search(args);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->dump(),
            R"({"products":[{"sku":11,"name":"USB-C Hub","url":null,"upc":"0042","model_number":"HB-1",)"
            R"("manufacturer":null,"short_description":null,"long_description":null,"category_path":null,)"
            R"("image":null,"thumbnail":null,"customer_review_average":null,"customer_review_count":null},)"
            R"({"sku":12,"name":"Hub Two","url":null,"upc":null,"model_number":null,"manufacturer":null,)"
            R"("short_description":null,"long_description":null,"category_path":null,"image":null,)"
            R"("thumbnail":null,"customer_review_average":null,"customer_review_count":null}],)"
            R"("total":40,"current_page":1,"total_pages":4})");
  const auto second = search(args);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  // The equal reply alone would not prove a stored answer, since the fake would give the same page
  // twice. The count of one does.
  EXPECT_EQ(bestbuy.products_count(kHubFilter), 1u);
  ASSERT_EQ(bestbuy.requests().size(), 1u);
  EXPECT_EQ(bestbuy.requests()[0].header("Authorization"), "Bearer test-cloud-token");

  // One second more than 24 hours makes the stored row too old to be used without asking the
  // service first.
  now_ns_ += std::chrono::nanoseconds(std::chrono::hours{24} + std::chrono::seconds{1}).count();
  bestbuy.fail_products(kHubFilter, 503);
  const auto later = search(args);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, *first);
  // The count went from 1 to 2, so the service was asked and its 503 is what let the old row
  // answer.
  EXPECT_EQ(bestbuy.products_count(kHubFilter), 2u);

  // With fresh set the stored answer does not stand in.
  Json fresh_args = args;
  fresh_args["fresh"] = true;
  const auto refused = search(fresh_args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            R"(Best Buy request failed (503 Service Unavailable): {"error":"scripted failure"})");
}

TEST_F(BestBuySearchCommand, ArgumentsDecideThePagingAndTheCacheRow) {
  // Traces to two requests for three calls: the first stores its answer, page 0 has a separate row
  // and asks again, and the nulls in the third count as absent arguments, so it finds the first
  // row.
  bestbuy.products("search=hub", FakeBestBuy::page({FakeBestBuy::api_product(1, "A")}));
  ASSERT_TRUE(search(Json{{"query", "hub"}}));
  ASSERT_TRUE(search(Json{{"query", "hub"}, {"page", 0}}));  // no page sent, but a key of its own
  ASSERT_TRUE(search(Json{{"query", "hub"}, {"page", nullptr}, {"fresh", nullptr}}));
  const auto seen = bestbuy.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The two requests look the same on the wire although their rows differ, because page 0 is part
  // of the key but is not sent.
  EXPECT_EQ(seen[0].query, seen[1].query);
  EXPECT_EQ(seen[0].query.find("page"), std::string::npos);

  const auto missing = search(Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("query"), std::string::npos) << missing.error();
}

class BestBuySearchWithoutToken : public ::testing::Test {
 protected:
  // Without a cloud token a search that needs the service cannot go out, which shows which check
  // comes first.
  kerbonix::testing::TempApp app{kerbonix::testing::TempApp::Options{.start = true, .cloud_token = std::nullopt}};
  FakeBestBuy bestbuy{app.cloud()};
};

TEST_F(BestBuySearchWithoutToken, ShortQueriesAnswerEmptyAndOthersAskToConnect) {
  // Letters and digits are what count towards the length: "?!" has none and " -x- " has one, so
  // they are answered empty before the token is looked at. "ab" has two and gets as far as the
  // request to connect.
  for (const char* query : {"a", "?!", " -x- ", ""}) {
    const auto reply = app.invoke("bestbuy_search", Json{{"query", query}});
    ASSERT_TRUE(reply) << query << ": " << reply.error();
    EXPECT_EQ(reply->dump(), R"({"products":[],"total":0,"current_page":null,"total_pages":null})") << query;
  }
  const auto refused = app.invoke("bestbuy_search", Json{{"query", "ab"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Connect Kerbonix usage in Settings → Integrations.");
  EXPECT_EQ(bestbuy.total(), 0u);
}

// The search as a script runs it: `kerbonix invoke`, one process per call.
class BestBuySearchInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  BestBuySearchInvoke() : ProgramFixture("kerbonix-bestbuy-search") {}

  // Declared before bestbuy_, which is built on it.
  kerbonix::testing::FakeCloud cloud_;
  FakeBestBuy bestbuy_{cloud_};
};

TEST_F(BestBuySearchInvoke, TwiceSendsOneRequestAndA503ADayLaterAnswersFromTheRow) {
  // The program's data folder must point at the fake cloud before the first run. Separate
  // processes share no memory, so a repeated answer can come only from what the first run left in
  // that folder.
  start_data_folder_at(cloud_.base_url());

  bestbuy_.products(kHubFilter, hub_page());
  const std::string args = Json{{"query", "USB-C hub!"}}.dump();
  const Outcome first = run({"invoke", "bestbuy_search", args});
  ASSERT_EQ(first.status, 0) << first.err;
  const Outcome second = run({"invoke", "bestbuy_search", args});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(bestbuy_.products_count(kHubFilter), 1u);
  // Parsing without exceptions turns bad output into a discarded value, so the next line fails
  // with the program's text instead of an exception.
  const Json answer = Json::parse(first.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << first.out;
  EXPECT_EQ(answer["total"], 40);
  EXPECT_EQ(answer["products"].size(), 2u);

  // A day later: the row is older than a day and the service is down.
  exec("UPDATE source_api_cache SET updated_at = '2000-01-01T00:00:00Z' WHERE source = 'bestbuy'");
  // The clock override of the other fixture does not reach a separate process, so here the row was
  // made older instead of moving the time forward.
  bestbuy_.fail_products(kHubFilter, 503);
  const Outcome later = run({"invoke", "bestbuy_search", args});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.out, first.out);
  EXPECT_EQ(bestbuy_.products_count(kHubFilter), 2u);
}

}  // namespace bestbuy_search_command_test_detail
}  // namespace kerbonix::sources::bestbuy
