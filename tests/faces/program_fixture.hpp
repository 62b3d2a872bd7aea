#pragma once
// The built program run as a user or a script would run it: the binary from
// KERBONIX_BINARY_DIR (CTest sets it), a temp folder per test holding the
// data folder and what the program printed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "platform/paths.hpp"

extern char** environ;

namespace kerbonix::testing {

class ProgramFixture : public ::testing::Test {
 protected:
  // `prefix` names the temp folder ("<prefix>-XXXXXX").
  explicit ProgramFixture(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    const char* dir = std::getenv("KERBONIX_BINARY_DIR");
    if (!dir) GTEST_SKIP() << "KERBONIX_BINARY_DIR is not set (CTest sets it)";
    binary_ = std::filesystem::path(dir) / "kerbonix";
    ASSERT_TRUE(std::filesystem::exists(binary_)) << binary_;
    std::string templ = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    data_home_ = root_ / "data";
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  // The text's lines, without their newlines.
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The environment of this process with the data folder and the test
  // environment set, and no display, so the program never opens a window.
  // A variable of extra_env_ takes the place of the one set here or inherited.
  std::vector<std::string> environment() const {
    auto named = [](std::string_view entry, std::string_view assignment) {
      return entry.substr(0, entry.find('=') + 1) == assignment.substr(0, assignment.find('=') + 1);
    };
    std::vector<std::string> env;
    auto add = [&](std::string entry) {
      for (const std::string& extra : extra_env_) {
        if (named(entry, extra)) return;
      }
      env.push_back(std::move(entry));
    };
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("KERBONIX_ENV=") || v.starts_with("DISPLAY=") ||
          v.starts_with("WAYLAND_DISPLAY=")) {
        continue;
      }
      add(std::string(v));
    }
    add("XDG_DATA_HOME=" + data_home_.string());
    add("KERBONIX_ENV=test");
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }

