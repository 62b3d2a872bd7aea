/*
 * Gives the start-up tests their database and their time. The schema is built once into a template
 * file; each StartupDb copies that file into its own directory, opens a pool on it and deletes the
 * directory at the end. Helpers take a connection from the pool for each call, the same pool that
 * tests hand to the code under test. Writers fail the test on an error, while readers turn a
 * failed query into an empty result. FixedClock works on the whole program, not on one database.
 */
#pragma once
// A main database with the current schema in a private temp directory, a fixed
// clock, and direct looks at the settings and templates rows.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture_sql.hpp"
#include "core/clock.hpp"
#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::testing {

// Pins the program clock; `advance` moves it, so a rewrite shows in updated_at.
class FixedClock {
 public:
  FixedClock() {
    // The lambda holds this object's address and reads now_ at each call, so advance() takes
    // effect at once. That is also why copying is deleted.
    set_clock_override({.utc = [this] { return now_; }, .steady = {}, .sleep = {}});
  }
  // Clears the override before now_ goes away. An earlier override is not put back, so two clocks
  // must not overlap.
  ~FixedClock() { set_clock_override({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  void advance(std::chrono::seconds by) { now_ += by; }
  // Follows advance(), so a test that needs an earlier time must keep the text beforehand.
  std::string text() const { return format_timestamp_rfc3339(now_); }

 private:
  SystemTime now_ = SystemTime(std::chrono::seconds(1767225600)) + std::chrono::milliseconds(250);
};

class StartupDb {
 public:
  StartupDb() {
    // mkdtemp needs the six trailing X characters and writes the chosen name over them, hence a
    // writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kerbonix-startup-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // The copy must be in place before the pool opens the path.
    std::filesystem::copy_file(schema_template(), dir_ / "kerbonix.db");
    auto pool = db::Pool::open(dir_ / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
    // Throws because GoogleTest's ASSERT macros cannot be used in a constructor.
    if (!pool) throw std::runtime_error(pool.error().message);
    pool_ = *pool;
  }
  ~StartupDb() {
    // Closes the pool before its files are removed. The error_code form keeps a failed removal
    // from throwing out of the destructor.
    pool_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  StartupDb(const StartupDb&) = delete;
  StartupDb& operator=(const StartupDb&) = delete;

  db::Pool& pool() { return *pool_; }
  const std::filesystem::path& dir() const { return dir_; }

  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*pool_, sql); }

  // Replaces a row that already has this key. The old default timestamp differs from the pinned
  // clock's, so rows written by the program can be told from rows a test put in.
  void put_setting(const std::string& key, const std::string& value,
                   const std::string& updated_at = "2020-01-01T00:00:00+00:00") {
    auto conn = pool_->acquire();
    auto done = (*conn)->execute(
        "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3)", key, value, updated_at);
    ASSERT_TRUE(done.has_value()) << done.error().message;
  }
  std::optional<std::string> setting(const std::string& key) { return column("value", key); }
  std::optional<std::string> setting_updated_at(const std::string& key) { return column("updated_at", key); }

  std::map<std::string, std::string> settings() {
    std::map<std::string, std::string> out;
    for (const auto& [key, value, updated_at] : settings_rows()) out[key] = value;
    return out;
  }
  // Every row as (key, value, updated_at), in key order.
  std::vector<std::tuple<std::string, std::string, std::string>> settings_rows() {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    auto conn = pool_->acquire();
    auto rows = (*conn)->query("SELECT key, value, updated_at FROM settings ORDER BY key");
    // A failed query, for instance after the table was dropped, gives the same empty list as an
    // empty table.
    if (rows) {
      for (const auto& r : *rows) out.emplace_back(r.get_text(0), r.get_text(1), r.get_text(2));
    }
    return out;
  }

  // Every templates row as JSON objects keyed by column, in id order.
  std::vector<std::string> template_rows() {
    std::vector<std::string> out;
    auto conn = pool_->acquire();
    auto rows = (*conn)->query("SELECT * FROM templates ORDER BY id");
    if (rows) {
      // Dumping whole rows to text lets two snapshots be compared with a plain equality check.
      for (const auto& r : *rows) out.push_back(r.to_json().dump());
    }
    return out;
  }
  std::vector<std::string> template_ids_named(const std::string& name) {
    std::vector<std::string> out;
    auto conn = pool_->acquire();
    auto rows = (*conn)->query("SELECT id FROM templates WHERE name = ?1 ORDER BY id", name);
    if (rows) {
      for (const auto& r : *rows) out.push_back(r.get_text(0));
    }
    return out;
  }
  std::optional<db::Row> template_by_id(const std::string& id) {
    auto conn = pool_->acquire();
    auto row = (*conn)->query_one("SELECT * FROM templates WHERE id = ?1", id);
    return row ? *row : std::nullopt;
  }
  // Expects a query whose first column is a number, and gives -1 on an error or no row, so broken
  // SQL cannot pass for a count of 0.
  long long count(const std::string& sql) {
    auto conn = pool_->acquire();
    auto row = (*conn)->query_one(sql);
    return (row && *row) ? (*row)->get_int(0) : -1;
  }

  void add_listing(const std::string& id, const std::string& template_id) {
    auto conn = pool_->acquire();
    // Only the two ids matter to callers; the other columns get filler, and the timestamps are not
    // real dates.
    auto done = (*conn)->execute(
        "INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
        "created_at, updated_at) VALUES (?1, ?2, 'draft', '', '', 0, 'Used', '{}', 'x', 'x')",
        id, template_id);
    ASSERT_TRUE(done.has_value()) << done.error().message;
  }

 private:
  // Building the schema costs many synced commits, so it is built once per test
  // program (and removed at exit) and every database starts as a copy of it.
  struct SchemaTemplate {
    SchemaTemplate() {
      std::string tmpl = (std::filesystem::temp_directory_path() / "kerbonix-schema-XXXXXX").string();
      if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
      dir = tmpl;
      // Without WAL the schema sits wholly in kerbonix.db, the one file that gets copied. The pool
      // is local, so it is closed before the first copy is taken.
      auto pool = db::Pool::open(dir / "kerbonix.db", db::OpenOptions{.wal = false}, db::PoolOptions{});
      if (!pool) throw std::runtime_error(pool.error().message);
      if (auto made = db::schema::ensure_schema(**pool); !made) throw std::runtime_error(made.error().message);
    }
    ~SchemaTemplate() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
  };
  static std::filesystem::path schema_template() {
    // A function-local static is built on the first call, and again on the next call if its
    // constructor threw.
    static const SchemaTemplate schema;
    return schema.dir / "kerbonix.db";
  }

  std::optional<std::string> column(const char* name, const std::string& key) {
    auto conn = pool_->acquire();
    // A column name cannot be bound as a parameter, so it is joined into the SQL; pass only fixed
    // names, as the two callers do. The key is bound.
    auto r = (*conn)->query_one(std::string("SELECT ") + name + " FROM settings WHERE key = ?1", key);
    if (!r || !*r) return std::nullopt;
    return (*r)->get_text(0);
  }

  std::filesystem::path dir_;
  db::PoolPtr pool_;
};

}  // namespace kerbonix::testing
