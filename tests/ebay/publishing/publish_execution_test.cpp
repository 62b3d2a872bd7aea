// One claimed listing's way through publishing: its photos and item XML, the
// progress its job shows, and what eBay's answer leaves on the listing, the
// job, the cloud listing registry and the promotion that follows.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/publishing/publish_execution.hpp"
#include "ebay/publishing/publish_fixture.hpp"
#include "listings/trading_calls.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::publishing {
namespace publish_execution_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::ScriptedAnswer;

// Runs the two halves of one listing's publish by direct calls, with no worker between them.
// execute() uploads the photos and returns the item XML; record() takes an answer, mostly built by
// hand, and stores its outcome on the listing and the job, and after a publish also registers the
// listing and starts the promotion. That promotion stops at a gate in its 30-second wait, so tests
// count held waits and open the gate to let it go on. Tests that record several answers share one
// listing and one job, and reset both rows before each. The last two tests check plain functions.
class EbayPublishExecution : public kerbonix::testing::PublishListingTest {
 protected:
  // Loads the listing with its photos on each call, so whatever a test added or updated before is
  // what gets published.
  std::optional<PreparedPublish> execute() {
    const auto listing = loaded();
    return execute_listing_publish(app_.app(), app_.state(), services::shared_http_client(), context(),
                                   listing.listing, listing.photos);
  }
  // Reads the listing afresh, so the values a test has just set by SQL are the ones the outcome is
  // judged against. No upload runs here, so the picture URLs to store are passed in.
  void record(const api::TradingCallResult& result, PublishLogLabels labels = kAddLogLabels,
              std::vector<std::string> image_urls = {"https://i.ebayimg.test/images/photo-0.jpg"}) {
    record_publish_result(app_.app(), app_.state(), loaded().listing, result, job_id_, image_urls, labels,
                          context());
  }
  // An answer with a fee and a warning but no error. On its own its outcome depends on the item id
  // alone; tests that need a refusal add the errors afterwards.
  static api::TradingCallResult added(std::optional<std::string> item_id) {
    api::TradingCallResult result;
    result.item_id = std::move(item_id);
    result.fees = {{"InsertionFee", 0.35, "USD"}};
    result.warnings = {{"21917", "Shipping was adjusted.", "Warning"}};
    return result;
  }
  // Gives "id|status" only when exactly one registration was sent. Any other number comes back as
  // a text with the count, so a failed comparison shows how many there were.
  std::string registered_status() {
    const auto sent = registry_.register_requests();
    if (sent.size() != 1) return "registrations: " + std::to_string(sent.size());
    const Json body = Json::parse(sent.front().body);
    return body.value("provider_listing_id", "") + "|" + body.value("provider_status", "");
  }
};

