// bestbuy_clear_match through the real dispatch, on listings whose Best Buy
// columns and Best Buy source result are written straight into the tables:
// who clears and how far, one product or every one, a listing whose choice
// predates its source result, a clear overtaken by a later claim, and the
// refusals.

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
#include "sources/bestbuy/bestbuy_projection.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_clear_match_test_detail {

namespace sp = sources::pipeline;
using Origin = sp::SourceSelectionUseOrigin;

constexpr std::string_view kStoredAt = "2026-01-01T00:00:00+00:00";
constexpr std::string_view kRaw = R"({"sku":1,"stored":"raw"})";

BestBuyProduct item(std::int64_t sku, std::string name) {
  BestBuyProduct product;
  product.sku = sku;
  product.name = std::move(name);
  product.manufacturer = "Maker " + std::to_string(sku);
  return product;
}

// A manual match choosing `selected` (the last one primary) among `candidates`.
BestBuySummary chosen(std::vector<BestBuyProduct> selected, std::vector<BestBuyProduct> candidates) {
  BestBuyMatch match;
  match.match_type = "upc";
  match.reason = "UPC match";
  if (!selected.empty()) match.selected = selected.back();
  match.selected_results = std::move(selected);
  match.candidates = std::move(candidates);
  match.query.upc = "012345678905";
  BestBuySummary summary;
  summary.status = "matched";
  if (match.selected) summary.fields = bestbuy_product_field_values(*match.selected);
  summary.notes = std::vector<std::string>{"kept"};
  summary.match_info = std::move(match);
  return summary;
}

std::vector<std::int64_t> skus(const Json& products) {
  std::vector<std::int64_t> out;
  for (const auto& p : products) out.push_back(p["sku"].get<std::int64_t>());
  return out;
}

class BestBuyClearMatch : public kerbonix::testing::NewListingTest {
 protected:
  AppState& state() { return app_.state(); }
  db::Pool& pool() { return *state().db; }

  void set_summary(const std::optional<std::string>& summary_text) {
    auto done = db::pool_execute(pool(),
                                 "UPDATE listings SET bestbuy_summary_json = ?1, bestbuy_match_json = 'old', "
                                 "bestbuy_raw_json = ?2, updated_at = ?3 WHERE id = ?4",
                                 summary_text, std::string(kRaw), std::string(kStoredAt), id_);
    ASSERT_TRUE(done) << done.error().message;
  }
  void set_summary(const BestBuySummary& summary) { set_summary(encode_bestbuy_summary_json(summary)); }

  void store_source_result(const sp::SourceResultSnapshot& snapshot) {
    auto done = db::begin_immediate_write(pool(), [&](db::Connection& conn) {
      return sp::commit_source_result_material(conn, id_, SourceId::bestbuy, snapshot, true);
    });
    ASSERT_TRUE(done) << done.error().message;
  }

  Result<Json> invoke(Json args) {
    if (!args.contains("listingId")) args["listingId"] = id_;
    return app_.invoke("bestbuy_clear_match", args);
  }
  Json clear(Json args) {
    auto answer = invoke(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(Json());
  }
  Json summary_column() { return Json::parse(column("bestbuy_summary_json")); }

  // "<key>=<action>" of the listing's Best Buy overrides, by key.
  std::vector<std::string> overrides() { return kerbonix::testing::source_override_rows(pool(), id_, "bestbuy"); }
  // Every key the stored source result still selects, whoever chose it.
  std::set<std::string> selected_keys() {
    auto target = sp::load_selected_candidate_keys(pool(), id_, SourceId::bestbuy, false, true);
    EXPECT_TRUE(target) << target.error();
    return target ? target->candidate_keys : std::set<std::string>{};
  }
  std::string source_rows() {
    return text("SELECT count(*) FROM listing_source_results WHERE listing_id = '" + id_ +
                "' AND source_id = 'bestbuy'");
  }
  // What a reply without writes must leave exactly as it was.
  std::string stored_state() {
    return text("SELECT coalesce(bestbuy_summary_json, '-') || '|' || coalesce(bestbuy_match_json, '-') || '|' ||"
                " coalesce(bestbuy_raw_json, '-') || '|' || updated_at FROM listings WHERE id = '" + id_ + "'") +
           "|" + text("SELECT count(*) FROM listing_source_match_overrides") + "|" +
           text("SELECT coalesce(max(projection_revision), 0) FROM listing_source_results") + "|" +
           text("SELECT count(*) FROM listing_source_events");
  }
};

// ---- who clears, and how far ----

// A source result chosen partly by the user and partly by the automation:
// SKU 1 by the automation, 2 by the user, 3 by both.
sp::SourceResultSnapshot mixed_origin_result() {
  const std::vector<std::pair<std::string, Origin>> picks = {
      {"1", Origin::observed}, {"2", Origin::manual}, {"3", Origin::observed}, {"3", Origin::manual}};
  sp::SourceResultSnapshot snapshot;
  snapshot.status = sp::SourceStatus::success;
  for (const auto& [key, origin] : picks) {
    snapshot.candidates.push_back(sp::SourceCandidate{.id = key});
    sp::SourceEvidenceCandidate evidence;
    evidence.source_id = "bestbuy";
    evidence.result_id = key;
    evidence.evidence_kind = "cached_result";
    evidence.field_values = {{"title", "Product " + key}};
    snapshot.evidence.push_back(std::move(evidence));
    snapshot.selections.push_back(sp::SourceSelection{.candidate_id = key, .use_origin = origin});
  }
  snapshot.selection = snapshot.selections[3];
  snapshot.updated_at = std::string(kStoredAt);
  return snapshot;
}

struct OriginCase {
  std::string name;
  Json args;
  std::string status;
  std::vector<std::string> overrides;  // "<key>=<action>"
  std::set<std::string> remaining;     // keys the source result still selects
  std::vector<std::int64_t> summary_selected;

