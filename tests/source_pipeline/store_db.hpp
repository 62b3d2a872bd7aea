/*
 * Gives a test its own SQLite file, reached through a pool that the code under test can share, so
 * both sides see the same rows. The constructor makes the directory, opens the pool and creates
 * the schema, in that order. Failed setup or SQL in exec, text and integer throws instead of
 * returning an error.
 */
#pragma once
// A main database with the full schema in a private temp directory, and small
// helpers to write source rows with SQL and read them back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/pool_statements.hpp"
#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"

namespace kerbonix::testing {

class StoreDb {
 public:
  StoreDb() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kerbonix-sources-XXXXXX").string();
    // mkdtemp writes the real name over the X characters in place, so pattern is the directory's
    // path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    auto pool = db::Pool::open(dir_ / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
    if (!pool) throw std::runtime_error(pool.error().message);
    pool_ = *pool;
    auto made = db::schema::ensure_schema(*pool_);
    if (!made) throw std::runtime_error(made.error());
  }
  ~StoreDb() {
    // The pool goes first so that it lets go of the database before its directory is removed. The
    // error code keeps the removal from throwing out of a destructor.
    pool_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  StoreDb(const StoreDb&) = delete;
  StoreDb& operator=(const StoreDb&) = delete;

  db::Pool& pool() { return *pool_; }

  void exec(std::string_view sql) {
    auto conn = pool_->acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto done = (*conn)->exec(sql);
    if (!done) throw std::runtime_error(done.error().message + "\n" + std::string(sql));
  }

  // One BEGIN IMMEDIATE write; the body's error rolls it back.
  template <class Body>
  auto write(Body&& body) {
    return db::begin_immediate_write(*pool_, std::forward<Body>(body));
  }

  std::string text(std::string_view sql) {
    auto row = db::pool_query_one(*pool_, sql);
    if (!row) throw std::runtime_error(row.error().message);
    // Absent rows and NULL get texts of their own, so a comparison shows which it was.
    if (!*row) return "(no row)";
    return (*row)->is_null(0) ? "(null)" : (*row)->get_text(0);
  }
  std::int64_t integer(std::string_view sql) {
    auto row = db::pool_query_one(*pool_, sql);
    if (!row || !*row) throw std::runtime_error("no row: " + std::string(sql));
    return (*row)->get_int(0);
  }

 private:
  std::filesystem::path dir_;
  db::PoolPtr pool_;
};

}  // namespace kerbonix::testing
