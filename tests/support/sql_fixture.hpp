#pragma once
// Fixture rows written as SQL: column/literal pairs with defaults that a test
// overrides or extends. Literals are SQL text ("'draft'", "0", "NULL").

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerbonix::testing {

using SqlColumns = std::vector<std::pair<std::string, std::string>>;

// "INSERT INTO <table> (...) VALUES (...)" from the defaults, where a column
// named in `extra` replaces its default and the others are added after them.
std::string insert_row_sql(std::string_view table, SqlColumns defaults, const SqlColumns& extra);

}  // namespace kerbonix::testing
