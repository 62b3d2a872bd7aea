// The account's home marketplace: the Identity answer first, GetUser when
// Identity has none, and what either leaves in the three settings.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/ebay_proxy_fixture.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api {
namespace {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Scripted answers from a fake eBay drive the marketplace lookup and the sync that turns the same
// answers into stored settings. Tests script Identity or GetUser before the call, then check the
// result, the requests the fake recorded and the settings left behind. Tables of cases run on one
// fixture, so recorded requests and settings last from case to case unless the loop clears or
// overwrites them.
FakeResponse get_user_answer(std::string_view inside) {
  return FakeResponse{200,
                      R"(<?xml version="1.0" encoding="utf-8"?><GetUserResponse xmlns="urn:ebay:apis:eBLBaseComponents">)" +
                          std::string(inside) + "</GetUserResponse>",
                      "text/xml",
                      {}};
}

class AccountMarketplace : public kerbonix::testing::EbayProxyFixture {
 protected:
  // A failed read is reported as a test failure before it turns into nullopt, so a check for a
  // missing row cannot hide it.
  std::optional<std::string> setting(std::string_view key) {
    auto value = services::read_setting_value(db.pool(), key);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }
  Result<std::optional<std::string>> lookup() {
    return lookup_account_marketplace_id(db.pool(), services::shared_http_client(), context());
  }
  Result<void> sync() {
    return sync_account_marketplace_if_missing(db.pool(), services::shared_http_client(), context());
  }
};

TEST_F(AccountMarketplace, TheIdentityAnswerIsUsedUpperCasedWithoutAskingGetUser) {
  ebay.script_identity(FakeResponse{200, R"({"registrationMarketplaceId":"  ebay_de "})"});
  // GetUser would say US, so EBAY_DE can only have come from Identity, with its blanks trimmed.
  ebay.script_trading("GetUser", get_user_answer("<Ack>Success</Ack><User><Site>US</Site></User>"));
  auto found = lookup();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, "EBAY_DE");
  EXPECT_TRUE(ebay.trading_requests().empty());

  const auto requests = ebay.identity_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Usage-Action"), "ebay.user.request");
  EXPECT_EQ(requests[0].header("X-Usage-Action-Detail"), "ebay.user.identity");
  EXPECT_EQ(requests[0].header("X-EBAY-Sandbox"), "true");
}

TEST_F(AccountMarketplace, GetUserAnswersWhenIdentityHasNoMarketplace) {
  struct Case {
    const char* name;
    FakeResponse identity;
    std::optional<FakeResponse> identity_slash;
    std::string user;
    std::optional<std::string> marketplace;
    std::size_t identity_requests;
  };
  // A 404 from Identity leads to a second request; a 500 or a blank id does not, hence the counts
  // 2 and 1. Within the GetUser answer an unknown name is passed over: Atlantis as
  // RegistrationSite falls through to Site and gives EBAY_US. Site comes before the address
  // country, so Germany wins over US.
  const std::vector<Case> cases = {
      {"404 twice", FakeResponse{404, "{}"}, std::nullopt, "<RegistrationSite>UK</RegistrationSite>", "EBAY_GB", 2},
      {"500", FakeResponse{500, "down"}, std::nullopt,
       "<Site>Germany</Site><RegistrationAddress><Country>US</Country></RegistrationAddress>", "EBAY_DE", 1},
      {"blank id", FakeResponse{200, R"({"registrationMarketplaceId":" "})"}, std::nullopt,
       "<RegistrationSite>Atlantis</RegistrationSite><Site>US</Site>", "EBAY_US", 1},
      {"slash form empty", FakeResponse{404, "{}"}, FakeResponse{200, "{}"},
       "<RegistrationAddress><Country>Canada</Country></RegistrationAddress>", "EBAY_CA", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the request counts below would add up across the cases.
    cloud.clear_requests();
    ebay.script_identity(c.identity, c.identity_slash);
    ebay.script_trading("GetUser", get_user_answer("<Ack>Warning</Ack><User>" + c.user + "</User>"));
    auto found = lookup();
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, c.marketplace);
    EXPECT_EQ(ebay.identity_requests().size(), c.identity_requests);
    ASSERT_EQ(ebay.trading_requests("GetUser").size(), 1u);
  }
}

TEST_F(AccountMarketplace, TheStoredSiteIdIsASignedWholeNumberWithoutBlanksElseZero) {
  EXPECT_EQ(read_default_site_id(db.pool()), 0);  // never written
  // A number beyond the signed 64-bit range reads as 0 instead of stopping at the limit, and
  // surrounding blanks are not trimmed but make the value 0. One sign is accepted if digits
  // follow. Unusable text is still a successful read, not an error.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"77", 77},
      {"+77", 77},
      {"-5", -5},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},  // one above the largest
      {" 5", 0},
      {"5 ", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"3.0", 0},
      {"", 0},
  };
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(services::write_setting_value(db.pool(), kDefaultSiteIdKey, text));
    const auto read = read_default_site_id(db.pool());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, expected) << '"' << text << '"';
  }
}

