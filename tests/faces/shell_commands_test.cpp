// The shell's own commands as the router answers them: names, argument
// refusals, answers and what the shell was asked to do, and the capabilities
// as the allow-list.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/application_context.hpp"
#include "app/invoke_args.hpp"
#include "app/shell_commands.hpp"
#include "platform/shell.hpp"
#include "services/updates.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_updater.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_app.hpp"
#include "support/update_fixture.hpp"

namespace kerbonix::shell_commands_test_detail {

namespace fs = std::filesystem;
using kerbonix::testing::RecordingAppHandle;

// What the router hands its callback, kept as one value: ok tells success from refusal, and value
// holds either the command's answer or the refusal's text, so read ok before giving value a
// meaning. The defaults, false and null, are also what call returns when no answer comes in time.
struct Answer {
  bool ok = false;
  Json value;
};

// Routes one call as a face does and waits for its answer.
Answer call(RecordingAppHandle& app, const app::ApplicationContext& context, const std::string& name,
            const Json& args = Json::object()) {
  // The promise is shared because the callback keeps its own copy. If call gives up waiting and
  // returns, an answer that arrives later still has a live promise to set; a promise on this stack
  // frame would be gone by then.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  // The callback may run once only: a second set_value on the same promise throws
  // std::future_error. The answer is turned into Json here, so the tests can compare each
  // command's answer in the same way.
  app::route_shell_command(app, context, name, app::CommandArgs(args), [promise](bool ok, app::CommandAnswer answer) {
    promise->set_value({ok, Json(std::move(answer))});
  });
  // The wait is bounded so that a command that never calls back fails its test instead of hanging
  // the run. ADD_FAILURE is used because an ASSERT cannot return from a function that has a
  // result. The empty Answer looks like a refusal, but the failure recorded here still fails the
  // test.
  if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer";
    return {};
  }
  return answered.get();
}

// A value that is not a string gives an empty text instead of the exception get would throw.
// Searching the empty text for an expected phrase finds nothing, so the test fails with a readable
// message. It does not look at ok, which the tests check on their own.
std::string error_text(const Answer& answer) { return answer.value.is_string() ? answer.value.get<std::string>() : ""; }

// The program's own context, with no update key whatever the build carries:
// no test may reach an update server.
app::ApplicationContext test_context() {
  app::ApplicationContext context = app::build_application_context();
  // A test that needs updates on puts its own key into the returned context afterwards.
  context.updater.public_key.clear();
  return context;
}

}  // namespace kerbonix::shell_commands_test_detail

namespace kerbonix {
namespace {

using namespace shell_commands_test_detail;

// This asks only whether a name belongs to the shell, not whether it is a real command:
// plugin:nothing has no bar and still counts, while the router refuses names of that shape in the
// next test. The prefix is matched with its exact case and at the start of the name.
TEST(ShellCommandNames, OnlyThePluginPrefixMarksAShellCommand) {
  EXPECT_TRUE(app::is_shell_command("plugin:dialog|message"));
  EXPECT_TRUE(app::is_shell_command("plugin:nothing"));
  EXPECT_FALSE(app::is_shell_command("list_jobs"));
  EXPECT_FALSE(app::is_shell_command("Plugin:dialog|message"));
  EXPECT_FALSE(app::is_shell_command("dialog|message"));
}

TEST(ShellCommandNames, UnknownAndMalformedNamesAreRefusedWithoutTouchingTheShell) {
  RecordingAppHandle app;
  const auto context = test_context();
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"plugin:shell|execute", "no shell plugin named \"shell\""},
      {"plugin:fs|read_file", "no shell plugin named \"fs\""},
      {"plugin:dialog|prompt", "The dialog plugin has no command named \"prompt\"; its commands are message, ask, "
                               "confirm, open, save."},
      // Exact names only: no case folding, no trimming.
      {"plugin:Dialog|message", "no shell plugin named \"Dialog\""},
      {"plugin:dialog|message ", "no command named \"message \""},
      {"plugin:dialog", "plugin:dialog names no shell command: write it as plugin:<plugin>|<command>"},
      {"plugin:|message", "names no shell command"},
      {"plugin:dialog|", "names no shell command"},
      {"plugin:", "names no shell command"},
  };
  for (const auto& c : cases) {
    // Each name is sent with a valid message, so a refusal can come only from the name and never
    // from a missing argument.
    Answer answer = call(app, context, c.name, {{"message", "hello"}});
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_NE(error_text(answer).find(c.says), std::string::npos) << c.name << ": " << answer.value;
  }
  // One handle served the whole loop, so this single check covers every case. It matters most for
  // "plugin:Dialog|message" and the name with a trailing space, which would have shown a dialog if
  // the router folded case or trimmed.
  EXPECT_TRUE(app.dialogs().empty());
}

