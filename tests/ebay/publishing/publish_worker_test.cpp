// The publishing worker against the fake cloud: one listing verified and
// added, two to five in AddItems calls per eBay site, and each way a listing
// can fail on the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/publishing/publish_execution.hpp"
#include "ebay/publishing/publish_queue_fixture.hpp"
#include "services/http_client.hpp"

namespace kerbonix {
namespace publish_worker_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::PublishQueueTest;
using Container = FakeEbay::AddItemsContainer;

// Runs the publishing worker from the app's commands down to the fake eBay and registry, then
// reads what it left behind: listing columns, the job's state and stages, and the requests the
// fakes received. A test scripts the answers it needs, then either publishes one listing by
// command or stages rows in the database and resumes the worker. Both helpers end in settle(), so
// the assertions after them look at finished work. A lone listing goes through verify and add,
// while listings staged together go out in AddItems. The constructor scripts a passing verify and
// add, which leaves each test to replace just the answer it bends.
class EbayPublishWorker : public PublishQueueTest {
 public:
  // Defaults for the path of a single listing, ending in item 110001. AddItems gets no default, so
  // a test that stages several listings has to script its containers itself, with the listing ids
  // it made.
  EbayPublishWorker() {
    ebay_.script_trading("VerifyAddFixedPriceItem",
                         FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt,
                                                    {FakeEbay::TradingFee{"InsertionFee", "0.35", "USD"}}));
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", "110001"));
  }

  // A failed ASSERT leaves this helper but not the test that called it: settle() is then skipped
  // and the caller's own checks still run. Read the first failure reported, since the later ones
  // may just follow from it.
  void publish(const std::string& id) {
    auto answer = app_.invoke("publish_listing_now", Json{{"id", id}});
    ASSERT_TRUE(answer) << answer.error();
    settle();
  }
  // Takes no ids: the worker finds its work in the database, so the rows must be staged or left in
  // flight, and the answers scripted, before this is called.
  void resume() {
    ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
    settle();
  }
  // Parses with exceptions off: a column that holds no JSON, such as one read as "<null>", gives a
  // discarded value here instead of a throw that would hide which check went wrong.
  Json stored_json(const std::string& id, const std::string& name) {
    return Json::parse(column_of(id, name), nullptr, false);
  }
  // Call names in the order the fake received them, so one comparison checks both which calls went
  // out and their sequence. A request without the header appears as "?" and is not dropped, which
  // keeps the count right.
  std::vector<std::string> trading_calls() {
    std::vector<std::string> out;
    for (const auto& r : ebay_.trading_requests()) out.push_back(r.header("X-EBAY-API-CALL-NAME").value_or("?"));
    return out;
  }
};

TEST_F(EbayPublishWorker, OneListingIsVerifiedThenAddedUnderItsItemUuidAndRegistered) {
  publish(id_);
  EXPECT_EQ(trading_calls(), (std::vector<std::string>{"VerifyAddFixedPriceItem", "AddFixedPriceItem"}));
  // Verify and add must carry the same message id, derived from the listing's id. A resend can be
  // recognised as a repeat only because the id comes out the same each time it is worked out.
  const std::string uuid = ebay::publishing::listing_item_uuid(id_);
  for (const auto& request : ebay_.trading_requests()) {
    EXPECT_EQ(FakeEbay::message_ids(request), std::vector<std::string>{uuid});
  }
  EXPECT_EQ(column("status"), "published");
  EXPECT_EQ(column("ebay_item_id"), "110001");
  // The fee was scripted as the text "0.35" and is stored as a number, so the comparison is
  // between parsed values and does not depend on how the column is formatted.
  EXPECT_EQ(stored_json(id_, "ebay_fees_json"),
            Json::parse(R"([{"name":"InsertionFee","amount":0.35,"currency":"USD"}])"));
  EXPECT_EQ(column("ebay_errors_json"), "[]");
  EXPECT_NE(column("ebay_last_verified_at"), "<null>");
  EXPECT_EQ(job_of(id_), "done|done|100|<none>");
  const auto stages = job_stages(id_);
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front(), "staged:0");
  EXPECT_EQ(stages.back(), "done:100");
  // A stage that is missing gets the index one past the end. The chain of comparisons below
  // catches that: without "verifying:70", for example, its index equals stages.size(), which can't
  // be less than the index of "publishing:85".
  auto at = [&](const std::string& s) { return std::find(stages.begin(), stages.end(), s) - stages.begin(); };
  EXPECT_LT(at("validating:5"), at("verifying:70"));
  EXPECT_LT(at("verifying:70"), at("publishing:85"));
  EXPECT_LT(at("publishing:85"), at("done:100"));
  // Exactly one registration for one publish, carrying both eBay's item id and the local id. The
  // ASSERT guards the [0] below, which would be out of range on an empty list.
  ASSERT_EQ(registry_.register_requests().size(), 1u);
  const Json registered = Json::parse(registry_.register_requests()[0].body);
  EXPECT_EQ(registered["provider_listing_id"], "110001");
  EXPECT_EQ(registered["local_listing_id"], id_);
  // The worker must clear its running flag when it runs out of work, not just finish the listing.
  EXPECT_FALSE(app_.state().publish_worker_running->load());
}

