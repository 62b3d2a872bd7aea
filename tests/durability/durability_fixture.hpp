#pragma once
// A data folder worked on by the built program, killed and crowded: listings
// cloned from prepared seeds (one per kind of write), the program run through
// `invoke` or `serve` and ended with SIGKILL at a chosen moment, and the checks
// every state the program leaves must pass, killed or not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "diagnostic_log/db.hpp"
#include "faces/program_fixture.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "listings/save_form.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_registry.hpp"
#include "support/test_images.hpp"

namespace kerbonix::testing {
namespace durability_detail {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A count from the environment (the long runs of scripts/ set it), or the
// short default CI runs.
inline int count_from_env(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  const int n = std::atoi(text);
  return n > 0 ? n : fallback;
}

// The seed of a run: from the environment to replay one, else a fresh one.
inline std::uint64_t seed_from_env(const char* name) {
  if (const char* text = std::getenv(name); text && *text) return std::strtoull(text, nullptr, 10);
  return (static_cast<std::uint64_t>(std::random_device{}()) << 32) | std::random_device{}();
}

// Texts that are SQLite's own words rather than the program's: a write that
// fails must say what happened in the program's words.
inline bool reads_as_raw_database_text(const std::string& message) {
  for (const char* raw : {"database is locked", "database table is locked", "SQLITE_", "disk I/O error",
                          "database disk image is malformed", "no such table", "cannot start a transaction"}) {
    if (message.find(raw) != std::string::npos) return true;
  }
  return false;
}

struct Killed {
  bool acknowledged = false;  // answered as done before the kill
  bool killed = false;        // still running when the kill came
  bool sent = true;           // serve: the command had gone out (else the kill came in start-up)
  std::string answer;         // what it printed or answered
  std::string error;          // what it said on failure
  std::chrono::milliseconds took{0};
};

class DurabilityFixture : public ProgramFixture {
 protected:
  explicit DurabilityFixture(std::string prefix) : ProgramFixture(std::move(prefix)) {}

  fs::path data_dir() const { return db_path().parent_path(); }
  fs::path diagnostics_path() const { return data_dir() / std::string(diagnostic_log::kDiagnosticsDatabaseFile); }

  static std::string listing_uuid(int n) { return fmt::format("00000000-0000-4000-8000-{:012d}", n); }
  static std::string token(int n) { return fmt::format("tok{}", n); }

  // A started data folder pointed at the fake cloud, with Discogs connected
  // and the seeds every trial clones.
  void prepare() {
    // Discogs answers as connected whenever the program asks.
    cloud_.on("GET", "/integrations/discogs/oauth/status", FakeResponse{200, R"({"connected":true,"username":"digger"})"});
    start_data_folder_at(cloud_.base_url());
    exec("UPDATE templates SET services_json = '[\"discogs\"]' WHERE name = 'Default'");
    plain_seed_ = create_default_listing();
    ASSERT_FALSE(plain_seed_.empty()) << stderr_text();
    exec("UPDATE listings SET title = 'seed', description = 'seed' WHERE id = '" + plain_seed_ + "'");

    // Auto Fill on, one source enough, and a Discogs result offering a title.
    fill_seed_ = create_default_listing();
    ASSERT_FALSE(fill_seed_.empty());
    for (const auto& [key, value] : {std::pair{"auto_fill_extraction", "true"},
                                     std::pair{"auto_fill_value_support_mode", "one_source"}}) {
      exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('listing_automation:" + fill_seed_ + ":" +
           key + "', '" + value + "', '2026-01-01T00:00:00.000Z')");
    }
    exec("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
         "material_revision) VALUES ('" + fill_seed_ + "', 'discogs', 'success', "
         "'{\"status\":\"success\",\"notes\":[],\"candidates\":[],\"evidence\":[{\"result_id\":\"r1\","
         "\"evidence_kind\":\"scored_result\",\"field_values\":{\"title\":\"Blue Train\"}}],"
         "\"selection\":{\"candidate_id\":\"r1\",\"reasons\":[],\"metadata\":{\"use_origin\":\"manual\"}}}', "
         "'2026-01-03T00:00:00.000Z', 'c', 1)");

    discogs_.document("releases", 2344,
                      Json::parse(R"({"id": 2344, "title": "Abbey Road", "year": 1969, "country": "UK",
                                      "artists": [{"name": "The Beatles"}],
                                      "labels": [{"name": "Apple Records", "catno": "PCS 7088"}],
                                      "formats": [{"name": "Vinyl", "descriptions": ["LP", "Album"]}]})"));

    // Complete enough to publish, with one photo.
    publish_seed_ = create_default_listing();
    ASSERT_FALSE(publish_seed_.empty());
    make_ready_to_publish(publish_seed_);
    const fs::path photo = root_ / "lamp.jpg";
    write_bytes(photo, jpeg(200));
    exec("INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at) VALUES ('p-" + publish_seed_ +
         "', '" + publish_seed_ + "', '" + photo.string() + "', 'h-lamp', 0, '2026-01-01T00:00:00Z')");
    ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    ebay_.script_trading("VerifyAddFixedPriceItem",
                         FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt));
    registry_.on_register(FakeResponse{200, R"({"ok":true})"});