TEST_F(EbayPublishExecution, UploadsTheFirstTwelvePhotosReportingEachInOrder) {
  add_photos(15);

  auto prepared = execute();

  ASSERT_TRUE(prepared);
  std::vector<std::string> urls;
  for (int i = 0; i < 12; ++i) urls.push_back(FakeEbay::picture_url_for("photo-" + std::to_string(i) + ".jpg"));
  EXPECT_EQ(prepared->image_urls, urls);
  EXPECT_EQ(ebay_.upload_requests().size(), 12u);
  EXPECT_EQ(prepared->job_id, job_id_);
  EXPECT_EQ(prepared->item_uuid, listing_item_uuid(id_));
  EXPECT_EQ(prepared->listing.id, id_);
  // The UUID is in the XML as well as in the result, since it is what lets eBay recognise a second
  // send of the same item.
  EXPECT_NE(prepared->item_xml.find("<UUID>" + prepared->item_uuid + "</UUID>"), std::string::npos);
  EXPECT_NE(prepared->item_xml.find(urls.back()), std::string::npos);
  // Numbering starts at 0, so photo-12 is the thirteenth photo, the first one past the limit.
  EXPECT_EQ(prepared->item_xml.find("photo-12.jpg"), std::string::npos);
  // Uploading is first reported at 10, before any photo is done, and then once after each of the
  // twelve. The first gives 10 + 50 * 1 / 12 = 14.17, shown as 14; the third gives 22.5, shown as
  // 23. With the validating step that makes fourteen entries, and their order matters.
  EXPECT_EQ(publish_job_steps(),
            (std::vector<std::string>{"running|validating|5", "running|uploading|10", "running|uploading|14",
                                      "running|uploading|18", "running|uploading|23", "running|uploading|27",
                                      "running|uploading|31", "running|uploading|35", "running|uploading|39",
                                      "running|uploading|43", "running|uploading|48", "running|uploading|52",
                                      "running|uploading|56", "running|uploading|60"}));
  EXPECT_EQ(column("status"), "publishing");  // the worker records the outcome later
  // The XML is only handed back at this point; no Trading call may have gone out yet.
  EXPECT_TRUE(ebay_.trading_requests().empty());

  // The worker's next stages follow every upload report.
  report_publish_job_stage(app_.app(), *app_.state().db, prepared->job_id, "verifying", 70);
  report_publish_job_stage(app_.app(), *app_.state().db, std::nullopt, "verifying", 71);  // no job: nothing
  settle();
  // Still 70: the report at 71 had no job to go to, so it left neither an event nor a change in
  // the job's row.
  EXPECT_EQ(publish_job_steps().back(), "running|verifying|70");
  EXPECT_EQ(job("publish"), "running|verifying|70|<none>");
}

TEST_F(EbayPublishExecution, AFailedUploadIsStoredOnTheListingAndTheJobAndGoesNoFurther) {
  add_photos(4);
  // An earlier picture list is put in place so that the check below can tell a cleared column from
  // one that was never written.
  exec("UPDATE listings SET ebay_image_urls_json = '[\"https://old.test/a.jpg\"]'");
  // The answers are taken in order: two uploads succeed and the third is refused. With four photos
  // present, a fourth request would show that the uploads went on after the failure.
  ebay_.script_uploads({ScriptedAnswer{FakeEbay::image_answer("https://i.ebayimg.test/images/a.jpg"), {}},
                        ScriptedAnswer{FakeEbay::image_answer("https://i.ebayimg.test/images/b.jpg"), {}},
                        ScriptedAnswer{FakeResponse{400, R"({"errors":[{"message":"Picture too small"}]})"}, {}}});

  auto prepared = execute();

  // An empty result comes with the failure already stored on the listing and the job, as the
  // checks below show, so a caller has no outcome left to record.
  EXPECT_FALSE(prepared);
  EXPECT_EQ(ebay_.upload_requests().size(), 3u);
  EXPECT_EQ(column("status"), "error");
  const Json errors = stored_json("ebay_errors_json");
  ASSERT_EQ(errors.size(), 1u) << errors.dump();
  EXPECT_EQ(errors[0]["code"], "MEDIA");
  EXPECT_EQ(errors[0]["severity"], "Error");
  const std::string message = errors[0]["message"];
  EXPECT_FALSE(message.empty());
  // Neither the earlier URL nor the two pictures that did upload are kept; a failed publish leaves
  // no partial list behind.
  EXPECT_EQ(column("ebay_image_urls_json"), "[]");
  EXPECT_EQ(job("publish"), "error|upload_error|100|" + message);
  const auto steps = publish_job_steps();
  // Two of four photos give 10 + 50 * 2 / 4 = 35, the last progress before the error. A failed job
  // ends at 100 as well, so its progress alone does not tell success from failure.
  EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
            (std::vector<std::string>{"running|uploading|23", "running|uploading|35", "error|upload_error|100"}));
  EXPECT_TRUE(ebay_.trading_requests().empty());
}