TEST_F(EbayPublishWorker, ThreeListingsLeftStagedGoOutInOneAddItemsCallOnResume) {
  const std::string second = new_ready_listing();
  const std::string third = new_ready_listing();
  stage_in_database({id_, second, third});
  // Each container is keyed by a listing's id, and the item ids differ, so a mix-up between
  // listings would show in the columns read below.
  ebay_.script_trading("AddItems", FakeEbay::add_items_answer({Container{id_, "201"}, Container{second, "202"},
                                                               Container{third, "203"}}));
  resume();
  // The batch path has no verify call: AddItems is the whole of the Trading traffic for these
  // three listings.
  EXPECT_EQ(trading_calls(), std::vector<std::string>{"AddItems"});
  // In a batch the message ids are the listings' own ids, in the order staged, where the single
  // path sends the derived item UUID. The answer's containers are matched on these ids.
  EXPECT_EQ(FakeEbay::message_ids(ebay_.trading_requests()[0]), (std::vector<std::string>{id_, second, third}));
  EXPECT_EQ(column_of(id_, "ebay_item_id"), "201");
  EXPECT_EQ(column_of(second, "ebay_item_id"), "202");
  EXPECT_EQ(column_of(third, "ebay_item_id"), "203");
  for (const auto& id : {id_, second, third}) {
    EXPECT_EQ(column_of(id, "status"), "published");
    EXPECT_EQ(job_of(id), "done|done|100|<none>");
  }
  EXPECT_EQ(registry_.register_requests().size(), 3u);
}

TEST_F(EbayPublishWorker, EachListingGetsTheContainerWithItsOwnIdWhateverTheOrder) {
  const std::string second = new_ready_listing();
  const std::string third = new_ready_listing();
  stage_in_database({id_, second, third});
  // Reordered, and nothing for the second listing.
  ebay_.script_trading("AddItems", FakeEbay::add_items_answer({Container{third, "303"}, Container{id_, "301"}}));
  resume();
  EXPECT_EQ(column_of(id_, "ebay_item_id"), "301");
  EXPECT_EQ(column_of(third, "ebay_item_id"), "303");
  // The listing left without a container fails alone; the two others keep their items. Matching by
  // position would have given item 303 to the first listing and 301 to the second.
  EXPECT_EQ(column_of(second, "status"), "error");
  EXPECT_EQ(stored_json(second, "ebay_errors_json"),
            Json::parse(R"([{"code":"ADD_ITEMS","message":"Missing response container.","severity":"Error"}])"));
  // The job's error joins the issue's code and message with ": ", so the one stored issue can be
  // read from the job too.
  EXPECT_EQ(job_of(second), "error|publish_error|100|ADD_ITEMS: Missing response container.");
}

TEST_F(EbayPublishWorker, ListingsOnTwoSitesGoOutInOneCallPerSiteLowestSiteFirst) {
  // The listing for site 3 is staged first, yet the call for site 0 is expected first: the order
  // of calls comes from the site id and not from the order of staging.
  const std::string on_site_3 = id_;
  exec("UPDATE listings SET ebay_site_id = 3 WHERE id = '" + id_ + "'");
  const std::string on_site_0 = new_ready_listing(0);
  stage_in_database({on_site_3, on_site_0});
  // Two answers, handed out in call order. If the sites went out the other way round, each call
  // would get the other listing's container and neither listing would find its own.
  ebay_.script_trading("AddItems", {{FakeEbay::add_items_answer({Container{on_site_0, "400"}}), {}},
                                    {FakeEbay::add_items_answer({Container{on_site_3, "403"}}), {}}});
  resume();
  const auto requests = ebay_.trading_requests("AddItems");
  // Each site has a single listing here and still goes through AddItems, so the choice between the
  // single path and the batch path is not made per site.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("X-EBAY-API-SITEID"), "0");
  EXPECT_EQ(FakeEbay::message_ids(requests[0]), std::vector<std::string>{on_site_0});
  EXPECT_EQ(requests[1].header("X-EBAY-API-SITEID"), "3");
  EXPECT_EQ(FakeEbay::message_ids(requests[1]), std::vector<std::string>{on_site_3});
  EXPECT_EQ(column_of(on_site_0, "ebay_item_id"), "400");
  EXPECT_EQ(column_of(on_site_3, "ebay_item_id"), "403");
}

