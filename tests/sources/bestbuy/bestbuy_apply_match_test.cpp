// bestbuy_apply_match: one catalogue product, fetched by SKU, becomes the
// listing's chosen Best Buy match. The listing's Best Buy columns, the Best
// Buy source result, the override rows and the announcement change together;
// a claim that a later one overtook answers "stale" and writes nothing; a
// failed fetch or a refused argument writes nothing either.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/canonical_json.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/fake_bestbuy.hpp"
#include "support/fake_cloud.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_apply_match_test_detail {

using kerbonix::testing::FakeBestBuy;
using pipeline::SourceSelectionUseOrigin;

// A catalogue product as the API answers it (camelCase members).
Json catalogue_product(std::int64_t sku, std::string name, std::string upc) {
  // The model number is derived from the SKU (6543 gives "M-6543"), and the category path runs
  // from the broad to the narrow, the last name being the one the summary shows. The name goes in
  // untouched so that a test can pass one with outer spaces.
  return Json{{"sku", sku},
              {"name", std::move(name)},
              {"upc", std::move(upc)},
              {"modelNumber", "M-" + std::to_string(sku)},
              {"manufacturer", "Anker"},
              {"categoryPath", Json::array({Json{{"id", "c1"}, {"name", "Computers"}},
                                            Json{{"id", "c2"}, {"name", "Hubs"}}})},
              {"customerReviewAverage", 4}};
}

// Comparing these texts ignores the order of members; where the order itself matters, a test looks
// at the raw column.
std::string canonical(const Json& value) { return common::canonical_json_string(value); }

// Runs the command inside the app against a scripted Best Buy. Two products are ready in each
// test, so a test scripts only what departs from them.
class BestBuyApplyMatch : public kerbonix::testing::NewListingTest {
 protected:
  void SetUp() override {
    product(6543, catalogue_product(6543, " USB-C Hub ", "012345678905"));
    product(777, catalogue_product(777, "Travel Charger", "098765432109"));
  }

  void product(std::int64_t sku, const Json& body) { bestbuy.product(sku, body); }
  void failing(std::int64_t sku, int status, std::string body) { bestbuy.fail_product(sku, status, std::move(body)); }
  std::size_t fetches(std::int64_t sku) { return bestbuy.product_count(sku); }

  Result<Json> apply(Json sku, std::optional<std::string> use_origin = std::nullopt) {
    Json args = {{"listingId", id_}, {"sku", std::move(sku)}};
    // Without an origin the argument is left out entirely, which is not the same input as the
    // explicit null another test sends.
    if (use_origin) args["useOrigin"] = *use_origin;
    return app_.invoke("bestbuy_apply_match", args);
  }

  // The ticket of the latest claim on the SKU's candidate scope.
  std::uint64_t ticket(std::int64_t sku) {
    // The scope's candidate key is the SKU in decimal text, the same text the reply gives as
    // result_id.
    return source_coordinator::authority_claim_ticket(*app_.state().source_coordinator, listing_id(),
                                                      SourceId::bestbuy,
                                                      SourceResultPartition::candidate(std::to_string(sku)));
  }

  // Applies `sku` and runs `between` once the apply has claimed its scope,
  // before it gets the listing's write lock (its fetch runs in between).
  Result<Json> apply_with_change_while_waiting(std::int64_t sku, const std::function<void()>& between) {
    // Holding the listing's write lock stops the apply after its claim and before its write, which
    // makes the race repeatable. The callback runs with the lock held, so it must not wait for
    // that lock itself.
    auto lock = db::listing_write_lock(*app_.state().listing_write_locks, listing_id());
    std::unique_lock held(*lock);
    // Read before the apply starts; read later, the ticket might already include the apply's own
    // claim and the wait would never see it rise.
    const std::uint64_t before = ticket(sku);
    auto running = std::async(std::launch::async, [&] { return apply(sku, "manual"); });
    // A rising ticket is the sign that the apply has claimed its scope. If it never rises, the
    // check records a failure and the function still goes on to release the lock and collect the
    // thread.
    EXPECT_TRUE(kerbonix::testing::spin_until([&] { return ticket(sku) > before; }));
    between();
    // Must come before get(): the apply needs this lock to finish, so waiting for it with the lock
    // held would never end.
    held.unlock();
    return running.get();
  }

