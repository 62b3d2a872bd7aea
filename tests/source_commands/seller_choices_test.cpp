// What the seller chose from a source reaches the resolver and Auto Fill,
// through the commands as the front end calls them against the fake cloud: a
// Discogs release applied to the listing or to a lot item offers its fields
// and suggested title, a Best Buy product picked after a UPC lookup offers its
// values, and a Discogs search answer in the service's older form is read;
// and every source command answers a missing listing alike.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "services/app_state.hpp"
#include "support/fake_bestbuy.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/fake_wikidata.hpp"
#include "support/fake_wikipedia.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/source_rows.hpp"
#include "support/seller_choice_answers.hpp"

namespace kerbonix {
namespace seller_choices_test {

using testing::FakeBestBuy;
using testing::FakeDiscogsDatabase;
using testing::FakeEbayBrowse;
using testing::FakeWikidata;
using testing::FakeWikipedia;

class SellerChoices : public testing::NewListingTest {
 protected:
  void SetUp() override {
    app_.put_setting("discogs_connected", "true");
    app_.put_setting("discogs_username", "digger");
    app_.put_setting("discogs_connection_last_checked_at", now_rfc3339());
    discogs_.document("releases", 79, kerbonix::testing::discogs_release_79());
  }

  // The listing's template asks for these item specifics and uses these sources.
  void template_wants(const std::vector<std::string>& specifics, const std::string& services) {
    Json fields = Json::array();
    for (const auto& key : specifics) fields.push_back(Json{{"key", key}});
    exec("UPDATE templates SET services_json = '" + services + "', fields_json = '" + fields.dump() +
         "' WHERE id = (SELECT template_id FROM listings WHERE id = '" + id_ + "')");
  }

  Json invoke(const std::string& command, const Json& args) {
    auto answer = app_.invoke(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? *answer : Json(nullptr);
  }

  // Every field path resolve_fields answers, with the (source, value) pairs it offers.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> offered() {
    const Json answer = invoke("resolve_fields", Json{{"listingId", id_}});
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
    if (!answer.is_object()) return out;
    for (const Json& field : answer["fields"]) {
      auto& values = out[field["field_path"].get<std::string>()];
      for (const Json& candidate : field["candidates"])
        values.emplace_back(candidate["source"].get<std::string>(), candidate["value"].get<std::string>());
    }
    return out;
  }

  void auto_fill_on() {
    for (const auto& [key, value] :
         {std::pair{"auto_fill_extraction", "true"}, std::pair{"auto_fill_value_support_mode", "one_source"}}) {
      invoke("set_setting", Json{{"key", "listing_automation:" + id_ + ":" + key}, {"value", value}});
    }
  }

  using Offer = std::vector<std::pair<std::string, std::string>>;

