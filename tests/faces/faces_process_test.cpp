// The built program, run as a user or a script would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/startup_failure.hpp"
#include "platform/paths.hpp"

extern char** environ;

namespace kerbonix {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("KERBONIX_BINARY_DIR");
    if (!dir) GTEST_SKIP() << "KERBONIX_BINARY_DIR is not set (CTest sets it)";
    binary_ = fs::path(dir) / "kerbonix";
    ASSERT_TRUE(fs::exists(binary_)) << binary_;
    std::string templ = (fs::temp_directory_path() / "kerbonix-face-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    data_home_ = root_ / "data";
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // The environment of this process with the data folder and the test
  // environment set, and no display, so the program never opens a window.
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("KERBONIX_ENV=") || v.starts_with("DISPLAY=") ||
          v.starts_with("WAYLAND_DISPLAY=")) {
        continue;
      }
      env.emplace_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + data_home_.string());
    env.push_back("KERBONIX_ENV=test");
    return env;
  }

  // Starts the program with stdout to `out` (a file or a pipe end) and stderr to a file.
  pid_t start(const std::vector<std::string>& args, int out_fd) {
    std::vector<std::string> argv = {binary_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    auto env = environment();
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root_ / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, binary_.c_str(), &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return pid;
  }

  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  Outcome run(const std::vector<std::string>& args) {
    int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = start(args, out);
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(root_ / "stdout"), read_file(root_ / "stderr")};
  }

  fs::path binary_;
  fs::path root_;
  fs::path data_home_;
};

TEST_F(ProgramTest, InvokeOfAnUnknownCommandSaysSoAndFails) {
  for (const char* name : {"no_such_command", "List_jobs", "list_jobs "}) {
    auto outcome = run({"invoke", name});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err, std::string("Command ") + name + " not found\n");
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(ProgramTest, InvokeRejectsArgumentsThatAreNotAJsonObjectBeforeStarting) {
  for (const char* json : {"{\"listingId\":", "[1,2]", "\"text\""}) {
    auto outcome = run({"invoke", "list_jobs", json});
    EXPECT_EQ(outcome.status, 2) << json;
    EXPECT_NE(outcome.err.find("JSON"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_FALSE(fs::exists(data_home_)) << "start-up ran for a call that was never going to be made";
}

TEST_F(ProgramTest, InvokeReportsAFailedStartWithTheFailureText) {
  // A file where the data folder should be.
  std::ofstream(data_home_) << "not a folder";
  auto outcome = run({"invoke", "list_jobs"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find(app::format_startup_failure_message("")), std::string::npos) << outcome.err;
}

TEST_F(ProgramTest, ACorruptMainDatabaseStopsEveryFaceWithTheFailureText) {
  // Saved data that is not a database at all: start-up must stop, say why, and
  // leave the file as it is for support to look at.
  const fs::path data_dir = data_home_ / std::string(platform::kAppIdentifier) / "test";
  fs::create_directories(data_dir);
  const std::string garbage(8192, '\x5a');
  std::ofstream(data_dir / "kerbonix.db", std::ios::binary) << garbage;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"invoke", "list_listings"},
                                               std::vector<std::string>{"serve"}}) {
    auto outcome = run(args);
    EXPECT_NE(outcome.status, 0) << args[0];
    EXPECT_EQ(outcome.out, "") << args[0];
    EXPECT_NE(outcome.err.find("Kerbonix couldn't open your saved data, so it can't start.\n\n"
                               "This can happen when the data was made by an older version. Please contact support "
                               "and include the details below.\n\nDetails: "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("file is not a database"), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(read_file(data_dir / "kerbonix.db"), garbage);
}

TEST_F(ProgramTest, ServePrintsItsAddressAndServesThePageOnlyWithTheToken) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = start({"serve"}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string line;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipe_fds[0]);

  std::smatch m;
  std::regex shown(R"(Kerbonix is serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
  bool matched = std::regex_match(line, m, shown);
  EXPECT_TRUE(matched) << line << "\n" << read_file(root_ / "stderr");
  if (matched) {
    httplib::Client client("127.0.0.1", std::stoi(m[1]));
    EXPECT_EQ(client.Get("/")->status, 403);
    auto page = client.Get(("/?token=" + m[2].str()).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("bridge.js"), std::string::npos);
    auto call = client.Post("/invoke/no_such_command", {{"X-Kerbonix-Token", m[2].str()}}, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->body, R"({"ok":false,"error":"Command no_such_command not found"})");
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace kerbonix