  // Needs a stored summary, because column() gives "<null>" for an unset column and that text
  // doesn't parse.
  Json summary_column() { return Json::parse(column("bestbuy_summary_json")); }
  std::vector<std::int64_t> skus(const Json& products) {
    std::vector<std::int64_t> out;
    for (const auto& p : products) out.push_back(p["sku"].get<std::int64_t>());
    return out;
  }
  pipeline::SourceResultSnapshot stored_snapshot() {
    return kerbonix::testing::stored_source_snapshot(*app_.state().db, id_, SourceId::bestbuy);
  }
  std::string source_rows() {
    // The count comes back as text, so callers compare with "0" or "1".
    return text("SELECT count(*) FROM listing_source_results WHERE listing_id = '" + id_ +
                "' AND source_id = 'bestbuy'");
  }
  std::string overrides() { return kerbonix::testing::source_override_text(*app_.state().db, id_, "bestbuy", "/"); }
  void add_override(const std::string& key, const std::string& action) {
    exec("INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
         "updated_at) VALUES ('" + id_ + "', 'bestbuy', '" + key + "', '" + action + "', 'x', 'x')");
  }
  // What a reply without writes must leave exactly as it was.
  std::string stored_state() {
    // Joins all of it into one text to compare before and after. The coalesce calls matter: in SQL
    // a NULL joined to anything is NULL, so one unset column would hide changes in the others.
    return text("SELECT coalesce(bestbuy_summary_json, '-') || '|' || coalesce(bestbuy_match_json, '-') || '|' ||"
                " coalesce(bestbuy_raw_json, '-') || '|' || updated_at FROM listings WHERE id = '" + id_ + "'") +
           "|" + text("SELECT count(*) FROM listing_source_match_overrides") + "|" +
           text("SELECT coalesce(max(projection_revision), 0) FROM listing_source_results") + "|" +
           text("SELECT count(*) FROM listing_source_events");
  }

  FakeBestBuy bestbuy{app_.cloud()};
};

// ---- a product applied ----

TEST_F(BestBuyApplyMatch, AProductAppliedBySkuWritesTheBestBuyColumnsAndTheSourceResult) {
  // The applied SKU gets both kinds of clear and another SKU gets one, to show that the apply
  // lifts both kinds but for its own SKU alone.
  add_override("6543", "cleared");
  add_override("6543", "auto_cleared");
  add_override("777", "cleared");
  const std::string title_before = column("title");
  // Events from before the apply are skipped by position further down, so they can't be mistaken
  // for its own.
  const std::size_t listing_events_before = app_.app().events_named("listings:changed").size();

  auto answer = apply(6543, "manual");
  ASSERT_TRUE(answer) << answer.error();

  // The reply names the candidate scope of the SKU and carries no reason.
  EXPECT_EQ((*answer)["status"], "applied");
  EXPECT_EQ((*answer)["listing_id"], id_);
  EXPECT_EQ((*answer)["source_id"], "bestbuy");
  EXPECT_EQ((*answer)["result_id"], "6543");
  EXPECT_EQ((*answer)["partition"], Json({{"kind", "candidate"}, {"candidate_key", "6543"}}));
  EXPECT_FALSE(answer->contains("reason"));

  // The summary of a manual selection, with the product's fields.
  const Json summary = summary_column();
  // The projection in the reply and the stored column must be the same summary, so a caller
  // needn't read the listing again.
  EXPECT_EQ(canonical((*answer)["projection"]), canonical(summary));
  EXPECT_EQ(summary["status"], "matched");
  const Json& match = summary["match_info"];
  EXPECT_EQ(match["match_type"], "manual");
  EXPECT_EQ(match["reason"], "Manual selection");
  EXPECT_EQ(match["selected"]["sku"], 6543);
  EXPECT_EQ(match["selected"]["name"], "USB-C Hub") << "texts from the catalogue are trimmed";
  EXPECT_EQ(skus(match["selected_results"]), std::vector<std::int64_t>{6543});
  EXPECT_EQ(skus(match["candidates"]), std::vector<std::int64_t>{6543});
  // The query is made from the fetched product's own fields, as there was no search; its text is
  // the trimmed name.
  EXPECT_EQ(match["query"], Json({{"upc", "012345678905"}, {"model_number", "M-6543"}, {"query", "USB-C Hub"}}));
  // The fields hold the SKU as text, while the selected product above holds it as a number.
  EXPECT_EQ(summary["fields"]["sku"], "6543");
  EXPECT_EQ(summary["fields"]["brand"], "Anker");
  // Taken from the end of the category path, Computers then Hubs.
  EXPECT_EQ(summary["fields"]["category"], "Hubs");
  // The declared member order of the record, in the column and the reply.
  EXPECT_EQ(column("bestbuy_summary_json").rfind(R"({"status":"matched","match_info":{"match_type":"manual",)", 0),
            0u)
      << column("bestbuy_summary_json");
  // Sorted by key, "fields" would come first, so this shows that the reply keeps the declared
  // order too.
  EXPECT_EQ(answer->at("projection").begin().key(), "status");

  // The match column is the summary's match; the raw column the whole answer
  // with its members in key order.
  EXPECT_EQ(Json::parse(column("bestbuy_match_json")), match);
  // The name still has its outer spaces here: trimming applies to the summary, and the raw column
  // keeps what the catalogue sent.
  EXPECT_EQ(column("bestbuy_raw_json"), canonical(catalogue_product(6543, " USB-C Hub ", "012345678905")));
  EXPECT_NE(column("bestbuy_updated_at"), "<null>");
  // Both times are equal, so the match counts as a change of the listing itself.
  EXPECT_EQ(column("bestbuy_updated_at"), column("updated_at"));
  // Applying a match fills the Best Buy columns and leaves the user's title alone.
  EXPECT_EQ(column("title"), title_before);

  // The applied SKU's clear overrides are lifted, the others stay.
  EXPECT_EQ(overrides(), "777/cleared");

  EXPECT_EQ(source_rows(), "1");
  const pipeline::SourceResultSnapshot stored = stored_snapshot();
  ASSERT_TRUE(stored.selection);
  EXPECT_EQ(stored.selection->candidate_id, "6543");
  EXPECT_EQ(stored.selection->use_origin, SourceSelectionUseOrigin::manual);

  // The announcement may arrive after the reply, so the test waits for it before it reads the
  // list.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const auto events = app_.app().events_named("source-results:changed");
  EXPECT_EQ(events.back().payload["listing_id"], id_);
  EXPECT_EQ(events.back().payload["source_id"], "bestbuy");
  // The event carries the revision of the reply, which lets a listener tell whether it already has
  // this state.
  EXPECT_EQ(events.back().payload["projection_revision"], (*answer)["projection_revision"]);
  // The listing itself is not announced; the user's choice refreshes its
  // provenance, which says so alone.
  const auto listing_events = app_.app().events_named("listings:changed");
  for (std::size_t i = listing_events_before; i < listing_events.size(); ++i)
    EXPECT_EQ(listing_events[i].payload["domains"], Json::array({"provenance"})) << listing_events[i].payload.dump();
}

