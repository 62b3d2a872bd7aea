/*
 * Builds one INSERT statement from default columns and a test's overrides, pasting names and
 * literals in verbatim, so text values must bring their own quotes.
 */
#include "support/sql_fixture.hpp"

#include <algorithm>

namespace kerbonix::testing {

std::string insert_row_sql(std::string_view table, SqlColumns values, const SqlColumns& extra) {
  for (const auto& [column, value] : extra) {
    // The search covers columns appended earlier, so a name repeated in `extra` keeps its last
    // value. Defaults id=1, n=0 with extra n=5, s='x' give (id, n, s) VALUES (1, 5, 'x').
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
  return "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES (" + literals + ")";
}

}  // namespace kerbonix::testing
