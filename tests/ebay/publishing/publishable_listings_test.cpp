// Which staged listings may go to eBay: those whose template's marketplace is
// eBay. The others go back to draft with a publish job that says why.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/publishing/publish_execution.hpp"
#include "support/listing_app_fixture.hpp"

namespace kerbonix::ebay::publishing {
namespace publishable_listings_test_detail {

// Checks how filter_publishable_listings splits a batch of staged listings, by what it returns and
// by the rows it leaves in the database. The fixture stages each listing through create_listing
// and a direct status update, and reads results back with SQL. The test stages its cases, breaks
// one listing's template link and plants an earlier job, then runs the filter once over all ids,
// so the order of the kept ones can be checked too.
class EbayPublishFilter : public kerbonix::testing::NewListingTest {
 protected:
  // A staged listing on a new template of that marketplace.
  std::string staged_on(const std::string& marketplace) {
    const std::string tmpl = "tmpl-" + std::to_string(++made_);
    // Copies the Default template's row, changing id, name and marketplace. The marketplace is
    // stored exactly as given, blanks and capitals included, but is spliced into the SQL
    // unescaped, so it must hold no single quote.
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
         "created_at, updated_at, marketplace) SELECT '" + tmpl + "', '" + tmpl + "', fields_json, "
         "default_settings_json, ai_prompt, ai_schema_json, created_at, updated_at, '" + marketplace +
         "' FROM templates WHERE name = 'Default'");
    auto created = app_.invoke("create_listing", Json{{"templateId", tmpl}});
    EXPECT_TRUE(created) << created.error();
    const std::string id = created ? std::string((*created)["id"]) : std::string();
    exec("UPDATE listings SET status = 'publish_staged' WHERE id = '" + id + "'");
    return id;
  }
  std::string status_of(const std::string& id) { return text("SELECT status FROM listings WHERE id = '" + id + "'"); }
  std::string job_of(const std::string& id) {
    // In SQL, joining NULL with || makes the whole string NULL, hence the coalesce on error.
    return text("SELECT status || '|' || stage || '|' || progress || '|' || coalesce(error, '<none>') || '|' || "
                "(finished_at IS NOT NULL) FROM jobs WHERE job_type = 'publish' AND entity_id = '" + id + "'");
  }

  int made_ = 0;
};

TEST_F(EbayPublishFilter, KeepsTheEbayListingsInOrderAndParksTheOthersInDraft) {
  struct Case {
    std::string name;
    std::string id;
    bool kept;
    std::string error;
  };
  // Cases 2 and 4 are picked by index below, so a new case belongs at the end.
  std::vector<Case> cases = {
      {"eBay", staged_on("ebay"), true, ""},
      {"eBay in capitals with blanks", staged_on("  EBAY "), true, ""},
      {"another marketplace", staged_on("etsy"), false, "Only eBay listings can be published right now."},
      {"a blank marketplace", staged_on(""), true, ""},
      {"a template that is gone", staged_on("ebay"), false, "Listing not found."},
      {"a listing that is gone", "no-such-listing", false, "Listing not found."},
  };
  // Keeps a foreign key from refusing the template id 'gone', which no template has.
  exec("PRAGMA foreign_keys = OFF");
  exec("UPDATE listings SET template_id = 'gone' WHERE id = '" + cases[4].id + "'");
  // An earlier staged job of a parked listing is the one that is closed.
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
       "VALUES ('job-staged', 'publish', 'listing', '" + cases[2].id +
       "', 'staged', 'staged', 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
  std::vector<std::string> ids, expected;
  for (const auto& c : cases) {
    ids.push_back(c.id);
    if (c.kept) expected.push_back(c.id);
  }

  auto kept = filter_publishable_listings(app_.app(), app_.state(), ids);

  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, expected);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kept) {
      EXPECT_EQ(status_of(c.id), "publish_staged");
      EXPECT_EQ(job_of(c.id), "<no row>");
    } else {
      // This id has no listings row to park, yet its publish job is still expected.
      if (c.id != "no-such-listing") {
        EXPECT_EQ(status_of(c.id), "draft");
      }
      EXPECT_EQ(job_of(c.id), "error|unsupported_marketplace|100|" + c.error + "|1");
    }
  }
  // job_of leaves out the job's id, so the reuse of the planted row is checked here.
  EXPECT_EQ(text("SELECT id FROM jobs WHERE entity_id = '" + cases[2].id + "'"), "job-staged");
}

}  // namespace publishable_listings_test_detail
}  // namespace kerbonix::ebay::publishing
