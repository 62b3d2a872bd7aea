// The faces without a window answer every embedded-browser command with the
// message that the window is needed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "faces/program_fixture.hpp"
#include "platform/app_handle.hpp"

namespace kerbonix {
namespace invoke_embedded_browser_test_detail {

// Hands the embedded-browser commands one by one to a fresh run of the program and requires the
// same refusal from each: exit status 1, nothing on standard output, and the platform's
// window-needed message plus a newline as the whole of standard error. The commands sit in a
// table, so a further command is covered by one more row.
class InvokeEmbeddedBrowserTest : public kerbonix::testing::ProgramFixture {
 protected:
  InvokeEmbeddedBrowserTest() : ProgramFixture("kerbonix-invoke-browser") {}
};

TEST_F(InvokeEmbeddedBrowserTest, EveryCommandSaysTheWindowIsNeeded) {
  const Json bounds = {{"label", "shop"}, {"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}};
  Json create = bounds;
  create["url"] = "https://example.com/";
  create["initScript"] = "window.seen = true";
  // The arguments are filled in rather than left empty, so the expected refusal cannot be mixed up
  // with a complaint about a missing argument.
  const std::pair<const char*, Json> calls[] = {
      {"create_embedded_webview", create},
      {"webview_close", {{"label", "shop"}}},
      {"webview_eval", {{"label", "shop"}, {"script", "1"}}},
      {"webview_get_url", {{"label", "shop"}}},
      {"webview_history_back", {{"label", "shop"}}},
      {"webview_history_forward", {{"label", "shop"}}},
      {"webview_navigate", {{"label", "shop"}, {"url", "https://example.com/"}}},
      {"webview_reload", {{"label", "shop"}}},
      {"webview_set_bounds", bounds},
  };
  for (const auto& [command, args] : calls) {
    const Outcome outcome = run({"invoke", command, args.dump()});
    EXPECT_EQ(outcome.status, 1) << command;
    EXPECT_EQ(outcome.out, "") << command;
    EXPECT_EQ(outcome.err, std::string(platform::kEmbeddedBrowserNeedsWindow) + "\n") << command;
  }
}

}  // namespace invoke_embedded_browser_test_detail
}  // namespace kerbonix
