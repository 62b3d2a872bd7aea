// Photo folders: creating, listing, renaming, moving photos between them and
// deleting a folder with everything below it.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_db.hpp"

namespace kerbonix::photos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Folders : public LibraryDb {
 protected:
  Answer create(std::string_view name, const Json& parent = nullptr) {
    return invoke("create_photo_folder", Json{{"name", name}, {"parentId", parent}});
  }
  std::vector<std::string> folder_names() {
    Answer list = invoke("list_photo_folders", Json::object());
    EXPECT_TRUE(list.ok) << list.value;
    std::vector<std::string> out;
    for (const auto& f : list.value) out.push_back(f["name"].get<std::string>());
    return out;
  }
  std::vector<std::string> ids(std::string_view sql) {
    std::vector<std::string> out;
    for (const auto& r : rows(sql)) out.push_back(r.get_text(0));
    return out;
  }
};

TEST_F(Folders, CreateTrimsTheNameAndAnswersTheStoredFolder) {
  hold_clock();
  Answer top = create("  Shoes\u3000 ");
  ASSERT_TRUE(top.ok) << top.value;
  EXPECT_EQ(top.value["name"], "Shoes");
  EXPECT_TRUE(top.value["parent_id"].is_null());
  EXPECT_EQ(top.value["created_at"], kFixedTime);
  EXPECT_EQ(top.value["updated_at"], kFixedTime);
  std::vector<std::string> keys;
  for (const auto& [k, v] : top.value.items()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("id", "parent_id", "name", "created_at", "updated_at"));
  EXPECT_EQ(top.value["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(text("SELECT name FROM photo_folders WHERE id = " + lit(top.value["id"].get<std::string>())), "Shoes");
  EXPECT_EQ(changed_events(), 1u);
}

// Names are kept apart among one parent's children, compared exactly after
// trimming; top-level folders may share a name.
TEST_F(Folders, NamesAreUniqueAmongSiblingsOnly) {
  insert_folder("A", "", "Boxes");
  insert_folder("B", "", "Bags");
  struct Case {
    std::string name;
    Json parent;
    std::string error;  // empty: created
  } cases[] = {
      {"Shoes", "A", ""},
      {" Shoes  ", "A", "A folder with that name already exists."},
      {"shoes", "A", ""},
      {"Shoes", "B", ""},
      {"Shoes", nullptr, ""},
      {"Shoes", nullptr, ""},
      {"", nullptr, "Folder name is required."},
      {" \t\u00a0\u3000", "A", "Folder name is required."},
      {"Shoes", "", "Parent folder not found."},
      {"Shoes", " A", "Parent folder not found."},
      {"Shoes", "nope", "Parent folder not found."},
  };
  std::size_t created = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " under " + c.parent.dump());
    Answer a = create(c.name, c.parent);
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok) << a.value;
      EXPECT_EQ(a.value["parent_id"], c.parent);
      ++created;
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, c.error);
    }
    EXPECT_EQ(changed_events(), created) << "only a created folder is announced";
  }
  EXPECT_EQ(text("SELECT COUNT(*) FROM photo_folders"), std::to_string(2 + created));
}

TEST_F(Folders, ListIsByNameWithoutRegardToCase) {
  EXPECT_THAT(folder_names(), IsEmpty());
  for (const char* name : {"cherry", "Banana", "apple", "Apple"}) ASSERT_TRUE(create(name).ok);
  ASSERT_TRUE(invoke("create_photo_folder", Json{{"name", "child"}}).ok);
  EXPECT_THAT(folder_names(), ElementsAre("Apple", "apple", "Banana", "cherry", "child"));
  EXPECT_EQ(changed_events(), 5u);
}

TEST_F(Folders, AFolderRowThatCannotBeReadIsLeftOutOfTheList) {
  insert_folder("A", "", "Boxes");
  exec("INSERT INTO photo_folders (id, parent_id, name, created_at, updated_at) "
       "VALUES ('bad', NULL, 'Broken', X'00', 'x')");
  EXPECT_THAT(folder_names(), ElementsAre("Boxes"));
}

