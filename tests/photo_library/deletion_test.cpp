// Deleting photos: rows, positions, listing stamps, and the stored files,
// which go only when no other photo row still names them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_db.hpp"

namespace kerbonix::photos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class Deletion : public LibraryDb {
 protected:
  void SetUp() override {
    LibraryDb::SetUp();
    insert_listing("L1", "Lamp");
    insert_listing("L2", "Chair");
    insert_listing("L3", "Desk");
  }
  std::vector<std::string> photo_ids() {
    std::vector<std::string> out;
    for (const auto& r : rows("SELECT id FROM photos ORDER BY id")) out.push_back(r.get_text(0));
    return out;
  }
  // A stored image with a crop backup beside it.
  std::string stored_with_backup(std::string_view name) {
    const std::string path = store_file(name);
    store_file(std::string(name) + ".crop.bak", "backup");
    return path;
  }
};

// A duplicated listing's photo rows name the original's files: deleting either
// row leaves the files to the other; deleting the last one removes them.
TEST_F(Deletion, ASharedFileStaysUntilNoRowNamesIt) {
  struct Case {
    std::string name;
    std::function<Answer(const std::string&)> remove;
  } cases[] = {
      {"delete_photo", [this](const std::string& id) { return invoke("delete_photo", Json{{"id", id}}); }},
      {"delete_photos", [this](const std::string& id) { return invoke("delete_photos", Json{{"ids", {id, id}}}); }},
      {"delete_photo_folder",
       [this](const std::string& id) {
         exec("UPDATE photos SET folder_id = 'F-" + id + "' WHERE id = " + lit(id));
         return invoke("delete_photo_folder", Json{{"id", "F-" + id}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM photos");
    const std::string file = stored_with_backup("shared.jpg");
    const std::string backup = file + ".crop.bak";
    insert_photo("orig", "L1", file, 0);
    insert_photo("copy", "L2", file, 0);  // as duplicating L1 writes it

    Answer first = c.remove("orig");
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_THAT(photo_ids(), ElementsAre("copy"));
    EXPECT_TRUE(exists(file)) << "the copy still shows this file";
    EXPECT_TRUE(exists(backup)) << "the copy can still undo its crop";

    Answer last = c.remove("copy");
    ASSERT_TRUE(last.ok) << last.value;
    EXPECT_THAT(photo_ids(), IsEmpty());
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(backup));
  }
}

// The look for rows naming a file and the file's removal share one write: a
// row another writer is committing (a listing being duplicated) lands either
// before the look, and keeps the file, or after the removal; never between.
TEST_F(Deletion, AFileGoesOnlyWhenTheWriteThatRemovesItFindsNoRowNamingIt) {
  const std::string file = stored_with_backup("held.jpg");
  // The remover meets a held lock at once, and pauses on the program clock.
  db::OpenOptions impatient;
  impatient.busy_timeout = std::chrono::milliseconds(0);
  auto pool = db::Pool::open(dir_ / "kerbonix.db", impatient, db::PoolOptions{});
  ASSERT_TRUE(pool);
  auto writer = db::Connection::open(dir_ / "kerbonix.db", db::OpenOptions{});
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(writer->exec("INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at) "
                           "VALUES ('copy', 'L2', " + lit(file) + ", 'h', 0, 'x')"));

  // While the remover pauses, the writer commits.
  std::vector<std::chrono::nanoseconds> pauses;
  set_clock_override({.sleep = [&](std::chrono::nanoseconds d) {
    pauses.push_back(d);
    if (writer->in_transaction()) {
      EXPECT_TRUE(writer->exec("COMMIT"));
    }
  }});
  remove_unreferenced_photo_files(**pool, *app_, {file});
  EXPECT_FALSE(pauses.empty()) << "the remover never waited for the write lock";
  EXPECT_TRUE(exists(file)) << "the committed copy names this file";
  EXPECT_TRUE(exists(file + ".crop.bak"));

  exec("DELETE FROM photos WHERE id = 'copy'");
  remove_unreferenced_photo_files(**pool, *app_, {file});
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(file + ".crop.bak"));
}

TEST_F(Deletion, DeletePhotoMovesOnlyTheLaterPhotosUp) {
  hold_clock();
  insert_photo("a", "L1", make_file("a.jpg"), 0);
  insert_photo("b", "L1", make_file("b.jpg"), 2);
  insert_photo("c", "L1", make_file("c.jpg"), 5);
  const std::string file = stored_with_backup("b-store.jpg");
  exec("UPDATE photos SET file_path = " + lit(file) + " WHERE id = 'b'");

  Answer a = invoke("delete_photo", Json{{"id", "b"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_TRUE(a.value.is_null());
  EXPECT_THAT(positions("L1"), ElementsAre("a@0", "c@4")) << "earlier gaps stay";
  EXPECT_EQ(updated_at("L1"), kFixedTime);
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(file + ".crop.bak"));
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(Deletion, DeletePhotoOfTheLibraryOrOfNothing) {
  insert_library_photo("free", make_file("free.jpg"));
  insert_photo("a", "L1", make_file("a.jpg"), 3);

  Answer missing = invoke("delete_photo", Json{{"id", "nope"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Photo not found. Refresh the photo library and try again.");
  EXPECT_EQ(changed_events(), 0u);

  Answer free = invoke("delete_photo", Json{{"id", "free"}});
  ASSERT_TRUE(free.ok) << free.value;
  EXPECT_THAT(photo_ids(), ElementsAre("a"));
  EXPECT_THAT(positions("L1"), ElementsAre("a@3"));
  EXPECT_EQ(updated_at("L1"), "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(changed_events(), 1u) << "announced even without a listing";
}

// A row too damaged to be shown in a list can still be deleted.
TEST_F(Deletion, ADamagedRowCanBeDeleted) {
  insert_photo("bad1", "L1", store_file("bad1.jpg"), 0);
  insert_photo("bad2", "L1", store_file("bad2.jpg"), 1);
  insert_photo("good", "L1", store_file("good.jpg"), 2);
  exec("UPDATE photos SET hash = X'00', created_at = X'01' WHERE id IN ('bad1', 'bad2')");
  Answer one = invoke("delete_photo", Json{{"id", "bad1"}});
  ASSERT_TRUE(one.ok) << one.value;
  Answer batch = invoke("delete_photos", Json{{"ids", {"bad2"}}});
  ASSERT_TRUE(batch.ok) << batch.value;
  EXPECT_THAT(positions("L1"), ElementsAre("good@0"));
}

TEST_F(Deletion, DeletePhotosRenumbersAndStampsEachListingOnce) {
  hold_clock();
  insert_photo("a0", "L1", make_file("a0.jpg"), 0);
  insert_photo("a2", "L1", make_file("a2.jpg"), 2);
  insert_photo("a5", "L1", make_file("a5.jpg"), 5);
  insert_photo("a7", "L1", make_file("a7.jpg"), 7);
  insert_photo("b0", "L2", make_file("b0.jpg"), 0);
  insert_photo("c0", "L3", make_file("c0.jpg"), 4);
  insert_library_photo("free", make_file("free.jpg"));

  Answer a = invoke("delete_photos", Json{{"ids", {"a7", "b0", "a7", "ghost", "free"}}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_THAT(photo_ids(), ElementsAre("a0", "a2", "a5", "c0"));
  EXPECT_THAT(positions("L1"), ElementsAre("a0@0", "a2@1", "a5@2")) << "numbered afresh";
  EXPECT_THAT(positions("L3"), ElementsAre("c0@4")) << "an untouched listing keeps its order";
  EXPECT_EQ(updated_at("L1"), kFixedTime);
  EXPECT_EQ(updated_at("L2"), kFixedTime) << "a listing left with no photos is stamped too";
  EXPECT_EQ(updated_at("L3"), "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(Deletion, DeletePhotosOfNothingWritesAndAnnouncesNothing) {
  insert_photo("a", "L1", make_file("a.jpg"), 0);
  for (const Json& ids : {Json::array(), Json{"ghost", "ghost2"}}) {
    Answer a = invoke("delete_photos", Json{{"ids", ids}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(a.value.is_null());
  }
  EXPECT_THAT(photo_ids(), ElementsAre("a"));
  EXPECT_EQ(updated_at("L1"), "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(changed_events(), 0u);
}

// Files go after the rows: a failed write removes no file, and a file that
// can't be removed never stops a deletion (it is reported instead). Only the
// photo store is ever cleaned: a row naming a file elsewhere names one of the
// user's own.
TEST_F(Deletion, FilesFollowTheCommittedRows) {
  const std::string file = store_file("a.jpg");
  insert_photo("a", "L1", file, 0);
  exec("CREATE TRIGGER refuse_touch BEFORE UPDATE OF updated_at ON listings BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Answer refused = invoke("delete_photos", Json{{"ids", {"a"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.value.get<std::string>(), HasSubstr("refused"));
  EXPECT_THAT(photo_ids(), ElementsAre("a"));
  EXPECT_TRUE(exists(file)) << "the photo is still there, so is its image";
  exec("DROP TRIGGER refuse_touch");

  // A directory that is not empty can't be removed as a file; a file already
  // gone is no warning at all.
  const std::filesystem::path stuck = std::filesystem::path(file).parent_path() / "stuck.jpg";
  std::filesystem::create_directories(stuck / "inside");
  insert_photo("stuck", "L1", stuck.string(), 1);
  insert_photo("gone", "L1", (std::filesystem::path(file).parent_path() / "gone.jpg").string(), 2);
  const std::string own = make_file("own.jpg");
  insert_photo("own", "L1", own, 3);
  ::testing::internal::CaptureStderr();
  Answer a = invoke("delete_photos", Json{{"ids", {"a", "stuck", "gone", "own"}}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_THAT(photo_ids(), IsEmpty());
  EXPECT_FALSE(exists(file));
  EXPECT_TRUE(exists(own)) << "a file outside the photo store is never removed";
  EXPECT_THAT(err, HasSubstr(stuck.string() + ": ")) << "one line names the file that stayed";
  EXPECT_THAT(err, ::testing::Not(HasSubstr("gone.jpg")));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("crop.bak")));
}

}  // namespace
}  // namespace kerbonix::photos::testing
