// The Wikipedia browsing commands as a script runs them: `kerbonix invoke`
// against the fake cloud.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_wikipedia.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_invoke_test_detail {

using kerbonix::testing::FakeWikipedia;
using Route = FakeWikipedia::Route;

// The commands are judged from outside, by exit status and printed text. A test calls connect
// before its first command, so that the requests go to the fake cloud.
class WikipediaInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  WikipediaInvoke() : ProgramFixture("kerbonix-wikipedia") {}

  // A first run makes the data folder; then the cloud settings point at the fake.
  void connect() { start_data_folder_at(cloud_.base_url()); }

  kerbonix::testing::FakeCloud cloud_;
  // Takes cloud_ by reference, so it must stay declared after it.
  FakeWikipedia wiki_{cloud_};
};

TEST_F(WikipediaInvoke, SectionsComeBackAtMostTwelveAndSanitised) {
  connect();
  std::vector<Json> entries;
  // Fifteen sections are on offer, three more than the command returns, and each has a text of its
  // own so that a mix-up would show.
  for (int i = 1; i <= 15; ++i) {
    entries.push_back(Json{{"index", std::to_string(i)}, {"line", "S" + std::to_string(i)}, {"toclevel", 1}});
    wiki_.section_text("Abba", std::to_string(i),
                       FakeWikipedia::text_body("<p onclick=\"x()\">Text " + std::to_string(i) +
                                                "</p><script>alert(1)</script><iframe src=\"https://e.example\"></iframe>"));
  }
  wiki_.sections("Abba", FakeWikipedia::sections_body(entries));
  const Outcome fetched = run({"invoke", "wikipedia_fetch_sections", R"({"title":"Abba"})"});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  // With these arguments a text that is no JSON gives a discarded value instead of an exception,
  // and the array check below then prints what came out.
  const Json answer = Json::parse(fetched.out, nullptr, false);
  ASSERT_TRUE(answer.is_array()) << fetched.out;
  ASSERT_EQ(answer.size(), 12u);
  EXPECT_EQ(answer[11]["line"], "S12");
  // The onclick attribute, the script with its content and the iframe are gone. The index was sent
  // as the string "7" and comes back as the number 7, which must match "<p>Text 7</p>".
  for (const Json& section : answer) EXPECT_EQ(section["text"], "<p>Text " + std::to_string(section["id"].get<int>()) + "</p>");
  // The cut to twelve comes before the texts are fetched: sections 13 to 15 cost no request.
  EXPECT_EQ(wiki_.count(Route::section_text), 12u);
}

TEST_F(WikipediaInvoke, ASearchThroughAnOverrideOffThisComputerIsRefusedAtOnce) {
  connect();
  wiki_.search(FakeWikipedia::search_body({"Abba"}, 1));
  extra_env_.push_back("KERBONIX_WIKIPEDIA_PROXY_URL=http://10.255.255.1:81/proxy");
  const auto started = std::chrono::steady_clock::now();
  const Outcome refused = run({"invoke", "wikipedia_search", R"({"query":"abba"})"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  EXPECT_NE(refused.status, 0);
  // Both streams are searched, so the test does not fix which one carries the message.
  EXPECT_NE((refused.out + refused.err).find("is not allowed"), std::string::npos) << refused.out << refused.err;
  EXPECT_EQ(wiki_.total(), 0u);

  // The same command without the variable succeeds, which shows that the override alone caused the
  // refusal.
  extra_env_.clear();
  const Outcome searched = run({"invoke", "wikipedia_search", R"({"query":"abba"})"});
  ASSERT_EQ(searched.status, 0) << searched.err;
  EXPECT_EQ(Json::parse(searched.out, nullptr, false)["results"][0]["title"], "Abba");
  EXPECT_EQ(wiki_.count(Route::search), 1u);
}

}  // namespace wikipedia_invoke_test_detail
}  // namespace kerbonix::sources::wikipedia
