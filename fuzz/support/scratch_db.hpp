#pragma once
// A main database with the full schema in the target's scratch folder, opened
// once per process; targets that store what they read empty their tables
// after each input so every input meets the same database.

#include <cstdlib>

#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"
#include "support/fuzz_support.hpp"

namespace kerbonix::fuzz {

inline db::Pool& scratch_pool() {
  static const db::PoolPtr pool = [] {
    auto opened = db::Pool::open(scratch_dir() / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
    if (!opened) std::abort();
    if (!db::schema::ensure_schema(**opened)) std::abort();
    return *opened;
  }();
  return *pool;
}

inline void empty_table(std::string_view table) {
  auto conn = scratch_pool().acquire();
  if (!conn || !(*conn)->exec("DELETE FROM " + std::string(table))) std::abort();
}

}  // namespace kerbonix::fuzz