TEST(ShellCommandCapabilities, ACommandTheCapabilitiesLeaveOutIsRefusedBeforeItRuns) {
  RecordingAppHandle app;
  auto context = test_context();
  // Both forms of entry are here: dialog:allow-message grants one command, opener:default grants a
  // plugin's default set. The dialog's ask and open must stay refused although message is allowed,
  // and process and updater have no entry at all.
  context.capabilities = {"core:default", "dialog:allow-message", "opener:default"};

  Answer allowed = call(app, context, "plugin:dialog|message", {{"message", "Saved."}});
  EXPECT_TRUE(allowed.ok) << allowed.value;

  struct Case {
    const char* name;
    Json args;
  } refused[] = {
      {"plugin:dialog|ask", {{"message", "Delete it?"}}},
      {"plugin:dialog|open", Json::object()},
      {"plugin:process|exit", {{"code", 0}}},
      {"plugin:process|restart", Json::object()},
      {"plugin:updater|check", Json::object()},
  };
  // The calls carry usable arguments, so the capabilities are the only ground for refusal. The
  // text is checked as well as ok because the updater's check would fail here anyway for want of a
  // key: getting "The page may not call" shows that the capabilities are consulted first.
  for (const auto& c : refused) {
    Answer answer = call(app, context, c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_NE(error_text(answer).find(std::string("The page may not call ") + c.name), std::string::npos)
        << answer.value;
  }
  // Only the allowed message reached the shell.
  ASSERT_EQ(app.dialogs().size(), 1u);
  EXPECT_EQ(app.dialogs()[0].kind, "message");
  EXPECT_TRUE(app.exit_codes().empty());
  EXPECT_EQ(app.restart_count(), 0);

  // A context without capabilities allows nothing, not even what "default" would.
  context.capabilities.clear();
  EXPECT_FALSE(call(app, context, "plugin:opener|open_url", {{"url", "https://example.com"}}).ok);
  EXPECT_TRUE(app.opened_urls().empty());
}

TEST(ShellCommandCapabilities, OneCommandIsAllowedByItsNameWithDashes) {
  auto context = test_context();
  context.capabilities = {"opener:allow-reveal-item-in-dir"};
  // The underscores of the command become dashes in the entry, so reveal_item_in_dir is granted by
  // opener:allow-reveal-item-in-dir. The two checks after it show that the grant spreads neither
  // to another command of the plugin nor to the same command name under another plugin.
  EXPECT_TRUE(app::capability_allows(context, "opener", "reveal_item_in_dir"));
  EXPECT_FALSE(app::capability_allows(context, "opener", "open_url"));
  EXPECT_FALSE(app::capability_allows(context, "dialog", "reveal_item_in_dir"));
  // Three near misses that must grant nothing: the command with its underscores kept, a word that
  // merely begins with "default", and the plugin's name alone. Entries have to match as a whole,
  // not by prefix.
  context.capabilities = {"opener:allow-reveal_item_in_dir", "opener:defaults", "opener"};
  EXPECT_FALSE(app::capability_allows(context, "opener", "reveal_item_in_dir"));
}

// What each command answers, what it refuses, and what it asked of the shell.
TEST(ShellCommandRouter, AnswersRefusalsAndShellCalls) {
  const fs::path tmp = fs::temp_directory_path();
  // One row is one call. The answer is compared only when ok is true, and says is searched for
  // only when it is false, so the unused one is left null or empty. A nullptr answer stands for
  // JSON null. Either function may be null: without a script the handle keeps its own replies, and
  // without a shell check nothing more is looked at.
  struct Case {
    const char* label;
    const char* name;
    Json args;
    std::function<void(RecordingAppHandle&)> script;  // answers for the dialogs
    bool ok;
    Json answer;       // when ok
    const char* says;  // part of the refusal, when not ok
    std::function<void(const RecordingAppHandle&)> shell;  // what the shell must have been asked
  };
  // Shared by the rows that are refused: an argument error has to be found before the shell is
  // asked, so the handle must hold no dialog, no opened or revealed path or URL, and no exit code.
  auto nothing_asked = [](const RecordingAppHandle& app) {
    EXPECT_TRUE(app.dialogs().empty());
    EXPECT_TRUE(app.opened_urls().empty());
    EXPECT_TRUE(app.opened_paths().empty());
    EXPECT_TRUE(app.revealed_paths().empty());
    EXPECT_TRUE(app.exit_codes().empty());
  };
  const std::vector<Case> cases = {
      {"message with title and kind", "plugin:dialog|message",
       {{"message", "Export done."}, {"title", "Export"}, {"kind", "warning"}}, nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) {
         // The ASSERT guards the indexing below it. Inside a lambda it leaves only the lambda, so
         // a failure here does not stop the remaining rows.
         ASSERT_EQ(app.dialogs().size(), 1u);
         EXPECT_EQ(app.dialogs()[0].title, "Export");
         EXPECT_EQ(app.dialogs()[0].message, "Export done.");
         EXPECT_EQ(app.dialogs()[0].message_kind, platform::MessageKind::Warning);
       }},
      {"message defaults", "plugin:dialog|message", {{"message", "Hi."}, {"title", nullptr}}, nullptr, true, nullptr,
       "",
       [](const RecordingAppHandle& app) {
         ASSERT_EQ(app.dialogs().size(), 1u);
         // The row sends a null title and no kind. Null counts the same as a missing key, so the
         // title falls back to the program's name and the kind to Info.
         EXPECT_EQ(app.dialogs()[0].title, "Kerbonix");
         EXPECT_EQ(app.dialogs()[0].message_kind, platform::MessageKind::Info);
       }},
      {"message missing", "plugin:dialog|message", Json::object(), nullptr, false, nullptr,
       "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required "
       "key message",
       nothing_asked},
      {"message of another form", "plugin:dialog|message", {{"message", 12}}, nullptr, false, nullptr,
       "invalid args `message` for command `plugin:dialog|message`", nothing_asked},
      {"message blank", "plugin:dialog|message", {{"message", ""}}, nullptr, false, nullptr,
       "The dialog has no message", nothing_asked},
      {"message kind unknown", "plugin:dialog|message", {{"message", "x"}, {"kind", "loud"}}, nullptr, false, nullptr,
       "invalid args `kind`", nothing_asked},
      {"ask yes", "plugin:dialog|ask", {{"message", "Delete the photo?"}},
       [](RecordingAppHandle& app) { app.script_ask(true); }, true, true, "",
       [](const RecordingAppHandle& app) {
         ASSERT_EQ(app.dialogs().size(), 1u);
         EXPECT_EQ(app.dialogs()[0].kind, "ask");
         EXPECT_EQ(app.dialogs()[0].message, "Delete the photo?");
       }},
      {"confirm unanswered", "plugin:dialog|confirm", {{"message", "Go on?"}, {"title", "Publish"}}, nullptr, true,
       false, "",
       [](const RecordingAppHandle& app) {
         // No answer was scripted, and the command then succeeds with false: not agreeing is an
         // answer, not an error. The dialog is still recorded, with the title the page gave.
         ASSERT_EQ(app.dialogs().size(), 1u);
         EXPECT_EQ(app.dialogs()[0].kind, "confirm");
         EXPECT_EQ(app.dialogs()[0].title, "Publish");
       }},
      {"confirm missing message", "plugin:dialog|confirm", {{"title", "Publish"}}, nullptr, false, nullptr,
       "missing required key message", nothing_asked},
      {"open several", "plugin:dialog|open",
       {{"title", "Add photos"},
        {"defaultPath", tmp.string()},
        {"multiple", true},
        {"filters", {{{"name", "Images"}, {"extensions", {".jpg", "png"}}}}}},
       [](RecordingAppHandle& app) { app.script_open({"/photos/a.jpg", "/photos/b.png"}); }, true,
       Json{"/photos/a.jpg", "/photos/b.png"}, "",
       [tmp](const RecordingAppHandle& app) {
         ASSERT_EQ(app.dialogs().size(), 1u);
         const platform::FileDialogOptions options = *app.dialogs()[0].file_options;
         EXPECT_EQ(options.title, "Add photos");
         EXPECT_EQ(options.default_path, tmp);
         EXPECT_TRUE(options.multiple);
         EXPECT_FALSE(options.directory);
         ASSERT_EQ(options.filters.size(), 1u);
         EXPECT_EQ(options.filters[0].name, "Images");
         // The page sent ".jpg" and "png"; the shell gets both without a dot, so either way of
         // writing an extension selects the same files.
         EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"jpg", "png"}));
       }},
      {"open a folder, cancelled", "plugin:dialog|open", {{"directory", true}}, nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) {
         ASSERT_EQ(app.dialogs().size(), 1u);
         // Cancelling is not a refusal: the row expects ok with a null answer. A default path the
         // page did not give stays unset, which is different from an empty path.
         EXPECT_TRUE(app.dialogs()[0].file_options->directory);
         EXPECT_FALSE(app.dialogs()[0].file_options->default_path);
       }},
      {"open with a filter of no extensions", "plugin:dialog|open",
       {{"filters", {{{"name", "Images"}, {"extensions", Json::array()}}}}}, nullptr, false, nullptr,
       "The file filter \"Images\" names no extensions", nothing_asked},
      {"open with an extension that is a path", "plugin:dialog|open",
       {{"filters", {{{"name", "Odd"}, {"extensions", {"../x"}}}}}}, nullptr, false, nullptr,
       "has an extension that names no files", nothing_asked},
      {"open with a filter without a name", "plugin:dialog|open", {{"filters", {{{"extensions", {"jpg"}}}}}},
       nullptr, false, nullptr, "invalid args `filters`", nothing_asked},
      {"open with a relative default", "plugin:dialog|open", {{"defaultPath", "photos"}}, nullptr, false, nullptr,
       "is not a whole path", nothing_asked},
      {"open with multiple as text", "plugin:dialog|open", {{"multiple", "yes"}}, nullptr, false, nullptr,
       "invalid args `multiple`", nothing_asked},
      {"save chosen", "plugin:dialog|save",
       {{"defaultPath", (tmp / "template.json").string()}, {"filters", {{{"name", "Templates"}, {"extensions", {"json"}}}}}},
       [](RecordingAppHandle& app) { app.script_save(fs::path("/exports/template.json")); }, true,
       "/exports/template.json", "",
       [tmp](const RecordingAppHandle& app) {
         ASSERT_EQ(app.dialogs().size(), 1u);
         EXPECT_EQ(app.dialogs()[0].kind, "save");
         // The path the page suggested reaches the dialog, while the row's answer is the path
         // scripted as the user's choice. The two differ on purpose, so an answer that merely
         // echoed the default would fail.
         EXPECT_EQ(app.dialogs()[0].file_options->default_path, tmp / "template.json");
         EXPECT_FALSE(app.dialogs()[0].file_options->multiple);
       }},
      {"save cancelled", "plugin:dialog|save", Json::object(), nullptr, true, nullptr, "", nullptr},
      {"open a URL", "plugin:opener|open_url", {{"url", "https://www.ebay.com/itm/1"}}, nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) {
         EXPECT_EQ(app.opened_urls(), (std::vector<std::string>{"https://www.ebay.com/itm/1"}));
       }},
      {"open no URL", "plugin:opener|open_url", Json::object(), nullptr, false, nullptr,
       "missing required key url", nothing_asked},
      {"open a path", "plugin:opener|open_path", {{"path", "/photos/a.jpg"}}, nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) {
         EXPECT_EQ(app.opened_paths(), (std::vector<fs::path>{"/photos/a.jpg"}));
       }},
      {"open a relative path", "plugin:opener|open_path", {{"path", "a.jpg"}}, nullptr, false, nullptr,
       "a.jpg is not a whole path", nothing_asked},
      {"open an empty path", "plugin:opener|open_path", {{"path", ""}}, nullptr, false, nullptr,
       "No file was given", nothing_asked},
      {"reveal", "plugin:opener|reveal_item_in_dir", {{"path", "/photos/a.jpg"}}, nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) {
         EXPECT_EQ(app.revealed_paths(), (std::vector<fs::path>{"/photos/a.jpg"}));
       }},
      {"reveal the path under another key", "plugin:opener|reveal_item_in_dir", {{"file", "/photos/a.jpg"}}, nullptr,
       false, nullptr, "missing required key path", nothing_asked},
      {"exit with a status", "plugin:process|exit", {{"code", 3}}, nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) { EXPECT_EQ(app.exit_codes(), (std::vector<int>{3})); }},
      {"exit without one", "plugin:process|exit", Json::object(), nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) { EXPECT_EQ(app.exit_codes(), (std::vector<int>{0})); }},
      {"exit out of range", "plugin:process|exit", {{"code", 256}}, nullptr, false, nullptr,
       "256 is no exit status", nothing_asked},
      {"exit below range", "plugin:process|exit", {{"code", -1}}, nullptr, false, nullptr, "-1 is no exit status",
       nothing_asked},
      {"exit with a fraction", "plugin:process|exit", {{"code", 1.5}}, nullptr, false, nullptr,
       "invalid args `code`", nothing_asked},
      {"restart", "plugin:process|restart", Json::object(), nullptr, true, nullptr, "",
       [](const RecordingAppHandle& app) { EXPECT_EQ(app.restart_count(), 1); }},
      // Without a key every update command says updates are off, and nothing is asked of anyone.
      {"check without a key", "plugin:updater|check", Json::object(), nullptr, false, nullptr,
       services::kUpdatesOffMessage.data(), nothing_asked},
      {"install without a key", "plugin:updater|download_and_install", {{"version", "9.0.0"}}, nullptr, false,
       nullptr, services::kUpdatesOffMessage.data(), nothing_asked},
      {"install with a version of another form", "plugin:updater|download_and_install", {{"version", 9}}, nullptr,
       false, nullptr, "invalid args `version`", nothing_asked},
  };
  const auto context = test_context();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row gets a fresh handle, so the counts and lists it checks hold only its own calls. The
    // context can be shared because the rows only read it.
    RecordingAppHandle app;
    // The replies have to be scripted before the call, since the command asks for them while it
    // runs.
    if (c.script) c.script(app);
    Answer answer = call(app, context, c.name, c.args);
    EXPECT_EQ(answer.ok, c.ok) << answer.value;
    if (c.ok) {
      EXPECT_EQ(answer.value, c.answer);
    } else {
      EXPECT_NE(error_text(answer).find(c.says), std::string::npos) << answer.value;
    }
    if (c.shell) c.shell(app);
  }
}

