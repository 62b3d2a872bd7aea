#pragma once
// A database with the real schema in a private temp directory and one
// listing, L1, for the write path and the ledger to write to.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::decision_ledger::testing {

class LedgerDb : public ::testing::Test {
 protected:
  void SetUp() override {
    db::OpenOptions options;
    options.busy_timeout = std::chrono::milliseconds(50);
    db_.emplace("kerbonix-ledger", options);
    db_->exec(
        "INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
        "created_at, updated_at) VALUES ('t1', 'Music', '[]', '{}', 'prompt', '{}', "
        "'2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  }

  // L1 with the given title and item specifics text, price 7.5, condition id 3000.
  void insert_listing(std::string_view title = "Lamp", std::string_view item_specifics = "{}") {
    auto conn = acquire();
    auto done = conn->execute(
        "INSERT INTO listings (id, template_id, status, title, description, price, condition, ebay_condition_id,\n"
        "    item_specifics_json, created_at, updated_at)\n"
        "VALUES ('L1', 't1', 'draft', ?1, '', 7.5, 'Used', 3000, ?2, '2024-01-01T00:00:00+00:00',\n"
        "        '2024-01-01T00:00:00+00:00')",
        title, item_specifics);
    ASSERT_TRUE(done) << done.error().message;
  }

  db::PooledConnection acquire() {
    auto conn = db_->pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    return std::move(*conn);
  }

  void exec(std::string_view sql) { db_->exec(sql); }

  std::vector<db::Row> rows(std::string_view sql) {
    auto conn = acquire();
    auto r = conn->query(sql);
    EXPECT_TRUE(r) << r.error().message << "\n" << sql;
    return r ? *r : std::vector<db::Row>{};
  }

  // The first column of the first row as text; "<null>" or "<no row>".
  std::string text(std::string_view sql) {
    auto r = rows(sql);
    if (r.empty()) return "<no row>";
    return r.front().opt_text(0).value_or("<null>");
  }

  std::int64_t count(std::string_view table) {
    return rows("SELECT COUNT(*) FROM " + std::string(table)).front().get_int(0);
  }

  std::optional<kerbonix::testing::TempSchemaDb> db_;
};

}  // namespace kerbonix::decision_ledger::testing
