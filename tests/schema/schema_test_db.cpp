/*
 * Builds the INSERT text for a test listing from a set of plain defaults plus the caller's own
 * columns, and leaves the assembly to the shared row helper.
 */
#include "schema_test_db.hpp"

#include "support/sql_fixture.hpp"

namespace kerbonix::db::schema::testing {

std::string insert_listing_sql(std::string_view id, std::string_view title,
                               const std::vector<std::pair<std::string, std::string>>& extra) {
  // Id and title are put between quotes unescaped. The template is t1, so kInsertTemplate has to
  // run first.
  std::vector<std::pair<std::string, std::string>> values{
      {"id", "'" + std::string(id) + "'"},
      {"template_id", "'t1'"},
      {"status", "'draft'"},
      {"title", "'" + std::string(title) + "'"},
      {"description", "'desc'"},
      {"price", "0"},
      {"condition", "''"},
      {"item_specifics_json", "'{}'"},
      {"created_at", "'x'"},
      {"updated_at", "'x'"},
  };
  return ::kerbonix::testing::insert_row_sql("listings", std::move(values), extra);
}

}  // namespace kerbonix::db::schema::testing
