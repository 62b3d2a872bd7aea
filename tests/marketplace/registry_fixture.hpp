#pragma once
// A listing database, a fake cloud with the registry routes, a memory
// credential store holding a cloud token, a pinned clock and a recording shell.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "services/app_state.hpp"
#include "services/settings_db.hpp"
#include "db/pool_statements.hpp"
#include "listings/listing.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "listings_sync/listing_db.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_registry.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix::testing {

class RegistryFixture : public ::testing::Test {
 protected:
  ScopedEnvironment release_env{std::nullopt};
  platform::ScopedMemoryCredentialStore store;
  FixedClock clock;
  ListingDb db;
  FakeCloud cloud;
  FakeRegistry registry{cloud};
  RecordingAppHandle app;

  void SetUp() override {
    db.put_setting("cloud_integrations_base_url", registry.integrations_base_url());
    set_token("tok-123");
  }

  void set_token(std::optional<std::string> token) {
    if (token) {
      store->put(KERBONIX_APP_IDENTIFIER, "cloud_app_token", *token);
    } else {
      ASSERT_TRUE(store->remove(KERBONIX_APP_IDENTIFIER, "cloud_app_token"));
    }
  }

  // A published listing with an eBay item and a verified time.
  void add_published(const std::string& id, const std::string& item_id) {
    db.add_listing(id, "published");
    db.set(id, "ebay_item_id", item_id);
    db.set(id, "ebay_marketplace_id", std::string("EBAY_GB"));
    db.set(id, "ebay_site_id", std::int64_t{3});
    db.set(id, "ebay_last_verified_at", std::string("2026-01-01T00:00:00+00:00"));
  }

  listings::Listing listing(const std::string& id) {
    auto row = db::pool_query_one(db.pool(), "SELECT * FROM listings WHERE id = ?1", id);
    if (!row || !*row) throw std::runtime_error("no listing " + id);
    auto decoded = listings::decode_listing_row(**row);
    if (!decoded) throw std::runtime_error(decoded.error().message);
    return *decoded;
  }

  std::size_t listings_changed_events() { return app.events_named("listings:changed").size(); }
};

}  // namespace kerbonix::testing
