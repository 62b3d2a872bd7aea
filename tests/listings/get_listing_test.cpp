// Opening one listing: its template, photos (with the file check), overrides
// and source revisions; the plain load used by publishing.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "listings/listing_reads.hpp"
#include "listings/photo_check.hpp"
#include "listings_test_db.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings::testing {
namespace {

using ::testing::ElementsAre;

// Opens listings through get_listing and load_listing_with_photos and compares the answer with
// what is left in the database. get_listing checks the photo files, deletes the rows whose file is
// surely gone, moves the remaining photos up and stamps the listing. For that reason the tests
// look at the answered photos with photo_ids and the stored ones with stored_photos, both written
// as id@position, so a wrong position fails like a wrong photo. load_listing_with_photos looks at
// no files, and it fails on a damaged photo row that get_listing leaves out.
class GetListing : public ListingsDb {
 protected:
  void TearDown() override {
    // A clock fixed by one test must not carry over into the next.
    set_clock_override({});
    ListingsDb::TearDown();
  }
  std::vector<std::string> photo_ids(const std::vector<Photo>& photos) {
    std::vector<std::string> out;
    for (const auto& p : photos) out.push_back(p.id + "@" + std::to_string(p.order_index));
    return out;
  }
  std::vector<std::string> stored_photos(std::string_view listing_id) {
    std::vector<std::string> out;
    for (const auto& r : rows("SELECT id, order_index FROM photos WHERE listing_id = '" + std::string(listing_id) +
                              "' ORDER BY order_index"))
      out.push_back(r.get_text(0) + "@" + std::to_string(r.get_int(1)));
    return out;
  }
};

TEST_F(GetListing, AnswersTheWholeListing) {
  insert_listing("L1", "Lamp", {{"price", "12"}});
  insert_photo("p0", "L1", make_file("a.jpg"), 0);
  insert_photo("p1", "L1", make_file("b.jpg"), 1);
  exec("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
       "projection_revision) VALUES ('L1', 'discogs', 'ok', '{}', 'u', 'c', 7), ('L1', 'ebay', 'ok', '{}', 'u', 'c', 2)");
  // The older override goes in first, so an answer in insertion order would fail the newest-first
  // check below.
  exec("INSERT INTO listing_source_match_overrides VALUES ('L1', 'discogs', 'k1', 'cleared', 'c1', '2024-01-01'), "
       "('L1', 'ebay', 'k2', 'auto_cleared', 'c2', '2024-03-01')");

  auto detail = get_listing(pool(), "L1");
  ASSERT_TRUE(detail) << detail.error();
  Json json = records::encode(*detail);
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  // ElementsAre compares the order too, so the members must be encoded in this sequence, which is
  // not alphabetical.
  EXPECT_THAT(keys, ElementsAre("listing", "template", "photos", "source_match_overrides",
                                "source_projection_revisions"));
  // A fixed count: adding or removing a member of the encoded listing fails here until the number
  // is changed.
  EXPECT_EQ(json["listing"].size(), 100u);
  EXPECT_EQ(json["listing"]["price"], 12.0);
  EXPECT_EQ(json["template"]["id"], "t1");
  EXPECT_THAT(photo_ids(detail->photos), ElementsAre("p0@0", "p1@1"));
  ASSERT_EQ(detail->source_match_overrides.size(), 2u);
  EXPECT_EQ(detail->source_match_overrides[0].candidate_key, "k2") << "newest first";
  EXPECT_EQ(json["source_projection_revisions"], Json::parse(R"({"discogs":7,"ebay":2})"));
}

TEST_F(GetListing, EmptyPartsAreEmptyNotNull) {
  insert_listing("L1", "Lamp");
  auto detail = get_listing(pool(), "L1");
  ASSERT_TRUE(detail) << detail.error();
  // The check is made on the encoded form, where an empty list and null are different answers to
  // the reader.
  Json json = records::encode(*detail);
  EXPECT_EQ(json["source_projection_revisions"], Json::object());
  EXPECT_EQ(json["source_match_overrides"], Json::array());
  EXPECT_EQ(json["photos"], Json::array());

  // SQLite keeps 1.5 as a real number even in a column declared as integer, so a row can hold such
  // a revision. It must not stop the listing from opening.
  exec("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
       "projection_revision) VALUES ('L1', 'discogs', 'ok', '{}', 'u', 'c', 1.5)");
  detail = get_listing(pool(), "L1");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_TRUE(detail->source_projection_revisions.empty()) << "a revision that is not an integer reads as none";
}

TEST_F(GetListing, MissingListingOrTemplate) {
  auto missing = get_listing(pool(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Listing not found. Refresh the list.");

  // Databases of older builds may hold such rows; foreign keys are off to make one.
  auto loose = db::Connection::open(dir_ / "kerbonix.db", db::OpenOptions{.foreign_keys = false});
  ASSERT_TRUE(loose);
  ASSERT_TRUE(loose->exec(insert_listing_sql("L1", "Lamp", {{"template_id", "'gone'"}})));
  auto orphan = get_listing(pool(), "L1");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "Template not found for this listing. Restore the template or choose another listing.");
}

TEST_F(GetListing, PhotosWhoseFilesAreGoneAreRemoved) {
  // 55 years of 365 days are 20,075 days after the 1970 epoch. The 14 leap days from 1972 to 2024
  // pull that back from 2025-01-01 to 2024-12-18, the date expected below.
  set_clock_override({.utc = [] { return SystemTime{} + std::chrono::hours(24 * 365 * 55); }});
  insert_listing("L1", "Lamp");
  insert_photo("p0", "L1", make_file("a.jpg"), 0);
  // This file is never created. Its row sits in the middle, so removing it leaves a gap that p2
  // has to close by moving from 2 to 1.
  insert_photo("p1", "L1", (dir_ / "deleted.jpg").string(), 1);
  insert_photo("p2", "L1", make_file("c.jpg"), 2);

  auto detail = get_listing(pool(), "L1");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_THAT(photo_ids(detail->photos), ElementsAre("p0@0", "p2@1")) << "the answer holds the closed-up positions";
  EXPECT_THAT(stored_photos("L1"), ElementsAre("p0@0", "p2@1")) << "the stored photos are closed up";
  // Removing a photo counts as a change to the listing, so updated_at takes the time of the clock.
  EXPECT_EQ(text("SELECT updated_at FROM listings WHERE id = 'L1'"), "2024-12-18T00:00:00+00:00");

  auto loaded = load_listing_with_photos(pool(), "L1");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->photos.size(), 2u);
}

TEST_F(GetListing, APhotoIsRemovedOnlyWhenItsFileSurelyDoesNotExist) {
  insert_listing("L1", "Lamp");
  // A link that loops and a name too long to look up: the file system can't
  // say the file is gone, so the rows stay.
  std::filesystem::create_symlink(dir_ / "loop", dir_ / "loop");
  insert_photo("loop", "L1", (dir_ / "loop").string(), 0);
  // Common file systems allow at most 255 bytes in one name, so looking up 300 characters ends in
  // an error other than "not found".
  insert_photo("long", "L1", (dir_ / std::string(300, 'x')).string(), 1);
  // "plain" is a regular file, so nothing can exist beneath it. That is a definite answer, and
  // this row is removed.
  insert_photo("in-a-file", "L1", make_file("plain") + "/child.jpg", 2);

  EXPECT_EQ(photo_file_state((dir_ / "loop").string()), PhotoFileState::unknown);
  EXPECT_EQ(photo_file_state((dir_ / std::string(300, 'x')).string()), PhotoFileState::unknown);
  EXPECT_EQ(photo_file_state((dir_ / "plain/child.jpg").string()), PhotoFileState::missing);

  auto detail = get_listing(pool(), "L1");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_THAT(photo_ids(detail->photos), ElementsAre("loop@0", "long@1"));
  EXPECT_THAT(stored_photos("L1"), ElementsAre("loop@0", "long@1"));
}

TEST_F(GetListing, ALockedDatabaseRemovesNothing) {
  insert_listing("L1", "Lamp");
  insert_photo("p0", "L1", (dir_ / "deleted.jpg").string(), 0);
  insert_photo("p1", "L1", make_file("b.jpg"), 1);

  auto other = db::Connection::open(dir_ / "kerbonix.db", db::OpenOptions{});
  ASSERT_TRUE(other);
  // BEGIN IMMEDIATE takes SQLite's write lock while others may still read, so get_listing can find
  // the missing file but can't delete its row.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  auto detail = get_listing(pool(), "L1");
  // The lock ends here because the second get_listing below has to write.
  ASSERT_TRUE(other->exec("ROLLBACK"));

  ASSERT_FALSE(detail) << "the tidy-up could not run";
  EXPECT_THAT(detail.error().message, ::testing::HasSubstr("locked"));
  // Both rows keep their positions: the failed tidy-up left nothing half done.
  EXPECT_THAT(stored_photos("L1"), ElementsAre("p0@0", "p1@1"));
  EXPECT_TRUE(get_listing(pool(), "L1")) << "it succeeds once the database is free";
  EXPECT_THAT(stored_photos("L1"), ElementsAre("p1@0"));
}

TEST_F(GetListing, ADamagedPhotoRowDoesNotHideTheListing) {
  insert_listing("L1", "Lamp");
  insert_photo("p0", "L1", make_file("a.jpg"), 0);
  // SQLite stores text in a numeric column when it can't convert it, so the row exists but its
  // width can't be read as a number.
  insert_photo("bad", "L1", make_file("b.jpg"), 1, "2024-01-01T00:00:00+00:00", {{"image_width", "'wide'"}});

  ::testing::internal::CaptureStderr();
  auto detail = get_listing(pool(), "L1");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_THAT(photo_ids(detail->photos), ElementsAre("p0@0"));
  // The row left out is reported on stderr by its id, since the answer itself doesn't show that a
  // photo is missing.
  EXPECT_THAT(err, ::testing::HasSubstr("bad"));
  EXPECT_THAT(stored_photos("L1"), ElementsAre("p0@0", "bad@1")) << "a damaged row is never deleted";

  auto loaded = load_listing_with_photos(pool(), "L1");
  ASSERT_FALSE(loaded) << "publishing must not go ahead without a photo";
  EXPECT_THAT(loaded.error().message, ::testing::HasSubstr("`image_width`"));

  // A damaged row keeps its place when a gone photo before it is removed, so
  // the photos answered carry the positions stored, gaps and all.
  insert_listing("L2", "Vase");
  insert_photo("gone", "L2", (dir_ / "deleted.jpg").string(), 0);
  insert_photo("bad2", "L2", make_file("d.jpg"), 1, "2024-01-01T00:00:00+00:00", {{"image_width", "'wide'"}});
  insert_photo("p2", "L2", make_file("e.jpg"), 2);
  ::testing::internal::CaptureStderr();
  detail = get_listing(pool(), "L2");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(detail) << detail.error();
  // "gone" is deleted from 0, so bad2 moves from 1 to 0 and p2 from 2 to 1. The answer leaves out
  // bad2 but must not renumber p2 to 0.
  EXPECT_THAT(stored_photos("L2"), ElementsAre("bad2@0", "p2@1"));
  EXPECT_THAT(photo_ids(detail->photos), ElementsAre("p2@1"));
}

TEST_F(GetListing, LoadWithPhotosChecksNoFiles) {
  insert_listing("L1", "Lamp");
  // The path leads to no file, yet the row is answered and stays stored.
  insert_photo("p0", "L1", "/nowhere/a.jpg", 0);
  auto loaded = load_listing_with_photos(pool(), "L1");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->listing.title, "Lamp");
  EXPECT_EQ(loaded->photos.size(), 1u);
  EXPECT_THAT(stored_photos("L1"), ElementsAre("p0@0"));

  auto missing = load_listing_with_photos(pool(), "nope");
  ASSERT_FALSE(missing);
  // The text differs from get_listing's for the same case, so a caller can't match one message for
  // both.
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

}  // namespace
}  // namespace kerbonix::listings::testing
