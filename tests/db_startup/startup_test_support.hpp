#pragma once
// Shared pieces of the start-up tests: a private temp directory, a clock that
// moves instead of sleeping, small database helpers and the ledger fixtures.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "support/source_dir.hpp"
#include "core/clock.hpp"
#include "db/migrations.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kerbonix-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Replaces the program clock for its lifetime: sleeps move the clock and are
// recorded; nothing waits.
class FakeClock {
 public:
  FakeClock() : FakeClock(SystemTime(std::chrono::sys_days{std::chrono::year{2026} / 5 / 17})) {}
  // Starting at `start`. Tests that leave files for other processes to judge
  // by their age start at the real time: another test's start-up, on the real
  // clock, must see the same ages this one does.
  explicit FakeClock(SystemTime start) : start_(start) {
    set_clock_override(ClockOverride{
        .utc = [this] { return start_ + offset(); },
        .steady = [this] { return SteadyTime{} + std::chrono::hours{1} + offset(); },
        .sleep =
            [this](std::chrono::nanoseconds d) {
              std::function<void()> hook;
              {
                std::lock_guard lock(mutex_);
                offset_ += d;
                sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
                hook = on_sleep_;
              }
              if (hook) hook();
            },
    });
  }
  ~FakeClock() { set_clock_override({}); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // Runs after every sleep, outside the clock's lock.
  void on_sleep(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
  }

 private:
  std::chrono::nanoseconds offset() const {
    std::lock_guard lock(mutex_);
    return offset_;
  }
  SystemTime start_;
  mutable std::mutex mutex_;
  std::chrono::nanoseconds offset_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void()> on_sleep_;
};

inline PoolPtr open_pool(const std::filesystem::path& file) {
  auto pool = Pool::open(file, OpenOptions{}, PoolOptions{});
  if (!pool) ADD_FAILURE() << pool.error().message;
  return pool ? *pool : nullptr;
}

// Runs statements on a connection of its own with foreign keys off, so scenes of
// older databases can be set up row by row.
inline void exec_unchecked(const std::filesystem::path& file, std::string_view sql) {
  auto conn = Connection::open(file, OpenOptions{.foreign_keys = false});
  ASSERT_TRUE(conn) << conn.error().message;
  auto done = conn->exec(sql);
  ASSERT_TRUE(done) << done.error().message << "\n" << sql;
}

inline std::vector<Row> rows(Pool& pool, std::string_view sql) {
  auto conn = pool.acquire();
  EXPECT_TRUE(conn);
  if (!conn) return {};
  auto r = (*conn)->query(sql);
  EXPECT_TRUE(r) << r.error().message << "\n" << sql;
  return r ? *r : std::vector<Row>{};
}

// Every row of a query as one "a|b|c" line per row (NULL as "<null>").
inline std::vector<std::string> lines(Pool& pool, std::string_view sql) {
  std::vector<std::string> out;
  for (const Row& row : rows(pool, sql)) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += "|";
      if (const auto* blob = std::get_if<Blob>(&row.at(i))) {
        line += "blob" + std::to_string(blob->size());
      } else {
        line += row.opt_text(i).value_or("<null>");
      }
    }
    out.push_back(line);
  }
  return out;
}

inline std::string hex(const Blob& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// A fixture script from tests/db_startup/fixtures; "{checksum:N}" stands for the
// blob literal of embedded migration N's checksum.
inline std::string fixture(std::string_view name) {
  auto file = kerbonix::testing::source_dir() / "tests" / "db_startup" / "fixtures" / (std::string(name) + ".sql");
  std::ifstream in(file);
  EXPECT_TRUE(in) << "missing fixture " << file;
  std::stringstream text;
  text << in.rdbuf();
  std::string sql = text.str();
  for (const auto& m : embedded_migrations()) {
    std::string placeholder = "{checksum:" + std::to_string(m.version) + "}";
    for (auto at = sql.find(placeholder); at != std::string::npos; at = sql.find(placeholder)) {
      sql.replace(at, placeholder.size(), "X'" + hex(migration_checksum(m.sql)) + "'");
    }
  }
  return sql;
}

// The embedded migrations up to and including `last_version`.
inline std::vector<EmbeddedMigration> migrations_through(std::int64_t last_version) {
  std::vector<EmbeddedMigration> out;
  for (const auto& m : embedded_migrations()) {
    if (m.version <= last_version) out.push_back(m);
  }
  return out;
}

}  // namespace kerbonix::db::testing
