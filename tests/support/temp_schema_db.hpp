#pragma once
// A main database with the full schema in a private temp directory, removed
// with everything in it when the object goes. Failures throw, so it works as a
// member of a fixture or a test's local.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/migrations.hpp"
#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::testing {

class TempSchemaDb {
 public:
  // `prefix` names the temp directory ("<prefix>-XXXXXX") so a leftover one
  // tells which tests made it. With `run_migrations` the embedded migrations
  // run first, as at a real start.
  explicit TempSchemaDb(std::string_view prefix, db::OpenOptions options = {}, bool run_migrations = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    auto pool = db::Pool::open(dir_ / "kerbonix.db", options, db::PoolOptions{});
    if (!pool) throw std::runtime_error(pool.error().message);
    pool_ = *pool;
    if (run_migrations) {
      auto migrated = db::run_embedded_migrations(*pool_);
      if (!migrated) throw std::runtime_error(migrated.error().message);
    }
    auto made = db::schema::ensure_schema(*pool_);
    if (!made) throw std::runtime_error(made.error().message);
  }
  ~TempSchemaDb() {
    pool_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempSchemaDb(const TempSchemaDb&) = delete;
  TempSchemaDb& operator=(const TempSchemaDb&) = delete;

  db::Pool& pool() { return *pool_; }
  db::PoolPtr pool_ptr() { return pool_; }

  // Runs fixture SQL (one or more statements); a failure throws with the SQL.
  void exec(std::string_view sql) {
    auto conn = pool_->acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto done = (*conn)->exec(sql);
    if (!done) throw std::runtime_error(done.error().message + "\n" + std::string(sql));
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  db::PoolPtr pool_;
};

}  // namespace kerbonix::testing
