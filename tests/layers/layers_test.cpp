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

// The table is written in tiers: [base] rows list what they use below them;
// [engines] rows list only their sideways arrows, the base tier being implied;
// [top] rows may say "every engine". A table without tier headers is read as
// plain rows (the small tables of the checker's own tests).
ParsedTable parse_table(const std::string& text) {
  enum class Tier { plain, base, engines, top };
  ParsedTable out;
  std::set<std::string> base;
  std::set<std::string> engines;
  std::map<std::string, Tier> tier_of;
  std::set<std::string> every_engine;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  Tier tier = Tier::plain;
  while (std::getline(in, line)) {
    ++number;
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::string where = "layers.txt:" + std::to_string(number) + ": ";
    if (line.front() == '[') {
      if (line == "[base]") tier = Tier::base;
      else if (line == "[engines]") tier = Tier::engines;
      else if (line == "[top]") tier = Tier::top;
      else out.problems.push_back(where + "unknown tier " + line + "; the tiers are [base], [engines] and [top]");
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      out.problems.push_back(where + "expected \"folder: folders it may include\"");
      continue;
    }
    const std::string folder = trim(line.substr(0, colon));
    if (out.allowed.contains(folder)) out.problems.push_back(where + folder + " is listed twice");
    auto& set = out.allowed[folder];
    tier_of[folder] = tier;
    if (tier == Tier::base) base.insert(folder);
    if (tier == Tier::engines) engines.insert(folder);
    std::string rest = " " + line.substr(colon + 1) + " ";
    if (const auto at = rest.find(" every engine "); at != std::string::npos) {
      if (tier != Tier::top) out.problems.push_back(where + "only a [top] row may say \"every engine\"");
      every_engine.insert(folder);
      rest.erase(at, std::string(" every engine").size());
    }
    std::istringstream names(rest);
    for (std::string name; names >> name;) set.insert(name);
  }
  for (const auto& [folder, allowed] : out.allowed) {
    const Tier tier_here = tier_of[folder];
    if (tier_here == Tier::engines) {
      for (const auto& name : allowed) {
        if (base.contains(name)) {
          out.problems.push_back(folder + " names " + name + ", which the base tier implies; list only sideways arrows");
        }
      }
    }
    if (tier_here == Tier::engines || tier_here == Tier::top) out.allowed[folder].insert(base.begin(), base.end());
    if (every_engine.contains(folder)) out.allowed[folder].insert(engines.begin(), engines.end());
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

// The layer a path under src/ belongs to: its first two components where the
// table has a row for them (a domain's layer, such as auto_fill/plan), else
// its first.
std::string layer_of(const std::string& relative, const LayerTable& table) {
  const auto first = relative.find('/');
  if (first == std::string::npos) return relative;
  const auto second = relative.find('/', first + 1);
  if (second != std::string::npos) {
    std::string two = relative.substr(0, second);
    if (table.contains(two)) return two;
  }
  return relative.substr(0, first);
}

// Each include that the table does not allow, as "file:line: …", and each
// folder under `src` the table lacks: a folder needs a row of its own, or, as
// a domain folder, a row for each of its sub-folders and no files of its own.
std::vector<std::string> include_problems(const fs::path& src, const LayerTable& table) {
  std::vector<std::string> problems;
  const auto missing = [&](const std::string& name) {
    problems.push_back("src/" + name + " has no row in src/layers.txt; add it with the folders it may include");
  };
  for (const auto& entry : fs::directory_iterator(src)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory()) {
      if ((name.ends_with(".cpp") || name.ends_with(".hpp")) && !table.contains(name)) missing(name);
      continue;
    }
    if (table.contains(name)) continue;
    std::vector<std::string> layers;
    std::vector<std::string> loose;
    for (const auto& inner : fs::directory_iterator(entry.path())) {
      const std::string sub = name + "/" + inner.path().filename().string();
      (inner.is_directory() ? layers : loose).push_back(sub);
    }
    if (layers.empty()) {
      missing(name);
      continue;
    }
    for (const auto& sub : layers) {
      if (!table.contains(sub)) missing(sub);
    }
    for (const auto& sub : loose) missing(sub);
  }
  std::sort(problems.begin(), problems.end());  // directory order is the file system's
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".h")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string relative = fs::relative(file, src).generic_string();
    const std::string layer = layer_of(relative, table);
    const auto row = table.find(layer);
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // std::regex is slow (much more so in a sanitizer build): only lines
      // that can be an include are matched.
      if (line.find("include") == std::string::npos) continue;
      std::smatch match;
      if (!std::regex_search(line, match, kInclude)) continue;
      const std::string included = match[1].str();
      if (included.find('/') == std::string::npos) continue;  // generated or system-style headers
      if (!fs::exists(src / included)) continue;                 // a library's own header
      const std::string target = layer_of(included, table);
      if (target == layer) continue;
      if (row == table.end() || !row->second.contains(target)) {
        problems.push_back("src/" + relative + ":" + std::to_string(number) + ": includes \"" + included +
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

TEST_F(LayerChecker, ADomainsLayersAreHeldApartByTheirOwnRows) {
  write("auto_fill/model/policy.hpp", "#pragma once\n#include \"core/result.hpp\"\n");
  write("auto_fill/plan/apply.hpp", "#pragma once\n#include \"auto_fill/model/policy.hpp\"\n");
  const auto table = parse_table(
                         "[base]\ncore:\ndb: core\nservices: core db\n"
                         "[engines]\nauto_fill/model:\nauto_fill/plan: auto_fill/model\n")
                         .allowed;
  EXPECT_EQ(joined(include_problems(root_, table)), "");
  write("auto_fill/model/timings.hpp", "#pragma once\n#include \"auto_fill/plan/apply.hpp\"\n");
  EXPECT_EQ(joined(include_problems(root_, table)),
            "src/auto_fill/model/timings.hpp:2: includes \"auto_fill/plan/apply.hpp\", but auto_fill/model may "
            "not include auto_fill/plan (src/layers.txt)\n");
  write("auto_fill/inputs/rows.hpp", "#pragma once\n");
  write("auto_fill/loose.hpp", "#pragma once\n");
  EXPECT_EQ(joined(include_problems(root_, table)),
            "src/auto_fill/inputs has no row in src/layers.txt; add it with the folders it may include\n"
            "src/auto_fill/loose.hpp has no row in src/layers.txt; add it with the folders it may include\n"
            "src/auto_fill/model/timings.hpp:2: includes \"auto_fill/plan/apply.hpp\", but auto_fill/model may "
            "not include auto_fill/plan (src/layers.txt)\n");
}

TEST(LayerTable, TiersImplyTheBaseAndEveryEngine) {
  const auto parsed = parse_table(
      "[base]\ncore:\ndb: core\n"
      "[engines]\njobs:\nlistings: jobs\n"
      "[top]\ncommands: every engine\napp: every engine commands\n");
  ASSERT_EQ(joined(parsed.problems), "");
  EXPECT_EQ(parsed.allowed.at("listings"), (std::set<std::string>{"core", "db", "jobs"}));
  EXPECT_EQ(parsed.allowed.at("commands"), (std::set<std::string>{"core", "db", "jobs", "listings"}));
  EXPECT_EQ(parsed.allowed.at("db"), (std::set<std::string>{"core"}));
  EXPECT_EQ(joined(table_problems(parsed.allowed)), "");
  // An engine row restating the base, or a lower row saying "every engine", is refused.
  EXPECT_EQ(joined(parse_table("[base]\ncore:\n[engines]\njobs: core\n").problems),
            "jobs names core, which the base tier implies; list only sideways arrows\n");
  EXPECT_EQ(joined(parse_table("[base]\ncore:\n[engines]\njobs: every engine\n").problems),
            "layers.txt:4: only a [top] row may say \"every engine\"\n");
  EXPECT_FALSE(parse_table("[middle]\ncore:\n").problems.empty());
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