TEST_F(EbayPublishWorker, ABatchThatFailsAsAWholeFailsEveryListingWithItsErrors) {
  struct Case {
    std::string name;
    FakeResponse answer;
    std::string job_error;
  };
  // Two kinds of whole failure: an answer from eBay that carries errors but no containers, whose
  // own code 10007 is kept, and an HTTP failure with no eBay document, which is stored under the
  // worker's code ADD_ITEMS with the status and body in its message.
  const std::vector<Case> cases{
      {"top-level errors, no containers",
       FakeEbay::add_items_answer({}, {{"10007", "Internal error.", "Error"}}), "10007: Internal error."},
      {"the call fails", FakeResponse{400, "bad request", "text/plain"},
       "ADD_ITEMS: Trading API AddItems failed (400 Bad Request): bad request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and one fake, so each makes its own pair of listings. The
    // fixture's id_ is not staged, which leaves two listings in each batch.
    const std::string a = new_ready_listing();
    const std::string b = new_ready_listing();
    stage_in_database({a, b});
    ebay_.script_trading("AddItems", c.answer);
    resume();
    for (const auto& id : {a, b}) {
      EXPECT_EQ(column_of(id, "status"), "error");
      EXPECT_EQ(job_of(id), "error|publish_error|100|" + c.job_error);
      EXPECT_EQ(stored_json(id, "ebay_errors_json").size(), 1u);
    }
  }
}

TEST_F(EbayPublishWorker, WithEbayDisconnectedEveryStagedListingFailsWithOneAuthIssue) {
  // Overrides the connection status the worker asks for. The two empty request lists below show
  // that the answer is acted on before photos are uploaded or any Trading call is made.
  ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  const std::string second = new_ready_listing();
  stage_in_database({id_, second});
  resume();
  EXPECT_TRUE(ebay_.trading_requests().empty());
  EXPECT_TRUE(ebay_.upload_requests().empty());
  const std::string reason(ebay::api::kEbayNotConnectedMessage);
  for (const auto& id : {id_, second}) {
    EXPECT_EQ(column_of(id, "status"), "error");
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments; the same is done around other braced values in this file.
    EXPECT_EQ(stored_json(id, "ebay_errors_json"),
              (Json::array({Json{{"code", "AUTH"}, {"message", reason}, {"severity", "Error"}}})));
    // For a lost connection the job holds the bare message, without the "AUTH: " prefix, unlike
    // the publish and verify failures, whose job error starts with the code.
    EXPECT_EQ(job_of(id), "error|auth_error|100|" + reason);
  }
}

TEST_F(EbayPublishWorker, MissingFieldsFailTheChecksBeforeAnyUpload) {
  // Two faults at once, no photos and a title of nothing but spaces, which counts as missing. Both
  // have to be named in one issue, so the checks may not stop at the first field they find empty.
  exec("DELETE FROM photos");
  exec("UPDATE listings SET title = '   ' WHERE id = '" + id_ + "'");
  publish(id_);
  EXPECT_TRUE(ebay_.upload_requests().empty());
  EXPECT_TRUE(ebay_.trading_requests().empty());
  EXPECT_EQ(column("status"), "error");
  // The missing fields are stored twice: here as a plain list of names, and in the errors column
  // as one VALIDATION issue with the names joined into its message. A change to the wording or
  // order touches both, and the job's error as well.
  EXPECT_EQ(stored_json(id_, "ebay_validation_json"), Json::parse(R"(["Photos","Title"])"));
  EXPECT_EQ(stored_json(id_, "ebay_errors_json"),
            Json::parse(R"([{"code":"VALIDATION","message":"Missing required fields: Photos, Title",)"
                        R"("severity":"Error"}])"));
  EXPECT_EQ(job_of(id_), "error|validation_failed|100|Missing required fields: Photos, Title");
}

TEST_F(EbayPublishWorker, AListingThatCannotBeReadFailsItsChecksInsteadOfStayingInFlight) {
  // A title stored as bytes: the row no longer reads as a listing.
  exec("UPDATE listings SET title = X'4142' WHERE id = '" + id_ + "'");
  // The command still accepts the listing, so the failure has to be handled by the worker. Were
  // the read error just passed over, the row would stay in its in-flight status with no error to
  // show.
  publish(id_);
  EXPECT_TRUE(ebay_.trading_requests().empty());
  EXPECT_EQ(column("status"), "error");
  const Json errors = stored_json(id_, "ebay_errors_json");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], "VALIDATION");
  // The wording is left open and checked just for being there; what is fixed is that the job's
  // error repeats the stored message exactly, without the code in front.
  const std::string reason = errors[0]["message"];
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(job_of(id_), "error|validation_failed|100|" + reason);
}

TEST_F(EbayPublishWorker, AFailedUploadStopsTheListingBeforeAnyTradingCall) {
  // The 400 answer goes to the photo upload, which comes before verify. The default verify and add
  // stay scripted, so the absence of Trading calls is the worker's doing and not the script's.
  ebay_.script_uploads({{FakeResponse{400, R"({"errors":[{"message":"bad image"}]})"}, {}}});
  publish(id_);
  EXPECT_TRUE(ebay_.trading_requests().empty());
  EXPECT_EQ(column("status"), "error");
  const Json errors = stored_json(id_, "ebay_errors_json");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], "MEDIA");
  // rfind with a start of 0 can match only at the front, so this is a prefix check; the rest of
  // the message is free.
  EXPECT_EQ(job_of(id_).rfind("error|upload_error|100|", 0), 0u) << job_of(id_);
}

TEST_F(EbayPublishWorker, VerifyErrorsStopTheListingAndWarningsAloneDoNot) {
  // Replaces the default verify answer with two errors. The add stays scripted to succeed, so a
  // worker that went on regardless would publish the listing and fail the checks below.
  ebay_.script_trading("VerifyAddFixedPriceItem",
                       FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt, {},
                                                  {{"21919", "Return policy missing.", "Error"},
                                                   {"240", "Title too long.", "Error"}}));
  publish(id_);
  EXPECT_EQ(trading_calls(), std::vector<std::string>{"VerifyAddFixedPriceItem"});
  EXPECT_EQ(column("status"), "error");
  EXPECT_EQ(stored_json(id_, "ebay_errors_json").size(), 2u);
  // The job carries just the first of the two errors, while the listing's column keeps both.
  // Whoever needs the full list has to read the column.
  EXPECT_EQ(job_of(id_), "error|verify_error|100|21919: Return policy missing.");

  // A second listing for the other half, where the answer holds a single Warning. It is the
  // severity that decides whether the add goes out, not whether the answer lists any issues.
  const std::string other = new_ready_listing();
  ebay_.script_trading("VerifyAddFixedPriceItem",
                       FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt, {},
                                                  {{"21917", "Shipping adjusted.", "Warning"}}));
  publish(other);
  EXPECT_EQ(column_of(other, "status"), "published");
  // Submitted all the same; the add's answer then stands as the stored one.
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
  EXPECT_EQ(job_of(other), "done|done|100|<none>");
}

TEST_F(EbayPublishWorker, AVerifyCallWithoutAnAnswerIsOneVerifyIssue) {
  // No eBay document at all, just an HTTP failure. It must not pass for a verify without errors:
  // it becomes one issue under the worker's code VERIFY, and the add stays unsent.
  ebay_.script_trading("VerifyAddFixedPriceItem", FakeResponse{400, "nope", "text/plain"});
  publish(id_);
  const Json errors = stored_json(id_, "ebay_errors_json");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], "VERIFY");
  EXPECT_EQ(errors[0]["message"], "Trading API VerifyAddFixedPriceItem failed (400 Bad Request): nope");
  EXPECT_TRUE(ebay_.trading_requests("AddFixedPriceItem").empty());
}

