// The photo lists: newest first, kept in step with the files on disk.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_db.hpp"

namespace kerbonix::photos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Lists : public LibraryDb {
 protected:
  void SetUp() override {
    LibraryDb::SetUp();
    insert_listing("L1", "Lamp");
  }
  // "id@order_index" of a list answer, in its order.
  std::vector<std::string> listed(std::string_view command) {
    Answer a = invoke(command, Json::object());
    EXPECT_TRUE(a.ok) << a.value;
    std::vector<std::string> out;
    for (const auto& p : a.value) {
      out.push_back(p["id"].get<std::string>() + "@" + std::to_string(p["order_index"].get<std::int64_t>()));
    }
    return out;
  }
};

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
  EXPECT_THAT(keys, ElementsAre("id", "listing_id", "folder_id", "file_path", "file_name", "file_size_bytes",
                                "file_created_at", "file_modified_at", "exif_captured_at", "hash", "image_width",
                                "image_height", "rotation_degrees", "crop_x", "crop_y", "crop_width", "crop_height",
                                "auto_crop_skip_on_assign", "order_index", "created_at"));
  EXPECT_EQ(changed_events(), 0u) << "reading announces nothing";
}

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
  exec("UPDATE photos SET hash = X'00' WHERE id = 'bad'");
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(listed("list_photos"), ElementsAre("good@0"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("left out photo bad"));
}

}  // namespace
}  // namespace kerbonix::photos::testing