TEST_F(AccountMarketplace, GetUserIsAskedOnTheStoredSiteWithTheOneGetUserBody) {
  // The stored +77 goes out as 77, so the header carries the parsed number and not the raw text.
  db.put_row("ebay_default_site_id", "+77");
  ebay.script_trading("GetUser", get_user_answer("<Ack>Success</Ack><User><Site>Germany</Site></User>"));
  ASSERT_TRUE(lookup());
  const auto requests = ebay.trading_requests("GetUser");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-EBAY-API-SITEID"), "77");
  const std::string& body = requests[0].body;
  // The MessageID between the two checked ends is left open; the text around it must match
  // exactly, line breaks included.
  EXPECT_TRUE(body.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<GetUserRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n  <MessageID>"))
      << body;
  EXPECT_TRUE(body.ends_with("</MessageID>\n  <WarningLevel>High</WarningLevel>\n</GetUserRequest>")) << body;
}

TEST_F(AccountMarketplace, BothWaysFailingJoinTheirTextsAndTheSyncKeepsThem) {
  struct Case {
    const char* name;
    FakeResponse get_user;
    std::string message;
  };
  const std::string identity_failure = "Identity API user lookup failed (500 Internal Server Error): down";
  // Each Errors block adds its LongMessage, else its ShortMessage, else nothing, so the three
  // blocks give "long | only short". An answer without an Ack counts as failed even though it
  // names a Site.
  const std::vector<Case> cases = {
      {"messages", get_user_answer("<Ack>Failure</Ack><Errors><ShortMessage>short</ShortMessage><LongMessage>long</LongMessage></Errors>"
                                   "<Errors></Errors><Errors><ShortMessage>only short</ShortMessage></Errors>"),
       identity_failure + " | GetUser failed (Ack=Failure): long | only short"},
      {"no Ack, no messages", get_user_answer("<User><Site>US</Site></User>"),
       identity_failure + " | GetUser failed (Ack=Unknown)."},
  };
  // Scripted once for the whole table: each case asks twice, through lookup() and then sync(), and
  // must get the same failure both times.
  ebay.script_identity(FakeResponse{500, "down"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ebay.script_trading("GetUser", c.get_user);
    auto found = lookup();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, c.message);

    auto synced = sync();
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().message, c.message);
    EXPECT_EQ(setting("ebay_marketplace_sync_error"), c.message);
    EXPECT_EQ(setting("ebay_default_marketplace_id"), std::nullopt);
  }
}

TEST_F(AccountMarketplace, TheSyncStoresTheMarketplaceOnlyWhileNoneIsStored) {
  db.put_row("ebay_marketplace_sync_error", "old failure");
  ebay.script_trading("GetUser", get_user_answer("<Ack>Success</Ack><User><RegistrationSite>UK</RegistrationSite></User>"));
  ASSERT_TRUE(sync());
  // UK becomes EBAY_GB with site 3, and the success also removes the old failure text.
  EXPECT_EQ(setting("ebay_default_marketplace_id"), "EBAY_GB");
  EXPECT_EQ(setting("ebay_default_site_id"), "3");
  EXPECT_EQ(setting("ebay_marketplace_sync_error"), std::nullopt);

  // The first sync removed the failure, so it is planted again. With a marketplace stored the
  // second sync sends no request, yet still clears the text.
  db.put_row("ebay_marketplace_sync_error", "old failure");
  cloud.clear_requests();
  ASSERT_TRUE(sync());
  EXPECT_EQ(cloud.request_count(), 0u);
  EXPECT_EQ(setting("ebay_default_marketplace_id"), "EBAY_GB");
  EXPECT_EQ(setting("ebay_marketplace_sync_error"), std::nullopt);
}

TEST_F(AccountMarketplace, NoMarketplaceAndNoFailureIsRecordedAsUnresolved) {
  ebay.script_trading("GetUser", get_user_answer("<Ack>Success</Ack><User><Site>Atlantis</Site></User>"));
  auto found = lookup();
  ASSERT_TRUE(found) << found.error();
  // An unknown site is no failure to the lookup, which succeeds with an empty value. The sync
  // turns that same outcome into an error and stores its text.
  EXPECT_EQ(*found, std::nullopt);
  auto synced = sync();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().message, "Account marketplace could not be resolved.");
  EXPECT_EQ(setting("ebay_marketplace_sync_error"), "Account marketplace could not be resolved.");
}

TEST_F(AccountMarketplace, StoringWritesTheSiteOnlyForAKnownMarketplace) {
  struct Case {
    std::string given;
    std::optional<std::string> marketplace;
    std::optional<std::string> site;
  };
  // The order matters, as each case starts from the settings the one before left. The first is
  // trimmed, upper-cased and stored with site 15; the second replaces only the marketplace; the
  // blank one succeeds and changes neither.
  const std::vector<Case> cases = {{" ebay_au ", "EBAY_AU", "15"},
                                   {"ebay_xx", "EBAY_XX", "15"},  // the site of the last known one stays
                                   {"  ", "EBAY_XX", "15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_TRUE(store_default_marketplace(db.pool(), c.given));
    EXPECT_EQ(setting("ebay_default_marketplace_id"), c.marketplace);
    EXPECT_EQ(setting("ebay_default_site_id"), c.site);
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