TEST_F(EbayPublishWorker, AnAddAnswerIsJudgedByItsItemIdAndErrorsNotByItsFees) {
  struct Case {
    std::string name;
    FakeResponse answer;
    std::string status;
    std::string item_id;
    std::string job;
  };
  const std::string no_item_id = "ADD: " + std::string(ebay::publishing::kNoItemIdMessage);
  // What makes an add a success is an item id that isn't blank: two spaces count the same as none
  // at all. A fee that can't be parsed doesn't undo a listing that eBay has given an id, so that
  // case ends as published with 110007.
  const std::vector<Case> cases{
      {"no item id", FakeEbay::item_call_answer("AddFixedPriceItem", std::nullopt), "error", "<null>",
       "error|publish_error|100|" + no_item_id},
      {"a blank item id", FakeEbay::item_call_answer("AddFixedPriceItem", std::string("  ")), "error", "<null>",
       "error|publish_error|100|" + no_item_id},
      {"an unparsable fee", FakeEbay::item_call_answer("AddFixedPriceItem", std::string("110007"),
                                                       {FakeEbay::unparsable_fee()}),
       "published", "110007", "done|done|100|<none>"},
      {"eBay's errors", FakeEbay::item_call_answer("AddFixedPriceItem", std::nullopt, {},
                                                   {{"240", "The title is too long.", "Error"}}),
       "error", "<null>", "error|publish_error|100|240: The title is too long."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = new_ready_listing();
    // The fake keeps its requests over all the cases, so each case is measured by the growth of
    // the list: exactly one more add, whatever the outcome.
    const std::size_t adds_before = ebay_.trading_requests("AddFixedPriceItem").size();
    ebay_.script_trading("AddFixedPriceItem", c.answer);
    publish(id);
    EXPECT_EQ(column_of(id, "status"), c.status);
    EXPECT_EQ(column_of(id, "ebay_item_id"), c.item_id);
    EXPECT_EQ(job_of(id), c.job);
    // eBay's own document, read: judged as it stands, never sent again.
    EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), adds_before + 1);
  }
}

// The program clock's waits pass at once and are noted, for the waits between
// the attempts of a Trading call.
class InstantSleeps {
 public:
  // Puts a recorder in place of the program clock's sleep. The lambda holds this object's address
  // and may be called from the worker's thread while the test asks slept(), hence the mutex and
  // the deleted copies. Waits are cut down to whole seconds, so 2500 ms would be noted as 2 s.
  InstantSleeps() {
    set_clock_override(ClockOverride{.utc = {}, .steady = {}, .sleep = [this](std::chrono::nanoseconds d) {
                                       std::lock_guard lock(mutex_);
                                       slept_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
                                     }});
  }
  // Clears the override for the whole program, as its lambda would otherwise point at a destroyed
  // object. An InstantSleeps therefore has to be declared before the publish it serves and outlive
  // all work that may still sleep.
  ~InstantSleeps() { set_clock_override(ClockOverride{}); }
  InstantSleeps(const InstantSleeps&) = delete;
  InstantSleeps& operator=(const InstantSleeps&) = delete;
  // Tells whether some wait of this length was asked for, with no regard to how many there were or
  // in which order.
  bool slept(std::chrono::seconds d) {
    std::lock_guard lock(mutex_);
    return std::ranges::find(slept_, d) != slept_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::seconds> slept_;
};

// eBay listed the item but its answer never reached the program: sent again
// under the item's UUID, the add is refused as a repeat (488) naming that
// item, which the listing then holds, with no second item on eBay.
TEST_F(EbayPublishWorker, AnAddWhoseAnswerWasLostEndsWithTheItemEbayListedFirst) {
  InstantSleeps sleeps;
  const std::string note_of = "eBay had already listed this item (item ID ";
  {
    SCOPED_TRACE("the cloud's proxy gave up waiting on eBay, and the worker sent the add again");
    // The fake counts the item as listed under the request's UUID even though the answer sent back
    // is a failure. That is what lets it refuse the second add as a repeat and name 120001.
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::lost_add_answer("120001"));
    publish(id_);
    const auto adds = ebay_.trading_requests("AddFixedPriceItem");
    ASSERT_EQ(adds.size(), 2u);
    // The resend must be the same body byte for byte. A fresh UUID in it would make eBay take it
    // for a new item and list it twice.
    EXPECT_EQ(adds[0].body, adds[1].body);
    // This kind of failure is retried after a wait of two seconds, which the override turns into a
    // note; without it the test would really wait.
    EXPECT_TRUE(sleeps.slept(std::chrono::seconds(2)));
    EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "published|120001");
    EXPECT_EQ(job_of(id_), "done|done|100|<none>");
    const Json warnings = stored_json(id_, "ebay_warnings_json");
    ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
    EXPECT_EQ(warnings[0]["message"], note_of + "120001, sent before under this listing's UUID).");
    // The fees stored are those of the last answer, and the refusal brings none, so the 0.35
    // scripted for the verify must not linger here.
    EXPECT_EQ(column("ebay_fees_json"), "[]");
    ASSERT_EQ(registry_.register_requests().size(), 1u);
    EXPECT_EQ(Json::parse(registry_.register_requests()[0].body)["provider_listing_id"], "120001");
  }
  EXPECT_EQ(ebay_.listed_items(), (std::vector<FakeEbay::ListedItem>{
                                      {ebay::publishing::listing_item_uuid(id_), "120001"},
                                  }));
  settle();
}

