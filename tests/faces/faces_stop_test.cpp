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
#include "support/held_route.hpp"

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

  // A data folder pointed at the fake cloud and `serve` on it, with a command
  // in flight that waits on the held cloud route: called on a thread of its
  // own (its answer never comes: the bridge stops first), and in flight once
  // the cloud has the request.
  Serving serve_with_a_held_command() {
    start_data_folder_at(cloud_.base_url());
    const Serving serving = start_serve();
    if (serving.port == 0) return serving;
    cloud_.on("GET", "/held", [this](const FakeRequest& request) { return held_.wait(request); });
    const Json args{{"baseUrl", cloud_.base_url()}, {"path", "/held"}, {"method", "GET"}};
    caller_ = std::thread([port = serving.port, token = serving.token, body = args.dump()] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(60));
      (void)client.Post("/invoke/cloud_request_json", {{"X-Kerbonix-Token", token}}, body, "application/json");
    });
    EXPECT_TRUE(held_.wait_for_arrival()) << stderr_text();
    return serving;
  }

  // Lets the held command go and waits for its caller.
  void release_held_command() {
    held_.release();
    if (caller_.joinable()) caller_.join();
  }

  FakeCloud cloud_;
  HeldRoute held_;
  std::thread caller_;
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
}

// A command that hangs does not keep the process alive past the bound: it
// is named, and the program ends with status 0 all the same.
TEST_F(FacesStopTest, AHungCommandDoesNotKeepServeAlivePastTheBound) {
  const Serving serving = serve_with_a_held_command();
  ASSERT_NE(serving.port, 0);
  const auto signalled = std::chrono::steady_clock::now();
  const int status = stop(serving.pid);
  const auto took = std::chrono::steady_clock::now() - signalled;
  release_held_command();
  ASSERT_TRUE(WIFEXITED(status)) << stderr_text();
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderr_text();
  EXPECT_GE(took, app::kStopWorkLimit - std::chrono::milliseconds(100));
  EXPECT_LT(took, app::kStopWorkLimit + std::chrono::seconds(5));
  EXPECT_NE(stderr_text().find("Kerbonix is stopping without waiting longer than 10 seconds for: the command "
                               "cloud_request_json. What they left is taken up at the next start."),
            std::string::npos)
      << stderr_text();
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

}  // namespace faces_stop_test_detail
}  // namespace kerbonix
