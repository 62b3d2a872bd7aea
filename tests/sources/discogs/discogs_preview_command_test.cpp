// discogs_preview through the real dispatch: the asked document and its
// counterpart fetched once each through the cache, the preview built from the
// asked one, and a failed counterpart failing the whole preview.

#include <gtest/gtest.h>

#include <string>

#include "core/clock.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_preview_command_test_detail {

using kerbonix::testing::FakeDiscogsDatabase;

// Every test gets a fresh app and a fresh fake Discogs, so the request counts start at zero and no
// cached document carries over from another test.
class DiscogsPreviewCommand : public ::testing::Test {
 protected:
  // The settings put the app in the connected state that the command demands; one test below
  // switches discogs_connected back to "false" to reach the refusal.
  void SetUp() override {
    app.put_setting("discogs_connected", "true");
    app.put_setting("discogs_username", "digger");
    app.put_setting("discogs_connection_last_checked_at", now_rfc3339());
    // The two documents name each other, main_release 2344 here and master_id 24047 in the
    // release, so a preview of either one leads to a fetch of the other.
    discogs.document("masters", 24047,
                     Json::parse(R"({"id": 24047, "title": "Abbey Road", "year": 1969, "main_release": 2344,
                                     "artists": [{"name": "The Beatles"}], "genres": ["Rock"],
                                     "tracklist": [{"position": "A1", "title": "Come Together", "duration": "4:20"}],
                                     "images": [{"type": "primary", "uri": "https://i.test/m.jpg",
                                                 "uri150": "https://i.test/m150.jpg"}]})"));
    // Country, labels and formats exist only in the release, the tracklist and genres only in the
    // master. The tests use these differences to tell which document a preview was built from.
    discogs.document("releases", 2344,
                     Json::parse(R"({"id": 2344, "title": "Abbey Road", "year": 1969, "master_id": 24047,
                                     "country": "UK", "artists": [{"name": "The Beatles"}],
                                     "labels": [{"name": "Apple Records", "catno": "PCS 7088"}],
                                     "formats": [{"name": "Vinyl", "descriptions": ["LP", "Album"]}]})"));
  }

  // The kind is passed on exactly as given, so tests can send odd letter case or stray spaces
  // through the command.
  Result<Json> preview(std::int64_t id, std::string_view kind) {
    return app.invoke("discogs_preview", Json{{"id", id}, {"kind", std::string(kind)}});
  }

  // The app has to be declared before discogs, whose initializer calls app.cloud(). Members are
  // constructed in declaration order and destroyed in reverse, so the fake also goes away first.
  kerbonix::testing::TempApp app;
  FakeDiscogsDatabase discogs{app.cloud()};
};

TEST_F(DiscogsPreviewCommand, AMasterIsPreviewedWithItsMainReleaseAndCachedForTheNextTime) {
  // The kind is accepted in any letter case and answered in lower case.
  auto answer = preview(24047, "MASTER");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["id"], 24047);
  EXPECT_EQ((*answer)["kind"], "master");
  EXPECT_EQ((*answer)["title"], "Abbey Road");
  EXPECT_EQ((*answer)["year"], 1969);
  EXPECT_EQ((*answer)["tracklist"], Json::parse(R"([{"position":"A1","title":"Come Together","duration":"4:20"}])"));
  EXPECT_EQ((*answer)["cover_image"], "https://i.test/m.jpg");
  EXPECT_EQ((*answer)["thumb"], "https://i.test/m150.jpg");
  // The master's own lists: it names no labels or formats.
  EXPECT_EQ((*answer)["labels"], Json::array());
  EXPECT_TRUE((*answer)["fields"].is_object());
  EXPECT_EQ(discogs.count("masters/24047"), 1u);
  EXPECT_EQ(discogs.count("releases/2344"), 1u);

  // The second call must give an equal answer while the total stays at two requests, which shows
  // that both documents came from the cache. The different spelling of the kind makes no
  // difference to that.
  auto again = preview(24047, "master");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *answer);
  EXPECT_EQ(discogs.total(), 2u);
}

TEST_F(DiscogsPreviewCommand, AReleaseIsPreviewedFromItsOwnDocument) {
  auto answer = preview(2344, "Release");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["kind"], "release");
  EXPECT_EQ((*answer)["country"], "UK");
  EXPECT_EQ((*answer)["labels"], Json::array({"Apple Records (PCS 7088)"}));
  EXPECT_EQ((*answer)["formats"], Json::parse(R"(["Vinyl - LP, Album"])"));
  // The master does have a track, but it is not merged into the release's preview. The master is
  // still fetched once, as the count below shows.
  EXPECT_EQ((*answer)["tracklist"], Json::array());
  EXPECT_EQ(discogs.count("releases/2344"), 1u);
  EXPECT_EQ(discogs.count("masters/24047"), 1u);
}

TEST_F(DiscogsPreviewCommand, ACounterpartIdMustBeAPositiveInteger) {
  // These are pieces of raw JSON spliced into the document, so "\"123\"" arrives as a string and
  // "null" as a real null.
  const char* const ids[] = {"0", "null", "\"123\"", "-4", "2.5"};
  std::int64_t release = 500;
  for (const char* master_id : ids) {
    // Each pass uses a new release id, 501 to 505, so no answer can come from the cache and each
    // preview costs exactly one request.
    ++release;
    discogs.document("releases", release,
                     Json::parse(std::string(R"({"title": "Solo", "master_id": )") + master_id + "}"));
    auto answer = preview(release, "release");
    ASSERT_TRUE(answer) << master_id << ": " << answer.error();
    EXPECT_EQ((*answer)["title"], "Solo");
  }
  // Five ids make five requests, one per release. A sixth would mean that an unusable master_id
  // had been followed.
  EXPECT_EQ(discogs.total(), std::size(ids));
}

TEST_F(DiscogsPreviewCommand, AFailedCounterpartFailsThePreview) {
  discogs.document("releases", 77, Json::parse(R"({"title": "Orphan", "master_id": 78})"));
  // Release 77 itself is available, so the failure can only come from its master.
  discogs.fail("masters/78", 404);
  auto answer = preview(77, "release");
  ASSERT_FALSE(answer);
  // The message joins the HTTP status with the body of the failed answer. The counts below show
  // that the failing request was made once and not repeated.
  EXPECT_EQ(answer.error().message, "Discogs request failed (404 Not Found): {\"message\": \"scripted failure\"}");
  EXPECT_EQ(discogs.count("releases/77"), 1u);
  EXPECT_EQ(discogs.count("masters/78"), 1u);
}

TEST_F(DiscogsPreviewCommand, OnlyMastersAndReleasesArePreviewedAndThatIsCheckedFirst) {
  // Disconnecting first makes the order of the checks visible: if the connection were checked
  // before the kind, the loop would get the connection message instead.
  app.put_setting("discogs_connected", "false");
  // Letter case is forgiven elsewhere, but surrounding spaces are not: " master" and "release "
  // are refused like "artist".
  for (const char* kind : {" master", "release ", "artist", ""}) {
    auto answer = preview(1, kind);
    ASSERT_FALSE(answer) << kind;
    EXPECT_EQ(answer.error().message, "Unsupported Discogs match type.") << kind;
  }
  // A valid kind passes the first check and now meets the connection check. Neither refusal sends
  // a request, as the total of zero confirms.
  auto refused = preview(1, "master");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Discogs is not connected. Connect Discogs in Settings.");
  EXPECT_EQ(discogs.total(), 0u);
}

}  // namespace discogs_preview_command_test_detail
}  // namespace kerbonix::sources::discogs