  FakeDiscogsDatabase discogs_{app_.cloud()};
  FakeBestBuy bestbuy_{app_.cloud()};
  FakeWikidata wikidata_{app_.cloud()};
  FakeWikipedia wikipedia_{app_.cloud()};
  FakeEbayBrowse browse_{app_.cloud()};
};

TEST_F(SellerChoices, AnAppliedDiscogsReleaseOffersItsFieldsAndAutoFillWritesItsSuggestedTitle) {
  template_wants({"artist", "record_label", "format", "release_year"}, R"(["discogs"])");
  invoke("discogs_apply_match", Json{{"listingId", id_},
                                     {"matchInput", {{"id", 79}, {"kind", "release"}}},
                                     {"useOrigin", "manual"}});

  const auto offers = offered();
  EXPECT_EQ(offers.at("title"), (Offer{{"discogs", "Persuader, The - City Of Islands"}}));
  EXPECT_EQ(offers.at("item_specifics.artist"), (Offer{{"discogs", "Persuader, The"}}));
  EXPECT_EQ(offers.at("item_specifics.record_label"), (Offer{{"discogs", "Svek"}}));
  EXPECT_EQ(offers.at("item_specifics.format"), (Offer{{"discogs", "Vinyl"}}));
  EXPECT_EQ(offers.at("item_specifics.release_year"), (Offer{{"discogs", "1999"}}));

  auto_fill_on();
  invoke("apply_auto_fill_values", Json{{"listingId", id_}});
  EXPECT_EQ(column("title"), "Persuader, The - City Of Islands");
  const Json specifics = Json::parse(column("item_specifics_json"));
  EXPECT_EQ(specifics.value("artist", ""), "Persuader, The") << specifics.dump();
  EXPECT_EQ(specifics.value("record_label", ""), "Svek") << specifics.dump();
}

TEST_F(SellerChoices, AReleaseAppliedToALotItemGivesThatItemsEvidenceItsFields) {
  template_wants({"artist"}, R"(["discogs"])");
  exec("UPDATE listings SET discogs_lot_json = '[{\"index\":0,\"summary\":{\"status\":\"no_match\"}}]' WHERE id = '" +
       id_ + "'");
  invoke("discogs_apply_match", Json{{"listingId", id_},
                                     {"matchInput", {{"id", 79}, {"kind", "release"}, {"lotIndex", 1}}},
                                     {"useOrigin", "manual"}});

  const auto stored = testing::stored_source_snapshot(*app_.state().db, id_, SourceId::discogs);
  const sources::pipeline::SourceEvidenceCandidate* item = nullptr;
  for (const auto& entry : stored.evidence) {
    if (entry.result_id == "lot:1:release:79") item = &entry;
  }
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->field_values.at("title"), "Persuader, The - City Of Islands");
  EXPECT_EQ(item->field_values.at("artist"), "Persuader, The");
  EXPECT_EQ(item->field_values.at("record_label"), "Svek");
  EXPECT_EQ(item->field_values.at("format"), "Vinyl");
  EXPECT_EQ(item->field_values.at("release_year"), "1999");
  ASSERT_TRUE(stored.selection);
  EXPECT_EQ(stored.selection->candidate_id, "lot:1:release:79");
}

// A UPC lookup finds two products; the one the seller picks offers its values,
// the one left is no candidate. Applied without an origin the pick is the
// automation's, which needs an authorising score it does not have.
TEST_F(SellerChoices, ABestBuyProductPickedAfterAUpcLookupOffersItsValues) {
  template_wants({"brand", "upc"}, R"(["bestbuy"])");
  Json hub = FakeBestBuy::api_product(6543, "USB-C Hub", "012345678905", "A8346");
  hub["manufacturer"] = "Anker";
  Json other = FakeBestBuy::api_product(777, "Other Hub", "012345678905", "B1");
  other["manufacturer"] = "Belkin";
  bestbuy_.products("upc=012345678905", FakeBestBuy::page({hub, other}));
  bestbuy_.product(6543, hub);

  for (const Json& origin : {Json(nullptr), Json("manual")}) {
    SCOPED_TRACE(origin.dump());
    invoke("bestbuy_lookup", Json{{"listingId", id_}, {"upc", "012345678905"}});
    Json args{{"listingId", id_}, {"sku", 6543}};
    if (!origin.is_null()) args["useOrigin"] = origin;
    invoke("bestbuy_apply_match", args);

    const auto offers = offered();
    if (origin.is_null()) {
      EXPECT_EQ(offers.at("item_specifics.brand"), Offer{});
      continue;
    }
    EXPECT_EQ(offers.at("title"), (Offer{{"bestbuy", "USB-C Hub"}}));
    EXPECT_EQ(offers.at("item_specifics.brand"), (Offer{{"bestbuy", "Anker"}}));
    EXPECT_EQ(offers.at("item_specifics.upc"), (Offer{{"bestbuy", "012345678905"}}));
  }
}

// The seller's own apply of a result that the automation had already chosen
// (an apply without an origin, as a lookup stores its pick) makes it the
// seller's: its values are offered as on a fresh listing, and clearing the
// match still takes them away. Every source with an apply command alike.
TEST_F(SellerChoices, ASellersApplyOfAnAutomaticPickOffersItsValuesUntilCleared) {
  Json hub = FakeBestBuy::api_product(6543, "USB-C Hub", "012345678905", "A8346");
  hub["manufacturer"] = "Anker";
  bestbuy_.product(6543, hub);
  wikidata_.entity("Q1138737", Json{{"type", "item"},
                                    {"id", "Q1138737"},
                                    {"labels", {{"en", {{"language", "en"}, {"value", "desk lamp"}}}}},
                                    {"descriptions", {{"en", {{"language", "en"}, {"value", "lamp for a desk"}}}}}});
  wikipedia_.summary("Desk lamp",
                     Json{{"title", "Desk lamp"}, {"extract", "A desk lamp with a green glass shade."}}.dump());
  browse_.script_item("v1|110000000001|0",
                      Json{{"itemId", "v1|110000000001|0"},
                           {"legacyItemId", "110000000001"},
                           {"title", "Brass desk lamp, green shade"},
                           {"price", {{"value", "39.00"}, {"currency", "USD"}}},
                           {"condition", "Used"},
                           {"itemWebUrl", "https://www.ebay.com/itm/110000000001"}});
  struct Case {
    const char* source;
    Json apply;  // command and arguments, without useOrigin
    Json clear;
    const char* field;
    std::string value;
  };
  const Case cases[] = {
      {"discogs",
       {"discogs_apply_match", {{"matchInput", {{"id", 79}, {"kind", "release"}}}}},
       {"discogs_clear_match", Json::object()},
       "title",
       "Persuader, The - City Of Islands"},
      {"bestbuy",
       {"bestbuy_apply_match", {{"sku", 6543}}},
       {"bestbuy_clear_match", {{"sku", 6543}}},
       "title",
       "USB-C Hub"},
      {"wikidata",
       {"wikidata_apply_entity", {{"entityId", "Q1138737"}}},
       {"wikidata_clear_entity", {{"entityId", "Q1138737"}}},
       "description",
       "lamp for a desk"},
      {"wikipedia",
       {"wikipedia_apply_summary", {{"title", "Desk lamp"}}},
       {"wikipedia_clear_summary", Json::object()},
       "description",
       "A desk lamp with a green glass shade."},
      {"ebay",
       {"ebay_apply_match", {{"itemId", "v1|110000000001|0"}}},
       {"ebay_clear_match", Json::object()},
       "title",
       "Brass desk lamp, green shade"},
  };
  auto offers_of = [&](const char* source, const char* field) {
    Offer from_source;
    const auto offers = offered();
    if (auto it = offers.find(field); it != offers.end()) {
      for (const auto& offer : it->second) {
        if (offer.first == source) from_source.push_back(offer);
      }
    }
    return from_source;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    template_wants({}, Json::array({c.source}).dump());
    Json args = c.apply[1];
    args["listingId"] = id_;
    invoke(c.apply[0].get<std::string>(), args);
    args["useOrigin"] = "manual";
    invoke(c.apply[0].get<std::string>(), args);
    const auto stored = testing::stored_source_snapshot(*app_.state().db, id_, *parse_source_id(c.source));
    ASSERT_TRUE(stored.selection);
    EXPECT_EQ(stored.selection->use_origin, sources::pipeline::SourceSelectionUseOrigin::manual);
    EXPECT_EQ(offers_of(c.source, c.field), (Offer{{c.source, c.value}}));

    Json clear = c.clear[1];
    clear["listingId"] = id_;
    invoke(c.clear[0].get<std::string>(), clear);
    EXPECT_EQ(offers_of(c.source, c.field), Offer{});
  }
}

// A recorded live answer sends `label` (and the other lists) as one text and
// the year as a number; its results are answered, read as the newer form.
TEST_F(SellerChoices, ADiscogsSearchAnswerInTheOlderFormAnswersItsResults) {
  discogs_.search(kerbonix::testing::discogs_older_form_search());
  const Json answer = invoke("discogs_search", Json{{"query", "Electric Dreams"}});
  ASSERT_TRUE(answer.is_object());
  ASSERT_EQ(answer["results"].size(), 1u) << answer.dump();
  const Json& hit = answer["results"][0];
  EXPECT_EQ(hit["id"], 1234);
  EXPECT_EQ(hit["label"], Json::array({"8bitpeoples"}));
  EXPECT_EQ(hit["format"], Json::array({"File"}));
  EXPECT_EQ(hit["year"], "2004");
}

// Every source command answers a listing that is not there with the same
// sentence, saying what to do next; the applies fetch what they apply first.
TEST_F(SellerChoices, EverySourceCommandAnswersAMissingListingAlike) {
  Json hub = FakeBestBuy::api_product(6543, "USB-C Hub", "012345678905");
  bestbuy_.product(6543, hub);
  const std::string gone = "no-such-listing";
  const std::pair<const char*, Json> cases[] = {
      {"discogs_apply_match", {{"listingId", gone}, {"matchInput", {{"id", 79}, {"kind", "release"}}}}},
      {"discogs_clear_match", {{"listingId", gone}}},
      {"discogs_publish_search_result_for_listing",
       {{"listingId", gone}, {"result", {{"id", 79}, {"kind", "release"}}}}},
      {"bestbuy_apply_match", {{"listingId", gone}, {"sku", 6543}}},
      {"bestbuy_clear_match", {{"listingId", gone}, {"sku", 6543}}},
      {"wikidata_clear_entity", {{"listingId", gone}, {"entityId", "Q42"}}},
      {"wikipedia_clear_summary", {{"listingId", gone}}},
      {"ebay_clear_match", {{"listingId", gone}}},
  };
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(command);
    auto answer = app_.invoke(command, args);
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error(), "Listing not found. Refresh the list.");
  }
}

}  // namespace seller_choices_test
}  // namespace kerbonix
