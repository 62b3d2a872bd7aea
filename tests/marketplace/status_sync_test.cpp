#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "marketplace/registry_fixture.hpp"
#include "marketplace/status_sync.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::marketplace {
namespace {

using kerbonix::testing::FakeRegistry;
using kerbonix::testing::FakeResponse;
using ::testing::IsEmpty;

class StatusSync : public kerbonix::testing::RegistryFixture {
 protected:
  Result<MarketplaceStatusSyncResult> sync() { return sync_marketplace_statuses(app, db.pool()); }
  std::optional<std::string> cursor() { return db.setting(std::string(kMarketplaceStatusCursorKey)); }

  // Three records: a listing that does not exist here, a status that maps to
  // nothing, and the end of a published listing.
  void script_mixed_page(std::optional<std::string> synced_at) {
    add_published("L1", "110");
    add_published("L2", "220");
    registry.on_changes(FakeRegistry::changes_answer(
        {FakeRegistry::record("gone", "330", "ended"), FakeRegistry::record("L2", "220", "draft"),
         FakeRegistry::record("L1", "110", "ended", std::nullopt, std::string("2026-03-01T00:00:00Z"))},
        std::move(synced_at)));
  }
};

TEST_F(StatusSync, AppliesAPageAndAnnouncesItOnce) {
  script_mixed_page("2026-03-01T00:00:01.000Z ");
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->checked_count, 3u);
  EXPECT_EQ(result->applied_count, 1u);
  EXPECT_FALSE(result->skipped);
  EXPECT_EQ(db.text("L1", "status"), "ended");
  EXPECT_EQ(db.text("L1", "ebay_last_verified_at"), "2026-03-01T00:00:00Z");
  EXPECT_EQ(db.text("L2", "status"), "published");
  EXPECT_EQ(cursor(), "2026-03-01T00:00:01.000Z");
  auto events = app.events_named("listings:changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].payload.is_null());

  auto sent = registry.changes_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "limit=200");
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(sent[0].header("X-Kerbonix-Version"), KERBONIX_VERSION);
  EXPECT_EQ(sent[0].header("X-Kerbonix-Client"), "desktop");

  // The same registry state again: asked from the new cursor, nothing changes.
  auto again = sync();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->checked_count, 3u);
  EXPECT_EQ(again->applied_count, 0u);
  EXPECT_EQ(app.events_named("listings:changed").size(), 1u);
  EXPECT_EQ(registry.changes_requests().at(1).query, "limit=200&since=2026-03-01T00%3A00%3A01.000Z");
}

TEST_F(StatusSync, SkipsWithoutAToken) {
  set_token(std::nullopt);
  script_mixed_page("c1");
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->ok);
  EXPECT_TRUE(result->skipped);
  EXPECT_EQ(result->checked_count, 0u);
  EXPECT_EQ(result->applied_count, 0u);
  EXPECT_THAT(cloud.requests(), IsEmpty());
  EXPECT_EQ(cursor(), std::nullopt);
  EXPECT_EQ(listings_changed_events(), 0u);
}

TEST_F(StatusSync, CursorInTheQuery) {
  struct Case {
    std::optional<std::string> stored;
    std::string query;
  } cases[] = {
      {std::nullopt, "limit=200"},
      {"   ", "limit=200"},
      {"2026-01-01T10:00:00.000Z", "limit=200&since=2026-01-01T10%3A00%3A00.000Z"},
      {" 2026-01-01T10:00:00+02:00 ", "limit=200&since=2026-01-01T10%3A00%3A00%2B02%3A00"},
      {"a b/c~d_e", "limit=200&since=a%20b%2Fc~d_e"},
  };
  registry.on_changes(FakeRegistry::changes_answer({}, std::nullopt));
  for (const auto& c : cases) {
    cloud.clear_requests();
    db.exec("DELETE FROM settings WHERE key = 'marketplace_status_last_synced_at'");
    if (c.stored) db.put_setting(std::string(kMarketplaceStatusCursorKey), *c.stored);
    ASSERT_TRUE(sync());
    ASSERT_EQ(registry.changes_requests().size(), 1u);
    EXPECT_EQ(registry.changes_requests()[0].query, c.query) << c.stored.value_or("<none>");
  }
  EXPECT_EQ(marketplace_changes_path("é"), "/marketplace/listings/changes?limit=200&since=%C3%A9");
}

TEST_F(StatusSync, PagesWithoutACursorLeaveTheStoredOne) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> cursor;
  } cases[] = {
      {"empty page with a cursor", R"({"synced_at":"c2","items":[]})", "c2"},
      {"no synced_at", R"({"items":[]})", "c1"},
      {"null synced_at", R"({"synced_at":null,"items":[]})", "c1"},
      {"blank synced_at", R"({"synced_at":"  ","items":[]})", "c1"},
  };
  for (const auto& c : cases) {
    db.put_setting(std::string(kMarketplaceStatusCursorKey), "c1");
    registry.on_changes(FakeResponse{.status = 200, .body = c.body});
    auto result = sync();
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->checked_count, 0u) << c.name;
    EXPECT_EQ(cursor(), c.cursor) << c.name;
  }
  EXPECT_EQ(listings_changed_events(), 0u);
}