// An add answer that did not arrive whole (its transfer broke, it passed the
// client's bound) may hide a live item: the add goes once more at once under
// the same UUID, and eBay's refusal of the repeat names the item.
TEST_F(EbayPublishWorker, AnAddAnswerThatDidNotArriveWholeIsSentAgainAtOnceAndEndsWithTheFirstItem) {
  // The bound is read from the client the program shares, not written down here, so the test keeps
  // working when the limit is changed. The loop stops at the first length above it, and the tags
  // around the warnings add still more.
  const std::size_t bound = services::shared_http_client()->options().max_body_bytes;
  std::string warnings;
  while (warnings.size() <= bound) {
    warnings += "<Errors><ShortMessage>s</ShortMessage><LongMessage>A long note about this item that eBay sends "
                "along.</LongMessage><ErrorCode>21917</ErrorCode><SeverityCode>Warning</SeverityCode></Errors>";
  }
  struct Case {
    std::string name;
    FakeResponse answer;
    std::string item_id;
  };
  // In the second case the item id stands ahead of all the padding, so it would be within reach in
  // the part already received. The worker still has to treat the cut answer as lost and learn the
  // id from the refusal.
  const std::vector<Case> cases{
      {"the transfer broke", FakeEbay::broken_transfer(), "120002"},
      {"an answer past the client's bound",
       FakeEbay::trading_issues_answer("AddFixedPriceItem", {}, "<ItemID>120003</ItemID>" + warnings), "120003"},
  };
  std::size_t registered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = new_ready_listing();
    const std::size_t adds_before = ebay_.trading_requests("AddFixedPriceItem").size();
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::lost_add_answer(c.item_id, c.answer));
    publish(id);
    const auto adds = ebay_.trading_requests("AddFixedPriceItem");
    // One add and one resend per case, counted from the cases before it. The ASSERT also makes the
    // two index reads below valid.
    ASSERT_EQ(adds.size(), adds_before + 2);
    EXPECT_EQ(adds[adds_before].body, adds[adds_before + 1].body);
    EXPECT_EQ(column_of(id, "status") + "|" + column_of(id, "ebay_item_id"), "published|" + c.item_id)
        << column_of(id, "ebay_errors_json");
    EXPECT_EQ(job_of(id), "done|done|100|<none>");
    const Json warnings = stored_json(id, "ebay_warnings_json");
    ASSERT_FALSE(warnings.empty());
    // The refusal may come with other warnings, so the 488 is looked for at the end of the list
    // and the length is left open.
    EXPECT_EQ(warnings.back()["code"], "488");
    ASSERT_EQ(registry_.register_requests().size(), ++registered);
    EXPECT_EQ(Json::parse(registry_.register_requests().back().body)["provider_listing_id"], c.item_id);
    // Counts the fake's items by UUID: one means that the resend did not create a second live item
    // for this listing.
    EXPECT_EQ(std::ranges::count(ebay_.listed_items(), ebay::publishing::listing_item_uuid(id),
                                 &FakeEbay::ListedItem::uuid),
              1);
  }
  settle();
}

// When the resend's answer is lost too, the listing says the item may be live
// and to publish the same listing again, which then ends with eBay's item.
TEST_F(EbayPublishWorker, AnAddWhoseAnswersAreLostTwiceSaysToPublishTheSameListingAgain) {
  // Three answers for three adds: the first publish uses up two broken ones, its add and the one
  // resend, and the third waits for the second publish. A further resend by the worker would take
  // that answer and turn the expected failure into a success.
  ebay_.script_trading("AddFixedPriceItem", {{FakeEbay::broken_transfer(), {}},
                                             {FakeEbay::broken_transfer(), {}},
                                             {FakeEbay::added_item_answer("AddFixedPriceItem", "120004"), {}}});
  publish(id_);
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 2u);
  EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "error|<null>");
  const Json errors = stored_json(id_, "ebay_errors_json");
  ASSERT_EQ(errors.size(), 1u) << errors.dump();
  EXPECT_EQ(errors[0]["code"], "ADD");
  const std::string message = errors[0]["message"];
  // The fixed start and end of the message are checked, and what stands between them, the
  // failure's own words, is left open.
  EXPECT_TRUE(message.starts_with(ebay::publishing::kLostAnswerStart)) << message;
  EXPECT_TRUE(message.ends_with(ebay::publishing::kLostAnswerEnd)) << message;
  EXPECT_EQ(job_of(id_), "error|publish_error|100|ADD: " + message);
  EXPECT_TRUE(registry_.register_requests().empty());

  // The failed listing is published again as it is, with no repair of the row in between: the
  // error status must not bar the command.
  publish(id_);
  EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "published|120004");
  settle();
}

// Used by both the single and the batch test below, so a kind added here is tried on both paths.
const std::vector<FakeEbay::Unreadable> kUnreadableKinds{
    FakeEbay::Unreadable::nul_inside, FakeEbay::Unreadable::trailing_lt, FakeEbay::Unreadable::second_document,
    FakeEbay::Unreadable::html_page};

// An add answer that arrives whole yet is not eBay's readable document hides
// a live item as much as one that never arrived: the add goes once more at
// once under the same UUID, and eBay's refusal of the repeat names the item.
TEST_F(EbayPublishWorker, AnAddAnswerThatCantBeReadIsSentAgainAtOnceAndEndsWithTheFirstItem) {
  int n = 0;
  std::size_t registered = 0;
  for (const FakeEbay::Unreadable kind : kUnreadableKinds) {
    SCOPED_TRACE(FakeEbay::name_of(kind));
    const std::string id = new_ready_listing();
    // The counter gives each kind its own item id, 120101 for the first and 120102 for the second,
    // so an id carried over from an earlier round would be noticed.
    const std::string item = "12010" + std::to_string(++n);
    const std::size_t adds_before = ebay_.trading_requests("AddFixedPriceItem").size();
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", item));
    // One kind spoils one answer: the first add's. The answer to the resend arrives readable, and
    // it is the refusal that names the item.
    ebay_.spoil_trading_answers("AddFixedPriceItem", {kind});
    publish(id);
    const auto adds = ebay_.trading_requests("AddFixedPriceItem");
    ASSERT_EQ(adds.size(), adds_before + 2);
    EXPECT_EQ(adds[adds_before].body, adds[adds_before + 1].body);
    EXPECT_EQ(column_of(id, "status") + "|" + column_of(id, "ebay_item_id"), "published|" + item)
        << column_of(id, "ebay_errors_json");
    EXPECT_EQ(job_of(id), "done|done|100|<none>");
    const Json warnings = stored_json(id, "ebay_warnings_json");
    ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
    EXPECT_EQ(warnings[0]["message"],
              "eBay had already listed this item (item ID " + item + ", sent before under this listing's UUID).");
    ASSERT_EQ(registry_.register_requests().size(), ++registered);
    EXPECT_EQ(Json::parse(registry_.register_requests().back().body)["provider_listing_id"], item);
    EXPECT_EQ(std::ranges::count(ebay_.listed_items(), ebay::publishing::listing_item_uuid(id),
                                 &FakeEbay::ListedItem::uuid),
              1);
  }
  settle();
}

