// The item-specific values drawn from Discogs releases and masters, and the
// title, links and pictures that stand for a chosen match.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sources/discogs/discogs_summary.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_summary_test {

using Fields = std::map<std::string, std::string>;

Fields summary_sorted(const DiscogsSummaryFields& fields) { return Fields(fields.begin(), fields.end()); }

Json summary_release_with_formats(const char* formats) {
  return Json::parse(std::string(R"({"formats":)") + formats + "}");
}

TEST(DiscogsReleaseFields, FormatDescriptionsGoldenCases) {
  struct Case {
    const char* name;
    const char* formats;
    Fields expected;
  };
  const std::vector<Case> cases = {
      {"LP defaults", R"([{"name":"Vinyl","qty":"2","descriptions":["LP","Album","Reissue","Gatefold"]}])",
       {{"format", "Vinyl"},
        {"unit_quantity", "2"},
        {"unit_type", "Vinyl"},
        {"type", "LP"},
        {"edition", "Reissue"},
        {"features", "Album, Gatefold"},
        {"record_size", "12\""},
        {"speed", "33 RPM"}}},
      {"seven-inch single", R"([{"name":"Vinyl","descriptions":["7\"","45 RPM","Single"]}])",
       {{"format", "Vinyl"}, {"unit_type", "Vinyl"}, {"type", "Single"}, {"record_size", "7\""}, {"speed", "45 RPM"}}},
      {"not a disc format", R"([{"name":"CD","descriptions":["7\"","45 RPM","Single"]}])",
       {{"format", "CD"}, {"unit_type", "CD"}, {"type", "Single"}}},
      {"second type word is a feature", R"([{"name":"CD","descriptions":["Album","LP"]}])",
       {{"format", "CD"}, {"unit_type", "CD"}, {"type", "Album"}, {"features", "LP"}}},
      {"repeated type word", R"([{"name":"CD","descriptions":["LP","lp"]}])",
       {{"format", "CD"}, {"unit_type", "CD"}, {"type", "LP"}}},
      {"editions",
       R"([{"name":"Cassette","descriptions":["Limited Edition","Numbered","Reissue","Collector's Edition"]}])",
       {{"format", "Cassette"},
        {"unit_type", "Cassette"},
        {"edition", "Limited Edition, Numbered, Reissue, Collector's Edition"}}},
      {"several formats, format_quantity absent, odd elements skipped",
       R"([{"name":" Vinyl ","qty":" ","descriptions":[" 10\" ",7,"78 RPM"]},"x",{"name":"vinyl"},{"name":"Shellac","descriptions":["12\"","33 ⅓ RPM"]}])",
       {{"format", "Vinyl, Shellac"}, {"unit_type", "Vinyl"}, {"record_size", "10\""}, {"speed", "78 RPM"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary_sorted(extract_discogs_release_fields(summary_release_with_formats(c.formats))), c.expected);
  }
}

TEST(DiscogsReleaseFields, IdentifiersLabelsCreditsAndRunningTime) {
  const Json release = Json::parse(R"({
    "title": "  Ace of Spades ",
    "artists": [{"name":"Motörhead"}, {"name":"MOTÖRHEAD"}, {"name":" "}, {"id":3}],
    "identifiers": [{"type":"Barcode ","value":"5 012345 678900"}, {"type":"Barcode","value":"12345-67890"},
                    {"type":"BARCODE","value":"5 012345 678900 "}, {"type":"Barcode","value":"999999999999"}],
    "labels": [{"name":" ","catno":"ABC-123"}, {"name":"Bronze","catno":"abc 123"}, {"catno":"none"},
               {"catno":""}, {"catno":"5012345678900"}, {"catno":7}],
    "country": " UK ", "year": 1980, "format_quantity": 1,
    "formats": [{"name":"Vinyl","qty":"3"}],
    "genres": ["Rock", "rock", " "], "styles": "Heavy Metal",
    "extraartists": [{"role":"Bass Guitar","name":"Lemmy"}, {"role":"Lead Vocals","name":"Lemmy"},
                     {"role":"Backing Vocals","name":"Eddie"}, {"role":"Co-producer","name":"Vic Maile"},
                     {"role":"Composed By","name":"Not Counted"}, {"role":"Composer","name":"Kilmister"}, {"name":"No Role"}],
    "tracklist": [{"duration":"3:45"}, {"duration":"4:15"}, {"duration":"3:4a"}, {"duration":"3::45"},
                  {"duration":""}, {"duration":245}]
  })");
  const Fields expected = {{"artist", "Motörhead"},
                           {"release_title", "Ace of Spades"},
                           {"upc", "5012345678900"},
                           {"format", "Vinyl"},
                           {"unit_type", "Vinyl"},
                           {"unit_quantity", "1"},
                           {"genre", "Rock"},
                           {"record_label", "Bronze"},
                           {"catalog_number", "ABC-123"},
                           {"country_of_origin", "UK"},
                           {"release_year", "1980"},
                           {"producer", "Vic Maile"},
                           {"composer", "Kilmister"},
                           {"instrument", "Guitar, Bass, Vocals"},
                           {"run_time", "8:00"}};
  EXPECT_EQ(summary_sorted(extract_discogs_release_fields(release)), expected);

  struct RunTime {
    const char* tracks;
    std::optional<std::string> expected;
  };
  for (const RunTime& c : std::vector<RunTime>{{R"(["59:59","0:01"])", "1:00:00"},
                                               {R"(["1:02:03"])", "1:02:03"},
                                               {R"(["59"])", "0:59"},
                                               {R"(["+1:-1","3:4a"])", "0:59"},
                                               {R"(["x",""])", std::nullopt}}) {
    SCOPED_TRACE(c.tracks);
    Json tracklist = Json::array();
    for (const Json& d : Json::parse(c.tracks)) tracklist.push_back(Json{{"duration", d}});
    const auto fields = extract_discogs_release_fields(Json{{"tracklist", tracklist}});
    auto it = fields.find("run_time");
    EXPECT_EQ(it == fields.end() ? std::nullopt : std::optional(it->second), c.expected);
  }
}