TEST_F(StatusSync, FailuresChangeNothing) {
  add_published("L1", "110");
  db.put_setting(std::string(kMarketplaceStatusCursorKey), "c1");
  struct Case {
    const char* name;
    FakeResponse response;
    std::string error;
  } cases[] = {
      {"no items", FakeResponse{.status = 200, .body = R"({"synced_at":"c9"})"}, "error decoding response body"},
      {"not json", FakeResponse{.status = 200, .body = "<html>"}, "error decoding response body"},
      {"a bad record", FakeResponse{.status = 200, .body = R"({"synced_at":"c9","items":[{"app_status":5}]})"},
       "error decoding response body"},
      {"server error", FakeResponse{.status = 500, .body = "oops"},
       "Marketplace status sync failed (500 Internal Server Error): oops"},
      {"teapot", FakeResponse{.status = 418, .body = "tea"}, "Marketplace status sync failed (418 I'm a teapot): tea"},
      {"a long body, quoted cut short", FakeResponse{.status = 500, .body = std::string(5000, 'x')},
       "Marketplace status sync failed (500 Internal Server Error): " + std::string(2000, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    registry.on_changes(c.response);
    auto result = sync();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_EQ(cursor(), "c1");
  EXPECT_EQ(db.text("L1", "status"), "published");
  EXPECT_EQ(listings_changed_events(), 0u);
}

TEST_F(StatusSync, ADatabaseFailureStopsThePageAndKeepsTheCursor) {
  script_mixed_page("c9");
  db.put_setting(std::string(kMarketplaceStatusCursorKey), "c1");
  // Any write to L1 now fails inside the database.
  db.exec("CREATE TRIGGER refuse_l1 BEFORE UPDATE ON listings WHEN OLD.id = 'L1'"
          " BEGIN SELECT RAISE(ABORT, 'listing is locked'); END");
  auto result = sync();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("listing is locked"), std::string::npos) << result.error();
  EXPECT_EQ(cursor(), "c1");
  EXPECT_EQ(listings_changed_events(), 0u);
}

TEST_F(StatusSync, TheCommandAnswersTheResultRecord) {
  auto state = std::make_shared<AppState>();
  state->db = db.pool_ptr();
  app.manage(state);
  script_mixed_page("c5");

  bool ok = false;
  Json answer;
  app::run_command(app, "sync_marketplace_statuses", Json::object(), [&](bool success, Json value) {
    ok = success;
    answer = std::move(value);
  });
  ASSERT_TRUE(ok) << answer.dump();
  EXPECT_EQ(answer.dump(), R"({"ok":true,"checked_count":3,"applied_count":1,"skipped":false})");
  EXPECT_EQ(listings_changed_events(), 1u);

  registry.on_changes(FakeResponse{.status = 502, .body = "down"});
  app::run_command(app, "sync_marketplace_statuses", Json::object(), [&](bool success, Json value) {
    ok = success;
    answer = std::move(value);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, Json("Marketplace status sync failed (502 Bad Gateway): down"));
}

}  // namespace
}  // namespace kerbonix::marketplace

namespace kerbonix::marketplace {
namespace {

TEST(StatusSyncCommand, RunsThroughTheRealStartUpAndDispatch) {
  kerbonix::testing::TempApp temp;
  kerbonix::testing::FakeRegistry registry(temp.cloud());
  db::Pool& pool = *temp.state().db;
  auto tpl = db::pool_query_one(pool, "SELECT id FROM templates ORDER BY id LIMIT 1");
  ASSERT_TRUE(tpl && *tpl);
  const std::string template_id = (*tpl)->get_text(0);
  ASSERT_TRUE(db::pool_execute(pool,
                               "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                               " item_specifics_json, created_at, updated_at, ebay_item_id, ebay_last_verified_at)"
                               " VALUES ('L1', ?1, 'published', 'T', '', 0.0, '', '{}', 't0', 't0', '110', 't0')",
                               template_id));
  registry.on_changes(FakeRegistry::changes_answer({FakeRegistry::record("L1", "110", "ended")}, "c1"));

  auto answer = temp.invoke("sync_marketplace_statuses", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"ok":true,"checked_count":1,"applied_count":1,"skipped":false})");
  EXPECT_EQ(temp.app().events_named("listings:changed").size(), 1u);
  EXPECT_EQ(registry.changes_requests().at(0).header("Authorization"), "Bearer test-cloud-token");
  auto status = db::pool_query_one(pool, "SELECT status FROM listings WHERE id = 'L1'");
  ASSERT_TRUE(status && *status);
  EXPECT_EQ((*status)->get_text(0), "ended");
}

}  // namespace
}  // namespace kerbonix::marketplace