TEST_F(EbayPublishExecution, APublishedAnswerIsStoredRegisteredAndPromotedAfterThirtySeconds) {
  // The validation entry is there to be cleared: a publish must not leave old complaints on the
  // listing. The promotion settings are what make a promotion job follow.
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = 5, "
       "ebay_promotion_general_ad_rate_strategy = 'FIXED', ebay_validation_json = '[\"Title\"]'");
  registry_.on_register(FakeResponse{200, R"({"ok":true})"});
  const std::size_t changes_before = events("listings:changed");

  // The blanks around the id are deliberate: the stored and the registered id must both come out
  // trimmed.
  record(added(" 110777 "));

  EXPECT_EQ(column("status"), "published");
  EXPECT_EQ(column("ebay_item_id"), "110777");
  EXPECT_EQ(column("ebay_fees_json"), R"([{"name":"InsertionFee","amount":0.35,"currency":"USD"}])");
  EXPECT_EQ(column("ebay_warnings_json"),
            R"([{"code":"21917","message":"Shipping was adjusted.","severity":"Warning"}])");
  EXPECT_EQ(column("ebay_errors_json"), "[]");
  EXPECT_EQ(column("ebay_validation_json"), "[]");
  EXPECT_EQ(column("ebay_image_urls_json"), R"(["https://i.ebayimg.test/images/photo-0.jpg"])");
  EXPECT_EQ(job("publish"), "done|done|100|<none>");
  EXPECT_EQ(registered_status(), "110777|Active");
  EXPECT_GE(events("listings:changed"), changes_before + 1);

  // The promotion job waits its 30 seconds on the program clock first.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return held_waits() == 1; }));
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // job's text is left open.
  EXPECT_EQ(job("promotion").rfind("running|promotion_delay:30|", 0), 0u) << job("promotion");
  EXPECT_TRUE(ebay_.promotion_calls().empty());
  open_gate();
  settle();
  // Only that the job has moved past its wait is checked, along with at least one promotion call,
  // not how the promotion ended.
  EXPECT_NE(job("promotion").rfind("running|promotion_delay", 0), 0u) << job("promotion");
  EXPECT_FALSE(ebay_.promotion_calls().empty());
}

TEST_F(EbayPublishExecution, AnAnswerWithErrorsLeavesTheListingInError) {
  api::TradingCallResult result;
  result.errors = {{"240", "The title is too long.", "Error"}, {"37", "Bad category.", "Error"}};
  result.warnings = {{"1", "Something minor.", "Warning"}};
  const std::size_t changes_before = events("listings:changed");

  record(result);

  EXPECT_EQ(column("status"), "error");
  EXPECT_EQ(stored_json("ebay_errors_json").size(), 2u);
  EXPECT_EQ(stored_json("ebay_warnings_json").size(), 1u);
  EXPECT_EQ(column("ebay_item_id"), "<null>");
  // The job has room for one message and takes the first error as "code: message"; the listing
  // keeps both errors and the warning.
  EXPECT_EQ(job("publish"), "error|publish_error|100|240: The title is too long.");
  EXPECT_TRUE(registry_.register_requests().empty());
  EXPECT_EQ(events("listings:changed"), changes_before);  // the worker announces it after the pass
  settle();
  EXPECT_EQ(held_waits(), 0u);
  EXPECT_EQ(job("promotion"), "<no row>");
}

