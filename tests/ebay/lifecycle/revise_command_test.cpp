// Revising a live listing through the command dispatch, against the fake
// cloud's eBay proxy: what is saved, what eBay is sent, what is stored of its
// answer and how the job ends.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/uuid.hpp"
#include "ebay/lifecycle/live_listing_fixture.hpp"

namespace kerbonix::ebay::lifecycle {
namespace revise_command_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test sends a form through the command and then compares what it left behind: the requests
// at the fake eBay, the listing row, the job row and, where timing matters, the events.
class ReviseCommand : public kerbonix::testing::LiveListingTest {
 protected:
  Result<Json> revise(const Json& form) { return app_.invoke("revise_listing", form); }
  // Expects exactly one trading request since the requests were last cleared, so a test that
  // revises in a loop has to clear them each round. The check does not stop the test, hence the
  // empty string in place of calling back() on an empty vector.
  std::string revise_body() {
    const auto requests = ebay_.trading_requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests.back().body;
  }
};

TEST_F(ReviseCommand, APriceChangeSavesUploadsAndRevisesWithoutItemSpecifics) {
  add_photos(3);
  Json form = this->form();
  form["price"] = 31.5;
  form["status"] = "draft";  // not taken: the listing stays live
  // Events add up over the life of the app, so the later check compares against this count and not
  // against a fixed number.
  const std::size_t changes_before = events("listings:changed");

  auto answer = revise(form);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());

  const listings::Listing after = stored();
  EXPECT_EQ(after.price, 31.5);
  EXPECT_EQ(after.status, "published");
  // The whole list must equal "price": the ignored status leaves no decision behind, and neither
  // does a field that was sent unchanged.
  EXPECT_EQ(text("SELECT group_concat(field_path) FROM field_decisions WHERE listing_id = '" + id_ + "'"), "price");

  ASSERT_EQ(ebay_.upload_requests().size(), 3u);
  ASSERT_EQ(ebay_.trading_requests("ReviseFixedPriceItem").size(), 1u);
  const std::string body = revise_body();
  EXPECT_THAT(body, HasSubstr("<ReviseFixedPriceItemRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">"));
  EXPECT_THAT(body, HasSubstr("<MessageID>" + common::dash_free_uuid_text(id_) + "</MessageID>"));
  EXPECT_THAT(body, HasSubstr("<ItemID>110001</ItemID>"));
  // The match begins at the closing bracket of the opening tag, so it holds whatever attributes
  // StartPrice carries.
  EXPECT_THAT(body, HasSubstr(">31.5</StartPrice>"));
  EXPECT_THAT(body, Not(HasSubstr("<ItemSpecifics>")));
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(body, HasSubstr("<PictureURL>" + FakeEbay::picture_url_for("photo-" + std::to_string(i) + ".jpg")));
  }

  EXPECT_EQ(job("revise"), "done|done|100|<none>");
  EXPECT_EQ(after.ebay_errors_json, "[]");
  EXPECT_EQ(after.ebay_image_urls_json,
            Json({FakeEbay::picture_url_for("photo-0.jpg"), FakeEbay::picture_url_for("photo-1.jpg"),
                  FakeEbay::picture_url_for("photo-2.jpg")})
                .dump());
  EXPECT_TRUE(after.ebay_last_revised_at);
  // The promotion step runs on after the command has answered. Without this wait the count below
  // could be read before the second announcement is made.
  app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));
  // The revise's own announcement and the one after its promotion step.
  EXPECT_GE(events("listings:changed"), changes_before + 2);
}

TEST_F(ReviseCommand, ItemSpecificsGoOnlyWhenTheyOrTheCategoryIdChanged) {
  struct Case {
    const char* what;
    const char* key;
    Json value;
    bool sent;
  };
  // Each case changes one key of the form. The pair to note is the category: a new id sends the
  // specifics again, a new name with the same id does not.
  const std::vector<Case> cases = {
      {"an item specific", "itemSpecificsJson", R"({"Brand":"Acme","Colour":"Brass"})", true},
      {"the category id", "categoryId", "5678", true},
      {"the category name alone", "categoryName", "Desk lamps", false},
      {"the title alone", "title", "Brass desk lamp", false},
      {"a shipping option alone", "ebayShippingCost", 6.5, false},
  };
  add_photos(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // revise_body() expects a single request, so those of the round before have to go first.
    app_.cloud().clear_requests();
    Json form = this->form();
    form[c.key] = c.value;
    auto answer = revise(form);
    ASSERT_TRUE(answer) << answer.error();
    if (c.sent) {
      EXPECT_THAT(revise_body(), HasSubstr("<ItemSpecifics>"));
    } else {
      EXPECT_THAT(revise_body(), Not(HasSubstr("<ItemSpecifics>")));
    }
  }
}

