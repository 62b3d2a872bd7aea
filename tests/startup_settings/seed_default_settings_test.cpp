/*
 * Checks how default settings are read from a JSON file in the app resources and added to the
 * settings table. A test writes the file below its own temp directory, seeds through the pool and
 * compares rows and timestamps. Seeding only fills gaps: stored values win over the file, and
 * secret keys in the file are skipped. A file that is missing, unreadable or of the wrong shape
 * gives an error and leaves the table as it was.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "startup/settings/startup_settings.hpp"
#include "startup_db.hpp"

namespace kerbonix::testing {
namespace {

namespace fs = std::filesystem;

class SeedDefaultSettings : public ::testing::Test {
 protected:
  fs::path resources() const { return db_.dir() / "app"; }
  // Opening truncates, so a second call replaces the file, which the loop over bad inputs relies
  // on. The temporary stream closes at the end of its statement, so the text is on disk before
  // seeding starts.
  void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The usual place: <resource dir>/resources/default_settings.json.
  void write_defaults(const std::string& text) { write_file(resources() / "resources" / "default_settings.json", text); }

  FixedClock clock_;
  StartupDb db_;
};

TEST_F(SeedDefaultSettings, AddsMissingKeysWithOneTimestampAndKeepsStoredValues) {
  // The stored row has its own old timestamp, so a rewrite would show in updated_at even if the
  // value came out the same.
  db_.put_setting("resolver_min_sources", "4", "2021-05-05T05:05:05+00:00");
  db_.put_setting("user_only_key", "kept");
  write_defaults(R"({"resolver_min_sources": "2", "auto_fill_extraction": "false", "quoted": "a \"b\" \u00e9"})");

  ASSERT_TRUE(startup::seed_default_settings(db_.pool(), resources()).has_value());

  EXPECT_EQ(db_.setting("resolver_min_sources"), "4");
  EXPECT_EQ(db_.setting_updated_at("resolver_min_sources"), "2021-05-05T05:05:05+00:00");
  EXPECT_EQ(db_.setting("user_only_key"), "kept");
  EXPECT_EQ(db_.setting("auto_fill_extraction"), "false");
  EXPECT_EQ(db_.setting("quoted"), "a \"b\" \xC3\xA9");
  EXPECT_EQ(db_.setting_updated_at("auto_fill_extraction"), clock_.text());
  EXPECT_EQ(db_.setting_updated_at("quoted"), clock_.text());
}

TEST_F(SeedDefaultSettings, NeverSeedsTheCloudTokenOrRetiredCredentialKeys) {
  write_defaults(R"({"cloud_app_token": "secret", "ebay_refresh_token": "r", "gemini_api_key": "g",
                     "wikipedia_oauth_code_verifier": "w", "Cloud_App_Token": "ordinary"})");
  ASSERT_TRUE(startup::seed_default_settings(db_.pool(), resources()).has_value());
  // Skipping is by exact key, so the differently cased Cloud_App_Token is seeded as an ordinary
  // setting.
  EXPECT_EQ(db_.settings(), (std::map<std::string, std::string>{{"Cloud_App_Token", "ordinary"}}));
}

TEST_F(SeedDefaultSettings, LaterDuplicateWinsAndAnEmptyObjectSeedsNothing) {
  write_defaults(R"({"k": "first", "k": "second"})");
  ASSERT_TRUE(startup::seed_default_settings(db_.pool(), resources()).has_value());
  EXPECT_EQ(db_.setting("k"), "second");

  // A second database is used because the first already holds "k"; its own directory serves as the
  // resource directory.
  StartupDb fresh;
  write_file(fresh.dir() / "resources" / "default_settings.json", " {} \n");
  ASSERT_TRUE(startup::seed_default_settings(fresh.pool(), fresh.dir()).has_value());
  EXPECT_TRUE(fresh.settings().empty());
}

TEST_F(SeedDefaultSettings, RejectsAnythingButAnObjectOfStringsAndWritesNothing) {
  // In the first input "a" is valid and comes before the bad "b", so writing entries as they are
  // read would leave a row behind. The last two inputs are a cut-off object and an empty file.
  for (const std::string text : {R"({"a": "x", "b": 5})", R"({"a": true})", R"({"a": null})", R"({"a": ["x"]})",
                                 R"({"a": {}})", R"(["a"])", R"("a")", R"({"a": "x"} trailing)", R"({"a": )", ""}) {
    SCOPED_TRACE(text);
    write_defaults(text);
    auto seeded = startup::seed_default_settings(db_.pool(), resources());
    ASSERT_FALSE(seeded.has_value());
    // The prefix is that of the JSON library's exceptions, so wrong value types and syntax errors
    // are both reported through it.
    EXPECT_NE(seeded.error().message.find("[json.exception."), std::string::npos) << seeded.error();
    EXPECT_TRUE(db_.settings().empty());
  }
}

TEST_F(SeedDefaultSettings, LooksUnderResourcesFirstThenInTheResourceDirectory) {
  write_file(resources() / "default_settings.json", R"({"from": "second"})");
  ASSERT_TRUE(startup::seed_default_settings(db_.pool(), resources()).has_value());
  EXPECT_EQ(db_.setting("from"), "second");

  // Seeding keeps stored values, so without this delete "from" would stay "second" whichever file
  // was read.
  db_.exec("DELETE FROM settings");
  write_defaults(R"({"from": "first"})");
  ASSERT_TRUE(startup::seed_default_settings(db_.pool(), resources()).has_value());
  EXPECT_EQ(db_.setting("from"), "first");
}

TEST_F(SeedDefaultSettings, MissingFileAndUnreadableFirstCandidate) {
  auto missing = startup::seed_default_settings(db_.pool(), resources());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "default_settings.json not found in app resources");

  // A directory in the first place is an error of its own; the second file is
  // not tried.
  fs::create_directories(resources() / "resources" / "default_settings.json");
  write_file(resources() / "default_settings.json", R"({"from": "second"})");
  auto unreadable = startup::seed_default_settings(db_.pool(), resources());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), (resources() / "resources" / "default_settings.json").string() +
                                    " is a folder, not a regular file, so Kerbonix did not read it; only regular "
                                    "files are read as settings files. Use a regular file instead.");
  EXPECT_TRUE(db_.settings().empty());

  // The directory has to go first, since a file of the same name cannot be written over it.
  fs::remove(resources() / "resources" / "default_settings.json");
  // The byte FF never occurs in UTF-8. The JSON around it is well formed, and the expected text
  // shows that the encoding is checked apart from the JSON errors above.
  write_defaults("{\"a\": \"\xFF\"}");
  auto not_utf8 = startup::seed_default_settings(db_.pool(), resources());
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error(), "stream did not contain valid UTF-8");
}

TEST_F(SeedDefaultSettings, ADatabaseErrorIsPassedOn) {
  db_.exec("DROP TABLE settings");
  // The file is valid, so the error can only come from the dropped table.
  write_defaults(R"({"a": "x"})");
  auto seeded = startup::seed_default_settings(db_.pool(), resources());
  ASSERT_FALSE(seeded.has_value());
  EXPECT_NE(seeded.error().message.find("no such table: settings"), std::string::npos) << seeded.error();
}

}  // namespace
}  // namespace kerbonix::testing
