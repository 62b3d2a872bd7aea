// The built program, run as a user or a script would run it.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/startup_failure.hpp"
#include "faces/program_fixture.hpp"
#include "db/sqlite.hpp"
#include "listings/listing_reads.hpp"
#include "platform/paths.hpp"
#include "records/encode.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix {
namespace {

namespace fs = std::filesystem;

// Starts the built executable as a separate process and judges it from outside: exit status,
// stdout, stderr, the files it leaves, its entries under /proc and its HTTP answers. The fixture's
// run() yields a finished process's outcome, while start() and start_reading_first_line() return a
// pid that the test must still wait for or stop. Tests steer a start through the shared binary_,
// extra_env_ and launcher_, so a test that loops over cases sets them again for each one. The
// helpers ahead of the tests read library names out of ELF files, memory maps and loader logs, so
// linking and run-time loading are checked against the same lists.
class ProgramTest : public kerbonix::testing::ProgramFixture {
 protected:
  ProgramTest() : ProgramFixture("kerbonix-face") {}
};

// Used with regex_match, so the whole line must fit: text before the sentence or after the 64
// lowercase hex digits of the token makes it fail.
const std::regex kServingLine(R"(Kerbonix is serving on http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64})");

// What GTK and WebKitGTK bring into a process; only the window executable may.
constexpr const char* kWindowLibraries[] = {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk"};

// The first line of `text` (a memory map, a loader log, a list of libraries)
// that names a window library, or "".
std::string window_library_line(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    for (const char* lib : kWindowLibraries) {
      // A substring match, so a versioned name or a full path counts too: "libgtk-3" is found in
      // "libgtk-3.so.0". The whole line is returned so that a failed comparison shows what was
      // loaded.
      if (line.find(lib) != std::string::npos) return line;
    }
  }
  return "";
}

// What the image module brings in; it is loaded on first image work only, so
// a start that touches no image maps none of it (start-up time is measured).
constexpr const char* kImageLibraries[] = {"libvips", "libexif", "libstb", "kerbonix-images"};

// Scans as window_library_line does: the first matching line, or "" when none matches, which is
// what the tests expect.
std::string image_library_line(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    for (const char* lib : kImageLibraries) {
      if (line.find(lib) != std::string::npos) return line;
    }
  }
  return "";
}

// The libraries a 64-bit ELF file names as needed, from its dynamic section.
std::vector<std::string> needed_libraries(const fs::path& elf) {
  std::ifstream in(elf, std::ios::binary);
  // Returns false on a short read. The stream's fail bit then stays set, so later reads through it
  // fail as well instead of returning bytes from a wrong place.
  auto read_at = [&](std::uint64_t offset, void* out, std::size_t size) {
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(static_cast<char*>(out), static_cast<std::streamsize>(size)));
  };
  std::vector<std::string> needed;
  Elf64_Ehdr header;
  // The magic bytes and the class are checked before any other field is used, because the offsets
  // below hold only for the 64-bit layout. Any other file gives an empty list, which callers
  // notice by looking for a library that must be there.
  if (!read_at(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return needed;
  }
  // The header is zeroed first, so a failed read gives section type 0, which the loop below skips.
  // The step between headers comes from the file's own e_shentsize.
  auto section = [&](std::size_t index) {
    Elf64_Shdr s{};
    read_at(header.e_shoff + index * header.e_shentsize, &s, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    // In a dynamic section, sh_link is the index of the string table that holds its names.
    Elf64_Shdr strings = section(dynamic.sh_link);
    // Only whole entries are read. An entry is 16 bytes, so a section of 40 bytes would give those
    // at 0 and 16; the next would end at 48 and is left.
    for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      // DT_NULL ends the table even when the section has room left after it.
      if (!read_at(dynamic.sh_offset + at, &entry, sizeof entry) || entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      std::string name;
      // The entry holds a byte offset into the string table, not the name itself. Names there end
      // in a zero byte, hence the delimiter passed to getline.
      in.seekg(static_cast<std::streamoff>(strings.sh_offset + entry.d_un.d_val));
      std::getline(in, name, '\0');
      needed.push_back(name);
    }
  }
  return needed;
}

// Ends every name with a newline, which gives the line-by-line form that window_library_line and
// image_library_line read. An empty list gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string all;
  for (const auto& n : names) all += n + "\n";
  return all;
}