TEST_F(EbayPublishExecution, AnAnswerWithoutErrorsThatNamesNoItemIsNotPublished) {
  struct Case {
    std::optional<std::string> item_id;
    PublishLogLabels labels;
    std::string code;
  };
  // A missing, an empty and a blank id are all treated as no id. The code of the stored error
  // comes from the labels, so an AddItems answer reports ADD_ITEMS.
  const std::vector<Case> cases = {{std::nullopt, kAddLogLabels, "ADD"},
                                   {"", kAddLogLabels, "ADD"},
                                   {" \t", kAddItemsLogLabels, "ADD_ITEMS"}};
  // With the promotion switched on, finding no held wait at the end shows that the failed outcome
  // kept it from starting, not the listing's settings.
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = 5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " '" + c.item_id.value_or("none") + "'");
    // record() leaves both rows in a final state, so each round puts them back as they are while a
    // publish is in flight, the job at 85.
    exec("UPDATE listings SET status = 'publishing'");
    exec("UPDATE jobs SET status = 'running', stage = 'publishing', progress = 85 WHERE id = '" + job_id_ + "'");

    record(added(c.item_id), c.labels);

    EXPECT_EQ(column("status"), "error");
    // The message is pasted into the JSON text without escaping, so a quote or backslash in
    // kNoItemIdMessage would make the parse throw.
    EXPECT_EQ(stored_json("ebay_errors_json"),
              Json::parse(R"([{"code":")" + c.code + R"(","message":")" + std::string(kNoItemIdMessage) +
                          R"(","severity":"Error"}])"));
    EXPECT_EQ(job("publish"), "error|publish_error|100|" + c.code + ": " + std::string(kNoItemIdMessage));
  }
  // Background work is finished before the counts are read, so a late registration or promotion
  // could not slip past them.
  settle();
  EXPECT_TRUE(registry_.register_requests().empty());
  EXPECT_EQ(held_waits(), 0u);
}

TEST_F(EbayPublishExecution, AnItemIdThatIsNotAsciiDigitsIsNotKept) {
  struct Case {
    std::string item_id;
    std::vector<api::EbayIssue> ebay_errors;
    std::vector<std::string> codes;  // of the stored errors, in order
    std::string job;
  };
  const std::string unusable = std::string(kUnusableItemIdMessage);
  // The first literal is split because a hex escape takes every hex digit after it: unsplit, the
  // zeros and the 1 would become part of \xff. "+12" is refused although many number parsers would
  // take it. In the last case eBay's own error stays in front of the added ADD, so the job shows
  // 240.
  const std::vector<Case> cases = {
      {"3300\xff" "0010", {}, {"ADD"}, "ADD: " + unusable},
      {"12a", {}, {"ADD"}, "ADD: " + unusable},
      {"+12", {}, {"ADD"}, "ADD: " + unusable},
      {"", {}, {"ADD"}, "ADD: " + std::string(kNoItemIdMessage)},
      {"12a", {{"240", "The title is too long.", "Error"}}, {"240", "ADD"}, "240: The title is too long."},
  };
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = 5");
  registry_.on_register(FakeResponse{200, R"({"ok":true})"});
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.item_id + "'");
    exec("UPDATE listings SET status = 'publishing', ebay_item_id = NULL");
    exec("UPDATE jobs SET status = 'running', stage = 'publishing', progress = 85 WHERE id = '" + job_id_ + "'");
    api::TradingCallResult result = added(c.item_id);
    result.errors = c.ebay_errors;

    record(result);

    EXPECT_EQ(column("status"), "error");
    // The unusable id is dropped rather than stored beside the error, also when eBay sent an error
    // of its own.
    EXPECT_EQ(column("ebay_item_id"), "<null>");
    std::vector<std::string> codes;
    for (const auto& e : stored_json("ebay_errors_json")) codes.push_back(e["code"]);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(job("publish"), "error|publish_error|100|" + c.job);
  }
  settle();
  EXPECT_TRUE(registry_.register_requests().empty());
  EXPECT_EQ(held_waits(), 0u);
}

