// What the seller chose from a source reaches the resolver and Auto Fill
// through `kerbonix invoke`, one process per command on one data folder as a
// script would run them against the fake cloud: a Discogs release applied by
// hand offers its fields and Auto Fill writes its suggested title, a Best Buy
// product picked after a UPC look-up offers its values, and a Discogs search
// answer in the service's older form is read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "faces/program_fixture.hpp"
#include "support/fake_bestbuy.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/seller_choice_answers.hpp"

namespace kerbonix {
namespace invoke_seller_choices_test_detail {

using kerbonix::testing::FakeBestBuy;
using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeDiscogsDatabase;
using Offer = std::vector<std::pair<std::string, std::string>>;

class InvokeSellerChoices : public kerbonix::testing::ProgramFixture {
 protected:
  InvokeSellerChoices() : ProgramFixture("kerbonix-invoke-choices") {}

  // A data folder on the fake cloud, signed in to Discogs a moment ago.
  void start_data_folder() {
    start_data_folder_at(cloud_.base_url(), "('discogs_connected', 'true', 'now'), ('discogs_username', 'digger', 'now'), "
                                            "('discogs_connection_last_checked_at', '" + now_rfc3339() + "', 'now')");
  }

  // That data folder holding one new
  // listing whose template asks for these item specifics from these sources.
  void start_listing(const std::vector<std::string>& specifics, const std::string& services) {
    ASSERT_NO_FATAL_FAILURE(start_data_folder());
    id_ = create_default_listing();
    ASSERT_FALSE(id_.empty());
    Json fields = Json::array();
    for (const auto& key : specifics) fields.push_back(Json{{"key", key}});
    exec("UPDATE templates SET services_json = '" + services + "', fields_json = '" + fields.dump() +
         "' WHERE id = (SELECT template_id FROM listings WHERE id = '" + id_ + "')");
  }