TEST_F(Folders, RenameTrimsRefreshesAndKeepsSiblingsApart) {
  insert_folder("A", "", "Boxes");
  insert_folder("A1", "A", "Shoes");
  insert_folder("A2", "A", "Hats");
  insert_folder("R", "", "Hats");
  hold_clock();

  Answer same = invoke("rename_photo_folder", Json{{"id", "A2"}, {"name", " Hats "}});
  ASSERT_TRUE(same.ok) << same.value;
  EXPECT_EQ(same.value["name"], "Hats");
  EXPECT_EQ(same.value["parent_id"], "A");
  EXPECT_EQ(same.value["created_at"], "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(same.value["updated_at"], kFixedTime) << "renaming to the same name still refreshes";

  Answer clash = invoke("rename_photo_folder", Json{{"id", "A2"}, {"name", "Shoes"}});
  EXPECT_FALSE(clash.ok);
  EXPECT_EQ(clash.value, "A folder with that name already exists.");

  EXPECT_TRUE(invoke("rename_photo_folder", Json{{"id", "A2"}, {"name", "shoes"}}).ok);
  EXPECT_TRUE(invoke("rename_photo_folder", Json{{"id", "R"}, {"name", "Boxes"}}).ok) << "top-level names may repeat";

  Answer blank = invoke("rename_photo_folder", Json{{"id", "R"}, {"name", "\u3000"}});
  EXPECT_EQ(blank.value, "Folder name is required.");
  Answer missing = invoke("rename_photo_folder", Json{{"id", "nope"}, {"name", "X"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Folder not found.");

  EXPECT_EQ(changed_events(), 3u) << "failed renames announce nothing";
  EXPECT_THAT(folder_names(), ElementsAre("Boxes", "Boxes", "Shoes", "shoes"));
}

TEST_F(Folders, MovingPhotosChangesOnlyTheirFolder) {
  insert_folder("F", "", "Shoes");
  insert_folder("G", "", "Hats");
  insert_listing("L1", "Lamp");
  insert_photo("p1", "L1", make_file("a.jpg"), 3, "2024-01-01T00:00:00+00:00", {{"folder_id", "'G'"}});
  insert_library_photo("p2", make_file("b.jpg"));
  insert_library_photo("p3", make_file("c.jpg"), "G");

  Answer nothing = invoke("move_photos_to_folder", Json{{"photoIds", Json::array()}, {"folderId", "nope"}});
  ASSERT_TRUE(nothing.ok) << "an empty selection checks nothing";
  EXPECT_EQ(changed_events(), 0u);

  Answer unknown = invoke("move_photos_to_folder", Json{{"photoIds", {"p1", "p2"}}, {"folderId", "nope"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Folder not found.");
  EXPECT_THAT(ids("SELECT id FROM photos WHERE folder_id = 'G' ORDER BY id"), ElementsAre("p1", "p3"));

  Answer moved = invoke("move_photos_to_folder", Json{{"photoIds", {"p1", "p2", "p2", "ghost"}}, {"folderId", "F"}});
  ASSERT_TRUE(moved.ok) << moved.value;
  EXPECT_TRUE(moved.value.is_null());
  EXPECT_THAT(ids("SELECT id FROM photos WHERE folder_id = 'F' ORDER BY id"), ElementsAre("p1", "p2"));
  EXPECT_THAT(positions("L1"), ElementsAre("p1@3")) << "listing and position stay";
  EXPECT_EQ(updated_at("L1"), "2024-01-01T00:00:00+00:00");

  ASSERT_TRUE(invoke("move_photos_to_folder", Json{{"photoIds", {"p1", "p3"}}}).ok) << "no folder: out of every folder";
  EXPECT_THAT(ids("SELECT id FROM photos WHERE folder_id IS NULL ORDER BY id"), ElementsAre("p1", "p3"));
  EXPECT_EQ(changed_events(), 2u);
}

class FolderDeletion : public Folders {};

TEST_F(FolderDeletion, TakesTheSubtreeAndItsPhotosAndClosesUpListings) {
  hold_clock();
  // P holds A and its sibling D; A > B > C. Listing L1 has photos in A and C
  // and one outside the tree.
  insert_folder("P", "", "Parent");
  insert_folder("A", "P", "A");
  insert_folder("D", "P", "D");
  insert_folder("B", "A", "B");
  insert_folder("C", "B", "C");
  insert_listing("L1", "Lamp");
  insert_listing("L2", "Chair");
  const std::string in_a = store_file("in-a.jpg");
  const std::string in_c = store_file("in-c.jpg");
  const std::string kept = store_file("kept.jpg");
  insert_photo("l0", "L1", in_a, 0, "2024-01-01T00:00:00+00:00", {{"folder_id", "'A'"}});
  insert_photo("l1", "L1", kept, 1, "2024-01-01T00:00:00+00:00", {{"folder_id", "'D'"}});
  insert_photo("l2", "L1", in_c, 2, "2024-01-01T00:00:00+00:00", {{"folder_id", "'C'"}});
  insert_photo("l3", "L1", make_file("also-kept.jpg"), 3);
  insert_library_photo("b0", make_file("in-b.jpg"), "B");

  Answer done = invoke("delete_photo_folder", Json{{"id", "A"}});
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_TRUE(done.value.is_null());
  EXPECT_THAT(ids("SELECT id FROM photo_folders ORDER BY id"), ElementsAre("D", "P"));
  EXPECT_THAT(ids("SELECT id FROM photos ORDER BY id"), ElementsAre("l1", "l3"));
  EXPECT_THAT(positions("L1"), ElementsAre("l1@0", "l3@1"));
  EXPECT_EQ(updated_at("L1"), kFixedTime);
  EXPECT_EQ(updated_at("L2"), "2024-01-01T00:00:00+00:00");
  EXPECT_FALSE(exists(in_a));
  EXPECT_FALSE(exists(in_c));
  EXPECT_TRUE(exists(kept));
  EXPECT_EQ(changed_events(), 2u) << "one for the photos, one for the folders";
}

TEST_F(FolderDeletion, AnEmptyFolderIsAnnouncedOnce) {
  insert_folder("A", "", "A");
  ASSERT_TRUE(invoke("delete_photo_folder", Json{{"id", "A"}}).ok);
  EXPECT_THAT(ids("SELECT id FROM photo_folders"), IsEmpty());
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(FolderDeletion, ALoopInTheParentLinksEnds) {
  insert_folder("X", "", "X");
  insert_folder("Y", "X", "Y");
  insert_folder("Z", "Y", "Z");
  insert_folder("Other", "", "Other");
  exec("UPDATE photo_folders SET parent_id = 'Z' WHERE id = 'X'");
  ASSERT_TRUE(invoke("delete_photo_folder", Json{{"id", "Y"}}).ok);
  EXPECT_THAT(ids("SELECT id FROM photo_folders"), ElementsAre("Other"));
}

TEST_F(FolderDeletion, AnIdOfNoFolderStillTakesThePhotosThatNameIt) {
  insert_folder("A", "", "A");
  insert_library_photo("orphan", make_file("o.jpg"), "gone");
  insert_library_photo("kept", make_file("k.jpg"), "A");
  ASSERT_TRUE(invoke("delete_photo_folder", Json{{"id", "gone"}}).ok);
  EXPECT_THAT(ids("SELECT id FROM photos"), ElementsAre("kept"));
  EXPECT_THAT(ids("SELECT id FROM photo_folders"), ElementsAre("A"));
}

}  // namespace
}  // namespace kerbonix::photos::testing