// eBay refused the add as a repeat of the item's UUID (488): an earlier send
// listed the item and its answer was lost.
TEST_F(EbayPublishExecution, AnAddRefusedAsARepeatOfItsUuidIsThatItemsPublishWhenEbayNamesIt) {
  struct Case {
    std::string name;
    std::vector<api::EbayIssue> errors;
    std::vector<std::string> named;  // already_listed_item_ids
    std::optional<std::string> item_id = std::nullopt;
    PublishLogLabels labels = kAddLogLabels;
    std::string published_as = "";  // empty: the listing stays "error"
  };
  const api::EbayIssue duplicate{"488", "The specified UUID has already been used.", "Error"};
  const auto add = kAddLogLabels;
  const auto batch = kAddItemsLogLabels;
  // The repeat counts as a publish only when 488 is the sole error and everything named, the
  // answer's own ItemID included, comes down to one id of digits once trimmed. 110001 named twice
  // is one item; 110001 beside 110002, or beside an ItemID of 110009, is not. Beside error 240
  // even a clear id does not help, and "11a" is no item id.
  const std::vector<Case> cases = {
      {"named in the parameter and the details", {duplicate}, {"110001", "110001"}, std::nullopt, add, "110001"},
      {"named with blanks", {duplicate}, {" 110002 "}, std::nullopt, add, "110002"},
      {"in an AddItems container", {duplicate}, {"110003"}, std::nullopt, batch, "110003"},
      {"named as the answer's ItemID", {duplicate}, {}, "110004", add, "110004"},
      {"named by nothing", {duplicate}, {}},
      {"named by nothing in AddItems", {duplicate}, {}, std::nullopt, batch},
      {"two different items", {duplicate}, {"110001", "110002"}},
      {"not an item id", {duplicate}, {"11a"}},
      {"the answer's ItemID another item", {duplicate}, {"110001"}, "110009"},
      {"beside another error", {duplicate, {"240", "The title is too long.", "Error"}}, {"110001"}},
  };
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = 5, "
       "ebay_promotion_general_ad_rate_strategy = 'FIXED'");
  registry_.on_register(FakeResponse{200, R"({"ok":true})"});
  // Registrations and held waits add up over the loop, since the registry is not reset and the
  // gate stays shut until the end. Each published case must add exactly one to both, and a refused
  // one nothing.
  std::size_t registered = 0;
  std::size_t promotions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("UPDATE listings SET status = 'publishing', ebay_item_id = NULL");
    exec("UPDATE jobs SET status = 'running', stage = 'publishing', progress = 85 WHERE id = '" + job_id_ + "'");
    api::TradingCallResult result = added(c.item_id);
    result.errors = c.errors;
    result.already_listed_item_ids = c.named;

    record(result, c.labels);

    if (!c.published_as.empty()) {
      EXPECT_EQ(column("status"), "published");
      EXPECT_EQ(column("ebay_item_id"), c.published_as);
      EXPECT_EQ(column("ebay_errors_json"), "[]");
      // added() puts a fee in the answer, but it is not stored for a repeat; the answer's warning
      // is.
      EXPECT_EQ(column("ebay_fees_json"), "[]");
      // The 488 is not lost: it moves from the errors to the warnings, after eBay's own, with a
      // message that names the item found.
      EXPECT_EQ(stored_json("ebay_warnings_json"),
                Json::parse(R"([{"code":"21917","message":"Shipping was adjusted.","severity":"Warning"},)"
                            R"({"code":"488","message":"eBay had already listed this item (item ID )" +
                            c.published_as + R"(, sent before under this listing's UUID).","severity":"Warning"}])"));
      EXPECT_EQ(job("publish"), "done|done|100|<none>");
      ASSERT_EQ(registry_.register_requests().size(), ++registered);
      EXPECT_EQ(Json::parse(registry_.register_requests().back().body)["provider_listing_id"], c.published_as);
      // Its promotion starts with the usual wait.
      EXPECT_TRUE(kerbonix::testing::spin_until([&] { return held_waits() == promotions + 1; }));
      ++promotions;
    } else {
      EXPECT_EQ(column("status"), "error");
      EXPECT_EQ(column("ebay_item_id"), c.item_id.value_or("<null>"));  // as any answer with errors keeps it
      const Json errors = stored_json("ebay_errors_json");
      // One more than eBay sent: the listing's own explanation is put in front, and being first it
      // is also the message the job shows.
      ASSERT_EQ(errors.size(), c.errors.size() + 1) << errors.dump();
      EXPECT_EQ(errors[0]["code"], std::string(c.labels.issue_code));
      EXPECT_EQ(errors[0]["message"], std::string(kAlreadySentMessage));
      EXPECT_EQ(errors[1]["code"], "488");
      EXPECT_EQ(job("publish"),
                "error|publish_error|100|" + std::string(c.labels.issue_code) + ": " + std::string(kAlreadySentMessage));
      EXPECT_EQ(registry_.register_requests().size(), registered);
    }
  }
  EXPECT_EQ(held_waits(), promotions);
  // The gate opens first so that the promotions waiting behind it can run out before the test
  // ends.
  open_gate();
  settle();
}