// The same for an AddItems answer: the batch goes once more, and each listing
// ends on the item eBay's refusal of its container names.
TEST_F(EbayPublishWorker, ABatchWhoseAnswerCantBeReadIsSentAgainAndEachListingEndsOnItsItem) {
  int n = 0;
  for (const FakeEbay::Unreadable kind : kUnreadableKinds) {
    SCOPED_TRACE(FakeEbay::name_of(kind));
    const std::string first = new_ready_listing();
    const std::string second = new_ready_listing();
    ++n;
    // The round's number goes in the middle and the listing's place at the end: 130211 and 130212
    // in round one, 130221 and 130222 in round two. No id repeats over rounds or within a pair.
    const std::string first_item = "1302" + std::to_string(n) + "1";
    const std::string second_item = "1302" + std::to_string(n) + "2";
    const std::size_t calls_before = ebay_.trading_requests("AddItems").size();
    ebay_.script_trading("AddItems",
                         FakeEbay::add_items_answer({Container{first, first_item}, Container{second, second_item}}));
    ebay_.spoil_trading_answers("AddItems", {kind});
    stage_in_database({first, second});
    resume();
    const auto calls = ebay_.trading_requests("AddItems");
    ASSERT_EQ(calls.size(), calls_before + 2);
    // Equal bodies mean that the whole batch is sent again, with the same listings under the same
    // ids, and not just a part of it.
    EXPECT_EQ(calls[calls_before].body, calls[calls_before + 1].body);
    for (const auto& [id, item] : {std::pair{first, first_item}, std::pair{second, second_item}}) {
      EXPECT_EQ(column_of(id, "status") + "|" + column_of(id, "ebay_item_id"), "published|" + item)
          << column_of(id, "ebay_errors_json");
      EXPECT_EQ(job_of(id), "done|done|100|<none>");
      const Json warnings = stored_json(id, "ebay_warnings_json");
      ASSERT_FALSE(warnings.empty());
      EXPECT_EQ(warnings.back()["code"], "488");
      EXPECT_EQ(std::ranges::count(ebay_.listed_items(), ebay::publishing::listing_item_uuid(id),
                                   &FakeEbay::ListedItem::uuid),
                1);
    }
  }
  settle();
}

// When the resend's answer can't be read either, each listing says the item
// may be live and to publish the same listing again, with the reader's words;
// published again, it ends on eBay's item.
TEST_F(EbayPublishWorker, AnAddWhoseAnswersCantBeReadTwiceSaysToPublishTheSameListingAgain) {
  using ebay::publishing::kLostAnswerEnd;
  using ebay::publishing::kUnreadableAnswerStart;
  // Builds the complete errors column, so comparing with it also proves that no second issue was
  // stored beside this one.
  const auto only_issue = [](std::string_view code, const std::string& message) {
    return Json::array({Json{{"code", code}, {"message", message}, {"severity", "Error"}}});
  };
  {
    SCOPED_TRACE("one listing");
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", "120201"));
    // Two kinds spoil two answers, the add's and the resend's, so nothing readable comes back in
    // this publish.
    ebay_.spoil_trading_answers("AddFixedPriceItem",
                                {FakeEbay::Unreadable::nul_inside, FakeEbay::Unreadable::html_page});
    publish(id_);
    EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 2u);
    EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "error|<null>");
    // The reader's words in the middle are those for the html page, the second answer. The issue
    // thus tells of the last attempt, and the NUL in the first answer is not mentioned.
    const std::string message = std::string(kUnreadableAnswerStart) +
                                "the answer's root element is `html`, not `AddFixedPriceItemResponse`" +
                                std::string(kLostAnswerEnd);
    EXPECT_EQ(stored_json(id_, "ebay_errors_json"), only_issue("ADD", message));
    EXPECT_EQ(job_of(id_), "error|publish_error|100|ADD: " + message);
    EXPECT_TRUE(registry_.register_requests().empty());

    // The list of spoiled answers is used up by now, so this publish gets a readable one and can
    // settle on the item.
    publish(id_);
    EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "published|120201");
  }
  {
    SCOPED_TRACE("a batch");
    const std::string first = new_ready_listing();
    const std::string second = new_ready_listing();
    ebay_.script_trading("AddItems",
                         FakeEbay::add_items_answer({Container{first, "130301"}, Container{second, "130302"}}));
    ebay_.spoil_trading_answers("AddItems",
                                {FakeEbay::Unreadable::trailing_lt, FakeEbay::Unreadable::second_document});
    stage_in_database({first, second});
    resume();
    EXPECT_EQ(ebay_.trading_requests("AddItems").size(), 2u);
    const std::string message =
        std::string(kUnreadableAnswerStart) + "a declaration after the root element" + std::string(kLostAnswerEnd);
    for (const std::string& id : {first, second}) {
      EXPECT_EQ(column_of(id, "status") + "|" + column_of(id, "ebay_item_id"), "error|<null>");
      EXPECT_EQ(stored_json(id, "ebay_errors_json"), only_issue("ADD_ITEMS", message));
      EXPECT_EQ(job_of(id), "error|publish_error|100|ADD_ITEMS: " + message);
    }

    // Staged again by SQL so that both go out together through AddItems; the publish command takes
    // one listing and would send them down the single path.
    exec("UPDATE listings SET status = 'publish_staged' WHERE id IN ('" + first + "', '" + second + "')");
    resume();
    EXPECT_EQ(column_of(first, "status") + "|" + column_of(first, "ebay_item_id"), "published|130301");
    EXPECT_EQ(column_of(second, "status") + "|" + column_of(second, "ebay_item_id"), "published|130302");
  }
  // Three listings and three items, one from the first block and two from the batch, in spite of
  // all the repeated sends.
  EXPECT_EQ(ebay_.listed_items().size(), 3u);
  settle();
}