// Cut at a NUL, a path would name another file: the shell is asked nothing.
TEST(ShellCommandRouter, APathHoldingANulByteIsRefusedBeforeTheShellIsAsked) {
  // The length has to be given: built from "\0" alone, the string would end at the NUL and be
  // empty. With it, the path below is 17 characters long, while code reading it as a C string
  // would see only the first 13, "/photos/a.jpg".
  const std::string nul("\0", 1);
  // The doubled backslash makes the expected text contain a backslash and a zero, two visible
  // characters. The refusal must show the NUL written out this way, because a raw one could cut
  // the message short just as it would the path.
  const std::string says =
      "The path \"/photos/a.jpg\\0.sh\" holds a NUL character, which no file name can hold; choose the file again.";
  const std::pair<const char*, Json> cases[] = {
      {"plugin:opener|open_path", {{"path", "/photos/a.jpg" + nul + ".sh"}}},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/photos/a.jpg" + nul + ".sh"}}},
      {"plugin:dialog|open", {{"defaultPath", "/photos/a.jpg" + nul + ".sh"}}},
      {"plugin:dialog|save", {{"defaultPath", "/photos/a.jpg" + nul + ".sh"}}},
  };
  const auto context = test_context();
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(name);
    RecordingAppHandle app;
    // A file is ready as the chooser's answer, so an open that wrongly went on to the shell would
    // have a choice to return instead of looking like a cancelled dialog.
    app.script_open({"/photos/a.jpg"});
    Answer answer = call(app, context, name, args);
    EXPECT_FALSE(answer.ok) << answer.value;
    // The whole text is compared, so all four commands must refuse in the same words, whether the
    // path came as path or as defaultPath.
    EXPECT_EQ(error_text(answer), says);
    EXPECT_TRUE(app.dialogs().empty());
    EXPECT_TRUE(app.opened_paths().empty());
    EXPECT_TRUE(app.revealed_paths().empty());
  }
}