// A listing published again holds the item it ended; eBay naming that item
// for the UUID is no publish of it, whatever call answered.
TEST_F(EbayPublishExecution, A488NamingTheItemTheListingEndedIsNoPublish) {
  registry_.on_register(FakeResponse{200, "{}"});
  // A verify answer is held to the same rule as an add, each with the issue code and error stage
  // of its own labels.
  for (const PublishLogLabels labels : {kAddLogLabels, kVerifyLogLabels}) {
    SCOPED_TRACE(labels.errors);
    // The listing still holds the id of the item it ended, here with blanks around it; they must
    // not make it pass for a new item.
    exec("UPDATE listings SET status = 'publishing', ebay_item_id = ' 110001 ', ebay_ended_item_id = '110001'");
    exec("UPDATE jobs SET status = 'running', stage = 'publishing', progress = 85 WHERE id = '" + job_id_ + "'");
    api::TradingCallResult result;
    result.errors = {{"488", "The specified UUID has already been used.", "Error"}};
    result.already_listed_item_ids = {"110001", "110001"};

    record(result, labels);

    EXPECT_EQ(column("status"), "error");
    const Json errors = stored_json("ebay_errors_json");
    ASSERT_EQ(errors.size(), 2u) << errors.dump();
    const std::string message =
        std::string(kEndedItemRepeatStart) + "110001" + std::string(kEndedItemRepeatEnd);
    // The message names the ended item, so it differs from the general one for a repeat whose item
    // is not known.
    EXPECT_EQ(errors[0], (Json{{"code", std::string(labels.issue_code)}, {"message", message}, {"severity", "Error"}}));
    EXPECT_EQ(job("publish"), "error|" + std::string(labels.error_stage) + "|100|" + std::string(labels.issue_code) +
                                  ": " + message);
    EXPECT_TRUE(registry_.register_requests().empty());
  }
  EXPECT_EQ(held_waits(), 0u);
}

