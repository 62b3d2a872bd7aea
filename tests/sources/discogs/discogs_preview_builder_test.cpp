// The Discogs preview builder: the document's own values copied unchanged, the
// summary standing in where the document lacks them, and the picture choice.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json.hpp"
#include "sources/discogs/discogs_preview.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_preview_builder_test_detail {

using Opt = std::optional<std::string>;

// Each row builds a preview from one document and one summary and compares title, year and
// country. A document value needs the right JSON type to win: an empty title is still text and is
// kept, while a year of 1980.5 or "1980" gives way to the summary. Year 0 gives way as well,
// although it is an integer.
TEST(DiscogsPreviewBuilder, DocumentValuesWinAndTheSummaryStandsInForMissingOnes) {
  struct Case {
    const char* name;
    Json document;
    DiscogsTextMap summary;
    Opt title;
    std::optional<std::int64_t> year;
    Opt country;
  };
  // The spaces around the year matter: rows that fall back to it expect the number 1979, so the
  // text has to be trimmed before it is read.
  const DiscogsTextMap summary{{"release_title", "Summary Title"}, {"release_year", " 1979 "},
                               {"country_of_origin", "UK"}};
  // The three summary-year rows carry a summary of their own with nothing but the year. "abc" and
  // "0" give no year at all, while "+1975" is read as 1975. Title and country are then missing
  // from both sources and must come out as nullopt, not as empty text.
  const Case cases[] = {
      {"document wins", Json{{"title", "Doc"}, {"year", 1980}, {"country", "US"}}, summary, "Doc", 1980, "US"},
      {"empty title kept", Json{{"title", ""}}, summary, "", 1979, "UK"},
      {"no title", Json::object(), summary, "Summary Title", 1979, "UK"},
      {"year 0", Json{{"year", 0}}, summary, "Summary Title", 1979, "UK"},
      {"year fraction", Json::parse(R"({"year": 1980.5})"), summary, "Summary Title", 1979, "UK"},
      {"year as text", Json{{"year", "1980"}}, summary, "Summary Title", 1979, "UK"},
      {"summary year abc", Json::object(), DiscogsTextMap{{"release_year", "abc"}}, std::nullopt, std::nullopt,
       std::nullopt},
      {"summary year 0", Json::object(), DiscogsTextMap{{"release_year", "0"}}, std::nullopt, std::nullopt,
       std::nullopt},
      {"summary year signed", Json::object(), DiscogsTextMap{{"release_year", "+1975"}}, std::nullopt, 1975,
       std::nullopt},
      {"country not text", Json{{"country", 5}}, summary, "Summary Title", 1979, "UK"},
  };
  for (const Case& c : cases) {
    const DiscogsPreview preview = build_discogs_preview(7, "release", c.document, c.summary);
    EXPECT_EQ(preview.title, c.title) << c.name;
    EXPECT_EQ(preview.year, c.year) << c.name;
    EXPECT_EQ(preview.country, c.country) << c.name;
    // The summary has to come through untouched in fields, so " 1979 " keeps its spaces there even
    // where preview.year is the number 1979.
    EXPECT_EQ(preview.fields, c.summary) << c.name;
  }
}

// Entries are judged one at a time: a bad element drops out of its list without failing the
// preview or disturbing its neighbours.
TEST(DiscogsPreviewBuilder, ListEntriesAreFormattedAndUnreadableOnesLeftOut) {
  const Json document = Json::parse(R"({
    "formats": [{"name": "Vinyl", "descriptions": ["LP", "Album"]},
                {"name": "CD", "descriptions": [null, 3]},
                {"descriptions": ["LP"]},
                "Cassette"],
    "labels": [{"name": "Example Records", "catno": "AB 123"},
               {"name": "Plain", "catno": ""},
               {"name": "None Label", "catno": "none"},
               {"name": 12, "catno": "X"}],
    "genres": ["Rock", "", 4],
    "styles": "Punk",
    "tracklist": [{"position": "A1", "title": "One", "duration": "3:01"},
                  {"title": "Two", "duration": null},
                  {"position": "B1"},
                  {"title": "Three", "duration": ""}]
  })");
  const DiscogsPreview preview = build_discogs_preview(1, "master", document, {});
  // A format needs a name; its text descriptions follow after " - ", joined by ", ". The CD entry
  // has only null and 3 as descriptions, so the dash goes too. The entry without a name and the
  // bare "Cassette" are dropped.
  EXPECT_EQ(preview.formats, (std::vector<std::string>{"Vinyl - LP, Album", "CD"}));
  // An empty catalogue number leaves the brackets out, but "none" is ordinary text and is shown. A
  // label whose name is the number 12 is dropped.
  EXPECT_EQ(preview.labels, (std::vector<std::string>{"Example Records (AB 123)", "Plain", "None Label (none)"}));
  // Type decides here, not content: the empty string stays and the number 4 goes.
  EXPECT_EQ(preview.genres, (std::vector<std::string>{"Rock", ""}));
  // A bare text where a list belongs gives an empty list. The search hit decoder differs, as it
  // reads such a text as a list of one.
  EXPECT_TRUE(preview.styles.empty());
  // A track is kept only if it has a title, so the entry with just position B1 disappears. A
  // missing position becomes empty text, while a null duration becomes nullopt and an empty
  // duration stays empty.
  EXPECT_EQ(preview.tracklist, (std::vector<DiscogsPreviewTrack>{{"A1", "One", "3:01"},
                                                                  {"", "Two", std::nullopt},
                                                                  {"", "Three", ""}}));
}

