// Folders under src/ are layers: every #include "…" of a file must name its own
// folder or one that src/layers.txt allows, and the table must have no cycle.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/source_dir.hpp"

namespace {

namespace fs = std::filesystem;

using LayerTable = std::map<std::string, std::set<std::string>>;

struct ParsedTable {
  LayerTable allowed;
  std::vector<std::string> problems;
};

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

ParsedTable parse_table(const std::string& text) {
  ParsedTable out;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      out.problems.push_back("layers.txt:" + std::to_string(number) + ": expected \"folder: folders it may include\"");
      continue;
    }
    const std::string folder = trim(line.substr(0, colon));
    if (out.allowed.contains(folder)) {
      out.problems.push_back("layers.txt:" + std::to_string(number) + ": " + folder + " is listed twice");
    }
    std::istringstream names(line.substr(colon + 1));
    auto& set = out.allowed[folder];
    for (std::string name; names >> name;) set.insert(name);
  }
  return out;
}

// Folders the table names that it does not list, and every cycle's path.
std::vector<std::string> table_problems(const LayerTable& table) {
  std::vector<std::string> problems;
  for (const auto& [folder, allowed] : table) {
    for (const auto& target : allowed) {
      if (!table.contains(target)) problems.push_back(folder + " may include " + target + ", which has no row");
      if (target == folder) problems.push_back(folder + " names itself");
    }
  }
  // Depth-first search; a folder met again on the current path closes a cycle.
  std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    state[folder] = 1;
    path.push_back(folder);
    if (auto it = table.find(folder); it != table.end()) {
      for (const auto& next : it->second) {
        if (next == folder || !table.contains(next)) continue;
        if (state[next] == 1) {
          std::string cycle;
          for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) cycle += *at + " -> ";
          problems.push_back("cycle: " + cycle + next);
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[folder] = 2;
  };
  for (const auto& [folder, allowed] : table) {
    if (state[folder] == 0) visit(folder);
  }
  return problems;
}

// Each include that the table does not allow, as "file:line: …", and each
// folder under `src` the table lacks.
std::vector<std::string> include_problems(const fs::path& src, const LayerTable& table) {
  std::vector<std::string> problems;
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(src)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) folders.insert(name);
    if (entry.is_directory() || name.ends_with(".cpp") || name.ends_with(".hpp")) {
      if (!table.contains(name)) {
        problems.push_back("src/" + name + " has no row in src/layers.txt; add it with the folders it may include");
      }
    }
  }
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".h")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const fs::path relative = fs::relative(file, src);
    const std::string layer = relative.begin()->string();
    const auto row = table.find(layer);
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch match;
      if (!std::regex_search(line, match, kInclude)) continue;
      const std::string included = match[1].str();
      const auto slash = included.find('/');
      if (slash == std::string::npos) continue;  // generated or system-style headers
      const std::string target = included.substr(0, slash);
      if (target == layer || !folders.contains(target)) continue;
      if (row == table.end() || !row->second.contains(target)) {
        problems.push_back("src/" + relative.string() + ":" + std::to_string(number) + ": includes \"" + included +
                           "\", but " + layer + " may not include " + target + " (src/layers.txt)");
      }
    }
  }
  return problems;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(Layers, EveryIncludeFollowsTheTableAndTheTableHasNoCycle) {
  const fs::path src = kerbonix::testing::source_dir() / "src";
  ASSERT_TRUE(fs::exists(src / "layers.txt"));
  const ParsedTable parsed = parse_table(read_file(src / "layers.txt"));
  EXPECT_TRUE(parsed.problems.empty()) << joined(parsed.problems);
  const auto cycles = table_problems(parsed.allowed);
  EXPECT_TRUE(cycles.empty()) << joined(cycles);
  const auto includes = include_problems(src, parsed.allowed);
  EXPECT_TRUE(includes.empty()) << joined(includes);
}

// The checker itself, on a small tree: an upward include, an unlisted folder and
// a cycle in the table are each reported.
class LayerChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kerbonix-layers-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    write("db/sqlite.hpp", "#pragma once\n#include \"core/result.hpp\"\n#include <string>\n");
    write("core/result.hpp", "#pragma once\n");
    write("services/app_state.hpp", "#pragma once\n#include \"db/sqlite.hpp\"\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

  fs::path root_;
};

TEST_F(LayerChecker, AnIncludeOfAHigherLayerIsReportedWithFileAndLine) {
  const auto table = parse_table("core:\ndb: core\nservices: core db\n").allowed;
  EXPECT_TRUE(include_problems(root_, table).empty());
  write("db/write_retry.cpp", "#include \"db/sqlite.hpp\"\n\n#include \"services/app_state.hpp\"\n");
  EXPECT_EQ(joined(include_problems(root_, table)),
            "src/db/write_retry.cpp:3: includes \"services/app_state.hpp\", but db may not include services "
            "(src/layers.txt)\n");
}

TEST_F(LayerChecker, AFolderWithoutARowIsReported) {
  write("jobs/job.hpp", "#pragma once\n");
  const auto table = parse_table("core:\ndb: core\nservices: core db\n").allowed;
  EXPECT_EQ(joined(include_problems(root_, table)),
            "src/jobs has no row in src/layers.txt; add it with the folders it may include\n");
}

TEST(LayerTable, CyclesAndUnknownFoldersAreReported) {
  const auto cyclic = parse_table("core:\ndb: core services\nservices: db  # a circle\n");
  ASSERT_TRUE(cyclic.problems.empty());
  EXPECT_EQ(joined(table_problems(cyclic.allowed)), "cycle: db -> services -> db\n");
  const auto unknown = parse_table("core: nowhere\n");
  EXPECT_EQ(joined(table_problems(unknown.allowed)), "core may include nowhere, which has no row\n");
  EXPECT_FALSE(parse_table("core\n").problems.empty());
  EXPECT_FALSE(parse_table("core:\ncore:\n").problems.empty());
}

}  // namespace