TEST_F(EbayPublishExecution, AnAddAnswerTheFullReadingRefusesIsJudgedByItsItemIdAndErrors) {
  registry_.on_register(FakeResponse{200, "{}"});
  struct Case {
    std::string name;
    FakeResponse answer;
    std::string status;
    std::string item_id;
    std::string fees;
    std::vector<std::string> warning_codes;
  };
  // A fee that can't be read does not undo the rest of the answer. With an item id the listing is
  // published, with an error of eBay's it fails, and in both cases the fees are stored empty and
  // an ADD warning is added. With neither there is nothing to judge by, and the listing ends with
  // an ADD error.
  const std::vector<Case> cases = {
      {"read in full", FakeEbay::added_item_answer("AddItem", "2001"), "published", "2001",
       R"([{"name":"InsertionFee","amount":0.35,"currency":"USD"}])", {}},
      {"an unparsable fee", FakeEbay::item_call_answer("AddItem", "2002", {FakeEbay::unparsable_fee()}),
       "published", "2002", "[]", {"ADD"}},
      {"an unparsable fee beside an error",
       FakeEbay::item_call_answer("AddItem", std::nullopt, {FakeEbay::unparsable_fee()},
                                  {{"240", "Title too long.", "Error"}}),
       "error", "<null>", "[]", {"ADD"}},
      {"nothing found", FakeEbay::item_call_answer("AddItem", std::nullopt, {FakeEbay::unparsable_fee()}), "error",
       "<null>", "[]", {}},
  };
  const auto client = services::shared_http_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("UPDATE listings SET status = 'publishing', ebay_item_id = NULL");
    exec("UPDATE jobs SET status = 'running', stage = 'publishing', progress = 85 WHERE id = '" + job_id_ + "'");
    ebay_.script_trading("AddItem", c.answer);
    const auto listing = loaded().listing;

    // As the worker does: a call that fails is one ADD error.
    auto answer = listings::add_ebay_item(client, context(), listing, "<Item/>", listing_item_uuid(id_));
    const api::TradingCallResult result =
        answer ? *answer : api::single_error_result("ADD", answer.error().message);
    record(result);

    EXPECT_EQ(column("status"), c.status);
    EXPECT_EQ(column("ebay_item_id"), c.item_id);
    EXPECT_EQ(column("ebay_fees_json"), c.fees);
    std::vector<std::string> warning_codes;
    for (const auto& w : stored_json("ebay_warnings_json")) {
      if (w["severity"] == "Warning") warning_codes.push_back(w["code"]);
    }
    EXPECT_EQ(warning_codes, c.warning_codes);
    if (c.name == "nothing found") {
      EXPECT_EQ(stored_json("ebay_errors_json")[0]["code"], "ADD");
      // The number parser's own message reaches the listing unchanged.
      EXPECT_EQ(stored_json("ebay_errors_json")[0]["message"], "invalid float literal");
    }
  }
}

TEST(EbayPublishItemUuid, IsTheListingIdsUuidDigitsOrTheIdWithoutDashes) {
  struct Case {
    std::string id, uuid;
  };
  // Dashes, braces, the urn:uuid: prefix and capitals all reduce to the same 32 lower-case digits.
  // The last id is one digit short of a UUID, so like "abc-def" it only loses its dashes.
  const std::vector<Case> cases = {
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e04f8911d39a0c0305e82c3301"},
      {"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", "3f2504e04f8911d39a0c0305e82c3301"},
      {"urn:uuid:3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e04f8911d39a0c0305e82c3301"},
      {"3F2504E04F8911D39A0C0305E82C3301", "3f2504e04f8911d39a0c0305e82c3301"},
      {"abc-def", "abcdef"},
      {"3f2504e0-4f89-11d3-9a0c-0305e82c330", "3f2504e04f8911d39a0c0305e82c330"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing_item_uuid(c.id), c.uuid) << c.id;
    // The value must be the same on every call: a resend under a new UUID could not be recognised
    // by eBay as a repeat and might list the item twice.
    EXPECT_EQ(listing_item_uuid(c.id), listing_item_uuid(c.id));
  }
}

TEST(EbayPublishUploadProgress, RunsFromTenToSixtyRoundingHalvesAwayFromZero) {
  struct Case {
    std::size_t uploaded, total;
    std::int64_t progress;
  };
  // The value is 10 + 50 * uploaded / total. 1 of 4 gives 22.5 and must become 23, where rounding
  // halves to even would give 22; 1 of 8 gives 16.25 and stays 16. A total of 0 counts as finished
  // and gives 60 without a division by zero.
  const Case cases[] = {{1, 12, 14}, {3, 12, 23}, {12, 12, 60}, {1, 4, 23}, {1, 8, 16}, {1, 1, 60}, {0, 0, 60},
                        {0, 5, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(publish_upload_progress(c.uploaded, c.total), c.progress) << c.uploaded << "/" << c.total;
  }
}

}  // namespace publish_execution_test_detail
}  // namespace kerbonix::ebay::publishing