TEST_F(ReviseCommand, TheListingTypeChoosesTheCall) {
  struct Case {
    const char* type;
    const char* call;
  };
  // The type is compared exactly. A different case or a trailing space is enough to miss
  // FixedPriceItem, and whatever misses it goes out as ReviseItem.
  const Case cases[] = {{"FixedPriceItem", "ReviseFixedPriceItem"},
                        {"Chinese", "ReviseItem"},
                        {"fixedpriceitem", "ReviseItem"},
                        {"FixedPriceItem ", "ReviseItem"}};
  add_photos(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    app_.cloud().clear_requests();
    Json form = this->form();
    form["ebayListingType"] = c.type;
    // The duration is the same in all rounds, so only the type can account for a different call.
    form["ebayListingDuration"] = "Days_7";
    auto answer = revise(form);
    ASSERT_TRUE(answer) << answer.error();
    const auto requests = ebay_.trading_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-EBAY-API-CALL-NAME"), c.call);
    EXPECT_THAT(requests[0].body, HasSubstr("<" + std::string(c.call) + "Request "));
  }
}

TEST_F(ReviseCommand, TheMessageIdIsTheIdWithoutDashes) {
  struct Case {
    const char* id;
    const char* message_id;
  };
  // The first id shows that letters are lowered as well as dashes removed. The second is not
  // shaped like a UUID and still passes through the same way, ab-cd-12 giving abcd12 with no
  // padding or refusal.
  const Case cases[] = {{"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd9cb469fa16570867728950e"},
                        {"ab-cd-12", "abcd12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    app_.cloud().clear_requests();
    // A copy of the listing under the id; the earlier one keeps its photos.
    exec("CREATE TEMP TABLE listing_copy AS SELECT * FROM listings WHERE id = '" + id_ + "';" +
         "UPDATE listing_copy SET id = '" + c.id + "'; INSERT INTO listings SELECT * FROM listing_copy;" +
         "DROP TABLE listing_copy; DELETE FROM photos;");
    // From here on the copy is the listing under test, and the next round makes its own copy from
    // this one.
    id_ = c.id;
    add_photos(1);
    auto answer = revise(form());
    ASSERT_TRUE(answer) << answer.error();
    const std::string body = revise_body();
    EXPECT_THAT(body, HasSubstr("<MessageID>" + std::string(c.message_id) + "</MessageID>"));
    EXPECT_THAT(body, HasSubstr("<UUID>" + std::string(c.message_id) + "</UUID>"));
  }
}

TEST_F(ReviseCommand, MissingFieldsStopItBeforeTheUploadWithTheEditsSaved) {
  add_photos(1);
  Json form = this->form();
  form["title"] = "";
  // A single space counts as missing, just as the empty title does.
  form["description"] = " ";
  auto answer = revise(form);
  ASSERT_FALSE(answer);
  // The wording differs by place: the answer says "Listing missing required fields", while the job
  // and the stored issue say "Missing required fields". A change to one text does not carry over
  // to the other.
  EXPECT_EQ(answer.error().message, "Listing missing required fields: Title, Description");
  EXPECT_EQ(job("revise"), "error|validation_failed|100|Missing required fields: Title, Description");
  const listings::Listing after = stored();
  // The empty title is in the row although validation failed, which shows that the edits are saved
  // before the fields are checked.
  EXPECT_EQ(after.title, "");
  EXPECT_EQ(after.ebay_errors_json,
            R"([{"code":"VALIDATION","message":"Missing required fields: Title, Description","severity":"Error"}])");
  EXPECT_EQ(after.ebay_warnings_json, "[]");
  EXPECT_FALSE(after.ebay_last_revised_at);
  EXPECT_TRUE(ebay_.upload_requests().empty());
  EXPECT_TRUE(ebay_.trading_requests().empty());
}

TEST_F(ReviseCommand, AFailedUploadStoresTheMediaIssueAndKeepsThePictures) {
  add_photos(2);
  // An earlier picture is planted so that a failed upload that cleared or replaced the list would
  // show.
  exec(R"(UPDATE listings SET ebay_image_urls_json = '["https://i.ebayimg.test/images/old.jpg"]')");
  ebay_.script_uploads({{FakeResponse{400, R"({"errors":[{"message":"bad image"}]})"}, {}}});
  auto answer = revise(form());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, R"(Media API upload failed (400 Bad Request): {"errors":[{"message":"bad image"}]})");
  // The job carries the upload's message unchanged, and so does the MEDIA issue below, so the
  // three places can be compared with one string.
  EXPECT_EQ(job("revise"), "error|upload_error|100|" + answer.error().message);
  const listings::Listing after = stored();
  EXPECT_EQ(after.ebay_errors_json,
            Json::array({Json{{"code", "MEDIA"}, {"message", answer.error().message}, {"severity", "Error"}}}).dump());
  EXPECT_EQ(after.ebay_image_urls_json, R"(["https://i.ebayimg.test/images/old.jpg"])");
  EXPECT_TRUE(ebay_.trading_requests().empty());
}

TEST_F(ReviseCommand, EbaysErrorsFailItAndWarningsAloneDoNot) {
  using Issue = FakeEbay::TradingIssue;
  struct Case {
    const char* what;
    FakeResponse reply;
    const char* message;  // empty: the revise succeeds
    const char* job;
    const char* errors_json;
    const char* warnings_json;
  };
  // The answer and the job name only the first error: with 21916884 and 240 both returned,
  // 21916884 is reported and both are stored. Severity is matched exactly, so "warning" in lower
  // case is filed under errors and fails the revise.
  const std::vector<Case> cases = {
      {"warnings only",
       FakeEbay::trading_issues_answer("ReviseFixedPriceItem", {Issue{"21917091", "Price is low.", "Warning"}},
                                       R"(<Fees><Fee><Name>InsertionFee</Name><Fee currencyID="USD">0.35</Fee></Fee></Fees>)"),
       "", "done|done|100|<none>", "[]",
       R"([{"code":"21917091","message":"Price is low.","severity":"Warning"}])"},
      {"two errors and a warning",
       FakeEbay::trading_issues_answer("ReviseFixedPriceItem",
                                       {Issue{"21916884", "Item ended.", "Error"}, Issue{"240", "Bad title.", "Error"},
                                        Issue{"21917091", "Price is low.", "Warning"}}),
       "eBay revise failed [21916884]: Item ended.", "error|update_error|100|21916884: Item ended.",
       R"([{"code":"21916884","message":"Item ended.","severity":"Error"},{"code":"240","message":"Bad title.","severity":"Error"}])",
       R"([{"code":"21917091","message":"Price is low.","severity":"Warning"}])"},
      {"a severity that is not exactly Warning",
       FakeEbay::trading_issues_answer("ReviseFixedPriceItem", {Issue{"1", "Odd.", "warning"}}),
       "eBay revise failed [1]: Odd.", "error|update_error|100|1: Odd.",
       R"([{"code":"1","message":"Odd.","severity":"warning"}])", "[]"},
  };
  add_photos(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case succeeds and sets this time. Left in place, it would make the failing cases
    // look as if they had been recorded as revised.
    exec("UPDATE listings SET ebay_last_revised_at = NULL");
    ebay_.script_trading("ReviseFixedPriceItem", c.reply);
    auto answer = revise(form());
    const listings::Listing after = stored();
    // The view compares the text; comparing the two pointers directly would not.
    if (std::string_view(c.message).empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(after.ebay_last_revised_at);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.message);
      EXPECT_FALSE(after.ebay_last_revised_at);
    }
    EXPECT_EQ(job("revise"), c.job);
    EXPECT_EQ(after.ebay_errors_json, c.errors_json);
    EXPECT_EQ(after.ebay_warnings_json, c.warnings_json);
    // The new pictures are stored whatever eBay answered.
    EXPECT_EQ(after.ebay_image_urls_json, Json({FakeEbay::picture_url_for("photo-0.jpg")}).dump());
  }
  // The first case's reply carried an InsertionFee of 0.35, so the empty list shows that fees from
  // an earlier answer do not linger.
  EXPECT_EQ(stored().ebay_fees_json, "[]");  // the last answer named no fees
}

// eBay's "not allowed to revise ended listings" (291) says the item has ended:
// the revise fails and is not followed by a promotion, but the end is recorded
// as one the program knows of, with the edits saved for the next publish.
TEST_F(ReviseCommand, AnItemEbaySaysHasEndedIsRecordedAsEndedAndTheReviseFails) {
  using Issue = FakeEbay::TradingIssue;
  // Code 291 is expected as a Warning even where eBay sent it as an Error, as the third case below
  // does. The stored severity is therefore set by the program and not copied.
  const std::string ended_warning =
      R"({"code":"291","message":"You are not allowed to revise ended listings.","severity":"Warning"})";
  const std::string message =
      "eBay says item 110001 has ended, so it was not revised. The listing is now marked ended and your edits are "
      "saved: publish it again to list a new item with them.";
  struct Case {
    const char* what;
    const char* listing_type;
    FakeResponse reply;
    std::string errors_json;
    std::string warnings_json;
  };
  // In the last case the two errors part ways: 240 stays among the errors, 291 moves to the
  // warnings. The reported message is still the one about the ended item, although 240 came first.
  const std::vector<Case> cases = {
      {"a fixed-price item", "FixedPriceItem", FakeEbay::ended_item_answer("ReviseFixedPriceItem"), "[]",
       "[" + ended_warning + "]"},
      {"an auction", "Chinese", FakeEbay::ended_item_answer("ReviseItem"), "[]", "[" + ended_warning + "]"},
      {"beside another error", "FixedPriceItem",
       FakeEbay::trading_issues_answer("ReviseFixedPriceItem",
                                       {Issue{"240", "Bad title.", "Error"},
                                        Issue{"291", "You are not allowed to revise ended listings.", "Error"}}),
       R"([{"code":"240","message":"Bad title.","severity":"Error"}])", "[" + ended_warning + "]"},
  };
  add_photos(1);
  // A revise eBay took would start a promotion of this listing.
  exec("UPDATE listings SET ebay_marketplace_id = 'EBAY_US', ebay_currency = 'USD', "
       "ebay_promotion_general_enabled = 1, ebay_promotion_general_ad_rate_strategy = 'FIXED', "
       "ebay_promotion_general_rate = 5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round leaves the listing ended with its item id recorded, so the next one has to be put
    // back to live before it can show the same change again.
    exec("UPDATE listings SET status = 'published', ebay_ended_item_id = NULL, ebay_last_revised_at = NULL");
    // The reply must be scripted for the call the listing type selects, or the revise would not
    // receive it: Chinese goes to ReviseItem, FixedPriceItem to ReviseFixedPriceItem.
    ebay_.script_trading(std::string_view(c.listing_type) == "Chinese" ? "ReviseItem" : "ReviseFixedPriceItem",
                         c.reply);
    // The registry's requests are not cleared between rounds, so the one report expected from this
    // round is counted from here.
    const std::size_t told_before = registry_.register_requests().size();
    Json form = this->form();
    form["ebayListingType"] = c.listing_type;
    form["ebayListingDuration"] = std::string_view(c.listing_type) == "Chinese" ? "Days_7" : "GTC";
    // The title differs in each round, so finding it in the row proves that this round's edits
    // were saved and not an earlier round's.
    form["title"] = std::string("Brass lamp, ") + c.what;

    auto answer = revise(form);
    // The checks below look for things that must not have happened. Without the wait a follow-up
    // still running could start a promotion after they had passed.
    app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, message);
    EXPECT_EQ(job("revise"), "error|update_error|100|" + message);
    const listings::Listing after = stored();
    EXPECT_EQ(after.status, "ended");
    EXPECT_EQ(after.ebay_ended_item_id, "110001");
    EXPECT_EQ(after.title, std::string("Brass lamp, ") + c.what);
    EXPECT_FALSE(after.ebay_last_revised_at);
    EXPECT_EQ(after.ebay_errors_json, c.errors_json);
    EXPECT_EQ(after.ebay_warnings_json, c.warnings_json);
    EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE job_type = 'promotion'"), "0");

    const auto told = registry_.register_requests();
    ASSERT_EQ(told.size(), told_before + 1);
    // Exactly one report goes to the registry, and it carries the ended state.
    EXPECT_EQ(Json::parse(told.back().body)["provider_status"], "Ended");
  }
  // This covers all rounds at once and looks at the calls themselves, so a promotion that reached
  // eBay without leaving a job row would be caught too.
  for (const std::string& call : ebay_.promotion_calls()) {
    EXPECT_THAT(call, Not(HasSubstr("/sell/marketing/")));
  }
}