    // The photos imports copy in.
    for (int i = 0; i < 3; ++i) {
      const fs::path file = root_ / "shoot" / fmt::format("p{}.jpg", i);
      fs::create_directories(file.parent_path());
      write_bytes(file, jpeg(static_cast<std::uint8_t>(20 + 60 * i)));
      import_files_.push_back(file.string());
    }

    // The diagnostics session appends go to.
    auto diag = db::Connection::open(diagnostics_path(), db::OpenOptions{});
    ASSERT_TRUE(diag) << diag.error().message;
    ASSERT_TRUE(diag->exec("INSERT INTO diagnostic_log_sessions VALUES ('durable', '2026-05-17T10:00:00Z', NULL, "
                           "'2.0.3', NULL, '[]', '{}', '2026-05-17T10:00:00Z', '2026-05-17T10:00:00Z')"));
  }

  static std::string jpeg(std::uint8_t shade) {
    return encode(solid_image(32, 24, {shade, 40, 90}), platform::ImageFormat::jpeg);
  }

  // A copy of the seed listing under a new id, with its photos, its own
  // automation settings and its source results; `title` and `description` as given.
  std::string clone(const std::string& seed, int n, const std::string& title, const std::string& description) {
    const std::string id = listing_uuid(n);
    exec(fmt::format(
        "CREATE TEMP TABLE clone AS SELECT * FROM listings WHERE id = '{0}';"
        "UPDATE clone SET id = '{1}', title = '{2}', description = '{3}';"
        "INSERT INTO listings SELECT * FROM clone; DROP TABLE clone;"
        "INSERT INTO settings (key, value, updated_at) SELECT replace(key, '{0}', '{1}'), value, updated_at "
        "FROM settings WHERE key LIKE 'listing_automation:{0}:%';"
        "CREATE TEMP TABLE clone AS SELECT * FROM listing_source_results WHERE listing_id = '{0}';"
        "UPDATE clone SET listing_id = '{1}'; INSERT INTO listing_source_results SELECT * FROM clone; DROP TABLE clone;"
        "CREATE TEMP TABLE clone AS SELECT * FROM photos WHERE listing_id = '{0}';"
        "UPDATE clone SET id = id || '-{1}', listing_id = '{1}'; INSERT INTO photos SELECT * FROM clone;"
        "DROP TABLE clone;",
        seed, id, title, description));
    return id;
  }

  listings::Listing stored_listing(const std::string& id) {
    auto conn = db::Connection::open(db_path(), db::OpenOptions{});
    EXPECT_TRUE(conn);
    auto row = conn->query_one("SELECT * FROM listings WHERE id = ?1", id);
    EXPECT_TRUE(row && *row) << id;
    auto listing = listings::decode_listing_row(**row);
    EXPECT_TRUE(listing) << listing.error();
    return *listing;
  }

  // Every row of a one-column query.
  std::vector<std::string> lines(const fs::path& db, const std::string& sql) {
    std::vector<std::string> out;
    auto conn = db::Connection::open(db, db::OpenOptions{});
    EXPECT_TRUE(conn) << db;
    if (!conn) return out;
    auto read = conn->for_each_row(sql, [&](const db::Row& row) { out.push_back(row.opt_text(0).value_or("<null>")); });
    EXPECT_TRUE(read) << read.error().message << "\n" << sql;
    return out;
  }

