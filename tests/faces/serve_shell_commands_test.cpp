// The shell's own commands through the built program: the bridge and invoke
// route them as the window does, with the dialogs of a shell without one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <httplib.h>

#include <fstream>
#include <regex>
#include <string>

#include "faces/program_fixture.hpp"
#include "services/updates.hpp"

namespace kerbonix {
namespace {

namespace fs = std::filesystem;

class ServeShellCommands : public kerbonix::testing::ProgramFixture {
 protected:
  ServeShellCommands() : ProgramFixture("kerbonix-shell-commands") {}

  // A file in the test's folder with the given mode.
  fs::path make_file(const std::string& name, mode_t mode) {
    const fs::path path = root_ / name;
    std::ofstream(path) << "#!/bin/sh\necho started\n";
    ::chmod(path.c_str(), mode);
    return path;
  }
};

}  // namespace
}  // namespace kerbonix

namespace kerbonix::serve_shell_commands_test_detail {

// The page's percent-encoding of a command name, as encodeURIComponent writes it.
std::string encoded_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ':') {
      out += "%3A";
    } else if (c == '|') {
      out += "%7C";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kerbonix::serve_shell_commands_test_detail

namespace kerbonix {
namespace {

using serve_shell_commands_test_detail::encoded_name;

TEST_F(ServeShellCommands, AnswerAsInTheWindowWithTheDialogsOfAShellWithoutOne) {
  const fs::path executable = make_file("cleanup.sh", 0755);
  const fs::path entry = make_file("shop.desktop", 0644);
  std::string line;
  pid_t pid = start_reading_first_line({"serve", "--port", "0"}, line);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(.*http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
      << line << "\n" << stderr_text();
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  client.set_url_encode(false);
  const std::string token = m[2].str();
  auto post = [&](std::string_view name, const Json& args) {
    auto reply = client.Post("/invoke/" + encoded_name(name), {{"X-Kerbonix-Token", token}}, args.dump(),
                             "application/json");
    EXPECT_TRUE(reply) << name;
    if (!reply) return Json();
    EXPECT_EQ(reply->status, 200) << name;
    return Json::parse(reply->body, nullptr, false);
  };

  struct Case {
    const char* name;
    Json args;
    bool ok;
    Json value;        // when ok
    std::string says;  // part of the error, when not ok
  };
  const std::vector<Case> cases = {
      {"plugin:dialog|message", {{"message", "Your export is ready."}, {"title", "Export"}}, true, nullptr, ""},
      // Nobody is there to agree, and no chooser can open.
      {"plugin:dialog|ask", {{"message", "Delete all photos?"}}, true, false, ""},
      {"plugin:dialog|confirm", {{"message", "Publish now?"}}, true, false, ""},
      {"plugin:dialog|open", {{"multiple", true}}, true, nullptr, ""},
      {"plugin:dialog|save", {{"defaultPath", (root_ / "out.json").string()}}, true, nullptr, ""},
      {"plugin:dialog|message", Json::object(), false, nullptr, "missing required key message"},
      {"plugin:opener|open_url", {{"url", "javascript:alert(document.cookie)"}}, false, nullptr,
       "Only http, https and mailto links can be opened"},
      {"plugin:opener|open_path", {{"path", executable.string()}}, false, nullptr, "it is an executable file"},
      {"plugin:opener|open_path", {{"path", entry.string()}}, false, nullptr, "it is a desktop entry"},
      // Names the capabilities don't hold are refused, and never reach the command table.
      {"plugin:shell|execute", {{"program", "/bin/sh"}}, false, nullptr, "no shell plugin named \"shell\""},
      {"plugin:dialog|prompt", Json::object(), false, nullptr, "The dialog plugin has no command named \"prompt\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    const Json answer = post(c.name, c.args);
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer.value("ok", !c.ok), c.ok) << answer;
    if (c.ok) {
      EXPECT_EQ(answer["value"], c.value);
    } else {
      EXPECT_NE(answer.value("error", "").find(c.says), std::string::npos) << answer;
    }
  }
  if (std::string_view(KERBONIX_UPDATER_PUBKEY).empty()) {
    const Json checked = post("plugin:updater|check", Json::object());
    EXPECT_EQ(checked, (Json{{"ok", false}, {"error", services::kUpdatesOffMessage}}));
  }
  // The program's own commands still go through the table beside them.
  EXPECT_EQ(post("list_jobs", Json::object()).value("ok", false), true);
  stop(pid);

  // The message went to standard error, with its title.
  const std::string err = stderr_text();
  EXPECT_NE(err.find("Export"), std::string::npos) << err;
  EXPECT_NE(err.find("Your export is ready."), std::string::npos) << err;
  EXPECT_EQ(read_file(executable), "#!/bin/sh\necho started\n");
}

TEST_F(ServeShellCommands, InvokeRoutesThemAlike) {
  auto confirmed = run({"invoke", "plugin:dialog|confirm", R"({"message":"Go on?"})"});
  EXPECT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_EQ(confirmed.out, "false\n");

  auto refused = run({"invoke", "plugin:opener|open_url", R"j({"url":"javascript:alert(1)"})j"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Only http, https and mailto links can be opened"), std::string::npos) << refused.err;

  auto unknown = run({"invoke", "plugin:shell|execute", "{}"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no shell plugin named \"shell\""), std::string::npos) << unknown.err;

  // Exit ends the program with the status the page asked for, its databases
  // closed first.
  auto exited = run({"invoke", "plugin:process|exit", R"({"code":7})"});
  EXPECT_EQ(exited.status, 7) << exited.err;
  EXPECT_EQ(exited.out, "");
  EXPECT_EQ(databases_left_open(), "");
}

}  // namespace
}  // namespace kerbonix
