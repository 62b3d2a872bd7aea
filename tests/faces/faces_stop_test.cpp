// How the built program ends: `serve` stops on SIGINT and SIGTERM as a server
// does, and every face leaves its databases closed, with the statistics
// "PRAGMA optimize" gathers as the connections close.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "app/face_end.hpp"
#include "core/json.hpp"
#include "faces/program_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_ebay.hpp"
#include "support/held_route.hpp"
#include "support/spin_wait.hpp"
#include "support/test_images.hpp"

namespace kerbonix {
namespace faces_stop_test_detail {

using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::HeldRoute;

class FacesStopTest : public kerbonix::testing::ProgramFixture {
 protected:
  FacesStopTest() : ProgramFixture("kerbonix-faces-stop") {}

  void TearDown() override {
    release_held_command();
    ProgramFixture::TearDown();
  }

  struct Serving {
    pid_t pid = -1;
    int port = 0;
    std::string token;
  };

  Serving start_serve() {
    std::string line;
    Serving serving;
    serving.pid = start_reading_first_line({"serve"}, line);
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(Kerbonix is serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))"))) {
      serving.port = std::stoi(m[1]);
      serving.token = m[2];
    }
    EXPECT_NE(serving.port, 0) << line << "\n" << stderr_text();
    return serving;
  }

  // What a caller got for its command: the status and body, or what went
  // wrong ("Empty reply from server" and the like).
  struct Answer {
    int status = 0;
    std::string body;
    std::string failure;
  };

  // Calls the command on a thread of its own, as a page or script would;
  // its answer is in caller_answer_ once finish_caller() returns.
  void call_on_the_side(const Serving& serving, std::string command, Json args) {
    caller_ = std::thread([this, port = serving.port, token = serving.token, command = std::move(command),
                           body = args.dump()] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(60));
      auto res = client.Post("/invoke/" + command, {{"X-Kerbonix-Token", token}}, body, "application/json");
      if (res) {
        caller_answer_ = Answer{res->status, res->body, ""};
      } else {
        caller_answer_ = Answer{0, "", httplib::to_string(res.error())};
      }
    });
  }

  Answer finish_caller() {
    if (caller_.joinable()) caller_.join();
    return caller_answer_;
  }

  // A data folder pointed at the fake cloud and `serve` on it, with a command
  // in flight that waits on the held cloud route: called on a thread of its
  // own, and in flight once the cloud has the request.
  Serving serve_with_a_held_command() {
    start_data_folder_at(cloud_.base_url());
    const Serving serving = start_serve();
    if (serving.port == 0) return serving;
    cloud_.on("GET", "/held", [this](const FakeRequest& request) { return held_.wait(request); });
    call_on_the_side(serving, "cloud_request_json",
                     Json{{"baseUrl", cloud_.base_url()}, {"path", "/held"}, {"method", "GET"}});
    EXPECT_TRUE(held_.wait_for_arrival()) << stderr_text();
    return serving;
  }

  // Lets the held command go and waits for its caller.
  void release_held_command() {
    held_.release();
    finish_caller();
  }

  // Reads the library while `serve` runs, leaving its statistics alone.
  std::int64_t count(const std::string& sql) const {
    auto conn = db::Connection::open(db_path(), db::OpenOptions{.create_if_missing = false,
                                                                .optimize_on_close = false});
    if (!conn) return -1;
    auto row = conn->query_one(sql);
    return row && *row ? (*row)->get_int(0) : -1;
  }

  FakeCloud cloud_;
  HeldRoute held_;
  std::thread caller_;
  Answer caller_answer_;
};

// Stopped as a service manager or a terminal stops it, `serve` ends with
// status 0 rather than by the signal, its databases closed: no write-ahead log
// is left for the next start to recover, and the library has statistics.
TEST_F(FacesStopTest, ServeStoppedBySigtermOrSigintExitsZeroWithItsDatabasesClosed) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove_all(data_home_);
    const Serving serving = start_serve();
    ASSERT_NE(serving.port, 0);
    httplib::Client client("127.0.0.1", serving.port);
    auto listed = client.Post("/invoke/list_listings", {{"X-Kerbonix-Token", serving.token}}, "{}", "application/json");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);

    const int status = stop(serving.pid, signal);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << stderr_text();
    EXPECT_EQ(WEXITSTATUS(status), 0) << stderr_text();
    EXPECT_EQ(databases_left_open(), "");
    EXPECT_EQ(stderr_text().find("without waiting"), std::string::npos) << stderr_text();
  }
}

