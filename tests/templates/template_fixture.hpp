#pragma once
// A started program in a temp directory with its clock pinned, and readers for
// the templates table and the "listings:changed" events.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "db/schema/schema.hpp"
#include "listings/template_record.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {

class TemplateTest : public ::testing::Test {
 protected:
  TempApp app;
  FixedClock clock;  // after the app: start-up runs on the real clock

  db::Pool& pool() { return *app.state().db; }

  // The stored row as the records encoder writes it, or nullopt.
  std::optional<listings::Template> stored(std::string_view id) {
    auto row = db::pool_query_one(pool(), "SELECT * FROM templates WHERE id = ?1", id);
    EXPECT_TRUE(row) << (row ? "" : row.error().message);
    if (!row || !*row) return std::nullopt;
    auto decoded = listings::decode_template_row(**row);
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().message);
    if (!decoded) return std::nullopt;
    return *decoded;
  }

  // Every row, in id order, as one text: what "nothing was written" compares.
  std::string table_text() {
    auto rows = db::pool_query(pool(), "SELECT * FROM templates ORDER BY id");
    EXPECT_TRUE(rows);
    std::string out;
    if (!rows) return out;
    for (const auto& row : *rows) out += row.to_json().dump() + "\n";
    return out;
  }

  // The schema pass of start-up, with its services pass over every template,
  // run again as the next start runs it.
  void run_start_up_schema_pass() {
    auto done = db::schema::ensure_schema(pool());
    ASSERT_TRUE(done) << done.error();
  }

  std::size_t changed_events() { return app.app().events_named(services::kListingsChangedEvent).size(); }

  void exec(std::string_view sql) {
    auto done = db::pool_execute(pool(), sql);
    ASSERT_TRUE(done) << done.error().message;
  }

  // A listing that uses the template.
  void add_listing(std::string_view id, std::string_view template_id) {
    auto done = db::pool_execute(pool(),
                                 "INSERT INTO listings (id, template_id, status, title, description, price, "
                                 "condition, item_specifics_json, created_at, updated_at) VALUES (?1, ?2, 'draft', "
                                 "'t', '', 0, '', '{}', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')",
                                 id, template_id);
    ASSERT_TRUE(done) << done.error().message;
  }

  std::string created_id(std::optional<std::string> name = std::nullopt) {
    Json args = Json::object();
    if (name) args["name"] = *name;
    auto answer = app.invoke("create_template", args);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message);
    return answer ? (*answer)["id"].get<std::string>() : std::string();
  }

  std::filesystem::path file(std::string_view name) const { return app.root() / name; }

  static void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace kerbonix::testing