TEST_F(BestBuyApplyMatch, WithoutAnOriginTheSelectionIsTheAutomationsAndProvenanceWaits) {
  const std::size_t listing_events_before = app_.app().events_named("listings:changed").size();
  // An explicit null and the word "observed" must both end as the observed origin.
  for (const Json& origin : {Json(nullptr), Json("observed")}) {
    Json args = {{"listingId", id_}, {"sku", 6543}};
    if (!origin.is_null()) args["useOrigin"] = origin;
    auto answer = app_.invoke("bestbuy_apply_match", args);
    ASSERT_TRUE(answer) << answer.error();
    const pipeline::SourceResultSnapshot stored = stored_snapshot();
    ASSERT_TRUE(stored.selection) << origin.dump();
    EXPECT_EQ(stored.selection->use_origin, SourceSelectionUseOrigin::observed) << origin.dump();
  }
  // Both announcements have to be in before the listing events are counted, otherwise the count
  // could be taken too early to mean anything.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 2));
  EXPECT_EQ(app_.app().events_named("listings:changed").size(), listing_events_before);
  // The second apply was answered from the cache.
  EXPECT_EQ(fetches(6543), 1u);
}

TEST_F(BestBuyApplyMatch, ACachedProductStandsInWhenTheCatalogueIsBusy) {
  ASSERT_TRUE(apply(6543, "manual"));
  // Dates the cached product far back, so the next apply finds it outdated and asks the catalogue
  // again.
  exec("UPDATE source_api_cache SET updated_at = '2020-01-01T00:00:00+00:00' WHERE source = 'bestbuy'");
  failing(6543, 503, "busy");
  auto answer = apply(6543, "manual");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "applied");
  // The second request shows that the catalogue was asked and answered 503; the apply still
  // succeeded because the outdated row stood in.
  EXPECT_EQ(fetches(6543), 2u) << "an old row is asked again";
  EXPECT_EQ(summary_column()["match_info"]["selected"]["sku"], 6543);
}