  friend void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
};

class BestBuyClearMatchOrigins : public BestBuyClearMatch, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(BestBuyClearMatchOrigins, ClearsWhatTheOriginAndScopeCover) {
  const OriginCase& c = GetParam();
  const std::vector<BestBuyProduct> products{item(1, "One"), item(2, "Two"), item(3, "Three")};
  set_summary(chosen(products, products));
  store_source_result(mixed_origin_result());
  const std::string before = stored_state();

  const Json answer = clear(c.args);

  EXPECT_EQ(answer.at("status"), c.status);
  EXPECT_EQ(overrides(), c.overrides);
  EXPECT_EQ(selected_keys(), c.remaining);
  EXPECT_EQ(skus(summary_column()["match_info"]["selected_results"]), c.summary_selected);
  if (c.status == "unchanged") {
    EXPECT_EQ(stored_state(), before) << "nothing is written";
  }
}

const std::set<std::string> kAllSelected{"1", "2", "3"};
const std::vector<std::int64_t> kAllProducts{1, 2, 3};
const std::vector<std::string> kAllCleared{"1=cleared", "2=cleared", "3=cleared"};

INSTANTIATE_TEST_SUITE_P(
    Cases, BestBuyClearMatchOrigins,
    ::testing::Values(
        OriginCase{"UserClearsEverySelection", Json::object(), "applied", kAllCleared, {}, {}},
        OriginCase{"UserClearIgnoresTheScope", Json{{"clearOrigin", "user"}, {"clearScope", "all"}}, "applied",
                   kAllCleared, {}, {}},
        OriginCase{"AutomationClearsOnlyWhatItAloneChose", Json{{"clearOrigin", "automation"}}, "applied",
                   {"1=auto_cleared"}, {"2", "3"}, {2, 3}},
        OriginCase{"AutomationWithAllClearsEverySelection", Json{{"clearOrigin", "automation"}, {"clearScope", "all"}},
                   "applied", {"1=auto_cleared", "2=auto_cleared", "3=auto_cleared"}, {}, {}},
        OriginCase{"ASkuClearsThatProductOnly", Json{{"sku", 2}}, "applied", {"2=cleared"}, {"1", "3"}, {1, 3}},
        OriginCase{"ASkuThatIsNotSelectedClearsNothing", Json{{"sku", 77}}, "unchanged", {}, kAllSelected,
                   kAllProducts},
        OriginCase{"AutomationCannotNameTheUsersChoice", Json{{"clearOrigin", "automation"}, {"sku", 2}},
                   "unchanged", {}, kAllSelected, kAllProducts},
        OriginCase{"NullsAreTheDefaults", Json{{"sku", nullptr}, {"clearOrigin", nullptr}, {"clearScope", nullptr}},
                   "applied", kAllCleared, {}, {}}),
    [](const auto& info) { return info.param.name; });

// ---- what the summary keeps ----

TEST_F(BestBuyClearMatch, ClearingOneProductLeavesTheRestInOrderWithTheLastSelected) {
  const std::vector<BestBuyProduct> products{item(10, "A"), item(20, "B"), item(30, "C")};
  set_summary(chosen(products, products));

  const Json answer = clear(Json{{"sku", 20}});

  EXPECT_EQ(answer.at("status"), "applied");
  EXPECT_EQ(answer.at("result_id"), "20");
  EXPECT_EQ(answer.at("partition"), Json({{"kind", "candidate"}, {"candidate_key", "20"}}));
  EXPECT_FALSE(answer.contains("reason"));
  const Json summary = summary_column();
  EXPECT_EQ(common::canonical_json_string(answer.at("projection")), common::canonical_json_string(summary));
  EXPECT_EQ(summary["status"], "matched");
  const Json& match = summary["match_info"];
  EXPECT_EQ(skus(match["selected_results"]), (std::vector<std::int64_t>{10, 30}));
  EXPECT_EQ(match["selected"]["sku"], 30);
  EXPECT_EQ(summary["fields"]["sku"], "30");
  EXPECT_EQ(summary["fields"]["brand"], "Maker 30");
  // The match keeps its kind, reason, candidates and query; the notes stay.
  EXPECT_EQ(match["match_type"], "upc");
  EXPECT_EQ(match["reason"], "UPC match");
  EXPECT_EQ(skus(match["candidates"]), (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(match["query"]["upc"], "012345678905");
  EXPECT_EQ(summary["notes"], Json::array({"kept"}));

  EXPECT_EQ(Json::parse(column("bestbuy_match_json")), match);
  EXPECT_EQ(column("bestbuy_raw_json"), kRaw);
  EXPECT_NE(column("updated_at"), kStoredAt);
  EXPECT_EQ(column("bestbuy_updated_at"), column("updated_at"));
  EXPECT_EQ(overrides(), std::vector<std::string>{"20=cleared"});

  // Without a stored source result one is rebuilt from the cleared summary,
  // its selections the user's.
  EXPECT_EQ(source_rows(), "1");
  EXPECT_EQ(selected_keys(), (std::set<std::string>{"10", "30"}));
  auto user_only = sp::load_selected_candidate_keys(pool(), id_, SourceId::bestbuy, true, false);
  ASSERT_TRUE(user_only) << user_only.error();
  EXPECT_TRUE(user_only->candidate_keys.empty()) << "an automation clear finds nothing of its own";

  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const auto events = app_.app().events_named("source-results:changed");
  EXPECT_EQ(events.back().payload["source_id"], "bestbuy");
  EXPECT_EQ(events.back().payload["projection_revision"], answer.at("projection_revision"));
}

// A listing without a stored source result whose summary chose [A, B]: its
// products stand for the selections, for the user only.
TEST_F(BestBuyClearMatch, WithoutAStoredResultTheSummarysChoiceIsTheUsersToClear) {
  struct Case {
    const char* name;
    std::vector<BestBuyProduct> candidates;
    std::string status;
  };
  const BestBuyProduct a = item(1, "A"), b = item(2, "B");
  for (const Case& c : {Case{"with candidates", {a, b}, "ok"}, Case{"without candidates", {}, "empty"}}) {
    exec("DELETE FROM listing_source_results");
    exec("DELETE FROM listing_source_match_overrides");
    set_summary(chosen({a, b}, c.candidates));
    const std::string before = stored_state();

    const Json untouched = clear(Json{{"clearOrigin", "automation"}});
    EXPECT_EQ(untouched.at("status"), "unchanged") << c.name;
    EXPECT_EQ(stored_state(), before) << c.name;

    const Json answer = clear(Json::object());
    EXPECT_EQ(answer.at("status"), "applied") << c.name;
    EXPECT_TRUE(answer.at("result_id").is_null()) << c.name;
    EXPECT_EQ(answer.at("partition"), Json({{"kind", "results"}})) << c.name;
    const Json summary = summary_column();
    EXPECT_EQ(summary["status"], c.status) << c.name;
    EXPECT_TRUE(summary["match_info"]["selected_results"].empty()) << c.name;
    EXPECT_TRUE(summary["match_info"]["selected"].is_null()) << c.name;
    EXPECT_TRUE(summary["fields"].is_null()) << c.name;
    EXPECT_EQ(overrides(), (std::vector<std::string>{"1=cleared", "2=cleared"})) << c.name;
    EXPECT_EQ(source_rows(), "1") << c.name;
    EXPECT_TRUE(selected_keys().empty()) << c.name;
  }
}

TEST_F(BestBuyClearMatch, AnEmptyCandidateListWinsOverARemainingSelection) {
  set_summary(chosen({item(1, "A"), item(2, "B")}, {}));
  store_source_result(mixed_origin_result());
  const Json answer = clear(Json{{"sku", 1}});
  EXPECT_EQ(answer.at("status"), "applied");
  const Json summary = summary_column();
  EXPECT_EQ(summary["status"], "empty");
  EXPECT_EQ(summary["match_info"]["selected"]["sku"], 2);
}

TEST_F(BestBuyClearMatch, ASelectionWithoutAReadableSummaryLeavesTheIdleSummary) {
  for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>("{oops")}) {
    exec("DELETE FROM listing_source_results");
    set_summary(stored);
    store_source_result(mixed_origin_result());

    const Json answer = clear(Json::object());

    EXPECT_EQ(answer.at("status"), "applied");
    EXPECT_EQ(column("bestbuy_summary_json"), R"({"status":"idle","match_info":null,"fields":null,"notes":null})");
    EXPECT_EQ(column("bestbuy_match_json"), "null");
    EXPECT_EQ(column("bestbuy_raw_json"), kRaw);
    EXPECT_TRUE(selected_keys().empty());
  }
}

TEST_F(BestBuyClearMatch, NothingSelectedAnswersUnchangedWithTheStoredSummary) {
  const BestBuySummary summary = chosen({}, {item(1, "A")});
  set_summary(summary);
  const std::string before = stored_state();
  for (const Json& args : {Json::object(), Json{{"sku", 1}}, Json{{"sku", -5}}}) {
    const Json answer = clear(args);
    EXPECT_EQ(answer.at("status"), "unchanged") << args.dump();
    EXPECT_EQ(common::canonical_json_string(answer.at("projection")),
              common::canonical_json_string(Json::parse(encode_bestbuy_summary_json(summary))))
        << args.dump();
  }
  EXPECT_EQ(stored_state(), before);
}

// ---- refusals ----

TEST_F(BestBuyClearMatch, RefusesWhatItCannotRead) {
  set_summary(chosen({item(1, "A")}, {item(1, "A")}));
  const std::string before = stored_state();
  auto unknown = invoke(Json{{"listingId", "no-such-listing"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Listing not found. Refresh the list.");
  for (const Json& args : {Json{{"sku", 1.5}}, Json{{"sku", "1"}}, Json{{"clearOrigin", "robot"}},
                           Json{{"clearScope", "everything"}}}) {
    auto refused = invoke(args);
    EXPECT_FALSE(refused) << args.dump() << " answered " << refused.value_or(Json()).dump();
  }
  const std::string too_big = R"({"listingId":")" + id_ + R"(","sku":9223372036854775808})";
  EXPECT_FALSE(app_.invoke("bestbuy_clear_match", std::string_view(too_big)));
  EXPECT_EQ(stored_state(), before);
}

// ---- racing clears ----

TEST_F(BestBuyClearMatch, AClearOvertakenByALaterClaimAnswersStaleAndWritesNothing) {
  struct Case {
    const char* name;
    Json args;
    SourceResultPartition scope;
  };
  const BestBuySummary summary = chosen({item(1, "A"), item(2, "B")}, {item(1, "A"), item(2, "B")});
  set_summary(summary);
  store_source_result(build_bestbuy_source_snapshot(summary, kStoredAt, Origin::manual));
  const std::string before = stored_state();
  SourceCoordinator& coordinator = *state().source_coordinator;

  for (const Case& c : {Case{"one product", Json{{"sku", 2}}, SourceResultPartition::candidate("2")},
                        Case{"every product", Json::object(), SourceResultPartition::results()}}) {
    auto ticket = [&] {
      return source_coordinator::authority_claim_ticket(coordinator, listing_id(), SourceId::bestbuy, c.scope);
    };
    const std::uint64_t ticket_before = ticket();
    // The clear claims while the listing is held; a later claim of the same
    // scope is made before it gets the lock.
    auto write_lock = db::listing_write_lock(*state().listing_write_locks, listing_id());
    write_lock->lock();
    auto earlier = std::async(std::launch::async, [&] { return clear(c.args); });
    const bool claimed = kerbonix::testing::spin_until([&] { return ticket() > ticket_before; });
    const SourceAuthorityToken later =
        source_coordinator::claim_source_authority(coordinator, listing_id(), c.scope, SourceId::bestbuy);
    write_lock->unlock();
    ASSERT_TRUE(claimed) << c.name;

    const Json answer = earlier.get();
    EXPECT_EQ(answer.at("status"), "stale") << c.name;
    EXPECT_LT(answer.at("authority_generation").get<std::uint64_t>(), later.sequence) << c.name;
    EXPECT_EQ(common::canonical_json_string(answer.at("projection")),
              common::canonical_json_string(Json::parse(encode_bestbuy_summary_json(summary))))
        << c.name << ": the stored summary";
    EXPECT_EQ(stored_state(), before) << c.name;
    EXPECT_EQ(selected_keys(), (std::set<std::string>{"1", "2"})) << c.name;
  }
}

}  // namespace bestbuy_clear_match_test_detail
}  // namespace kerbonix::sources::bestbuy
