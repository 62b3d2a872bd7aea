// Another program reading the database while the program runs (a backup tool,
// a database browser) must find it in use: the program's writes afterwards
// stay in the database.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/sqlite.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::db::testing {
namespace {

namespace fs = std::filesystem;
using kerbonix::testing::TempApp;

// Counts the listings through the sqlite3 program, a process of its own; -1
// when it fails.
long long listings_seen_from_outside(const fs::path& database) {
  const fs::path out = database.parent_path() / "outside-count.txt";
  const std::string command =
      fmt::format("sqlite3 '{}' 'SELECT count(*) FROM listings' > '{}' 2>&1", database.string(), out.string());
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(out);
  long long count = -1;
  in >> count;
  return count;
}

// Files this process holds open that were deleted under it.
std::vector<std::string> deleted_files_held_open() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(entry.path(), link_ec);
    if (!link_ec && target.string().ends_with(" (deleted)") && target.string().find("kerbonix") != std::string::npos) {
      out.push_back(target.string());
    }
  }
  return out;
}

TEST(OutsideReader, WritesAfterAnotherProgramReadTheDatabaseStayInIt) {
  TempApp app;
  const fs::path database = app.data_dir() / "kerbonix.db";
  ASSERT_TRUE(fs::exists(database));

  // Several pooled connections open at once, as a running server has them.
  {
    std::vector<PooledConnection> held;
    for (int i = 0; i < 3; ++i) {
      auto conn = app.state().db->acquire();
      ASSERT_TRUE(conn) << conn.error().message;
      held.push_back(std::move(*conn));
    }
  }

  const long long before = listings_seen_from_outside(database);
  ASSERT_GE(before, 0) << "the sqlite3 program couldn't read the database";

  auto templates = app.invoke("list_templates", Json::object());
  ASSERT_TRUE(templates) << templates.error();
  ASSERT_FALSE(templates->empty());
  auto created = app.invoke("create_listing", Json{{"templateId", (*templates)[0]["id"]}});
  ASSERT_TRUE(created) << created.error();

  EXPECT_EQ(deleted_files_held_open(), std::vector<std::string>{});
  EXPECT_EQ(listings_seen_from_outside(database), before + 1);
}

}  // namespace
}  // namespace kerbonix::db::testing