// A publish taken up again after eBay took its add (the answer was lost and
// the program stopped): eBay refuses the verify under the same UUID as a
// repeat (488) naming the item, which the listing then holds; no add goes out.
TEST_F(EbayPublishWorker, AVerifyRefusedAsARepeatOfItsUuidIsThePublishOfTheItemItNames) {
  publish(id_);
  ASSERT_EQ(column("ebay_item_id"), "110001");
  // Recreates the state after a stop between eBay's add and the saving of its answer: the fake
  // still holds item 110001 under this UUID, while the row knows nothing of it and is in flight.
  exec("UPDATE listings SET ebay_item_id = NULL WHERE id = '" + id_ + "'");
  left_in_flight({id_});
  resume();
  // The last entry is the resumed publish: its verify is refused, and that ends the matter, with
  // no second add behind it.
  EXPECT_EQ(trading_calls(), (std::vector<std::string>{"VerifyAddFixedPriceItem", "AddFixedPriceItem",
                                                       "VerifyAddFixedPriceItem"}));
  EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "published|110001") << column("ebay_errors_json");
  EXPECT_EQ(job_of(id_), "done|done|100|<none>");
  const Json warnings = stored_json(id_, "ebay_warnings_json");
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back()["message"],
            "eBay had already listed this item (item ID 110001, sent before under this listing's UUID).");
  // The resumed publish registers the item once more, so two requests are expected for one item.
  // After a stop the worker can't tell from the row whether the first registration was made.
  ASSERT_EQ(registry_.register_requests().size(), 2u);
  EXPECT_EQ(Json::parse(registry_.register_requests().back().body)["provider_listing_id"], "110001");

  // A refusal that names no item says the item may be live, as an add's does.
  const std::string other = new_ready_listing();
  ebay_.script_trading("VerifyAddFixedPriceItem",
                       FakeEbay::duplicate_uuid_answer("VerifyAddFixedPriceItem", ebay::publishing::listing_item_uuid(other),
                                                       "110009", false, false));
  publish(other);
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
  EXPECT_EQ(column_of(other, "status") + "|" + column_of(other, "ebay_item_id"), "error|<null>");
  const Json errors = stored_json(other, "ebay_errors_json");
  // The worker's own explanation comes first and eBay's 488 after it. The order matters because
  // the job's error is taken from the first issue.
  ASSERT_EQ(errors.size(), 2u) << errors.dump();
  EXPECT_EQ(errors[0], (Json{{"code", "VERIFY"},
                             {"message", std::string(ebay::publishing::kAlreadySentMessage)},
                             {"severity", "Error"}}));
  EXPECT_EQ(errors[1]["code"], "488");
  EXPECT_EQ(job_of(other),
            "error|verify_error|100|VERIFY: " + std::string(ebay::publishing::kAlreadySentMessage));
  EXPECT_EQ(registry_.register_requests().size(), 2u);
}

// The UUID is the listing's on every publish, and eBay keeps it for the
// ended item: published again, the listing goes under a UUID of that
// publish's own and becomes a new item, never its ended one.
TEST_F(EbayPublishWorker, AListingEndedAndPublishedAgainIsANewItemNeverItsEndedOne) {
  publish(id_);
  ASSERT_EQ(column("status") + "|" + column("ebay_item_id"), "published|110001");
  ebay_.script_trading("EndItem", FakeEbay::trading_answer("EndItem"));
  auto ended = app_.invoke("end_listing_on_ebay", Json{{"id", id_}});
  ASSERT_TRUE(ended) << ended.error();
  ASSERT_EQ(column("status"), "ended");

  ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", "110002"));
  publish(id_);
  EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "published|110002") << column("ebay_errors_json");
  EXPECT_EQ(column("ebay_warnings_json"), "[]");
  const std::string first = ebay::publishing::listing_item_uuid(id_);
  // The second UUID is derived from the listing's id together with the ended item's id. That makes
  // it differ from the first, yet come out the same whenever this publish is repeated.
  const std::string again = ebay::publishing::listing_item_uuid(id_, "110001");
  EXPECT_NE(again, first);
  EXPECT_EQ(again.size(), 32u);
  const auto requests = ebay_.trading_requests();
  ASSERT_EQ(requests.size(), 5u);  // verify, add, end, then verify and add again
  // Requests 3 and 4 are the verify and add of the second publish; both have to carry the new
  // UUID, or the verify would be refused as a repeat of the ended item.
  for (std::size_t i = 3; i < requests.size(); ++i) {
    EXPECT_EQ(FakeEbay::message_ids(requests[i]), std::vector<std::string>{again});
  }
  EXPECT_EQ(ebay_.listed_items(), (std::vector<FakeEbay::ListedItem>{{first, "110001"}, {again, "110002"}}));
  EXPECT_EQ(Json::parse(registry_.register_requests().back().body)["provider_listing_id"], "110002");

  // That publish resent after a crash repeats its own UUID: eBay names 110002.
  exec("UPDATE listings SET ebay_item_id = '110001' WHERE id = '" + id_ + "'");
  left_in_flight({id_});
  resume();
  EXPECT_EQ(column("status") + "|" + column("ebay_item_id"), "published|110002") << column("ebay_errors_json");
  EXPECT_EQ(FakeEbay::message_ids(ebay_.trading_requests().back()), std::vector<std::string>{again});
  EXPECT_EQ(ebay_.listed_items().size(), 2u);
  settle();
}

