// Whether a listing may go to eBay at all, and which photos go up with it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "db/pool_statements.hpp"
#include "db/row_columns.hpp"
#include "listings/ebay_preparation.hpp"
#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::listings {
namespace {

// Checks two steps on a listing's way to eBay: the marketplace check, which reads the listing's
// template, and the cut of its photos to a limit. The first test creates a listing through the
// app, then rewrites its template's marketplace for each case and runs the check again. The second
// needs no database and works on plain Photo values.
TEST(ListingMarketplaceCheck, OnlyAnEbayTemplatesListingPasses) {
  kerbonix::testing::TempApp app;
  auto rows = db::pool_query(*app.state().db, "SELECT id FROM templates WHERE name = 'Default'");
  ASSERT_TRUE(rows && rows->size() == 1);
  const std::string template_id = *db::RowColumns(rows->front()).text("id");
  auto created = app.invoke("create_listing", Json{{"templateId", template_id}});
  ASSERT_TRUE(created) << created.error();
  const ListingId id = ListingId::trusted((*created)["id"].get<std::string>());

  // Letter case and outer spaces do not matter, and a blank marketplace passes as eBay. The whole
  // name has to match, so "ebay-motors" fails although it starts with "ebay".
  const struct {
    const char* marketplace;
    bool passes;
  } cases[] = {
      {"ebay", true}, {"eBay", true}, {"  EBAY ", true}, {"", true}, {"   ", true},
      {"etsy", false}, {"ebay-motors", false}, {"amazon", false},
  };
  for (const auto& c : cases) {
    // The marketplace belongs to the template, which is found through the listing's template_id.
    // The case's text is pasted between single quotes, so it must contain none itself.
    kerbonix::testing::exec_fixture_sql(*app.state().db, "UPDATE templates SET marketplace = '" + std::string(c.marketplace) +
                                                   "' WHERE id = (SELECT template_id FROM listings WHERE id = '" +
                                                   id.str() + "')");
    auto checked = ensure_listing_marketplace_is_ebay(*app.state().db, id);
    if (c.passes) {
      EXPECT_TRUE(checked) << '"' << c.marketplace << "\": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.marketplace;
      EXPECT_EQ(checked.error().message, "Only eBay listings can be published right now.") << c.marketplace;
    }
  }

  // An unknown listing is told apart from a refused marketplace by its not_found kind.
  auto missing = ensure_listing_marketplace_is_ebay(*app.state().db, ListingId::trusted("no-such-listing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(missing.error().message, "Listing not found.");
}

TEST(TakeListingPhotos, TheFirstUpToTheLimitInOrder) {
  // Fourteen photos, p0 to p13, are two more than the limit of 12, so the cut shows.
  std::vector<Photo> photos(14);
  for (std::size_t i = 0; i < photos.size(); ++i) photos[i].id = "p" + std::to_string(i);
  const auto ids = [](const std::vector<Photo>& taken) {
    std::vector<std::string> out;
    for (const Photo& p : taken) out.push_back(p.id);
    return out;
  };
  EXPECT_EQ(take_listing_photos(photos, kEbayPhotoLimit).size(), 12u);
  EXPECT_EQ(ids(take_listing_photos(photos, 2)), (std::vector<std::string>{"p0", "p1"}));
  // A list shorter than the limit comes back whole.
  EXPECT_EQ(ids(take_listing_photos({photos[3]}, kEbayPhotoLimit)), std::vector<std::string>{"p3"});
  EXPECT_TRUE(take_listing_photos({}, kEbayPhotoLimit).empty());
}

}  // namespace
}  // namespace kerbonix::listings
