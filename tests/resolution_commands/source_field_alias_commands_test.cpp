// The source field alias commands, called as the front end calls them.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Drives the alias commands by name through TempApp::invoke and checks three things: the answer,
// the exact text in the settings row, and the settings-changed events. The helpers read and write
// that row directly in the database, so a test can compare what a command stored or plant text
// that an upsert would not write. The app is a fixture member, so each test starts with its own
// database and its own event list.
class SourceFieldAliasCommands : public ::testing::Test {
 protected:
  // There are two levels to unwrap: the query may fail, and it may find no row. Both give
  // "(none)", but only a failed query also fails the test, so a missing row can be compared like
  // stored text.
  std::string stored() {
    auto row = db::pool_query_one(*app.state().db,
                                  "SELECT value FROM settings WHERE key = 'resolver_source_field_aliases_json'");
    EXPECT_TRUE(row);
    return row && *row ? (*row)->get_text(0) : "(none)";
  }
  // The conflict clause makes this work whether or not the setting already has a row, so it can be
  // called repeatedly within a test.
  void store(std::string_view text) {
    auto done = db::pool_execute(*app.state().db,
                                 "INSERT INTO settings (key, value, updated_at) VALUES "
                                 "('resolver_source_field_aliases_json', ?1, 'x') "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                                 text);
    ASSERT_TRUE(done) << done.error().message;
  }
  // Counts the events since the app started and does not reset, so callers compare with an earlier
  // count or add up their own edits. It also checks the payload of each event it counts.
  std::size_t announced() {
    std::size_t count = 0;
    for (const auto& event : app.app().events_named(services::kSettingsChangedEvent)) {
      EXPECT_EQ(event.payload, Json::parse(R"({"affects_resolution":true})"));
      ++count;
    }
    return count;
  }
  // A failed call returns the string "failed", so it cannot be mistaken for the JSON null of a
  // successful upsert. The concurrency test calls this from several threads.
  Json upsert(std::string_view source, std::string_view target, std::vector<std::string> aliases) {
    auto answer = app.invoke("upsert_source_field_alias",
                             Json{{"source", source}, {"targetField", target}, {"aliases", aliases}});
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(Json("failed"));
  }
  testing::TempApp app;
};

TEST_F(SourceFieldAliasCommands, UpsertNormalisesStoresWholeListsAndAnnounces) {
  // Source and target are trimmed, lower-cased and joined with underscores: " DISCOGS " becomes
  // discogs and "Record Label" becomes record_label. "Label" and " label " fold to one alias, "!!"
  // leaves nothing and is dropped, and "Imprint" stays in second place.
  EXPECT_EQ(upsert(" DISCOGS ", "Record Label", {"Label", " label ", "!!", "Imprint"}), Json(nullptr));
  EXPECT_EQ(stored(), R"({"discogs":{"record_label":["label","imprint"]}})");
  EXPECT_EQ(announced(), 1u);

  upsert("discogs", "year", {"released"});
  // A second upsert of a target replaces its list; other targets stay.
  upsert("discogs", "record_label", {"publisher"});
  EXPECT_EQ(stored(), R"({"discogs":{"record_label":["publisher"],"year":["released"]}})");
  EXPECT_EQ(announced(), 3u);

  auto listed = app.invoke("list_source_field_aliases", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->dump(), R"({"discogs":{"record_label":["publisher"],"year":["released"]}})");
}

TEST_F(SourceFieldAliasCommands, UpsertRefusalsComeInOrderAndChangeNothing) {
  struct Case {
    std::string_view source, target;
    std::vector<std::string> aliases;
    std::string_view message;
  };
  // Taken before the refused calls, so the final comparison holds whatever the setting contains at
  // the start.
  const std::string seeded = stored();
  const std::vector<Case> cases = {
      {"  ", "", {}, "Source is required."},
      {"discogs", "!!", {"label"}, "Target field is required."},
      {"discogs", "label", {"", "??"}, "Provide at least one alias."},
  };
  for (const Case& c : cases) {
    auto answer = app.invoke("upsert_source_field_alias",
                             Json{{"source", c.source}, {"targetField", c.target}, {"aliases", c.aliases}});
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error(), c.message);
  }
  EXPECT_EQ(announced(), 0u);
  EXPECT_EQ(stored(), seeded);
}

TEST_F(SourceFieldAliasCommands, DeleteRemovesEmptiedSourcesAndAlwaysRewrites) {
  upsert("discogs", "label", {"imprint"});
  upsert("ebay", "brand", {"maker"});
  // The two upserts above have announced changes of their own, so the deletes are measured from
  // here.
  const std::size_t before = announced();

  // A blank target succeeds without doing anything: no event is announced, unlike the absent entry
  // further down.
  auto blank = app.invoke("delete_source_field_alias", Json{{"source", "discogs"}, {"targetField", " "}});
  ASSERT_TRUE(blank);
  EXPECT_EQ(announced(), before);

  // The names are normalised as in an upsert, so " Discogs" and "Label" find discogs and label.
  // That was the only target of its source, so the source key goes too and just ebay is left.
  auto removed = app.invoke("delete_source_field_alias", Json{{"source", " Discogs"}, {"targetField", "Label"}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, Json(nullptr));
  EXPECT_EQ(stored(), R"({"ebay":{"brand":["maker"]}})");
  EXPECT_EQ(announced(), before + 1);

  // Nothing is stored for wikidata, yet the call succeeds and still announces a change.
  auto absent = app.invoke("delete_source_field_alias", Json{{"source", "wikidata"}, {"targetField", "year"}});
  ASSERT_TRUE(absent);
  EXPECT_EQ(announced(), before + 2);
}

TEST_F(SourceFieldAliasCommands, StoredTextThatIsNoAliasObject) {
  // Valid JSON of the wrong shape is listed as it stands, with object keys in sorted order, so "b"
  // before "a" comes back as "a" before "b".
  store(R"([1, {"b": 2, "a": 1}])");
  auto listed = app.invoke("list_source_field_aliases", Json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->dump(), R"([1,{"a":1,"b":2}])");
  // An upsert cannot add to an array, so it begins from an empty object and the planted content is
  // replaced.
  upsert("discogs", "label", {"imprint"});
  EXPECT_EQ(stored(), R"({"discogs":{"label":["imprint"]}})");

  store("not json");
  listed = app.invoke("list_source_field_aliases", Json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, Json::object());
}

TEST_F(SourceFieldAliasCommands, ConcurrentEditsKeepEveryChange) {
  constexpr int kEdits = 12;
  std::vector<std::thread> threads;
  for (int i = 0; i < kEdits; ++i) {
    // The threads write different targets under one source, so each edit must read and rewrite the
    // same stored object. Two overlapping edits that lost one change would leave fewer than 12
    // targets.
    threads.emplace_back([this, i] { upsert("discogs", "field_" + std::to_string(i), {"alias"}); });
  }
  for (auto& thread : threads) thread.join();
  auto listed = app.invoke("list_source_field_aliases", Json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->at("discogs").size(), static_cast<std::size_t>(kEdits));
}

}  // namespace
}  // namespace kerbonix
