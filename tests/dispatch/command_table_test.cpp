// Every command of the program's own table refuses arguments it can't read
// before its body runs: a missing required key and a value of the wrong kind
// are answered with the dispatch texts, and nothing happens: no row changes in
// either database, no event reaches the page, nothing is opened or shown, and
// no request leaves for the cloud.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/dispatch.hpp"
#include "diagnostic_log/diagnostic_log_state.hpp"
#include "core/json.hpp"
#include "services/command_table.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::command_table_test_detail {

// Every row of every table of every database file in the data directory, as
// text; equal texts mean equal contents.
std::string database_contents(const std::filesystem::path& data_dir) {
  std::string out;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    if (entry.path().extension() == ".db") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "can't open " << file;
      sqlite3_close(db);
      continue;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                           "ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const std::string& table : tables) {
      out += file.filename().string() + "/" + table + ":\n";
      sqlite3_stmt* rows = nullptr;
      const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
        // WITHOUT ROWID tables.
        sqlite3_finalize(rows);
        rows = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &rows, nullptr);
      }
      while (rows && sqlite3_step(rows) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(rows); ++c) {
          const unsigned char* text = sqlite3_column_text(rows, c);
          out += text ? reinterpret_cast<const char*>(text) : "NULL";
          out += '\x1f';
        }
        out += '\n';
      }
      sqlite3_finalize(rows);
    }
    sqlite3_close(db);
  }
  return out;
}

struct Traces {
  std::string contents;
  std::size_t events = 0;
  std::size_t shown = 0;  // dialogs, opened URLs and paths, revealed files, exits
  std::size_t requests = 0;
};

Traces traces(testing::TempApp& app) {
  auto& handle = app.app();
  return Traces{database_contents(app.data_dir()), handle.events().size(),
                handle.dialogs().size() + handle.opened_urls().size() + handle.opened_paths().size() +
                    handle.revealed_paths().size() + handle.exit_codes().size(),
                app.cloud().request_count()};
}

// The first line where two contents differ, for a readable failure.
std::string first_difference(const std::string& before, const std::string& after) {
  std::size_t at = 0;
  while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
  const std::size_t line = before.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line == std::string::npos ? 0 : line + 1;
  return "before: " + before.substr(from, 200) + "\nafter:  " + after.substr(from, 200);
}

void expect_untouched(const Traces& before, testing::TempApp& app, std::string_view command) {
  const Traces after = traces(app);
  EXPECT_TRUE(after.contents == before.contents)
      << command << " changed a database\n" << first_difference(before.contents, after.contents);
  EXPECT_EQ(after.events, before.events) << command << " sent an event";
  EXPECT_EQ(after.shown, before.shown) << command << " opened or showed something";
  EXPECT_EQ(after.requests, before.requests) << command << " sent a request";
}

std::string command_refusal(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

}  // namespace kerbonix::command_table_test_detail

namespace kerbonix {
namespace {

using namespace command_table_test_detail;

TEST(CommandTable, EveryCommandRefusesAMissingKeyOrAMistypedValueBeforeItsBody) {
  testing::TempApp app;
  const services::CommandTable& table = app::command_table();
  // Start-up's background upkeep of the diagnostics database writes once it
  // has run; let it finish before comparing.
  const auto& upkeep = diagnostic_log::diagnostic_log_state(app.state()).attribute_maintenance_running;
  ASSERT_TRUE(testing::spin_until([&] { return !upkeep->load(); }));
  Traces before = traces(app);
  std::size_t with_arguments = 0;
  for (std::string_view name : table.names()) {
    SCOPED_TRACE(std::string(name));
    const std::vector<services::CommandArgument>& arguments = *table.arguments(name);
    if (arguments.empty()) continue;
    ++with_arguments;

    // Nothing given: the first required argument in declaration order is missing.
    const auto first_required =
        std::find_if(arguments.begin(), arguments.end(), [](const auto& a) { return a.required; });
    if (first_required != arguments.end()) {
      auto answer = app.invoke(name, Json::object());
      ASSERT_FALSE(answer) << name << " ran without its required key " << first_required->key;
      EXPECT_EQ(answer.error().message, command_refusal(name, first_required->key) + "command " + std::string(name) +
                                            " missing required key " + std::string(first_required->key));
      expect_untouched(before, app, name);
    }

    // Every argument of the wrong kind: the first one that can be mistyped is named.
    Json mistyped = Json::object();
    const services::CommandArgument* named = nullptr;
    for (const auto& argument : arguments) {
      mistyped[std::string(argument.key)] = argument.refused;
      if (!named && !argument.refused.is_null()) named = &argument;
    }
    if (!named) continue;
    auto answer = app.invoke(name, mistyped);
    ASSERT_FALSE(answer) << name << " ran with " << mistyped.dump();
    const std::string expected = command_refusal(name, named->key) + "invalid type: " +
                                 (named->refused.is_boolean() ? "boolean `true`" : "string \"yes\"") + ", expected ";
    EXPECT_EQ(answer.error().message.substr(0, expected.size()), expected) << answer.error().message;
    expect_untouched(before, app, name);
  }
  // The table is the program's: most of its commands take arguments.
  EXPECT_GT(with_arguments, table.size() / 2);
}

// The declaration the check above walks is the one dispatch reads: a command's
// arguments are its argument record's fields, in order, each with its rule.
TEST(CommandTable, DeclaredArgumentsFollowTheArgumentRecord) {
  const services::CommandTable& table = app::command_table();
  const auto* apply = table.arguments("apply_field_values");
  ASSERT_NE(apply, nullptr);
  std::vector<std::pair<std::string, bool>> keys;
  for (const auto& argument : *apply) keys.emplace_back(argument.key, argument.required);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"listingId", true}, {"changes", true},
                                                             {"options", false}}));
  EXPECT_EQ(table.arguments("no_such_command"), nullptr);
  const auto* query = table.arguments("query_diagnostic_log_events");
  ASSERT_NE(query, nullptr);
  ASSERT_EQ(query->size(), 1U);
  EXPECT_TRUE(query->front().required);
}

}  // namespace
}  // namespace kerbonix