TEST(ShellCommandRouter, AnArgumentGivenTwiceIsRefused) {
  RecordingAppHandle app;
  // The arguments are parsed from text because a Json object holds each key once and could not
  // carry the duplicate. That is also why the test routes the call itself instead of using call,
  // which takes Json. Parsing must succeed: the duplicate is refused by the command, not by the
  // parser.
  auto args = app::parse_invoke_args(R"({"message":"one","message":"two"})");
  ASSERT_TRUE(args) << args.error();
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  app::route_shell_command(app, test_context(), "plugin:dialog|message", std::move(*args),
                           [promise](bool ok, app::CommandAnswer answer) {
                             promise->set_value({ok, Json(std::move(answer))});
                           });
  Answer answer = answered.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(error_text(answer).find("message"), std::string::npos) << answer.value;
  EXPECT_TRUE(app.dialogs().empty());
}

// The updater's commands against the fake update endpoint: the check's answer
// as the page gets it, and an install that refuses before anything is fetched.
// The endpoint is found at the cloud API address of the settings, which the
// temp app points at the fake cloud.
TEST(ShellCommandUpdater, TheCheckAnswersTheOfferAndTheInstallTakesOnlyTheVersionOnOffer) {
  kerbonix::testing::TempApp temp;
  auto& cloud = temp.cloud();
  kerbonix::testing::FakeUpdater updater(cloud);
  const kerbonix::testing::TestSigningKey key;
  auto context = test_context();
  // Nothing listens there: a check that missed the settings fails rather than leaves the machine.
  context.updater.endpoint = "http://127.0.0.1:9/api/downloads/updater";
  // Setting a key turns the updater on. It is the public half of the key that signs the offer
  // below.
  context.updater.public_key = key.public_key_line();
  RecordingAppHandle& app = temp.app();

  // Status 204 means there is no update. The check reports that as a success with null, since
  // being up to date is no error, while an install asked for in the same state is refused.
  updater.on_check({.status = 204});
  Answer none = call(app, context, "plugin:updater|check");
  EXPECT_TRUE(none.ok) << none.value;
  EXPECT_EQ(none.value, Json(nullptr));
  // No version is given, and the refusal is about the missing offer, not about the argument: the
  // page may leave the version out.
  Answer nothing_to_install = call(app, context, "plugin:updater|download_and_install");
  EXPECT_FALSE(nothing_to_install.ok);
  EXPECT_NE(error_text(nothing_to_install).find("nothing to install"), std::string::npos) << nothing_to_install.value;

  const std::string archive_url = cloud.base_url() + "/downloads/kerbonix-99.0.0.tar.gz";
  // The signature covers made-up bytes, and this test puts no archive at the URL. Neither matters,
  // because the install below has to be refused before it fetches anything.
  updater.offer("99.0.0", archive_url, key.sign("archive bytes"), "Faster photo import.");
  Answer offered = call(app, context, "plugin:updater|check");
  ASSERT_TRUE(offered.ok) << offered.value;
  EXPECT_EQ(offered.value.value("version", ""), "99.0.0");
  EXPECT_EQ(offered.value.value("currentVersion", ""), context.version);
  EXPECT_EQ(offered.value.value("notes", ""), "Faster photo import.");
  EXPECT_TRUE(offered.value.contains("date")) << offered.value;
  // The page never learns where the archive is or how it is signed.
  EXPECT_FALSE(offered.value.contains("url"));
  EXPECT_FALSE(offered.value.contains("signature"));

  // The page showed another version than the one now on offer: nothing is fetched.
  Answer other = call(app, context, "plugin:updater|download_and_install", {{"version", "98.0.0"}});
  EXPECT_FALSE(other.ok);
  EXPECT_NE(error_text(other).find("Version 98.0.0 is no longer on offer; version 99.0.0 is."), std::string::npos)
      << other.value;
  EXPECT_TRUE(cloud.requests_to("GET", "/downloads/kerbonix-99.0.0.tar.gz").empty());
  // Every check went out with the running version.
  const auto checks = updater.check_requests();
  // Two checks and two installs make four requests: an install asks the endpoint again instead of
  // relying on an earlier check. That is how it notices that the version shown to the page is no
  // longer the one on offer.
  EXPECT_EQ(checks.size(), 4u);
  for (const auto& request : checks) EXPECT_EQ(request.param("current_version"), context.version) << request.query;
}

