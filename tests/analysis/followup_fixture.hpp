/*
 * Gives tests a known database state and short helpers around it: SQL in, one column out, and
 * commands through the app. SetUp leaves L1 without photos, and a derived fixture must call it
 * before add_photos, whose rows name the listing.
 */
#pragma once
// A started program with KerboAI on the fake cloud and one listing whose rows
// are written straight to the database, with real small JPEG photos.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixture_sql.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "support/fake_kerboai.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace kerbonix::testing {

class FollowupFixture : public ::testing::Test {
 protected:
  TempApp app;
  FakeKerboAi ai{app.cloud()};
  TempDir photo_dir;

  void SetUp() override {
    exec(
        "INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
        "created_at, updated_at) VALUES ('t1', 'Records', '[]', '{}', '', '{}', 'x', 'x')");
    exec(
        "INSERT INTO listings (id, template_id, status, title, description, price, condition, "
        "item_specifics_json, created_at, updated_at) VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, "
        "'', '{}', 'x', 'x')");
  }

  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }

  // The column's text, "<null>" for NULL.
  std::string column(const std::string& name, const std::string& id = "L1") {
    // A column name cannot be a bound parameter, so it is spliced in; the id is bound.
    auto row = db::pool_query_one(*app.state().db, "SELECT " + name + " FROM listings WHERE id = ?1", id);
    // A failed query also ends here, so a misspelt column looks like a missing listing.
    if (!row || !*row) return "<no row>";
    return (*row)->opt_text(std::size_t{0}).value_or("<null>");
  }

  // Photos of distinct colours, in this order.
  void add_photos(std::size_t count, const std::string& listing = "L1") {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = listing + "-p" + std::to_string(i);
      const auto path = photo_dir.path() / (id + ".jpg");
      // Gives 40, 80 and so on; the seventh, 280, wraps to 24, and shades first repeat after 32
      // photos.
      const auto shade = static_cast<std::uint8_t>(40 * (i + 1));
      write_image(path, solid_image(64, 48, Rgb{shade, 10, 200}));
      // The hash is made from the id, not from the image's content.
      exec("INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at) VALUES ('" + id + "', '" +
           listing + "', '" + path.string() + "', 'hash" + id + "', " + std::to_string(i) + ", 'x')");
    }
  }

  Result<Json> invoke(std::string_view name, const Json& args) { return app.invoke(name, args); }
};

}  // namespace kerbonix::testing