TEST(DiscogsReleaseFields, YearsThatAreNotPositiveIntegersGiveNoYear) {
  for (const char* year : {"0", "-5", "1979.0", "1979e0", "\"1979\"", "18446744073709551615"}) {
    SCOPED_TRACE(year);
    const auto fields = extract_discogs_release_fields(Json::parse(std::string(R"({"year":)") + year + "}"));
    EXPECT_FALSE(fields.contains("release_year"));
  }
  EXPECT_EQ(parse_discogs_speed("33rpm"), "33 RPM");
  EXPECT_EQ(parse_discogs_speed(" 45 RPM "), "45 RPM");
  EXPECT_EQ(parse_discogs_speed("331/3 RPM"), std::nullopt);
  EXPECT_EQ(parse_discogs_speed("RPM 33"), std::nullopt);
  EXPECT_EQ(parse_discogs_speed("44 RPM"), std::nullopt);
  EXPECT_EQ(join_unique_texts({"Rock", "ROCK", "Pop"}), "Rock, Pop");
  EXPECT_EQ(join_unique_texts({}), std::nullopt);
}

TEST(DiscogsSummary, ReleaseValuesWinOverTheMastersButBlanksNever) {
  const Json master = Json::parse(
      R"({"title":"  ","artists":[{"name":"Master Artist"}],"genres":["Jazz"],"styles":["Bop"],"year":1959,"country":"US"})");
  const Json release = Json::parse(R"({"title":" ","artists":[{"name":"Release Artist"}],"year":1997,"country":" "})");
  EXPECT_EQ(summary_sorted(build_discogs_summary(&release, &master)), (Fields{{"artist", "Release Artist"},
                                                                             {"release_title", ""},
                                                                             {"genre", "Jazz"},
                                                                             {"style", "Bop"},
                                                                             {"release_year", "1997"},
                                                                             {"country_of_origin", "US"}}));
  EXPECT_EQ(summary_sorted(build_discogs_summary(&release, nullptr)),
            (Fields{{"artist", "Release Artist"}, {"release_year", "1997"}}));
  EXPECT_TRUE(build_discogs_summary(nullptr, nullptr).empty());
  const Json not_an_object = Json::parse(R"(["title"])");
  EXPECT_TRUE(build_discogs_summary(&not_an_object, &not_an_object).empty());
}

TEST(DiscogsDisplayChoice, PicturesTitlesAndLinks) {
  const Json release = Json::parse(
      R"({"title":"Release Title","uri":" ","images":[{"type":"secondary","uri":" r-cover ","uri150":""}, {"type":"secondary","uri150":"r-small"}]})");
  const Json master = Json::parse(
      R"({"title":"Master Title","uri":"m-uri","thumb":"m-thumb","images":[{"type":"secondary","uri":"m-second"},{"type":" Primary ","uri":"m-primary"}]})");

  // A blank candidate cover: the release's only image with a uri, though not primary.
  EXPECT_EQ(choose_discogs_images(std::nullopt, "   ", &release, &master),
            (DiscogsImageChoice{"r-small", "r-cover"}));
  EXPECT_EQ(choose_discogs_images(" own-thumb ", "own-cover", &release, &master),
            (DiscogsImageChoice{"own-thumb", "own-cover"}));
  EXPECT_EQ(choose_discogs_images(std::nullopt, std::nullopt, nullptr, &master),
            (DiscogsImageChoice{"m-thumb", "m-primary"}));
  const Json bare = Json::parse(R"({"images":[{"type":"primary","uri":"only-cover"}]})");
  EXPECT_EQ(choose_discogs_images(std::nullopt, std::nullopt, &bare, nullptr),
            (DiscogsImageChoice{"only-cover", "only-cover"}));
  EXPECT_EQ(choose_discogs_images(std::nullopt, std::nullopt, nullptr, nullptr), DiscogsImageChoice{});

  EXPECT_EQ(pick_discogs_display_value(" ", &release, &master, false, "title"), "Release Title");
  EXPECT_EQ(pick_discogs_display_value(std::nullopt, &release, &master, true, "title"), "Master Title");
  EXPECT_EQ(pick_discogs_display_value(std::nullopt, &release, &master, false, "uri"), "m-uri");
  EXPECT_EQ(pick_discogs_display_value(" Own ", &release, &master, true, "title"), "Own");
  EXPECT_EQ(pick_discogs_display_value(std::nullopt, &release, nullptr, false, "resource_url"), std::nullopt);
}

}  // namespace discogs_summary_test
}  // namespace kerbonix::sources::discogs