TEST_F(BestBuyApplyMatch, ASecondProductJoinsTheSelectionAndTheLatestClaimIsSelected) {
  ASSERT_TRUE(apply(6543, "manual"));
  auto second = apply(777, "manual");
  ASSERT_TRUE(second) << second.error();
  Json match = summary_column()["match_info"];
  // The selected products run from the earliest claim to the latest, and the last one is the
  // chosen one. The candidates below put the chosen product first instead.
  EXPECT_EQ(skus(match["selected_results"]), (std::vector<std::int64_t>{6543, 777}));
  EXPECT_EQ(match["selected"]["sku"], 777);
  EXPECT_EQ(skus(match["candidates"]), (std::vector<std::int64_t>{777, 6543}));
  EXPECT_EQ(summary_column()["fields"]["sku"], "777");
  // The source result selects both, the latest one primary.
  pipeline::SourceResultSnapshot stored = stored_snapshot();
  ASSERT_TRUE(stored.selection);
  EXPECT_EQ(stored.selection->candidate_id, "777");
  EXPECT_EQ(stored.selections.size(), 2u);

  // A claim on 6543's scope made while 777 is applied again is the later
  // one: 6543 ends last and selected, and 777's apply still writes.
  auto again = apply_with_change_while_waiting(777, [&] {
    (void)source_coordinator::claim_source_authority(*app_.state().source_coordinator, listing_id(),
                                                     SourceResultPartition::candidate("6543"), SourceId::bestbuy);
  });
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["status"], "applied");
  match = summary_column()["match_info"];
  // The order follows the claim tickets and not the order of writing. The callback only claims
  // 6543 and stores nothing, yet its ticket is newer than the running apply's, so 6543 moves to
  // the end. The apply of 777 isn't stale, because the claim was on another product's scope.
  EXPECT_EQ(skus(match["selected_results"]), (std::vector<std::int64_t>{777, 6543}));
  EXPECT_EQ(match["selected"]["sku"], 6543);
  EXPECT_EQ(summary_column()["fields"]["sku"], "6543");
}

TEST_F(BestBuyApplyMatch, AnUnreadableStoredSummaryCountsAsNone) {
  // A missing summary, a text that isn't JSON and an object without the expected members are all
  // treated as no earlier selection. The column is damaged anew in each round, since the apply
  // before it wrote a sound summary.
  for (const char* stored : {"NULL", "'not json'", "'{}'"}) {
    exec("UPDATE listings SET bestbuy_summary_json = " + std::string(stored) + " WHERE id = '" + id_ + "'");
    auto answer = apply(777, "manual");
    ASSERT_TRUE(answer) << stored << ": " << answer.error();
    EXPECT_EQ(skus(summary_column()["match_info"]["selected_results"]), std::vector<std::int64_t>{777}) << stored;
  }
}

// ---- races ----

TEST_F(BestBuyApplyMatch, AnApplyOvertakenWhileFetchingAnswersStaleAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void()> later;
  };
  // Three claims that each outdate a waiting apply: one on the same product, and two on the
  // listing's results as a whole. The last two count although source_scopes_overlap says no for
  // results against a candidate, so being overtaken is a wider rule than overlap.
  const std::vector<Case> cases = {
      {"a later apply of the same product",
       [&] {
         const std::vector<SourceResultPartition> scopes{SourceResultPartition::candidate("6543")};
         (void)source_coordinator::begin_source_candidate_operations(*app_.state().source_coordinator, listing_id(),
                                                                     SourceId::bestbuy, scopes);
       }},
      {"a lookup of the listing",
       [&] {
         (void)source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing_id(),
                                                                   SourceId::bestbuy, SourceMaterialLane::results());
       }},
      {"a clear of every product",
       [&] {
         (void)source_coordinator::claim_source_authority(*app_.state().source_coordinator, listing_id(),
                                                          SourceResultPartition::results(), SourceId::bestbuy);
       }},
  };
  // What is stored: an earlier apply of another product.
  auto earlier = apply(777, "manual");
  ASSERT_TRUE(earlier) << earlier.error();
  // Its announcement is in before the counting starts.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  for (const auto& c : cases) {
    // Taken anew for each case. As no case writes, the stored product remains 777 throughout and
    // 6543 never appears.
    const std::string before = stored_state();
    const std::size_t events_before = app_.app().events_named("source-results:changed").size();

    auto answer = apply_with_change_while_waiting(6543, c.later);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ((*answer)["status"], "stale") << c.name;
    EXPECT_EQ((*answer)["result_id"], "6543") << c.name;
    // A stale reply describes what is stored, here the earlier apply of 777, while its result_id
    // still names the product that was asked for.
    EXPECT_EQ((*answer)["projection_revision"], (*earlier)["projection_revision"]) << c.name;
    EXPECT_EQ(canonical((*answer)["projection"]), canonical(summary_column())) << c.name << ": the stored summary";
    EXPECT_FALSE(answer->contains("reason")) << c.name;
    EXPECT_EQ(stored_state(), before) << c.name;
    // Nothing changed, so nothing may be announced either.
    EXPECT_EQ(app_.app().events_named("source-results:changed").size(), events_before) << c.name;
  }
}

