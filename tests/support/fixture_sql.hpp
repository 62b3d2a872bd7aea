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

// A draft listing whose template is gone: only a database written without the
// foreign key checks holds one.
inline void insert_listing_without_template(db::Pool& pool, std::string_view id, std::string_view updated_at) {
  exec_fixture_sql(pool, "PRAGMA foreign_keys = OFF;"
                         "INSERT INTO listings (id, template_id, status, title, description, price, condition, "
                         "item_specifics_json, created_at, updated_at) VALUES (" +
                             sql_text_literal(id) + ", 'gone', 'draft', 'No template', '', 0, '', '{}', 'x', " +
                             sql_text_literal(updated_at) + ");"
                             "PRAGMA foreign_keys = ON;");
}

}  // namespace kerbonix::testing