  // The command's answer; null (and a failure) when it did not succeed.
  Json invoke(const std::string& command, const Json& args) {
    const Outcome outcome = run({"invoke", command, args.dump()});
    EXPECT_EQ(outcome.status, 0) << command << ": " << outcome.err;
    if (outcome.status != 0) return nullptr;
    const Json answer = Json::parse(outcome.out, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(answer.is_discarded()) << command << ": " << outcome.out;
    return answer.is_discarded() ? Json(nullptr) : answer;
  }

  // Every field path resolve_fields answers, with the (source, value) pairs it offers.
  std::map<std::string, Offer> offered() {
    const Json answer = invoke("resolve_fields", Json{{"listingId", id_}});
    std::map<std::string, Offer> out;
    if (!answer.is_object()) return out;
    for (const Json& field : answer["fields"]) {
      auto& values = out[field["field_path"].get<std::string>()];
      for (const Json& candidate : field["candidates"])
        values.emplace_back(candidate["source"].get<std::string>(), candidate["value"].get<std::string>());
    }
    return out;
  }

  std::string column(const std::string& name) {
    return text("SELECT " + name + " FROM listings WHERE id = '" + id_ + "'");
  }

  FakeCloud cloud_;
  FakeDiscogsDatabase discogs_{cloud_};
  FakeBestBuy bestbuy_{cloud_};
  std::string id_;
};

TEST_F(InvokeSellerChoices, AnAppliedDiscogsReleaseOffersItsFieldsAndAutoFillWritesItsSuggestedTitle) {
  discogs_.document("releases", 79, kerbonix::testing::discogs_release_79());
  ASSERT_NO_FATAL_FAILURE(start_listing({"artist", "record_label", "format", "release_year"}, R"(["discogs"])"));
  invoke("discogs_apply_match", Json{{"listingId", id_},
                                     {"matchInput", {{"id", 79}, {"kind", "release"}}},
                                     {"useOrigin", "manual"}});
  EXPECT_EQ(discogs_.count("releases/79"), 1u);

  const auto offers = offered();
  ASSERT_EQ(offers.count("title"), 1u);
  EXPECT_EQ(offers.at("title"), (Offer{{"discogs", "Persuader, The - City Of Islands"}}));
  EXPECT_EQ(offers.at("item_specifics.artist"), (Offer{{"discogs", "Persuader, The"}}));
  EXPECT_EQ(offers.at("item_specifics.record_label"), (Offer{{"discogs", "Svek"}}));
  EXPECT_EQ(offers.at("item_specifics.format"), (Offer{{"discogs", "Vinyl"}}));
  EXPECT_EQ(offers.at("item_specifics.release_year"), (Offer{{"discogs", "1999"}}));

  for (const auto& [key, value] :
       {std::pair{"auto_fill_extraction", "true"}, std::pair{"auto_fill_value_support_mode", "one_source"}}) {
    invoke("set_setting", Json{{"key", "listing_automation:" + id_ + ":" + key}, {"value", value}});
  }
  invoke("apply_auto_fill_values", Json{{"listingId", id_}});
  EXPECT_EQ(column("title"), "Persuader, The - City Of Islands");
  const Json specifics = Json::parse(column("item_specifics_json"), nullptr, false);
  EXPECT_EQ(specifics.value("artist", ""), "Persuader, The") << specifics.dump();
  EXPECT_EQ(specifics.value("record_label", ""), "Svek") << specifics.dump();
  EXPECT_EQ(specifics.value("release_year", ""), "1999") << specifics.dump();
}

// A UPC look-up finds two products; the one the seller picks offers its
// values, the one left is no candidate.
TEST_F(InvokeSellerChoices, ABestBuyProductTheSellerPicksAfterAUpcLookupOffersItsValues) {
  Json hub = FakeBestBuy::api_product(6543, "USB-C Hub", "012345678905", "A8346");
  hub["manufacturer"] = "Anker";
  Json other = FakeBestBuy::api_product(777, "Other Hub", "012345678905", "B1");
  other["manufacturer"] = "Belkin";
  bestbuy_.products("upc=012345678905", FakeBestBuy::page({hub, other}));
  bestbuy_.product(6543, hub);
  ASSERT_NO_FATAL_FAILURE(start_listing({"brand", "upc"}, R"(["bestbuy"])"));

  invoke("bestbuy_lookup", Json{{"listingId", id_}, {"upc", "012345678905"}});
  EXPECT_EQ(bestbuy_.products_count("upc=012345678905"), 1u);
  invoke("bestbuy_apply_match", Json{{"listingId", id_}, {"sku", 6543}, {"useOrigin", "manual"}});

  const auto offers = offered();
  ASSERT_EQ(offers.count("title"), 1u);
  EXPECT_EQ(offers.at("title"), (Offer{{"bestbuy", "USB-C Hub"}}));
  EXPECT_EQ(offers.at("item_specifics.brand"), (Offer{{"bestbuy", "Anker"}}));
  EXPECT_EQ(offers.at("item_specifics.upc"), (Offer{{"bestbuy", "012345678905"}}));
}

// A recorded live answer sends `label` (and the other lists) as one text and
// the year as a number; its result is answered, read as the newer form.
TEST_F(InvokeSellerChoices, ADiscogsSearchAnswerInTheOlderFormAnswersItsResults) {
  discogs_.search(kerbonix::testing::discogs_older_form_search());
  ASSERT_NO_FATAL_FAILURE(start_data_folder());
  const Json answer = invoke("discogs_search", Json{{"query", "Electric Dreams"}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(discogs_.count("database/search"), 1u);
  ASSERT_EQ(answer["results"].size(), 1u) << answer.dump();
  const Json& hit = answer["results"][0];
  EXPECT_EQ(hit["id"], 1234);
  EXPECT_EQ(hit["title"], "Nullsleep - Electric Dreams");
  EXPECT_EQ(hit["label"], Json::array({"8bitpeoples"}));
  EXPECT_EQ(hit["format"], Json::array({"File"}));
  EXPECT_EQ(hit["catno"], "8BP050");
  EXPECT_EQ(hit["year"], "2004");
}

}  // namespace invoke_seller_choices_test_detail
}  // namespace kerbonix