TEST_F(BestBuyApplyMatch, AListingDeletedWhileFetchingGetsNoSourceResult) {
  // The row disappears after the claim and before the write, so the apply has to look for the
  // listing again once it holds the lock. The answer is an error and not "stale", as there is no
  // stored state left to describe.
  auto answer = apply_with_change_while_waiting(6543, [&] { exec("DELETE FROM listings WHERE id = '" + id_ + "'"); });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(source_rows(), "0");
}

// ---- failures ----

TEST_F(BestBuyApplyMatch, AFailedFetchFailsTheCommandAndWritesNothing) {
  struct Case {
    const char* name;
    std::int64_t sku;
    std::function<void()> script;
    std::string message;
  };
  // The order matters: the last case removes the cloud token, and each case after it would fail
  // for that reason instead of its own. SKU 1002 answers with its number as text, which doesn't
  // count as a usable SKU.
  const std::vector<Case> cases = {
      {"not in the catalogue", 1001, [&] { failing(1001, 404, R"({"error":"no such product"})"); },
       R"(Best Buy lookup failed (404 Not Found): {"error":"no such product"})"},
      {"no usable SKU in the answer", 1002, [&] { product(1002, Json{{"sku", "1002"}, {"name", "Hub"}}); },
       "Best Buy match not found."},
      {"an answer that is no object", 1003, [&] { product(1003, Json::array({1, 2})); },
       "Best Buy match not found."},
      {"no cloud account", 6543, [&] { app_.put_setting("cloud_app_token", std::nullopt); },
       "Connect Kerbonix usage in Settings \u2192 Integrations."},
  };
  for (const auto& c : cases) {
    const std::string before = stored_state();
    // Scripts the failure after the state was recorded and before the command runs.
    c.script();
    auto answer = apply(c.sku, "manual");
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.message) << c.name;
    EXPECT_EQ(stored_state(), before) << c.name;
    EXPECT_EQ(source_rows(), "0") << c.name;
  }
  // No other case asks for 6543, so the zero belongs to the case without an account and shows that
  // the check comes before the request.
  EXPECT_EQ(fetches(6543), 0u) << "no request without a cloud account";
  EXPECT_TRUE(app_.app().events_named("source-results:changed").empty());
}

