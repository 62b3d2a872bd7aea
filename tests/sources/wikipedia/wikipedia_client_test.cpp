// What every Wikipedia request shares: the language rule, the proxy base and
// token, the URL and headers, and the rule that the token only goes to https
// or to this computer.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/app_state.hpp"
#include "sources/wikipedia/wikipedia_client.hpp"
#include "sources/wikipedia/wikipedia_search.hpp"
#include "support/fake_cloud.hpp"
#include "wikipedia_app_fixture.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_client_test_detail {

using kerbonix::sources::wikipedia::testing::ScopedVariable;
using kerbonix::sources::wikipedia::testing::WikipediaAppTest;
using kerbonix::testing::FakeWikipedia;

// Letters are lowered, hyphens stay and other bytes are dropped; if nothing is left the code is
// "en". So "zh_Hant" loses its underscore and gives "zhhant", and both bytes of the accented
// capital in the last case are dropped rather than lowered, which leaves "s".
TEST(WikipediaLanguage, CodesAreLowerCaseLettersAndHyphens) {
  struct Case {
    std::optional<std::string_view> input;
    const char* code;
  };
  const Case cases[] = {
      {std::nullopt, "en"}, {"", "en"},         {"   ", "en"},        {"123", "en"},
      {" EN-gb ", "en-gb"}, {"zh_Hant", "zhhant"}, {"de-AT1", "de-at"}, {"\xC3\x89S", "s"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_wikipedia_language(c.input), c.code) << c.input.value_or("<none>");
}

// Blanks and slashes at the end go in whatever mix they come: " / // " has a blank between its
// slashes and still leaves nothing, which counts as no base. The URL builder drops the base's last
// slash too, so the path is not joined with two. In the query a blank becomes "+" and "|" becomes
// "%7C".
TEST(WikipediaProxyBase, TrailingSlashesAndBlanksGo) {
  EXPECT_EQ(trim_trailing_slashes(std::nullopt), std::nullopt);
  EXPECT_EQ(trim_trailing_slashes(" / // "), std::nullopt);
  EXPECT_EQ(trim_trailing_slashes("  https://p.example/x/// "), "https://p.example/x");
  EXPECT_EQ(wikipedia_request_url("https://p.example/", "de", "/w/api.php", {{"a", "b c"}, {"d", "|"}}),
            "https://p.example/wikipedia/de/w/api.php?a=b+c&d=%7C");
}

// The names are compared as a list, so a header that is added, lost or moved fails the test. The
// version header is checked for its place only, not for its value.
TEST(WikipediaRequest, HeadersGoInTheirOrder) {
  const services::HttpRequest request = build_wikipedia_request(
      services::CloudIntegrationsAccess{"https://p.example//", "tok"}, "en", "/api/rest_v1/page/summary/X");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://p.example/wikipedia/en/api/rest_v1/page/summary/X");
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"X-Kerbonix-Version", "X-Kerbonix-Client", "User-Agent",
                                             "Authorization", "X-Usage-Action"}));
  EXPECT_EQ(request.header("User-Agent"), "Kerbonix/1.0");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  EXPECT_EQ(request.header("X-Usage-Action"), "wikipedia.request");
  EXPECT_EQ(request.header("X-Kerbonix-Client"), "desktop");
}

class WikipediaProxyAccess : public WikipediaAppTest {};

// The settings written here stay to the end of the test, while each variable ends with its block.
// That is why the later blocks can fall back to the setting.
TEST_F(WikipediaProxyAccess, TheBaseComesFromTheVariableThenTheSettingThenTheCloud) {
  {
    // The fixture has unset the variable and no proxy setting is written yet, so the cloud's own
    // address is the one left to use.
    auto access = load_wikipedia_proxy_access(pool());
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->base_url, app.cloud().base_url() + "/integrations");
    EXPECT_EQ(access->token, "test-cloud-token");
  }
  // The stored token is trimmed when it is read, line break included; otherwise the blanks would
  // end up in the Authorization header.
  app.put_setting("cloud_app_token", "  spaced-token \n");
  app.put_setting("wikipedia_proxy_url", " http://127.0.0.1:9/from-setting// ");
  {
    auto access = load_wikipedia_proxy_access(pool());
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->base_url, "http://127.0.0.1:9/from-setting");
    EXPECT_EQ(access->token, "spaced-token");
  }
  {
    // The setting is still there, so this shows that the variable comes before it.
    ScopedVariable override_base("KERBONIX_WIKIPEDIA_PROXY_URL", "https://proxy.example/w/");
    auto access = load_wikipedia_proxy_access(pool());
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->base_url, "https://proxy.example/w");
  }
  {
    // Only white space and slashes: unset, the setting is next.
    ScopedVariable override_base("KERBONIX_WIKIPEDIA_PROXY_URL", " // ");
    auto access = load_wikipedia_proxy_access(pool());
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->base_url, "http://127.0.0.1:9/from-setting");
  }
  {
    // Not valid UTF-8: unset as well.
    ScopedVariable override_base("KERBONIX_WIKIPEDIA_PROXY_URL", "https://\xFF.example");
    auto access = load_wikipedia_proxy_access(pool());
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->base_url, "http://127.0.0.1:9/from-setting");
  }
}

