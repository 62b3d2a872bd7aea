#pragma once
// A started application holding one listing that is live on eBay and complete
// enough to publish, with the fake cloud's eBay proxy and listing registry
// answering: eBay connected, every Trading call of the lifecycle accepted.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/listing.hpp"
#include "listings/save_form.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_registry.hpp"
#include "support/listing_app_fixture.hpp"

namespace kerbonix::testing {

class LiveListingTest : public NewListingTest {
 public:
  static constexpr std::string_view kItemId = "110001";

  LiveListingTest() {
    ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    for (const char* call : {"ReviseFixedPriceItem", "ReviseItem", "EndItem"}) {
      ebay_.script_trading(call, FakeEbay::trading_issues_answer(call, {}));
    }
    exec(R"(UPDATE listings SET status = 'published', ebay_item_id = '110001', title = 'Brass lamp',
              description = 'A brass desk lamp.', price = 25, category_id = '1234', category_name = 'Lamps',
              item_specifics_json = '{"Brand":"Acme"}', ebay_listing_type = 'FixedPriceItem',
              ebay_listing_duration = 'GTC', ebay_quantity = 1, ebay_postal_code = '10001',
              ebay_dispatch_time_max = 2, ebay_shipping_type = 'Flat', ebay_shipping_service = 'USPSPriority',
              ebay_shipping_services_json = '[]', ebay_shipping_cost = 5, ebay_shipping_free = 0,
              ebay_returns_accepted_option = 'ReturnsAccepted', ebay_returns_within_option = 'Days_30',
              ebay_refund_option = 'MoneyBack', ebay_shipping_cost_paid_by_option = 'Buyer',
              ebay_promotion_general_enabled = 0, ebay_promotion_priority_enabled = 0,
              ebay_package_weight_major = 0, ebay_package_weight_minor = 0, ebay_package_length = 0,
              ebay_package_width = 0, ebay_package_depth = 0, ebay_buy_it_now_price = 0, ebay_reserve_price = 0)");
  }
  ~LiveListingTest() override { app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20)); }

  // `count` photo rows of the listing, "photo-<order_index>", each naming a
  // small file; inserted last one first, so that their order is theirs alone.
  void add_photos(int count) {
    for (int i = count - 1; i >= 0; --i) {
      const std::string id = "photo-" + std::to_string(i);
      const auto path = app_.root() / (id + ".jpg");
      std::ofstream(path, std::ios::binary) << "jpeg bytes of " << id;
      exec("INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at) VALUES ('" + id + "', '" +
           id_ + "', '" + path.string() + "', 'h" + std::to_string(i) + "', " + std::to_string(i) +
           ", '2026-01-01T00:00:00Z')");
    }
  }

  listings::Listing stored() {
    auto conn = app_.state().db->acquire();
    auto row = (*conn)->query_one("SELECT * FROM listings WHERE id = ?1", id_);
    EXPECT_TRUE(row && *row);
    return *listings::decode_listing_row(**row);
  }
  // The editor's form of the listing as stored.
  Json form() {
    Json form = listings::testing::save_form_of(stored());
    form["id"] = id_;
    return form;
  }

  // "status|stage|progress|error" of the newest job of that type on the
  // listing, "<no row>" when it has none.
  std::string job(std::string_view type) {
    return text("SELECT status || '|' || stage || '|' || progress || '|' || coalesce(error, '<none>') FROM jobs "
                "WHERE job_type = '" + std::string(type) + "' AND entity_id = '" + id_ +
                "' ORDER BY created_at DESC, rowid DESC LIMIT 1");
  }
  std::string job_count() { return text("SELECT count(*) FROM jobs"); }

  std::size_t events(std::string_view name) { return app_.app().events_named(name).size(); }

  FakeEbay ebay_{app_.cloud()};
  FakeRegistry registry_{app_.cloud()};
};

}  // namespace kerbonix::testing
