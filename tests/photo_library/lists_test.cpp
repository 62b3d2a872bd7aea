// The photo lists: newest first, kept in step with the files on disk.

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_db.hpp"
#include "support/test_images.hpp"

namespace kerbonix::photos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the list commands and get_listing through the dispatch and compares each answer with the
// rows left in the database, because reading here also writes. Photos whose files are missing lose
// their rows, the listing they were on is renumbered and stamped, and unknown image sizes are read
// from the files and stored. Each test inserts rows for files it did or did not create, invokes a
// command, then checks both the answer and the tables. The listing L1 exists before each test
// body, so photos can be put on it at once.
class Lists : public LibraryDb {
 protected:
  void SetUp() override {
    LibraryDb::SetUp();
    insert_listing("L1", "Lamp");
  }
  // "id@order_index" of a list answer, in its order.
  std::vector<std::string> listed(std::string_view command) {
    // Both list commands take no arguments, so an empty object is passed. A failed answer is
    // reported with its error text.
    Answer a = invoke(command, Json::object());
    EXPECT_TRUE(a.ok) << a.value;
    std::vector<std::string> out;
    for (const auto& p : a.value) {
      out.push_back(p["id"].get<std::string>() + "@" + std::to_string(p["order_index"].get<std::int64_t>()));
    }
    return out;
  }
};

// The two photos of 1 February share a creation time and must come out as mid-b, then mid-a, so a
// tie broken by ascending id would fail here.
TEST_F(Lists, NewestFirstAndTheUnassignedAlone) {
  EXPECT_THAT(listed("list_photos"), IsEmpty());
  insert_photo("old", "L1", make_file("old.jpg"), 0, "2024-01-01T00:00:00+00:00");
  insert_photo("new", "L1", make_file("new.jpg"), 1, "2024-03-01T00:00:00+00:00");
  insert_library_photo("mid-b", make_file("mid-b.jpg"), {}, "2024-02-01T00:00:00+00:00");
  insert_library_photo("mid-a", make_file("mid-a.jpg"), {}, "2024-02-01T00:00:00+00:00");
  EXPECT_THAT(listed("list_photos"), ElementsAre("new@1", "mid-b@0", "mid-a@0", "old@0"));
  EXPECT_THAT(listed("list_unassigned_photos"), ElementsAre("mid-b@0", "mid-a@0"));

  Answer a = invoke("list_photos", Json::object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : a.value[0].items()) keys.push_back(k);
  // ElementsAre compares order as well as content, so adding, renaming or moving a field of the
  // answer breaks this check.
  EXPECT_THAT(keys, ElementsAre("id", "listing_id", "folder_id", "file_path", "file_name", "file_size_bytes",
                                "file_created_at", "file_modified_at", "exif_captured_at", "hash", "image_width",
                                "image_height", "rotation_degrees", "crop_x", "crop_y", "crop_width", "crop_height",
                                "auto_crop_skip_on_assign", "order_index", "created_at"));
  EXPECT_EQ(changed_events(), 0u) << "reading announces nothing";
}

// The files of p1 and free-gone are never created. Dropping p1 leaves positions 0 and 5 on L1,
// which close up to 0 and 1, and the first answer already shows p5 at 1 instead of the old 5.
TEST_F(Lists, APhotoWhoseFileIsGoneLeavesTheListAndItsListingClosesUp) {
  hold_clock();
  insert_photo("p0", "L1", make_file("p0.jpg"), 0, "2024-01-01T00:00:00+00:00");
  insert_photo("p1", "L1", (dir_ / "deleted.jpg").string(), 1, "2024-01-02T00:00:00+00:00");
  insert_photo("p5", "L1", make_file("p5.jpg"), 5, "2024-01-03T00:00:00+00:00");
  insert_library_photo("free-gone", (dir_ / "gone.jpg").string(), {}, "2024-01-04T00:00:00+00:00");

  EXPECT_THAT(listed("list_photos"), ElementsAre("p5@1", "p0@0"));
  EXPECT_THAT(positions("L1"), ElementsAre("p0@0", "p5@1"));
  EXPECT_EQ(updated_at("L1"), kFixedTime);
  EXPECT_EQ(text("SELECT COUNT(*) FROM photos"), "2");
  EXPECT_THAT(listed("list_photos"), ElementsAre("p5@1", "p0@0")) << "the second read finds nothing to remove";
}

// The file of p0 is missing too, but p0 is on L1, so this command must neither remove its row nor
// stamp the listing.
TEST_F(Lists, TheUnassignedListNeverTouchesAListing) {
  insert_photo("p0", "L1", (dir_ / "gone-too.jpg").string(), 0);
  insert_library_photo("free-gone", (dir_ / "gone.jpg").string());
  insert_library_photo("free", make_file("free.jpg"));
  EXPECT_THAT(listed("list_unassigned_photos"), ElementsAre("free@0"));
  EXPECT_THAT(positions("L1"), ElementsAre("p0@0")) << "only the unassigned photos were checked";
  EXPECT_EQ(updated_at("L1"), "2024-01-01T00:00:00+00:00");
}

