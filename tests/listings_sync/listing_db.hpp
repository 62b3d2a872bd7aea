#pragma once
// A main database with the full schema in a private temp directory, one
// template, and helpers to put listing rows in and read their columns back.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/pool_statements.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::testing {

class ListingDb : public TempSchemaDb {
 public:
  ListingDb() : TempSchemaDb("kerbonix-listings") {
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json,"
         " created_at, updated_at) VALUES ('tpl', 'Template', '[]', '{}', '', '{}', 't0', 't0')");
  }

  void exec(std::string_view sql) {
    auto done = db::pool_execute(pool(), sql);
    if (!done) throw std::runtime_error(done.error().message + "\n" + std::string(sql));
  }

  // A draft listing with the columns every listing needs; set others with set().
  void add_listing(const std::string& id, const std::string& status = "draft") {
    auto done = db::pool_execute(pool(),
                                 "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                                 " item_specifics_json, created_at, updated_at)"
                                 " VALUES (?1, 'tpl', ?2, 'Title', '', 0.0, '', '{}', 't0', 't0')",
                                 id, status);
    if (!done) throw std::runtime_error(done.error().message);
  }

  // Column names come from the tests themselves, never from input.
  template <class V>
  void set(const std::string& id, const std::string& column, const V& value) {
    auto done =
        db::pool_execute(pool(), "UPDATE listings SET " + db::quote_identifier(column) + " = ?1 WHERE id = ?2", value, id);
    if (!done) throw std::runtime_error(done.error().message);
  }

  std::optional<std::string> text(const std::string& id, const std::string& column) {
    auto row = db::pool_query_one(pool(), "SELECT " + db::quote_identifier(column) + " AS v FROM listings WHERE id = ?1",
                                  id);
    if (!row || !*row) throw std::runtime_error("no listing " + id);
    return (*row)->opt_text(0);
  }

  std::optional<std::string> setting(const std::string& key) {
    auto row = db::pool_query_one(pool(), "SELECT value FROM settings WHERE key = ?1", key);
    if (!row || !*row) return std::nullopt;
    return (*row)->opt_text(0);
  }
  void put_setting(const std::string& key, const std::string& value) {
    auto done = db::pool_execute(pool(),
                                 "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, 't0')", key,
                                 value);
    if (!done) throw std::runtime_error(done.error().message);
  }

};

}  // namespace kerbonix::testing