  // Both databases pass SQLite's own check, the listings are all found by
  // their words, and the program starts and answers.
  void expect_data_folder_sound(const std::string& context) {
    for (const fs::path& db : {db_path(), diagnostics_path()}) {
      EXPECT_EQ(lines(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << context << ": " << db;
    }
    {
      // The search index holds what the listings hold.
      auto conn = db::Connection::open(db_path(), db::OpenOptions{});
      ASSERT_TRUE(conn);
      auto checked = conn->exec("INSERT INTO listings_fts(listings_fts, rank) VALUES ('integrity-check', 1)");
      EXPECT_TRUE(checked) << context << ": " << checked.error().message;
    }
    expect_search_finds_every_listing(context);
    const Outcome listed = run({"invoke", "list_listings", "{}"});
    EXPECT_EQ(listed.status, 0) << context << ": " << listed.err;
    const Json all = Json::parse(listed.out, nullptr, false);
    EXPECT_TRUE(all.is_array()) << context << ": " << listed.out;
    if (all.is_array()) {
      EXPECT_EQ(std::to_string(all.size()), text("SELECT count(*) FROM listings")) << context;
    }
  }

  // Each listing whose description carries a "tok<n>" word is found by it.
  void expect_search_finds_every_listing(const std::string& context) {
    auto pool = db::Pool::open(db_path(), db::OpenOptions{}, db::PoolOptions{});
    ASSERT_TRUE(pool) << pool.error().message;
    const std::regex word(R"(tok\d+)");
    for (const std::string& row : lines(db_path(), "SELECT id || ' ' || description FROM listings")) {
      std::smatch m;
      const std::string id = row.substr(0, row.find(' '));
      if (!std::regex_search(row, m, word)) continue;
      auto found = listings::search_listings(**pool, m.str(), 1000);
      ASSERT_TRUE(found) << found.error();
      bool hit = false;
      for (const auto& result : *found) hit = hit || result.id == id;
      EXPECT_TRUE(hit) << context << ": search for " << m.str() << " misses listing " << id;
    }
  }

  // Runs `invoke <command> <args>` and kills it `delay` after it started,
  // unless it ended first.
  Killed invoke_killed_after(const std::string& command, const Json& args, std::chrono::microseconds delay) {
    const fs::path out_file = root_ / "killed-stdout";
    int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto started = Clock::now();
    const pid_t pid = start({"invoke", command, args.dump()}, out, "killed-stderr");
    ::close(out);
    int status = 0;
    Killed k;
    // Polls for an early end, so the kill never lands on a reused pid.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() - started >= delay) {
        ::kill(pid, SIGKILL);
        k.killed = true;
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    k.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    k.acknowledged = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    k.answer = read_file(out_file);
    k.error = read_file(root_ / "killed-stderr");
    return k;
  }

  // Starts `serve`, sends the command once it listens, and kills the program
  // `delay` after the command went out, or, with `from_start`, after the
  // program started (start-up included). `took` counts from the same moment.
  Killed serve_killed_after(const std::string& command, const Json& args, std::chrono::microseconds delay,
                            bool from_start = false) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    const auto started = Clock::now();
    const pid_t pid = start({"serve", "--port", "0"}, pipe_fds[1], "killed-stderr");
    ::close(pipe_fds[1]);
    Killed k;
    k.sent = false;
    std::atomic<bool> sent{false}, no_address{false};
    std::atomic<Clock::rep> sent_at{0};
    std::thread client([&, read_end = pipe_fds[0]] {
      std::string line;
      char c;
      while (::read(read_end, &c, 1) == 1 && c != '\n') line += c;
      ::close(read_end);
      std::smatch m;
      if (!std::regex_match(line, m, std::regex(R"(.*http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))"))) {
        no_address = true;
        return;
      }
      httplib::Client http("127.0.0.1", std::stoi(m[1]));
      http.set_read_timeout(60, 0);
      const auto sending = Clock::now();
      sent_at = sending.time_since_epoch().count();
      sent = true;
      auto answer = http.Post(("/invoke/" + command).c_str(), {{"X-Kerbonix-Token", m[2].str()}}, args.dump(),
                              "application/json");
      if (!answer) return;
      const Json body = Json::parse(answer->body, nullptr, false);
      k.answer = answer->body;
      k.acknowledged = body.is_object() && body.value("ok", false);
      k.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - (from_start ? started : sending));
    });
    auto kill_at = started + delay;
    if (!from_start) {
      const auto watchdog = started + std::chrono::seconds(60);
      while (!sent && !no_address && Clock::now() < watchdog) std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (sent) kill_at = Clock::time_point(Clock::duration(sent_at.load())) + delay;
    }
    std::this_thread::sleep_until(kill_at);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    client.join();
    k.sent = sent;
    // An answer that is not a success is the write's own failure.
    k.killed = WIFSIGNALED(status) && (k.acknowledged || k.answer.empty());
    k.error = read_file(root_ / "killed-stderr");
    return k;
  }

  std::string plain_seed_, fill_seed_, publish_seed_;
  std::vector<std::string> import_files_;
  FakeCloud cloud_;
  FakeDiscogsDatabase discogs_{cloud_};
  FakeEbay ebay_{cloud_};
  FakeRegistry registry_{cloud_};
};

}  // namespace durability_detail
}  // namespace kerbonix::testing
