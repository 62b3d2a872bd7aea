// `kerbonix invoke` into a pipe its reader empties only late: everything the
// program says still arrives, events and the failure message alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "faces/program_fixture.hpp"
#include "support/test_images.hpp"

namespace kerbonix {
namespace invoke_output_test_detail {

namespace fs = std::filesystem;

// A pipe as small as the system allows, so a short run fills it.
class SmallPipe {
 public:
  SmallPipe() {
    EXPECT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
    capacity_ = ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
    EXPECT_GT(capacity_, 0);
  }
  ~SmallPipe() {
    close_write_end();
    ::close(ends_[0]);
  }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  int capacity() const { return capacity_; }
  void close_write_end() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }
  int held() const {
    int bytes = 0;
    ::ioctl(ends_[0], FIONREAD, &bytes);
    return bytes;
  }
  // Fills what is left of the pipe without waiting.
  void fill() {
    const int flags = ::fcntl(ends_[1], F_GETFL);
    ::fcntl(ends_[1], F_SETFL, flags | O_NONBLOCK);
    const std::string byte = "f";
    while (::write(ends_[1], byte.data(), 1) == 1) {
    }
    ::fcntl(ends_[1], F_SETFL, flags);
  }
  // Everything until the last writer is gone.
  std::string read_all() {
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends_[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int ends_[2] = {-1, -1};
  int capacity_ = 0;
};

class InvokeOutputTest : public kerbonix::testing::ProgramFixture {
 protected:
  static constexpr std::chrono::milliseconds kStill{300};

  InvokeOutputTest() : ProgramFixture("kerbonix-invoke-output") {}

  // Starts the program with standard error into `pipe` and reads nothing
  // until the pipe is full (its content stays put a while: a blocking writer
  // waits until its whole line fits) and the program has had a while to go on
  // without a reader (a program that drops lines ends meanwhile); then reads
  // it all.
  std::pair<int, std::string> run_read_late(const std::vector<std::string>& args, SmallPipe& pipe) {
    const int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = start(args, out, "stderr", pipe.write_end());
    ::close(out);
    pipe.close_write_end();
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int held = -1;
    auto held_since = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      if (pipe.held() != held) {
        held = pipe.held();
        held_since = std::chrono::steady_clock::now();
      } else if (held >= pipe.capacity() / 2 && std::chrono::steady_clock::now() - held_since > kStill) {
        break;
      }
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(pipe.held(), pipe.capacity() / 2) << "the program never filled the pipe";
    const auto late = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!ended && std::chrono::steady_clock::now() < late) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string err = pipe.read_all();
    if (!ended) ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(err)};
  }
};

// Every percentage of the import's job appears once on its way to 100, and
// each line is a whole event: a line lost or cut short would show here.
TEST_F(InvokeOutputTest, EveryEventOfABurstArrivesThroughAPipeThatIsReadLate) {
  ASSERT_EQ(run({"invoke", "list_jobs", "{}"}).status, 0) << stderr_text();
  constexpr int kPhotos = 120;
  Json paths = Json::array();
  fs::create_directories(root_ / "photos");
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path file = root_ / "photos" / ("p" + std::to_string(i) + ".jpg");
    testing::write_bytes(file, testing::encode(testing::solid_image(16, 12, {static_cast<std::uint8_t>(i), 40, 90}),
                                               platform::ImageFormat::jpeg));
    paths.push_back(file.string());
  }

  SmallPipe pipe;
  const auto [status, err] = run_read_late({"invoke", "--events", "import_photos", Json{{"paths", paths}}.dump()}, pipe);
  ASSERT_EQ(status, 0) << err;
  EXPECT_GT(err.size(), static_cast<std::size_t>(3 * pipe.capacity())) << "the run said too little to fill the pipe";
  EXPECT_EQ(err.find("dropped"), std::string::npos) << err;
  EXPECT_EQ(Json::parse(read_file(root_ / "stdout")).value("imported", -1), kPhotos);

  std::set<std::int64_t> percents;
  std::string last_event;
  for (const std::string& line : lines_of(err)) {
    ASSERT_TRUE(line.starts_with("event ")) << line;
    const std::size_t name_end = line.find(' ', 6);
    ASSERT_NE(name_end, std::string::npos) << line;
    last_event = line.substr(6, name_end - 6);
    const Json payload = Json::parse(line.substr(name_end + 1), nullptr, false);
    ASSERT_FALSE(payload.is_discarded()) << line;
    if (last_event == "job:progress") percents.insert(payload.value("progress", std::int64_t{-1}));
  }
  for (std::int64_t p = 1; p <= 100; ++p) EXPECT_TRUE(percents.contains(p)) << "no job:progress at " << p << "%";
  EXPECT_EQ(last_event, "listings:changed");
  EXPECT_TRUE(err.ends_with("\n"));
}

// The failure message is written while the pipe is full: it arrives once the
// reader comes, after what filled the pipe.
TEST_F(InvokeOutputTest, AFailureMessageWrittenIntoAFullPipeArrives) {
  ASSERT_EQ(run({"invoke", "list_jobs", "{}"}).status, 0) << stderr_text();
  SmallPipe pipe;
  pipe.fill();
  const auto [status, err] = run_read_late({"invoke", "no_such_command", "{}"}, pipe);
  EXPECT_EQ(status, 1);
  const std::size_t said = err.find_first_not_of('f');
  EXPECT_TRUE(err.ends_with("Command no_such_command not found\n"))
      << (said == std::string::npos ? std::string("only the filler arrived") : err.substr(said));
  EXPECT_EQ(err.find("dropped"), std::string::npos);
}

}  // namespace invoke_output_test_detail
}  // namespace kerbonix
