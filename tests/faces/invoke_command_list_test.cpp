// `kerbonix invoke --list`: how a scripting user finds the commands and their keys.
#include <gtest/gtest.h>

#include <sstream>

#include "app/dispatch.hpp"
#include "faces/program_fixture.hpp"

namespace kerbonix {
namespace {

namespace fs = std::filesystem;

class InvokeCommandListTest : public testing::ProgramFixture {
 protected:
  InvokeCommandListTest() : ProgramFixture("kerbonix-list") {}
};

TEST_F(InvokeCommandListTest, ListNamesEveryCommandOfTheTableOnceWithoutStarting) {
  const Outcome listed = run({"invoke", "--list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  std::vector<std::string> names;
  for (const std::string& line : lines_of(listed.out)) names.push_back(line.substr(0, line.find(' ')));
  const auto table_names = app::command_table().names();
  EXPECT_EQ(names, std::vector<std::string>(table_names.begin(), table_names.end()));
  EXPECT_FALSE(fs::exists(data_home_)) << "listing the commands ran start-up";
}

// Each line carries the keys of the command's argument record in its field
// order, a key that may be left out in brackets; a command that takes none
// stands alone; one that reads its argument itself names it too.
TEST_F(InvokeCommandListTest, EachLineCarriesTheKeysOfTheArgumentRecord) {
  const Outcome listed = run({"invoke", "--list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> lines = lines_of(listed.out);
  auto line_of = [&](std::string_view name) {
    for (const std::string& line : lines) {
      if (line == name || line.starts_with(std::string(name) + " ")) return line;
    }
    return std::string("<missing>");
  };
  EXPECT_EQ(line_of("apply_field_values"), "apply_field_values listingId changes [options]");
  EXPECT_EQ(line_of("list_jobs"), "list_jobs [status] [limit]");
  EXPECT_EQ(line_of("import_zip"), "import_zip zipPath [listingId] [folderId] [dropBatchId]");
  EXPECT_EQ(line_of("list_ui_settings"), "list_ui_settings");
  EXPECT_EQ(line_of("query_diagnostic_log_events"), "query_diagnostic_log_events query");
  // The listing form: every field of the record, not a hand-kept subset.
  const std::string save = line_of("save_listing");
  for (const char* key : {" id ", " templateId ", " title ", " itemSpecificsJson ", " ebayPromotionPriorityAdId ",
                          " [ifUpdatedAt] "}) {
    EXPECT_NE(save.find(key), std::string::npos) << key << " in " << save;
  }
}

TEST_F(InvokeCommandListTest, HelpPointsToTheListAndTheListStandsAlone) {
  const Outcome help = run({"invoke", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--list"), std::string::npos) << help.out;

  const Outcome with_command = run({"invoke", "--list", "list_jobs"});
  EXPECT_NE(with_command.status, 0);
  EXPECT_EQ(with_command.out, "");
  const Outcome without_command = run({"invoke"});
  EXPECT_NE(without_command.status, 0);
  EXPECT_NE(without_command.err.find("command is required"), std::string::npos) << without_command.err;
  EXPECT_FALSE(fs::exists(data_home_));
}

}  // namespace
}  // namespace kerbonix
