#pragma once
// A started application holding listing "L1" on a music template: two source
// summaries agree on the label and the format, which the listing itself lacks.
// Each test sets the global Auto Fill switch itself.

#include <gtest/gtest.h>

#include <string_view>

#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::auto_fill::plan::testing {

class MusicListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"record_label"},{"key":"format"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        discogs_summary_json, wikidata_summary_json, created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{}',
        '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}',
        '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}',
        'x', '2026-01-01T00:00:00.000Z');
    )sql");
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  void set_auto_fill(std::string_view value) {
    exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('auto_fill_extraction', " +
         ::kerbonix::testing::sql_text_literal(value) + ", '2026-01-01T00:00:00.000Z')");
  }

  ::kerbonix::testing::TempApp app;
};

}  // namespace kerbonix::auto_fill::plan::testing