TEST_F(BestBuyApplyMatch, RefusedArgumentsFailBeforeAnyRequest) {
  // A SKU has to be written as a whole number that fits 64 signed bits: 6543.0 is refused despite
  // its whole value, and 9223372036854775808 is one above the largest. The last row has a good SKU
  // and an unknown origin.
  const std::vector<std::string> refused = {
      R"({"sku": 6543.5})",
      R"({"sku": 6543.0})",
      R"({"sku": "6543"})",
      R"({"sku": 9223372036854775808})",
      R"({})",
      R"({"sku": 6543, "useOrigin": "robot"})",
  };
  for (const auto& args : refused) {
    // The raw text keeps the number as written.
    std::string text = args;
    // Inserts the listing id just behind the opening brace, so the refusal can't come from a
    // missing listing. The comma is left out for "{}", where it would make the JSON itself
    // invalid.
    text.insert(1, "\"listingId\":\"" + id_ + "\"" + (args == "{}" ? "" : ","));
    auto answer = app_.invoke("bestbuy_apply_match", std::string_view(text));
    EXPECT_FALSE(answer) << args << " answered " << answer.value_or(Json()).dump();
  }
  auto no_listing = app_.invoke("bestbuy_apply_match", Json{{"sku", 6543}});
  EXPECT_FALSE(no_listing);
  // Counts requests of any kind to the cloud, so a refused argument costs the user no usage.
  EXPECT_EQ(app_.cloud().request_count(), 0u);
  EXPECT_EQ(column("bestbuy_summary_json"), "<null>");

  // A listing id that names no listing: the product is fetched, nothing is stored.
  auto unknown = app_.invoke("bestbuy_apply_match", Json{{"listingId", "no-such-listing"}, {"sku", 6543}});
  ASSERT_FALSE(unknown);
  // This error comes later than the refusals above: the arguments are well formed, and the missing
  // listing is what stops the write.
  EXPECT_EQ(unknown.error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(text("SELECT count(*) FROM listing_source_results"), "0");
}

// ---- through the program, as a script would run it ----

class BestBuyMatchInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  BestBuyMatchInvoke() : ProgramFixture("kerbonix-bestbuy-match") {}

  // Runs one command as a separate program call and reads its standard output as the answer.
  Json invoke(const std::string& command, const Json& args) {
    const Outcome outcome = run({"invoke", command, args.dump()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Parsing without exceptions turns bad output into a discarded value, which fails the object
    // check below and prints what the program wrote.
    Json answer = Json::parse(outcome.out, nullptr, false);
    EXPECT_TRUE(answer.is_object()) << outcome.out;
    return answer;
  }

  kerbonix::testing::FakeCloud cloud_;
  FakeBestBuy bestbuy_{cloud_};
};

TEST_F(BestBuyMatchInvoke, AProductIsAppliedBySkuAndClearedAgain) {
  // Has to come before the first command, as it sets up the data folder and points it at the fake
  // cloud.
  start_data_folder_at(cloud_.base_url());
  const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
  const std::string id = invoke("create_listing", Json{{"templateId", tmpl}}).value("id", "");
  ASSERT_FALSE(id.empty());
  bestbuy_.product(6543, catalogue_product(6543, "USB-C Hub", "012345678905"));

  const Json applied = invoke("bestbuy_apply_match", Json{{"listingId", id}, {"sku", 6543}, {"useOrigin", "manual"}});
  EXPECT_EQ(applied["status"], "applied");
  EXPECT_EQ(applied["result_id"], "6543");
  EXPECT_EQ(applied["projection"]["match_info"]["selected"]["sku"], 6543);
  const auto fetched = bestbuy_.requests();
  // One apply of a product not seen before makes exactly one request, addressed by SKU, with the
  // account's token and the name of the usage action.
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].path, "/integrations/bestbuy/v1/products/6543.json");
  EXPECT_EQ(fetched[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(fetched[0].header("X-Usage-Action"), "bestbuy.request");
  // Reads the database directly, so the match is known to be stored and not merely printed.
  EXPECT_EQ(text("SELECT json_extract(bestbuy_summary_json, '$.match_info.selected.sku') FROM listings WHERE id = '" +
                 id + "'"),
            "6543");

  // With a SKU the clear is limited to that product, which the candidate partition in the reply
  // confirms.
  const Json cleared = invoke("bestbuy_clear_match", Json{{"listingId", id}, {"sku", 6543}});
  EXPECT_EQ(cleared["status"], "applied");
  EXPECT_EQ(cleared["partition"], Json({{"kind", "candidate"}, {"candidate_key", "6543"}}));
  // After the clear the summary remains but changes from "matched" to "ok", with nothing selected.
  EXPECT_EQ(cleared["projection"]["status"], "ok");
  EXPECT_TRUE(cleared["projection"]["match_info"]["selected"].is_null());
  // Joins the actions of all override rows of the listing, so a second row would show up in the
  // text. The clear leaves a "cleared" row behind, the kind a later apply of the same SKU lifts.
  EXPECT_EQ(text("SELECT group_concat(candidate_key || '/' || action) FROM listing_source_match_overrides "
                 "WHERE listing_id = '" + id + "'"),
            "6543/cleared");
  // The source result row stays and its list of selections is empty; a deleted row would not
  // answer "0".
  EXPECT_EQ(text("SELECT json_array_length(snapshot_json, '$.selections') FROM listing_source_results "
                 "WHERE listing_id = '" + id + "' AND source_id = 'bestbuy'"),
            "0");
  // A clear is a change like an apply and raises the revision, so a reader can order the two
  // states.
  EXPECT_GT(cleared["projection_revision"].get<std::int64_t>(), applied["projection_revision"].get<std::int64_t>());
}

}  // namespace bestbuy_apply_match_test_detail
}  // namespace kerbonix::sources::bestbuy
