#pragma once
// A main database in a private temp directory with just the settings table, and
// helpers to look at its rows directly.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "support/scoped_environment.hpp"

namespace kerbonix::testing {

class SettingsDb {
 public:
  explicit SettingsDb(bool create_table = true) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kerbonix-settings-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    auto pool = db::Pool::open(dir_ / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
    if (!pool) throw std::runtime_error(pool.error().message);
    pool_ = *pool;
    if (create_table) {
      auto conn = pool_->acquire();
      auto made = (*conn)->exec(
          "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");
      if (!made) throw std::runtime_error(made.error().message);
    }
  }
  ~SettingsDb() {
    pool_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  db::Pool& pool() { return *pool_; }

  // The row as stored, bypassing the settings access layer.
  std::optional<std::string> row(const std::string& key) {
    auto conn = pool_->acquire();
    auto r = (*conn)->query_one("SELECT value FROM settings WHERE key = ?1", key);
    if (!r || !*r) return std::nullopt;
    return (*r)->get_text(0);
  }
  std::optional<std::string> updated_at(const std::string& key) {
    auto conn = pool_->acquire();
    auto r = (*conn)->query_one("SELECT updated_at FROM settings WHERE key = ?1", key);
    if (!r || !*r) return std::nullopt;
    return (*r)->get_text(0);
  }
  void put_row(const std::string& key, const std::string& value) {
    auto conn = pool_->acquire();
    auto done = (*conn)->execute("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, 'x')",
                                 key, value);
    ASSERT_TRUE(done.has_value()) << done.error().message;
  }
  long long row_count() {
    auto conn = pool_->acquire();
    auto r = (*conn)->query_one("SELECT COUNT(*) AS n FROM settings");
    return (r && *r) ? (*r)->get_int(0) : -1;
  }

 private:
  std::filesystem::path dir_;
  db::PoolPtr pool_;
};

}  // namespace kerbonix::testing
