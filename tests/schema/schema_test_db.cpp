#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {

std::string insert_listing_sql(std::string_view id, std::string_view title,
                               const std::vector<std::pair<std::string, std::string>>& extra) {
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
  for (const auto& [column, value] : extra) {
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& p) { return p.first == column; });
    if (it != values.end()) {
      it->second = value;
    } else {
      values.emplace_back(column, value);
    }
  }
  std::string columns, literals;
  for (const auto& [column, value] : values) {
    columns += (columns.empty() ? "" : ", ") + column;
    literals += (literals.empty() ? "" : ", ") + value;
  }
  return "INSERT INTO listings (" + columns + ") VALUES (" + literals + ")";
}

}  // namespace kerbonix::db::schema::testing