// One image is picked first and its links are read afterwards. If it has no usable link, the
// document's thumb fills both pictures; the other images are not tried.
TEST(DiscogsPreviewBuilder, PicturesComeFromThePickedImageThenTheThumb) {
  struct Case {
    const char* name;
    Json document;
    Opt thumb;
    Opt cover;
  };
  // The picked image is the first whose type is "primary" in either letter case, or else the first
  // object in the list, which is why 7 is passed over. Links are trimmed, so " p.jpg " gives
  // "p.jpg", and a blank link counts as none. The small picture prefers uri150 and falls back to
  // uri, as "b.jpg" in both columns shows.
  const Case cases[] = {
      {"no images, no thumb", Json::object(), std::nullopt, std::nullopt},
      {"thumb only", Json{{"thumb", "t.jpg"}}, "t.jpg", "t.jpg"},
      {"primary with both links",
       Json::parse(R"({"images": [{"type": "secondary", "uri": "s.jpg"},
                                  {"type": "PRIMARY", "uri": " p.jpg ", "uri150": "p150.jpg"}]})"),
       "p150.jpg", "p.jpg"},
      {"primary without uri hides later images",
       Json::parse(R"({"thumb": "t.jpg", "images": [{"type": "primary"}, {"type": "primary", "uri": "late.jpg"}]})"),
       "t.jpg", "t.jpg"},
      {"type is not trimmed", Json::parse(R"({"images": [{"type": " primary", "uri": "a.jpg"},
                                                          {"type": "primary", "uri": "b.jpg"}]})"),
       "b.jpg", "b.jpg"},
      {"first object when none is primary", Json::parse(R"({"images": [7, {"uri": "first.jpg"}]})"), "first.jpg",
       "first.jpg"},
      {"blank link", Json::parse(R"({"images": [{"type": "primary", "uri": "  "}]})"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DiscogsPreview preview = build_discogs_preview(1, "release", c.document, {});
    EXPECT_EQ(preview.thumb, c.thumb) << c.name;
    EXPECT_EQ(preview.cover_image, c.cover) << c.name;
  }
}

TEST(DiscogsPreviewBuilder, SuggestedTitleNeedsBothArtistAndTitle) {
  struct Case {
    DiscogsTextMap summary;
    Opt artist;
    Opt suggested;
  };
  // The artist is reported as the summary has it, spaces included, while the suggestion trims both
  // parts: " Abba " and " Arrival " give "Abba - Arrival". A title of spaces alone counts as
  // missing, so no half-filled suggestion appears.
  const Case cases[] = {
      {{{"artist", " Abba "}, {"release_title", " Arrival "}}, " Abba ", "Abba - Arrival"},
      {{{"artist", "Abba"}, {"release_title", "  "}}, "Abba", std::nullopt},
      {{{"release_title", "Arrival"}}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The empty document leaves the summary as the sole source of the title.
    const DiscogsPreview preview = build_discogs_preview(3, "master", Json::object(), c.summary);
    EXPECT_EQ(preview.artist, c.artist);
    EXPECT_EQ(preview.suggested_title, c.suggested);
    EXPECT_EQ(preview.id, 3);
    EXPECT_EQ(preview.kind, "master");
  }
}

}  // namespace discogs_preview_builder_test_detail
}  // namespace kerbonix::sources::discogs
