#pragma once
// A started application whose eBay account is connected through the fake
// cloud, with listings complete enough to publish: each a fixed-price listing
// on the "Default" template with one photo, in draft.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/process_tag.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_registry.hpp"
#include "support/listing_app_fixture.hpp"

namespace kerbonix::testing {

class PublishQueueTest : public NewListingTest {
 public:
  PublishQueueTest() {
    ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    registry_.on_register(FakeResponse{200, R"({"ok":true})"});
    make_ready(id_);
  }
  ~PublishQueueTest() override { settle(); }

  // Waits for the worker and whatever it started.
  void settle() { app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(30)); }

  // Completes the listing for publishing on that eBay site, with one photo.
  void make_ready(const std::string& id, std::int64_t site_id = 0) {
    exec(R"(UPDATE listings SET status = 'draft', ebay_item_id = NULL, title = 'Brass lamp',
              description = 'A brass desk lamp.', price = 25, category_id = '1234', category_name = 'Lamps',
              ebay_listing_type = 'FixedPriceItem', ebay_listing_duration = 'GTC', ebay_quantity = 1,
              ebay_postal_code = '10001', ebay_dispatch_time_max = 2, ebay_shipping_type = 'Flat',
              ebay_shipping_service = 'USPSPriority', ebay_shipping_services_json = '[]', ebay_shipping_cost = 5,
              ebay_shipping_free = 0, ebay_returns_accepted_option = 'ReturnsAccepted',
              ebay_returns_within_option = 'Days_30', ebay_refund_option = 'MoneyBack',
              ebay_shipping_cost_paid_by_option = 'Buyer', ebay_promotion_general_enabled = 0,
              ebay_promotion_priority_enabled = 0, ebay_site_id = )" +
         std::to_string(site_id) + " WHERE id = '" + id + "'");
    const std::string photo = "photo-of-" + id;
    const auto path = app_.root() / (photo + ".jpg");
    std::ofstream(path, std::ios::binary) << "jpeg bytes of " << photo;
    exec("INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at) VALUES ('" + photo + "', '" +
         id + "', '" + path.string() + "', 'h-" + id + "', 0, '2026-01-01T00:00:00Z')");
  }

  // One more ready listing.
  std::string new_ready_listing(std::int64_t site_id = 0) {
    const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
    auto created = app_.invoke("create_listing", Json{{"templateId", tmpl}});
    EXPECT_TRUE(created) << created.error();
    const std::string id = created ? std::string((*created)["id"]) : std::string();
    make_ready(id, site_id);
    return id;
  }

  // Staged as publish_listing_now leaves it, without starting a worker; the
  // given order is the queue's.
  void stage_in_database(const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      exec("UPDATE listings SET status = 'publish_staged', updated_at = '2026-01-01T00:00:0" + std::to_string(i) +
           ".000+00:00' WHERE id = '" + ids[i] + "'");
      exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)"
           " VALUES ('job-" + ids[i] + "', 'publish', 'listing', '" + ids[i] +
           "', 'staged', 'staged', 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
    }
  }

  // The tag of a process that has ended: this one's pid with a later start.
  static std::string ended_process_tag() {
    const std::string own = platform::current_process_tag();
    return own.substr(0, own.find('-')) + "-" + std::to_string(std::stoull(own.substr(own.find('-') + 1)) + 1);
  }
  // As a process killed after its worker claimed them leaves the listings:
  // "publishing", the publish job running, the claim naming that process by
  // its tag and, unless it is of an earlier build, its mark.
  void left_in_flight(const std::vector<std::string>& ids, const std::string& process_tag = ended_process_tag(),
                      const std::optional<std::string>& process_mark = std::nullopt) {
    const std::string mark = process_mark ? "'" + *process_mark + "'" : "NULL";
    for (const std::string& id : ids) {
      exec("UPDATE listings SET status = 'publishing' WHERE id = '" + id + "'");
      exec("UPDATE jobs SET status = 'running', stage = 'publishing' WHERE entity_id = '" + id + "'");
      exec("INSERT INTO publish_claims (listing_id, process_tag, claimed_at, process_mark) VALUES ('" + id + "', '" +
           process_tag + "', 'c', " + mark + ") ON CONFLICT(listing_id) DO UPDATE SET process_tag = "
           "excluded.process_tag, process_mark = excluded.process_mark");
    }
  }

  std::string column_of(const std::string& id, const std::string& name) {
    return text("SELECT " + name + " FROM listings WHERE id = '" + id + "'");
  }
  // "status|stage|progress|error" of the listing's newest job of that type.
  std::string job_of(const std::string& id, std::string_view type = "publish") {
    return text("SELECT status || '|' || stage || '|' || progress || '|' || coalesce(error, '<none>') FROM jobs "
                "WHERE job_type = '" + std::string(type) + "' AND entity_id = '" + id +
                "' ORDER BY created_at DESC, rowid DESC LIMIT 1");
  }
  std::string count(const std::string& sql) { return text("SELECT count(*) FROM " + sql); }

  // The stages the listing's publish job was announced at, in order.
  std::vector<std::string> job_stages(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& event : app_.app().events_named("job:progress")) {
      const Json& p = event.payload;
      if (p.value("entity_id", "") == id && p.value("job_type", "") == "publish") {
        out.push_back(p.value("stage", "") + ":" + std::to_string(p.value("progress", -1)));
      }
    }
    return out;
  }

  FakeEbay ebay_{app_.cloud()};
  FakeRegistry registry_{app_.cloud()};
};

}  // namespace kerbonix::testing