// After one update is in, the process is the installed version as far as the
// updater goes: the install folder it was started from (not the folder
// /proc/self/exe names after the swap) and the version just installed.
TEST(ShellCommandUpdater, AnInstalledUpdateIsTheCurrentVersionAndTheNextOneInstallsOverIt) {
  kerbonix::testing::TempApp temp;
  kerbonix::testing::FakeUpdater updater(temp.cloud());
  const kerbonix::testing::TestSigningKey key;
  const kerbonix::testing::TempDir root;
  // A made-up install in a temporary folder, with a program file and a version file, so the swap
  // replaces these and not the program running the tests.
  const fs::path install = root.path() / "opt" / "kerbonix";
  fs::create_directories(install / "resources");
  std::ofstream(install / "kerbonix") << "old program";
  std::ofstream(install / "resources" / "version.txt") << "1.0.0\n";
  auto context = test_context();
  context.updater.public_key = key.public_key_line();
  // The installed folder and version sit behind a shared pointer. call takes the context as const,
  // yet an install can still record the new version here, and later calls with the same context
  // see it.
  context.installed = std::make_shared<services::InstalledProgram>(install, "1.0.0");
  RecordingAppHandle& app = temp.app();
  // The same archive bytes are served and signed, so the signature matches what the updater
  // downloads. Each call replaces the endpoint's offer with the given version.
  const auto offer = [&](const std::string& version) {
    const std::string archive = kerbonix::testing::make_program_archive(version);
    updater.offer(version, updater.serve_archive("/downloads/kerbonix-" + version + ".tar.gz", archive),
                  key.sign(archive));
  };
  // The file is read afresh each time, so it shows what is on disk after a swap. If it cannot be
  // read, the line stays empty and the comparison fails.
  const auto installed_version = [&] {
    std::ifstream in(install / "resources" / "version.txt");
    std::string line;
    std::getline(in, line);
    return line;
  };

  offer("2.0.0");
  Answer first = call(app, context, "plugin:updater|download_and_install", {{"version", "2.0.0"}});
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(installed_version(), "2.0.0");
  // The version just installed is no longer on offer to it.
  Answer again = call(app, context, "plugin:updater|check");
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(again.value, Json(nullptr));
  // The newest request must carry 2.0.0, the version just installed, and not the 1.0.0 the test
  // started from.
  EXPECT_EQ(updater.check_requests().back().param("current_version"), "2.0.0");

  offer("3.0.0");
  Answer next = call(app, context, "plugin:updater|check");
  ASSERT_TRUE(next.ok) << next.value;
  EXPECT_EQ(next.value.value("version", ""), "3.0.0");
  EXPECT_EQ(next.value.value("currentVersion", ""), "2.0.0");
  // The second install runs with the same context and no restart between, so it has to find the
  // original folder again after the first swap.
  Answer second = call(app, context, "plugin:updater|download_and_install", {{"version", "3.0.0"}});
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(installed_version(), "3.0.0");
  // The version kept in memory has to agree with the file on disk; the next check reports the one
  // in memory.
  EXPECT_EQ(context.installed->version(), "3.0.0");
  EXPECT_EQ(platform::restart_executable(), install / "kerbonix");
  // The restart path is shared by the whole process, so it is set back here. Otherwise tests that
  // run later would find it pointing into this test's temporary folder.
  platform::set_restart_executable("/proc/self/exe");
}