// A token of white space counts as no token, the same as a missing one. A proxy of the user's own
// does not lift the need for it.
TEST_F(WikipediaProxyAccess, AnOverrideStillNeedsTheToken) {
  app.put_setting("wikipedia_proxy_url", "https://proxy.example");
  for (const std::optional<std::string>& token : {std::optional<std::string>(" \t"), std::optional<std::string>()}) {
    app.put_setting("cloud_app_token", token);
    auto access = load_wikipedia_proxy_access(pool());
    ASSERT_FALSE(access);
    EXPECT_EQ(access.error().message, "Connect Kerbonix usage in Settings → Integrations.");
  }
  // The last turn of the loop left the token unset, so this is the same refusal without an
  // override.
  app.put_setting("wikipedia_proxy_url", std::nullopt);
  auto access = load_wikipedia_proxy_access(pool());
  ASSERT_FALSE(access);
  EXPECT_EQ(access.error().message, "Connect Kerbonix usage in Settings → Integrations.");
}

// The token goes only to https or to plain http on a loopback host: a base
// elsewhere is refused at once, before any cache write or request, by either
// way of naming it.
TEST_F(WikipediaProxyAccess, AnOverrideOffThisComputerOverPlainHttpIsRefusedAtOnce) {
  // The address is one that would never answer: a refusal that waited for it
  // would take the client's whole time-out.
  const char* refused[] = {"http://10.255.255.1:81", "http://proxy.example", "ftp://127.0.0.1/x",
                           "http://127.0.0.1.example"};
  // The fake cloud has an answer ready, so a silent fall back to the cloud's proxy would succeed
  // here and show in the counts at the end.
  wiki.search(FakeWikipedia::search_body({"Abba"}));
  // The last two bases test the edges of the rule: ftp is refused even on a loopback address, and
  // "127.0.0.1.example" is a domain name that merely begins like one, so a test of the host's
  // first characters would let it through.
  for (const char* base : refused) {
    for (bool by_variable : {true, false}) {
      // Lives for one turn of the loop, so the turn that uses the setting runs without the
      // variable.
      std::optional<ScopedVariable> variable;
      if (by_variable) {
        variable.emplace("KERBONIX_WIKIPEDIA_PROXY_URL", base);
      } else {
        app.put_setting("wikipedia_proxy_url", base);
      }
      const auto started = std::chrono::steady_clock::now();
      auto answer = app.invoke("wikipedia_search", Json{{"query", "abba"}, {"fresh", true}});
      const auto took = std::chrono::steady_clock::now() - started;
      ASSERT_FALSE(answer) << base;
      EXPECT_NE(answer.error().message.find("is not allowed"), std::string::npos) << answer.error();
      // The message names the variable even when the base came from the setting.
      EXPECT_NE(answer.error().message.find("KERBONIX_WIKIPEDIA_PROXY_URL"), std::string::npos);
      EXPECT_LT(took, std::chrono::seconds(5)) << base;
      // Cleared so that the next base is judged alone, not with the previous one still stored
      // behind it.
      app.put_setting("wikipedia_proxy_url", std::nullopt);
    }
  }
  EXPECT_EQ(wiki.total(), 0u);
  EXPECT_EQ(cached_rows(), 0);
}

// Two proxies are up with different answers, so the title tells which one was asked: "Abba" from
// the override, "Wrong" from the cloud's.
TEST_F(WikipediaProxyAccess, ALoopbackOverrideGetsTheRequestsWithTheToken) {
  kerbonix::testing::FakeCloud proxy;
  FakeWikipedia other(proxy, "/proxy");
  other.search(FakeWikipedia::search_body({"Abba"}, 1));
  wiki.search(FakeWikipedia::search_body({"Wrong"}, 1));
  for (bool by_variable : {true, false}) {
    std::optional<ScopedVariable> variable;
    if (by_variable) {
      // The added slash must be trimmed again, or the path checked below would hold two in a row.
      variable.emplace("KERBONIX_WIKIPEDIA_PROXY_URL", other.base_url() + "/");
    } else {
      app.put_setting("wikipedia_proxy_url", other.base_url());
    }
    // "fresh" makes the second turn send a request of its own although the query is the same; the
    // count of 2 below depends on it.
    auto answer = app.invoke("wikipedia_search", Json{{"query", "abba"}, {"fresh", true}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["results"][0]["title"], "Abba");
  }
  EXPECT_EQ(wiki.total(), 0u);
  ASSERT_EQ(other.count(FakeWikipedia::Route::search), 2u);
  EXPECT_EQ(other.requests(FakeWikipedia::Route::search)[0].path, "/proxy/wikipedia/en/w/api.php");
  EXPECT_EQ(other.requests(FakeWikipedia::Route::search)[0].header("Authorization"), "Bearer test-cloud-token");
}

}  // namespace wikipedia_client_test_detail
}  // namespace kerbonix::sources::wikipedia
