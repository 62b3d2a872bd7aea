#pragma once
// Fixture SQL for tests: several statements run on one connection of the pool,
// and a statement that fails fails the test with SQLite's message and the SQL.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "db/sqlite.hpp"

namespace kerbonix::testing {

inline void exec_fixture_sql(db::Pool& pool, std::string_view sql) {
  auto conn = pool.acquire();
  ASSERT_TRUE(conn) << conn.error().message;
  auto done = (*conn)->exec(sql);
  ASSERT_TRUE(done) << done.error().message << "\n" << sql;
}

// `text` as an SQL string literal: quoted, with its quotes doubled.
inline std::string sql_text_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace kerbonix::testing