TEST_F(FacesStopTest, InvokeLeavesItsDatabasesClosedAndTheLibraryWithStatistics) {
  const Outcome listed = run({"invoke", "list_jobs", "{}"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(databases_left_open(), "");
}

// A command still running when the signal comes finishes before the process
// ends, as long as it takes no longer than the bound.
TEST_F(FacesStopTest, ServeLetsACommandInFlightFinishBeforeItEnds) {
  const Serving serving = serve_with_a_held_command();
  ASSERT_NE(serving.port, 0);
  ::kill(serving.pid, SIGTERM);
  // Still there: it waits for the command.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(::waitpid(serving.pid, nullptr, WNOHANG), 0) << "serve ended with a command in flight";
  release_held_command();
  int status = 0;
  ::waitpid(serving.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << stderr_text();
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderr_text();
  EXPECT_EQ(stderr_text().find("without waiting"), std::string::npos) << stderr_text();
  EXPECT_EQ(databases_left_open(), "");
  // The caller has the command's own answer, not a closed connection.
  const Answer answer = finish_caller();
  EXPECT_EQ(answer.failure, "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok":true,"value":{"ok":true}})");
}

// An import still running when the signal comes finishes, and its caller
// reads its whole answer: a caller that saw the connection close would call
// again and import every photo a second time.
TEST_F(FacesStopTest, AnImportInFlightIsAnsweredBeforeServeEnds) {
  constexpr int kPhotos = 150;
  ASSERT_EQ(run({"invoke", "list_jobs", "{}"}).status, 0) << stderr_text();
  const std::string listing = create_default_listing();
  ASSERT_FALSE(listing.empty());
  Json paths = Json::array();
  std::filesystem::create_directories(root_ / "shoot");
  for (int i = 0; i < kPhotos; ++i) {
    const std::filesystem::path file = root_ / "shoot" / ("p" + std::to_string(i) + ".jpg");
    testing::write_bytes(file, testing::encode(testing::solid_image(16, 12, {static_cast<std::uint8_t>(i), 40, 90}),
                                               platform::ImageFormat::jpeg));
    paths.push_back(file.string());
  }
  const std::string photos_of_listing = "SELECT count(*) FROM photos WHERE listing_id = '" + listing + "'";

  const Serving serving = start_serve();
  ASSERT_NE(serving.port, 0);
  call_on_the_side(serving, "import_photos_to_listing", Json{{"listingId", listing}, {"paths", paths}});
  // In flight once its first photos are in.
  std::int64_t in_at_signal = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((in_at_signal = count(photos_of_listing)) < 1 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int status = stop(serving.pid);
  ASSERT_GE(in_at_signal, 1) << "the import never began\n" << stderr_text();
  ASSERT_LT(in_at_signal, kPhotos) << "the import ended before the signal: it shows nothing";

  ASSERT_TRUE(WIFEXITED(status)) << stderr_text();
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderr_text();
  const Answer answer = finish_caller();
  EXPECT_EQ(answer.failure, "");
  EXPECT_EQ(answer.status, 200) << answer.body;
  const Json body = Json::parse(answer.body, nullptr, false);
  EXPECT_EQ(body.value("ok", false), true) << answer.body;
  EXPECT_EQ(body.value("value", Json::object()).value("imported", -1), kPhotos) << answer.body;
  EXPECT_EQ(count(photos_of_listing), kPhotos);
  EXPECT_EQ(databases_left_open(), "");
}

// A command that hangs does not keep the process alive past the bound: it
// is named, and the program ends with status 0 all the same.
TEST_F(FacesStopTest, AHungCommandDoesNotKeepServeAlivePastTheBound) {
  const Serving serving = serve_with_a_held_command();
  ASSERT_NE(serving.port, 0);
  const auto signalled = std::chrono::steady_clock::now();
  const int status = stop(serving.pid);
  const auto took = std::chrono::steady_clock::now() - signalled;
  // What the caller read came before the command was let go.
  const Answer answer = finish_caller();
  release_held_command();
  EXPECT_EQ(answer.failure, "");
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.body, R"({"ok":false,"error":"Kerbonix stopped before cloud_request_json finished. What it left )"
                         R"(is taken up at the next start: start Kerbonix again and check what the command did )"
                         R"(before you call it again."})");
  ASSERT_TRUE(WIFEXITED(status)) << stderr_text();
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderr_text();
  EXPECT_GE(took, app::kStopWorkLimit - std::chrono::milliseconds(100));
  EXPECT_LT(took, app::kStopWorkLimit + std::chrono::seconds(5));
  EXPECT_NE(stderr_text().find("Kerbonix is stopping without waiting longer than 10 seconds for: the command "
                               "cloud_request_json. What they left is taken up at the next start."),
            std::string::npos)
      << stderr_text();
}