  // Starts the program with stdout to `out` (a file or a pipe end) and stderr to
  // a file of that name in the test's folder, or to `err_fd` when one is given.
  pid_t start(const std::vector<std::string>& args, int out_fd, const std::string& err_name = "stderr",
              int err_fd = -1) {
    std::vector<std::string> argv = launcher_;
    argv.push_back(binary_.string());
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
    if (err_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root_ / err_name).c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!work_dir_.empty()) posix_spawn_file_actions_addchdir_np(&actions, work_dir_.c_str());
    pid_t pid = -1;
    const std::string program = launcher_.empty() ? binary_.string() : launcher_.front();
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return pid;
  }

  // Whether `launcher` runs `program` to a clean end here (a launcher this
  // machine may refuse: unshare, nsenter, setpriv).
  static bool runs(std::vector<std::string> launcher, const std::vector<std::string>& program) {
    launcher.insert(launcher.end(), program.begin(), program.end());
    std::vector<char*> argv;
    for (std::string& a : launcher) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  // Runs the program to its end with stdout and stderr to files in the test's folder.
  Outcome run(const std::vector<std::string>& args) {
    int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = start(args, out);
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(root_ / "stdout"), read_file(root_ / "stderr")};
  }

  // Starts the program and waits for the first line it prints (the address it
  // serves on, once start-up is done).
  pid_t start_reading_first_line(const std::vector<std::string>& args, std::string& line,
                                 const std::string& err_name = "stderr") {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = start(args, pipe_fds[1], err_name);
    ::close(pipe_fds[1]);
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(pipe_fds[0]);
    return pid;
  }

  // Sends `signal` and waits for the end; answers the wait status.
  int stop(pid_t pid, int signal = SIGTERM) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // What is wrong with how the program left the data folder's databases:
  // empty when each was closed (no write-ahead log or shared-memory file
  // left, so the next start has nothing to recover) and the library has the
  // statistics "PRAGMA optimize" gathers. Opens nothing that would optimize.
  std::string databases_left_open() const {
    std::string wrong;
    for (const char* name : {"kerbonix.db", "kerbonix-diagnostics.db"}) {
      const std::filesystem::path file = db_path().parent_path() / name;
      if (!std::filesystem::exists(file)) wrong += std::string(name) + " is missing. ";
      for (const char* suffix : {"-wal", "-shm"}) {
        if (std::filesystem::exists(file.string() + suffix)) wrong += std::string(name) + suffix + " is left. ";
      }
    }
    if (!wrong.empty()) return wrong;
    auto conn = db::Connection::open(db_path(), db::OpenOptions{.create_if_missing = false,
                                                                .optimize_on_close = false});
    if (!conn) return conn.error().message;
    auto stats = conn->query_one("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'");
    if (!stats) return stats.error().message;
    if (!*stats) return "The library has no sqlite_stat1.";
    return "";
  }

  std::string stderr_text() const { return read_file(root_ / "stderr"); }

  // The main database of the test data folder (there once the program ran).
  std::filesystem::path db_path() const {
    return data_home_ / std::string(platform::kAppIdentifier) / "test" / "kerbonix.db";
  }
  // The first column of the first row: "<null>" for NULL, "<no row>" without a row.
  std::string text(const std::string& sql) {
    auto conn = db::Connection::open(db_path(), db::OpenOptions{});
    EXPECT_TRUE(conn);
    if (!conn) return "<no database>";
    auto row = conn->query_one(sql);
    EXPECT_TRUE(row) << row.error().message;
    return row && *row ? (*row)->opt_text(0).value_or("<null>") : "<no row>";
  }
  void exec(const std::string& sql) {
    auto conn = db::Connection::open(db_path(), db::OpenOptions{});
    ASSERT_TRUE(conn);
    auto done = conn->exec(sql);
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }

  // Starts the data folder and points every cloud base URL at `base_url` with a
  // test token (none without `with_token`); `extra_settings` adds rows to the same INSERT
  // ("('key', 'value', 'now'), …").
  void start_data_folder_at(const std::string& base_url, const std::string& extra_settings = "",
                            bool with_token = true) {
    const Outcome started = run({"invoke", "list_jobs", "{}"});
    ASSERT_EQ(started.status, 0) << started.err;
    std::string settings;
    for (const char* key : {"cloud_api_base_url", "cloud_integrations_base_url", "cloud_billing_base_url",
                            "cloud_kerboai_base_url"}) {
      settings += "('" + std::string(key) + "', '" + base_url + "', 'now'),";
    }
    if (with_token) settings += "('cloud_app_token', 'test-cloud-token', 'now'),";
    if (!extra_settings.empty()) settings += extra_settings + ",";
    settings.pop_back();
    exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES " + settings);
  }

  // A new listing of the Default template; its id ("" when the command failed).
  std::string create_default_listing() {
    const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
    const Outcome created = run({"invoke", "create_listing", Json{{"templateId", tmpl}}.dump()});
    EXPECT_EQ(created.status, 0) << created.err;
    return Json::parse(created.out, nullptr, false).value("id", "");
  }

  // Fills what a listing needs to be published as a fixed-price item "Brass
  // lamp"; its photo is the caller's.
  void make_ready_to_publish(const std::string& id) {
    exec(R"(UPDATE listings SET title = 'Brass lamp', description = 'A brass desk lamp.', price = 25,
              category_id = '1234', ebay_listing_type = 'FixedPriceItem', ebay_listing_duration = 'GTC',
              ebay_quantity = 1, ebay_postal_code = '10001', ebay_dispatch_time_max = 2, ebay_shipping_type = 'Flat',
              ebay_shipping_service = 'USPSPriority', ebay_shipping_services_json = '[]', ebay_shipping_cost = 5,
              ebay_returns_accepted_option = 'ReturnsAccepted', ebay_returns_within_option = 'Days_30',
              ebay_refund_option = 'MoneyBack', ebay_shipping_cost_paid_by_option = 'Buyer',
              ebay_promotion_general_enabled = 0, ebay_promotion_priority_enabled = 0 WHERE id = ')" +
         id + "'");
  }

  std::string prefix_;
  std::filesystem::path binary_;
  std::filesystem::path root_;
  std::filesystem::path data_home_;
  std::vector<std::string> extra_env_;
  // The program's working directory; the test's own when empty.
  std::filesystem::path work_dir_;
  // A program that starts the program (its full path first, then its own
  // arguments), such as `unshare`; none when empty.
  std::vector<std::string> launcher_;
};

}  // namespace kerbonix::testing