TEST_F(Lists, ARowThatCannotBeReadIsLeftOutNotTheWholeList) {
  insert_library_photo("good", make_file("good.jpg"));
  insert_library_photo("bad", make_file("bad.jpg"));
  // SQLite keeps a blob as a blob even in a text column, so this row can no longer be read as a
  // photo. Its file exists, which rules out the missing-file removal as the reason it is left out.
  exec("UPDATE photos SET hash = X'00' WHERE id = 'bad'");
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(listed("list_photos"), ElementsAre("good@0"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("left out photo bad"));
}

// A size not known yet is read from the image header and stored; a file whose
// header can't be read keeps the stored size and is reported, and the rest of
// the answer comes as usual.
class Sizes : public Lists {
 protected:
  std::string jpeg(std::string_view name, std::uint32_t width, std::uint32_t height) {
    const auto path = dir_ / name;
    kerbonix::testing::write_image(path, kerbonix::testing::solid_image(width, height, {200, 10, 10}));
    return path.string();
  }
  std::string stored_size(std::string_view id) {
    auto r = rows("SELECT image_width, image_height FROM photos WHERE id = " + lit(id));
    return r.empty() ? "<no row>" : std::to_string(r[0].get_int(0)) + "x" + std::to_string(r[0].get_int(1));
  }
  static std::string size_of(const Json& photo) {
    return std::to_string(photo["image_width"].get<std::int64_t>()) + "x" +
           std::to_string(photo["image_height"].get<std::int64_t>());
  }
  // Width and height are SQL text placed in the insert as they are, so "-1" and "0" arrive as
  // numbers.
  void insert_sized(std::string_view id, std::string_view listing_id, const std::string& file, int position,
                    std::string_view width, std::string_view height) {
    insert_photo(id, listing_id, file, position, "2024-01-01T00:00:00+00:00",
                 {{"image_width", std::string(width)}, {"image_height", std::string(height)}});
  }
};

// One unusable side is enough to replace both: half is stored as 640x0 and becomes 40x30, not
// 640x30. Negative sizes count as unknown as well. The file of known is really 40x30, so a
// needless second read would show up as a changed size.
TEST_F(Sizes, ListsFillInMissingSizesFromTheFile) {
  insert_sized("half", "L1", jpeg("half.jpg", 40, 30), 0, "640", "0");
  insert_sized("neg", "L1", jpeg("neg.jpg", 12, 34), 1, "-1", "-1");
  insert_sized("known", "L1", jpeg("known.jpg", 40, 30), 2, "640", "480");
  insert_sized("broken", "L1", make_file_with("broken.jpg", "not an image"), 3, "0", "0");

  ::testing::internal::CaptureStderr();
  Answer a = invoke("list_photos", Json::object());
  // The capture ends before the first ASSERT, which could leave the test early and keep stderr
  // captured for the tests that follow.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a.ok) << a.value;
  std::map<std::string, std::string> answered;
  for (const auto& p : a.value) answered[p["id"].get<std::string>()] = size_of(p);
  EXPECT_EQ(answered["half"], "40x30");
  EXPECT_EQ(answered["neg"], "12x34");
  EXPECT_EQ(answered["known"], "640x480") << "a known size is not read again";
  EXPECT_EQ(answered["broken"], "0x0") << "shown with its stored size";
  EXPECT_EQ(stored_size("half"), "40x30");
  EXPECT_EQ(stored_size("neg"), "12x34");
  EXPECT_EQ(stored_size("known"), "640x480");
  EXPECT_EQ(stored_size("broken"), "0x0");
  // The report has to name both the photo and its file.
  EXPECT_THAT(err, ::testing::HasSubstr("photo broken"));
  EXPECT_THAT(err, ::testing::HasSubstr("broken.jpg"));
}

// Opening a listing applies the same upkeep as the lists: p1 has no file and goes, p2 moves from
// position 2 to 1, and both remaining sizes are filled in the answer and in the rows.
TEST_F(Sizes, OpeningAListingFillsInItsPhotoSizes) {
  insert_sized("p0", "L1", jpeg("p0.jpg", 64, 48), 0, "0", "0");
  insert_sized("p1", "L1", (dir_ / "gone.jpg").string(), 1, "0", "0");
  insert_sized("p2", "L1", jpeg("p2.png", 20, 10), 2, "0", "0");
  Answer a = invoke("get_listing", Json{{"id", "L1"}});
  ASSERT_TRUE(a.ok) << a.value;
  ASSERT_EQ(a.value["photos"].size(), 2u);
  EXPECT_EQ(size_of(a.value["photos"][0]), "64x48");
  EXPECT_EQ(size_of(a.value["photos"][1]), "20x10");
  EXPECT_EQ(a.value["photos"][1]["order_index"], 1);
  EXPECT_EQ(stored_size("p0"), "64x48");
  EXPECT_EQ(stored_size("p2"), "20x10");
}

}  // namespace
}  // namespace kerbonix::photos::testing