TEST(ApplicationContextServices, TheContextCarriesTheUpdaterTheCapabilitiesAndTheViewArguments) {
  const app::ApplicationContext context = app::build_application_context();
  EXPECT_EQ(context.updater.endpoint, "https://" KERBONIX_CLOUD_API_HOST "/api/downloads/updater");
  EXPECT_EQ(context.updater.install_mode, "passive");
  // The key is compared with the build's own setting, so the check holds for builds with an update
  // key and for builds without one.
  EXPECT_EQ(context.updater.public_key, KERBONIX_UPDATER_PUBKEY);
  EXPECT_EQ(context.capabilities, (std::vector<std::string>{"core:default", "dialog:default", "opener:default",
                                                            "process:default", "updater:default"}));
  // Every shell command of the four plugins is allowed by the program's own context.
  for (const char* name : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|open",
                           "plugin:dialog|save", "plugin:opener|open_url", "plugin:opener|open_path",
                           "plugin:opener|reveal_item_in_dir", "plugin:process|exit", "plugin:process|restart",
                           "plugin:updater|check", "plugin:updater|download_and_install"}) {
    // For "plugin:dialog|ask" the rest is "dialog|ask" and the bar is at 6, which gives the plugin
    // "dialog" and the command "ask". Each name in the list has a bar; without one, bar + 1 would
    // wrap around to 0 and the whole rest would pass as the command.
    std::string_view rest = std::string_view(name).substr(app::kShellCommandPrefix.size());
    const auto bar = rest.find('|');
    EXPECT_TRUE(app::capability_allows(context, rest.substr(0, bar), rest.substr(bar + 1))) << name;
  }
}

}  // namespace
}  // namespace kerbonix