TEST_F(ProgramTest, InvokeOfAnUnknownCommandSaysSoAndFails) {
  // Besides a name that is simply unknown, a capital letter and a trailing space show that names
  // are matched exactly, with no folding or trimming.
  for (const char* name : {"no_such_command", "List_jobs", "list_jobs "}) {
    auto outcome = run({"invoke", name});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err, std::string("Command ") + name + " not found\n");
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(ProgramTest, InvokeRejectsArgumentsThatAreNotAJsonObjectBeforeStarting) {
  // An object cut off in the middle, an array and a bare string: the first is not JSON at all, the
  // other two are valid JSON of the wrong kind. All end with status 2, where an unknown command
  // ends with 1.
  for (const char* json : {"{\"listingId\":", "[1,2]", "\"text\""}) {
    auto outcome = run({"invoke", "list_jobs", json});
    EXPECT_EQ(outcome.status, 2) << json;
    EXPECT_NE(outcome.err.find("JSON"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  // The data folder is absent before the first run, so its absence here shows that none of the
  // three calls got as far as making it.
  EXPECT_FALSE(fs::exists(data_home_)) << "start-up ran for a call that was never going to be made";
}

// Arguments that once crashed or aborted the program: nesting that commands
// copy level by level (as deep as one command-line argument allows), a number
// past the double range. Both are refused like any other bad arguments.
TEST_F(ProgramTest, InvokeRefusesArgumentsItCannotSafelyReadBeforeStarting) {
  // The opening and closing brackets together take 120,000 bytes, which stays under the 128 KiB
  // that Linux allows for a single argument.
  constexpr std::size_t kDepth = 60'000;
  // The expected columns count from 1. In the first case {"key": fills columns 1 to 7 and the
  // object is level 1, so the 128th bracket opens level 129 at column 7 + 128 = 135. In the
  // second, the last digit of 1e400 is at column 10. In the third, the first object ends at 13 and
  // the second begins at 15.
  struct Case {
    std::string command;
    std::string json;
    std::string error;
  } cases[] = {
      {"set_setting", R"({"key":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + R"(,"value":"x"})",
       "The arguments nest arrays and objects more than 128 levels deep (at line 1 column 135). Send them with at "
       "most 128 levels of nesting."},
      {"list_ui_settings", R"({"x":1e400})",
       "The arguments hold a number too large to use (at line 1 column 10). Send numbers between -1.7e308 and "
       "1.7e308."},
      {"list_jobs", R"({"query":"x"} {"query":"y"})",
       "The arguments have more text after the JSON object (at line 1 column 15). Send exactly one JSON object and "
       "nothing after it."},
  };
  for (const auto& c : cases) {
    auto outcome = run({"invoke", c.command, c.json});
    EXPECT_EQ(outcome.status, 2) << c.command;
    // Equality rather than a search: the refusal must be the only thing written to stderr.
    EXPECT_EQ(outcome.err, c.error + "\n");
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
  // Formatting an error with empty text gives the fixed wording alone, so the search holds
  // whatever details this particular failure adds after it.
  EXPECT_NE(outcome.err.find(app::format_startup_failure_message(Error::internal(""))), std::string::npos) << outcome.err;
}

// What stands where a lock file or the data folder should be stops the start
// with the failure text, whose details name the entry and what is wrong with
// it. A link there is never followed: nothing is made where it points.
TEST_F(ProgramTest, AStartThatCantUseWhereItsLockFileShouldBeNamesTheEntryAndFollowsNoLink) {
  const fs::path data_dir = data_home_ / std::string(platform::kAppIdentifier) / "test";
  const fs::path instance_lock = data_dir / "kerbonix.db.instance-lock";
  const fs::path startup_lock = data_dir / "kerbonix.db.startup-lock";
  // Lies outside the data folder and is made by no case, so anything found here after a run was
  // created through one of the links.
  const fs::path target = root_ / "elsewhere";
  // Root opens another user's file only with these capabilities: the start
  // runs without them.
  const std::vector<std::string> without_overrides = {"/usr/bin/setpriv", "--bounding-set",
                                                      "-dac_override,-dac_read_search", "--"};
  const bool as_root = ::geteuid() == 0;
  struct Case {
    std::string what;
    std::function<std::string()> set_up;  // what keeps the case from being made here, or ""
    fs::path entry;
    std::string wrong;
  };
  // The set-up functions capture by reference and run only in the loop below, once data_dir has
  // been made afresh. Nothing is created while this list is built.
  const std::vector<Case> cases = {
      {"a folder at the instance lock", [&] { fs::create_directory(instance_lock); return std::string(); },
       instance_lock, "is a folder, where Kerbonix keeps a lock file of its own"},
      {"a link at the instance lock", [&] { fs::create_symlink(target, instance_lock); return std::string(); },
       instance_lock, "is a symbolic link, where Kerbonix keeps a lock file of its own, and Kerbonix follows no link"},
      {"a link at the start-up lock", [&] { fs::create_symlink(target, startup_lock); return std::string(); },
       startup_lock, "is a symbolic link"},
      {"a named pipe at the instance lock", [&] { ::mkfifo(instance_lock.c_str(), 0600); return std::string(); },
       instance_lock, "is a named pipe"},
      {"another user's file at the instance lock",
       [&]() -> std::string {
         std::ofstream(instance_lock) << "";
         fs::permissions(instance_lock, fs::perms::owner_read | fs::perms::owner_write);
         // Without root the file can't change owner, so all its permission bits are removed
         // instead. Opening it then gives the same "Permission denied" that the case looks for.
         if (!as_root) {
           // Only root gives a file away: this user's own, closed to it, is refused alike.
           fs::permissions(instance_lock, fs::perms::none);
           return "";
         }
         if (::chown(instance_lock.c_str(), 65534, 65534) != 0) return "the file can't be given to another user";
         // Tried on a harmless command first: where setpriv is missing or can't do this, the case
         // is left out with a reason instead of failing as though the program were at fault.
         if (!runs(without_overrides, {"/bin/true"})) {
           return "setpriv can't drop the capabilities that let root open any file";
         }
         // Applies to this case alone; the loop clears it before each set-up and again after the
         // run.
         launcher_ = without_overrides;
         return "";
       },
       instance_lock, "Kerbonix may not open its lock file " + instance_lock.string() + ": Permission denied"},
      {"a file where the data folder should be",
       [&] {
         // The loop has just made data_dir and it is still empty, so a plain remove is enough to
         // free the name for the file.
         fs::remove(data_dir);
         std::ofstream(data_dir) << "not a folder";
         return std::string();
       },
       data_dir, "is a file, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins with an empty data folder and no link target, so what one case leaves
    // behind can't decide the next.
    fs::remove_all(root_ / "data");
    fs::remove_all(target);
    fs::create_directories(data_dir);
    launcher_.clear();
    // A non-empty reason means the case can't be made on this machine. It is printed and skipped,
    // and the test goes on with the others.
    if (const std::string why = c.set_up(); !why.empty()) {
      std::cout << "Left out \"" << c.what << "\": " << why << ".\n";
      continue;
    }
    const auto outcome = run({"invoke", "list_jobs", "{}"});
    launcher_.clear();
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(app::format_startup_failure_message(Error::internal(""))), std::string::npos)
        << outcome.err;
    // When "Details: " is missing, find returns npos, which is beyond the end and would make
    // substr throw. Taking the smaller value gives an empty string, so the expectations below fail
    // with a message instead.
    const std::string details = outcome.err.substr(std::min(outcome.err.find("Details: "), outcome.err.size()));
    EXPECT_NE(details.find(c.entry.string()), std::string::npos) << "the details name the entry: " << details;
    EXPECT_NE(details.find(c.wrong), std::string::npos) << details;
    EXPECT_NE(outcome.err.find("then start Kerbonix again."), std::string::npos) << outcome.err;
    // symlink_status looks at the entry itself, so even a dangling link at this path would count
    // as something made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "a link's target was made";
  }
}

// Another program holding a lock file locked keeps a start waiting: after
// about a second it says so once, naming the file, and it answers as soon as
// the lock is let go.
TEST_F(ProgramTest, AStartWaitingForALockFileAnotherProgramHoldsSaysSoAndAnswersOnceItIsLetGo) {
  // A complete run first, so that the data folder and both lock files exist: the open below has no
  // O_CREAT.
  ASSERT_EQ(run({"invoke", "list_ui_settings"}).status, 0) << stderr_text();
  const fs::path data_dir = data_home_ / std::string(platform::kAppIdentifier) / "test";
  for (const char* name : {"kerbonix.db.instance-lock", "kerbonix.db.startup-lock"}) {
    SCOPED_TRACE(name);
    const fs::path file = data_dir / name;
    // Close-on-exec matters here. A flock belongs to the open file description, so a copy
    // inherited by the started program would keep the lock alive after the test closes its own.
    const int held = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0) << file;
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int out = ::open((root_ / "waiting-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto started = std::chrono::steady_clock::now();
    // start() rather than run(), because the test has to go on while the program is still waiting
    // for the lock.
    const pid_t pid = start({"invoke", "list_ui_settings"}, out, "waiting-stderr");
    ::close(out);
    const std::string line = "Kerbonix is waiting for its lock file " + file.string() +
                             ": another program holds it locked. This start goes on as soon as that program lets it "
                             "go.\n";
    // Polls every 10 ms for up to 30 seconds. The limit is wider than the 10 seconds allowed
    // below, so a late line is reported as late and not as missing.
    const bool said = testing::spin_until([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return read_file(root_ / "waiting-stderr").find(line) != std::string::npos;
    }, std::chrono::seconds(30));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(said) << read_file(root_ / "waiting-stderr");
    EXPECT_LT(waited, std::chrono::seconds(10)) << "said after about a second";
    // Held a little longer: the start still waits, and says it once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // With WNOHANG, 0 means the child exists and has not ended. Had it ended, this call would
    // return its pid.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the start went on while the lock was held";
    ::close(held);
    // The lock went with the test's only descriptor for the file, so this blocking wait returns
    // once the program has answered and exited.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(root_ / "waiting-stderr");
    EXPECT_NE(read_file(root_ / "waiting-stdout"), "");
    // The whole of stderr is compared, so a second copy of the line, or any other output, fails
    // the test.
    EXPECT_EQ(read_file(root_ / "waiting-stderr"), line);
  }
}

TEST_F(ProgramTest, ACorruptMainDatabaseStopsEveryFaceWithTheFailureText) {
  // Saved data that is not a database at all: start-up must stop, say why, and
  // leave the file as it is for support to look at.
  const fs::path data_dir = data_home_ / std::string(platform::kAppIdentifier) / "test";
  fs::create_directories(data_dir);
  // 8192 bytes of the letter Z: large enough to look like a file with content, but without the
  // header that SQLite expects at the start.
  const std::string garbage(8192, '\x5a');
  std::ofstream(data_dir / "kerbonix.db", std::ios::binary) << garbage;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"invoke", "list_listings"},
                                               std::vector<std::string>{"serve"}}) {
    // run() is used for serve as well, since here it is expected to end by itself rather than stay
    // up and listen.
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
  // A byte-for-byte comparison after both starts, so neither may have repaired, replaced or cut
  // the file.
  EXPECT_EQ(read_file(data_dir / "kerbonix.db"), garbage);
}

// Programs started together on a data folder nobody has used (the desktop and
// a script, two windows): every one of them starts and answers.
TEST_F(ProgramTest, SimultaneousFirstStartsAllAnswer) {
  constexpr int kPrograms = 8;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Removing the folder makes each round a first start again. Four rounds of eight programs give
    // 32 starts, and so more chances for an unlucky overlap.
    fs::remove_all(data_home_);
    std::vector<pid_t> pids;
    for (int i = 0; i < kPrograms; ++i) {
      // Each program has its own output files, so an answer or an error can be traced to the one
      // that wrote it.
      int out = ::open((root_ / ("stdout-" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      pids.push_back(start({"invoke", "list_ui_settings"}, out, "stderr-" + std::to_string(i)));
      ::close(out);
    }
    // Waiting begins only after all eight are started; waiting inside the loop above would run
    // them one after another.
    for (int i = 0; i < kPrograms; ++i) {
      int status = 0;
      ::waitpid(pids[i], &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "program " << i << ": " << read_file(root_ / ("stderr-" + std::to_string(i)));
      EXPECT_NE(read_file(root_ / ("stdout-" + std::to_string(i))), "") << "program " << i;
    }
  }
}

TEST_F(ProgramTest, ServePrintsItsAddressAndServesThePageOnlyWithTheToken) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The test's own copy of the write end is closed right after this. While it stayed open, the
  // read loop would never see end of file if the program died before printing a line.
  pid_t pid = start({"serve"}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string line;
  // Read one byte at a time, stopping at the newline or at end of file. A program that ends early
  // leaves a partial or empty line, which the match below reports.
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipe_fds[0]);

  std::smatch m;
  // The same sentence as kServingLine, with groups around the port and the token so that both can
  // be used for the requests.
  std::regex shown(R"(Kerbonix is serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
  bool matched = std::regex_match(line, m, shown);
  EXPECT_TRUE(matched) << line << "\n" << read_file(root_ / "stderr");
  // The requests need both groups, so they are left out when the line did not match; the signal
  // and the wait below still run.
  if (matched) {
    httplib::Client client("127.0.0.1", std::stoi(m[1]));
    EXPECT_EQ(client.Get("/")->status, 403);
    auto page = client.Get(("/?token=" + m[2].str()).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("bridge.js"), std::string::npos);
    // The page takes the token from the query, whereas a command takes it from this header. An
    // unknown command must come back as a JSON failure with the same wording that invoke prints.
    auto call = client.Post("/invoke/no_such_command", {{"X-Kerbonix-Token", m[2].str()}}, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->body, R"({"ok":false,"error":"Command no_such_command not found"})");
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(ProgramTest, InvokeAndTheBridgeWriteTheListingsAsTheyAlwaysHave) {
  // This run creates the database and its tables. The insert below also takes its template_id from
  // a row in templates.
  ASSERT_EQ(run({"invoke", "list_ui_settings"}).status, 0) << stderr_text();
  const fs::path db_path = data_home_ / std::string(platform::kAppIdentifier) / "test" / "kerbonix.db";
  auto pool = db::Pool::open(db_path, db::OpenOptions{}, db::PoolOptions{});
  ASSERT_TRUE(pool) << pool.error().message;
  {
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn);
    // The three rows hold what encoders tend to differ on: text beyond ASCII with a combining
    // accent and a newline, an empty title, and prices of 1e15, 0.1 and 1.5e-7. Only row 2 has job
    // fields and a photo; the other rows leave the job fields null.
    auto filled = (*conn)->exec(R"sql(
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                            created_at, updated_at, job_type, job_progress)
      SELECT 'L' || n, (SELECT id FROM templates LIMIT 1), 'draft',
             CASE n WHEN 1 THEN 'Ꮳafé “quoted” 🎸 e' || char(769) || char(10) WHEN 2 THEN 'Lamp' ELSE '' END,
             'd', CASE n WHEN 1 THEN 1e15 WHEN 2 THEN 0.1 ELSE 1.5e-7 END, 'used', '{"Brand":"Sony"}',
             '2024-01-01T00:00:00.000Z', '2024-01-0' || n || 'T00:00:00.000Z',
             CASE n WHEN 2 THEN 'kerboai' END, CASE n WHEN 2 THEN 40 END
      FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3);
      INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at, crop_x)
      VALUES ('p1', 'L2', '/photos/ä.jpg', 'h1', 0, '2024-01-01T00:00:00.000Z', 5e-5);)sql");
    ASSERT_TRUE(filled) << filled.error().message;
  }
  // What the faces wrote when the command answered with the encoded list.
  auto listed = listings::list_listings(**pool, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  // Compact output, with invalid UTF-8 replaced instead of throwing. Both faces are compared with
  // this one string, so a change in encoder options shows up as a difference in bytes.
  const std::string expected = records::encode(*listed).dump(-1, ' ', false, Json::error_handler_t::replace);
  // The test lets go of its own pool before the program opens the same database.
  pool->reset();

  auto invoked = run({"invoke", "list_listings"});
  EXPECT_EQ(invoked.status, 0) << invoked.err;
  EXPECT_EQ(invoked.out, expected + "\n");

  std::string line;
  // Port 0 asks the system for any free port, so the real number has to be read from the printed
  // line.
  pid_t pid = start_reading_first_line({"serve", "--port", "0"}, line);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(.*http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
      << line << "\n" << stderr_text();
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  auto call = client.Post("/invoke/list_listings", {{"X-Kerbonix-Token", m[2].str()}}, "{}", "application/json");
  ASSERT_TRUE(call);
  // The bridge wraps the same bytes in an object with "ok" and "value", while invoke prints them
  // bare with a newline.
  EXPECT_EQ(call->body, R"({"ok":true,"value":)" + expected + "}");
  stop(pid);
}

TEST_F(ProgramTest, OnlyTheWindowExecutableLinksGtkAndWebKit) {
  const fs::path desktop = binary_.parent_path() / "kerbonix-desktop";
  struct Case {
    fs::path executable;
    const char* must_need;  // shows the dynamic section was read at all
    bool window;
  };
  std::vector<Case> cases = {{binary_, "libsqlite3", false}};
  // A build may come without the window executable; then only the main program is checked.
  if (fs::exists(desktop)) cases.push_back({desktop, "libwebkit2gtk", true});
  for (const auto& c : cases) {
    // The dynamic section names direct dependencies only. What comes in through other libraries or
    // dlopen is covered by the tests that read maps and loader logs.
    std::string needed = joined(needed_libraries(c.executable));
    EXPECT_NE(needed.find(c.must_need), std::string::npos) << c.executable << "\n" << needed;
    if (!c.window) {
      EXPECT_EQ(window_library_line(needed), "") << c.executable;
    }
    EXPECT_EQ(image_library_line(needed), "") << c.executable;
  }
}

TEST_F(ProgramTest, ServeNeverMapsTheWindowLibraries) {
  std::string line;
  pid_t pid = start_reading_first_line({"serve", "--port", "0"}, line);
  EXPECT_TRUE(std::regex_match(line, kServingLine)) << line << "\n" << stderr_text();
  // Start-up is done and the bridge is listening: whatever it loads, it has.
  std::string maps = read_file(fs::path("/proc") / std::to_string(pid) / "maps");
  // A control: a library the program surely maps must be found, or an empty or unreadable map
  // would pass the two checks below.
  EXPECT_NE(maps.find("libsqlite3"), std::string::npos) << maps;
  EXPECT_EQ(window_library_line(maps), "");
  EXPECT_EQ(image_library_line(maps), "");
  stop(pid);
}

TEST_F(ProgramTest, InvokeAnswersWithoutADisplayAndNeverLoadsTheWindowLibraries) {
  // The loader logs every object it maps for the whole life of the process,
  // dlopen included, to ld.<pid>.
  extra_env_ = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (root_ / "ld").string()};
  auto outcome = run({"invoke", "list_ui_settings"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.starts_with("{")) << outcome.out;
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(root_)) {
    // The loader adds the pid to the name it was given, so the logs are found by prefix and joined
    // in case there is more than one.
    if (entry.path().filename().string().starts_with("ld.")) loaded += read_file(entry.path());
  }
  EXPECT_NE(loaded.find("libsqlite3"), std::string::npos) << loaded;
  EXPECT_EQ(window_library_line(loaded), "");
  EXPECT_EQ(image_library_line(loaded), "");
}

TEST_F(ProgramTest, WithoutAFaceTheProgramServesWhenNoWindowCanOpen) {
  const bool has_window = fs::exists(binary_.parent_path() / "kerbonix-desktop");
  const std::string no_window_build =
      "This build of Kerbonix has no desktop window; serving the page for a browser instead.\n";
  // An absolute path under the test's own folder where nothing exists: a display is named, yet
  // connecting to it must fail.
  const std::string unopenable_display = "WAYLAND_DISPLAY=" + (root_ / "no-such-display").string();

  // The program on its own in a folder, as a build without WebKitGTK leaves it.
  const fs::path alone = root_ / "alone" / "kerbonix";
  fs::create_directories(alone.parent_path());
  std::error_code ec;
  // A hard link keeps the new folder as the program's location, where a symbolic link would
  // resolve back to the build folder and the window executable there. Linking fails across file
  // systems, hence the copy.
  fs::create_hard_link(binary_, alone, ec);
  if (ec) fs::copy_file(binary_, alone);
  fs::create_directory_symlink(binary_.parent_path() / "resources", alone.parent_path() / "resources");

  struct Case {
    const char* name;
    fs::path executable;
    std::vector<std::string> env;
    std::string message;
    // The executable that ends up serving: a start that wants the window
    // replaces the process with the window executable, which then falls back.
    const char* serving_executable;
  };
  // The expected message depends on the build. With a window executable the first two cases
  // differ: no display is noticed by the main program, while a bad one is noticed only after the
  // switch to kerbonix-desktop. Without it, all three give the same message.
  const std::vector<Case> cases = {
      {"no display", binary_, {},
       has_window ? "No display found; serving the page for a browser instead.\n" : no_window_build, "kerbonix"},
      {"a display that can't be opened", binary_, {unopenable_display},
       has_window ? "The display could not be opened; serving the page for a browser instead.\n" : no_window_build,
       has_window ? "kerbonix-desktop" : "kerbonix"},
      {"no window executable", alone, {unopenable_display}, no_window_build, "kerbonix"},
  };
  for (const auto& c : cases) {
    // The cases hold their own copies of the paths, so overwriting binary_ here does not disturb
    // the later ones.
    binary_ = c.executable;
    extra_env_ = c.env;
    std::string line;
    pid_t pid = start_reading_first_line({}, line);
    EXPECT_TRUE(std::regex_match(line, kServingLine)) << c.name << ": " << line << "\n" << stderr_text();
    EXPECT_NE(stderr_text().find(c.message), std::string::npos) << c.name << ": " << stderr_text();
    // Replacing a process by exec keeps its pid, so this link tells which executable is serving
    // now. With ec given, a failed read yields an empty name and a failed expectation instead of
    // an exception.
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec).filename(),
              c.serving_executable)
        << c.name;
    // The window executable links these libraries by design, so its map is not checked.
    if (std::string_view(c.serving_executable) == "kerbonix") {
      EXPECT_EQ(window_library_line(read_file(fs::path("/proc") / std::to_string(pid) / "maps")), "") << c.name;
    }
    stop(pid);
  }
}

TEST_F(ProgramTest, InvokeOfACloudRequestToAForeignHostFailsBeforeSending) {
  auto outcome = run({"invoke", "cloud_request_json", R"({"baseUrl":"https://evil.example","path":"/me","method":"GET"})"});
  // Status 1, not 2: the arguments are a valid object, and it is the command itself that refuses
  // the host.
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(outcome.err, "Cloud API host is not allowed.\n");
  EXPECT_EQ(outcome.out, "");
}

}  // namespace
}  // namespace kerbonix