TEST_F(ReviseCommand, ACallWithoutAReadableAnswerIsStoredAsOneReviseIssue) {
  add_photos(1);
  // The status is 200, so the failure has to come from reading the body and not from the HTTP
  // result. With no eBay code to quote, REVISE takes its place.
  ebay_.script_trading("ReviseFixedPriceItem", FakeResponse{200, "not xml at all", "text/xml"});
  auto answer = revise(form());
  ASSERT_FALSE(answer);
  const std::string prefix = "eBay revise failed [REVISE]: ";
  ASSERT_THAT(answer.error().message, ::testing::StartsWith(prefix));
  // The text after the prefix is not fixed by this test. It only has to be non-empty and the same
  // in the answer, the job and the stored issue.
  const std::string failure = answer.error().message.substr(prefix.size());
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(job("revise"), "error|update_error|100|REVISE: " + failure);
  EXPECT_EQ(stored().ebay_errors_json,
            Json::array({Json{{"code", "REVISE"}, {"message", failure}, {"severity", "Error"}}}).dump());
}

TEST_F(ReviseCommand, UploadProgressClimbsAndNeverComesBackAfterTheUpload) {
  // Fifteen photos are more than one revise uploads, so the last three must be left out.
  add_photos(15);
  auto answer = revise(form());
  ASSERT_TRUE(answer) << answer.error();
  // The first twelve, by order_index, one after another.
  std::vector<std::string> uploaded;
  for (const auto& request : ebay_.upload_requests()) {
    // A multipart request may hold parts that are not files; only those with a filename count as
    // photos.
    for (const auto& part : request.parts) {
      if (!part.filename.empty()) uploaded.push_back(part.filename);
    }
  }
  std::vector<std::string> first_twelve;
  for (int i = 0; i < 12; ++i) first_twelve.push_back("photo-" + std::to_string(i) + ".jpg");
  EXPECT_EQ(uploaded, first_twelve);
  // Progress updates are written in the background, so the events are read only after late ones
  // have had time to arrive.
  app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));

  // Repeats of the same stage are folded into one entry. An upload update landing after the revise
  // had moved on would add a second "uploading" and break the expected list of four.
  std::vector<std::string> moves;
  std::int64_t last_upload = 0;
  for (const auto& event : app_.app().events_named("job:progress")) {
    // Other jobs, such as the promotion that may follow, report under the same event name.
    if (event.payload["job_type"] != "revise") continue;
    const std::string stage = event.payload["stage"];
    const std::int64_t progress = event.payload["progress"];
    // Progress of 10 or less is left out, because the steps for single photos start above it.
    if (stage == "uploading" && progress > 10) {
      EXPECT_GT(progress, last_upload);
      // The upload spans 10 to 70, so twelve photos move it by 60 / 12 = 5 each: the first gives
      // 15 and the twelfth 70.
      EXPECT_EQ((progress - 10) % 5, 0) << progress;  // 15, 20, ... 70 for twelve photos
      last_upload = progress;
    }
    if (moves.empty() || moves.back() != stage) moves.push_back(stage);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"validating", "uploading", "updating", "done"}));
  EXPECT_EQ(job("revise"), "done|done|100|<none>");
}

}  // namespace revise_command_test_detail
}  // namespace kerbonix::ebay::lifecycle