// Whether the only errors are 488 is asked of every error eBay sent, before
// the stored list is cut to its first hundred.
TEST_F(EbayPublishWorker, An488AnswerIsJudgedOnAllItsErrorsBeforeTheyAreCut) {
  const FakeEbay::TradingIssue repeat{"488", "Duplicate UUID used.", "Error"};
  const std::string details =
      "<DuplicateInvocationDetails><Status>Success</Status><InvocationTrackingID>110005</InvocationTrackingID>"
      "</DuplicateInvocationDetails>";
  struct Case {
    std::string name;
    std::vector<FakeEbay::TradingIssue> issues;
    std::string state;
  };
  // The one error of another kind sits in place 101, just past the cut. A worker that cut the list
  // first would see a hundred 488s, take the repeat as the sole trouble and publish the listing
  // with item 110005.
  std::vector<FakeEbay::TradingIssue> hundred_and_87(100, repeat);
  hundred_and_87.push_back({"87", "Item not found.", "Error"});
  // The second case is the other side of the rule: more than a hundred errors are no obstacle as
  // long as each is a 488, so the listing takes the item named in the details.
  const std::vector<Case> cases{
      {"100 x 488 beside error 87", hundred_and_87, "error|<null>"},
      {"150 x 488 alone", std::vector<FakeEbay::TradingIssue>(150, repeat), "published|110005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = new_ready_listing();
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::trading_issues_answer("AddFixedPriceItem", c.issues, details));
    publish(id);
    EXPECT_EQ(column_of(id, "status") + "|" + column_of(id, "ebay_item_id"), c.state);
    if (c.state.starts_with("error")) {
      const Json errors = stored_json(id, "ebay_errors_json");
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors[0]["message"], std::string(ebay::publishing::kAlreadySentMessage));
      // A hundred kept errors plus the worker's own message in front make 101 at most.
      EXPECT_LE(errors.size(), 101u);
    }
  }
  // Just the second case registers an item; the refused listing must not reach the registry.
  EXPECT_EQ(registry_.register_requests().size(), 1u);
}

// A batch taken up again after eBay listed its items (the answer lost, the
// listings left in flight): each container of an item listed before is the
// 488 refusal naming it, the new listing is listed as scripted.
TEST_F(EbayPublishWorker, ABatchSentAgainHoldsTheItemsEbayListedFirst) {
  const std::string second = new_ready_listing();
  stage_in_database({id_, second});
  ebay_.script_trading("AddItems", FakeEbay::add_items_answer({Container{id_, "130001"}, Container{second, "130002"}}));
  resume();
  ASSERT_EQ(column_of(second, "ebay_item_id"), "130002");

  const std::string third = new_ready_listing();
  // The first two listings lose their item ids and go back in flight, as if the batch's answer had
  // not been saved, while the third is newly staged. One resume has to pick up both kinds of row
  // and send them together.
  exec("UPDATE listings SET ebay_item_id = NULL WHERE id IN ('" + id_ + "', '" + second + "')");
  left_in_flight({id_, second});
  exec("UPDATE listings SET status = 'publish_staged' WHERE id = '" + third + "'");
  // The 999 and 998 are decoys: if the repeats were listed afresh, these ids would turn up in the
  // columns instead of 130001 and 130002.
  ebay_.script_trading("AddItems", FakeEbay::add_items_answer({Container{id_, "999"}, Container{second, "998"},
                                                               Container{third, "130003"}}));
  resume();

  ASSERT_EQ(ebay_.trading_requests("AddItems").size(), 2u);
  std::vector<std::string> sent = FakeEbay::message_ids(ebay_.trading_requests("AddItems")[1]);
  std::vector<std::string> all{id_, second, third};
  // Sorted on both sides, since the test is about which listings share the call and leaves their
  // order open.
  std::ranges::sort(sent);
  std::ranges::sort(all);
  EXPECT_EQ(sent, all);
  for (const auto& [id, item] : {std::pair{id_, "130001"}, std::pair{second, "130002"}, std::pair{third, "130003"}}) {
    EXPECT_EQ(column_of(id, "status") + "|" + column_of(id, "ebay_item_id"), "published|" + std::string(item)) << id;
    EXPECT_EQ(job_of(id), "done|done|100|<none>") << id;
  }
  EXPECT_EQ(stored_json(second, "ebay_warnings_json")[0]["code"], "488");
  // Five containers were sent over the two calls, but there are three items: the two repeats added
  // nothing.
  EXPECT_EQ(ebay_.listed_items().size(), 3u);
}

TEST_F(EbayPublishWorker, SevenStagedListingsTakeTwoPassesOldestFirst) {
  std::vector<std::string> ids{id_};
  for (int i = 0; i < 6; ++i) ids.push_back(new_ready_listing());
  stage_in_database(ids);
  std::vector<Container> first, second;
  // Seven listings split as five and two, the most one call takes and the rest: items 500 to 504
  // in the first answer, 505 and 506 in the second. The answers are scripted in that order, so a
  // different split would leave listings without their containers.
  for (int i = 0; i < 5; ++i) first.push_back(Container{ids[i], "50" + std::to_string(i)});
  for (int i = 5; i < 7; ++i) second.push_back(Container{ids[i], "50" + std::to_string(i)});
  ebay_.script_trading("AddItems",
                       {{FakeEbay::add_items_answer(first), {}}, {FakeEbay::add_items_answer(second), {}}});
  resume();
  const auto requests = ebay_.trading_requests("AddItems");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(FakeEbay::message_ids(requests[0]), std::vector<std::string>(ids.begin(), ids.begin() + 5));
  EXPECT_EQ(FakeEbay::message_ids(requests[1]), std::vector<std::string>(ids.begin() + 5, ids.end()));
  for (const auto& id : ids) EXPECT_EQ(column_of(id, "status"), "published");
  // The flag is down only after the second pass, so one resume drains the whole queue and needs no
  // further call for the last two listings.
  EXPECT_FALSE(app_.state().publish_worker_running->load());
}

}  // namespace publish_worker_test_detail
}  // namespace kerbonix