// A promotion that only waits its delay after publishing has sent eBay
// nothing: `serve` stopped meanwhile ends at once, not after the bound, and
// leaves the job where it stood; the next `serve` takes it up and promotes.
TEST_F(FacesStopTest, ServeStoppedWhileAPromotionWaitsEndsAtOnceAndTheNextServePromotes) {
  using kerbonix::testing::FakeEbay;
  FakeEbay ebay(cloud_);
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  ebay.script_eligibility(FakeEbay::eligibility_answer(
      Json::array({Json{{"programType", "PROMOTED_LISTINGS_STANDARD"}, {"status", "ELIGIBLE"}}})));
  ebay.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer("/ad_campaign/G1"));
  ebay.script_marketing(FakeEbay::campaign_route("G1", "ad"), FakeEbay::created_answer("/ad/GA1"));
  ebay.script_marketing(FakeEbay::campaign_route("G1", "update_ad_rate_strategy"), FakeResponse{204, ""});
  ebay.script_marketing(FakeEbay::campaign_route("G1", "bulk_update_ads_bid_by_listing_id"),
                        FakeEbay::bulk_answer(Json::array({Json{{"listingId", "110001"}, {"statusCode", 200}}})));
  start_data_folder_at(cloud_.base_url(), "('ebay_marketing_scope_granted', 'true', 'now')");
  const std::string id = create_default_listing();
  ASSERT_FALSE(id.empty());
  exec("UPDATE listings SET status = 'published', ebay_item_id = '110001', ebay_marketplace_id = 'EBAY_US', "
       "ebay_currency = 'USD', ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = 7.5, "
       "ebay_promotion_general_ad_rate_strategy = 'FIXED' WHERE id = '" + id + "'");
  // As publishing leaves it in a process that ended at once: waiting its
  // delay, begun a moment ago.
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
       "VALUES ('waiting', 'promotion', 'listing', '" + id + "', 'running', 'promotion_delay:30', 25, "
       "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'), strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'))");

  Serving serving = start_serve();
  ASSERT_NE(serving.port, 0);
  const auto signalled = std::chrono::steady_clock::now();
  int status = stop(serving.pid);
  const auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(WIFEXITED(status)) << stderr_text();
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderr_text();
  EXPECT_EQ(stderr_text().find("without waiting"), std::string::npos) << stderr_text();
  EXPECT_LT(took, app::kStopWorkLimit);
  EXPECT_EQ(text("SELECT status || '|' || substr(stage, 1, 16) FROM jobs WHERE id = 'waiting'"),
            "running|promotion_delay:");
  EXPECT_EQ(ebay.promotion_calls(), std::vector<std::string>{});
  EXPECT_EQ(databases_left_open(), "");

  // The next start, once the delay is over.
  exec("UPDATE jobs SET updated_at = '2000-01-01T00:00:00+00:00' WHERE id = 'waiting'");
  serving = start_serve();
  ASSERT_NE(serving.port, 0);
  EXPECT_TRUE(kerbonix::testing::spin_until(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return text("SELECT status FROM jobs WHERE id = 'waiting'") != "running";
      }))
      << stderr_text();
  status = stop(serving.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stderr_text();
  EXPECT_EQ(text("SELECT status || '|' || stage FROM jobs WHERE id = 'waiting'"), "done|done");
  EXPECT_EQ(text("SELECT ebay_promotion_general_campaign_id || '|' || ebay_promotion_general_ad_id FROM listings "
                 "WHERE id = '" + id + "'"),
            "G1|GA1");
}

// Whoever signals again does not want to wait: the second signal ends the
// process at once, by the signal, as it would have without the first.
TEST_F(FacesStopTest, ASecondSignalEndsServeAtOnce) {
  const Serving serving = serve_with_a_held_command();
  ASSERT_NE(serving.port, 0);
  ::kill(serving.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto signalled = std::chrono::steady_clock::now();
  const int status = stop(serving.pid, SIGINT);
  const auto took = std::chrono::steady_clock::now() - signalled;
  release_held_command();
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status << "\n" << stderr_text();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_LT(took, app::kStopWorkLimit / 2);
}

// The page's exit ends the process at once. With nothing else running it is
// a clean end and takes the process's mark with it; beside a command still in
// flight it is not, and the mark stays so that the next start alone mends
// what that command was writing.
TEST_F(FacesStopTest, AnExitBesideACommandInFlightLeavesTheProcessMark) {
  const auto marks = [&] {
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(db_path().parent_path())) {
      if (entry.path().filename().string().starts_with("kerbonix.db.process-")) ++found;
    }
    return found;
  };
  const auto exit_through_the_page = [&](const Serving& serving) {
    httplib::Client client("127.0.0.1", serving.port);
    client.set_url_encode(false);
    client.Post("/invoke/plugin:process%7Cexit", {{"X-Kerbonix-Token", serving.token}}, "{}", "application/json");
    int status = 0;
    ::waitpid(serving.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << stderr_text();
  };

  start_data_folder_at(cloud_.base_url());
  const Serving alone = start_serve();
  ASSERT_NE(alone.port, 0);
  exit_through_the_page(alone);
  EXPECT_EQ(marks(), 0u) << "an exit with nothing else running is a clean end";

  const Serving busy = serve_with_a_held_command();
  ASSERT_NE(busy.port, 0);
  exit_through_the_page(busy);
  EXPECT_EQ(marks(), 1u) << "an exit beside a command in flight cut it short";
}

}  // namespace faces_stop_test_detail
}  // namespace kerbonix
