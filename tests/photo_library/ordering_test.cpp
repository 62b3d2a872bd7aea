// A listing's photos: assigning, reordering and unassigning them.

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_db.hpp"
#include "photos/assignment.hpp"
#include "support/test_images.hpp"

namespace kerbonix::photos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks how photos get, change and lose their positions on a listing, and what each command does
// to the listing's timestamp and the change event. Tests set up rows with chosen positions on L1
// and L2, invoke assign, reorder or unassign, and compare the resulting "id@position" strings. The
// commands differ on purpose: assigning appends and leaves gaps, reordering writes list indexes
// without stamping, and unassigning renumbers what remains. The later fixture adds the background
// auto-crop that follows an assignment, where the app must be destroyed or an event awaited before
// rows are read.
class Ordering : public LibraryDb {
 protected:
  void SetUp() override {
    LibraryDb::SetUp();
    insert_listing("L1", "Lamp");
    insert_listing("L2", "Chair");
  }
  // Library photos named by the ids, files made.
  void library(std::initializer_list<std::string_view> ids) {
    for (std::string_view id : ids) insert_library_photo(id, make_file(std::string(id) + ".jpg"));
  }
  // Positions are taken as given, so a test can start from gaps or from numbers above zero.
  void on_listing(std::string_view listing_id, std::initializer_list<std::pair<std::string_view, int>> photos) {
    for (const auto& [id, position] : photos) {
      insert_photo(id, listing_id, make_file(std::string(id) + ".jpg"), position);
    }
  }
  // A photo on no listing reads as "<null>", the text this fixture gives for an SQL NULL.
  std::string listing_of(std::string_view id) {
    return text("SELECT listing_id FROM photos WHERE id = " + lit(id));
  }
};

// Numbering starts one above the highest position, or at 0 on an empty listing, and each entry of
// the request uses up a number whether or not it matches a photo. With 1 and 4 taken, a, b and c
// get 5, 6 and 7. For a, ghost, b the number 1 is lost. For a, b, a the first photo gets 0 and
// then 2, which leaves 0 free.
TEST_F(Ordering, AssignAppendsBehindTheHighestPositionInTheOrderGiven) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int>> on_l1;  // before
    std::vector<std::string> assign;
    std::vector<std::string> after;  // positions of L1
  } cases[] = {
      {"empty listing", {}, {"a", "b", "c"}, {"a@0", "b@1", "c@2"}},
      {"gaps below stay", {{"x", 1}, {"y", 4}}, {"a", "b", "c"}, {"x@1", "y@4", "a@5", "b@6", "c@7"}},
      {"a photo of the listing moves to the end", {{"x", 0}, {"y", 1}}, {"x"}, {"y@1", "x@2"}},
      {"an id of no photo uses its number", {}, {"a", "ghost", "b"}, {"a@0", "b@2"}},
      {"an id twice ends with the later number", {}, {"a", "b", "a"}, {"b@1", "a@2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the same ids, so the photos go before each one while L1 itself stays.
    exec("DELETE FROM photos");
    for (const auto& [id, position] : c.on_l1) insert_photo(id, "L1", make_file(id + ".jpg"), position);
    for (const char* id : {"a", "b", "c"}) insert_library_photo(id, make_file(std::string(id) + ".jpg"));
    Answer a = invoke("assign_photos", Json{{"listingId", "L1"}, {"photoIds", c.assign}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(a.value.is_null());
    EXPECT_THAT(positions("L1"), ElementsAreArray(c.after));
  }
}

// Two photos are assigned by one call, and one of them comes from L2, yet only a single event is
// sent. L2 keeps positions 0 and 2 because assigning does not renumber the listing a photo leaves.
TEST_F(Ordering, AssignMovesAPhotoFromAnotherListingAndStampsOnlyTheReceiver) {
  hold_clock();
  on_listing("L2", {{"m0", 0}, {"m1", 1}, {"m2", 2}});
  library({"a"});
  ASSERT_TRUE(invoke("assign_photos", Json{{"listingId", "L1"}, {"photoIds", {"a", "m1"}}}).ok);
  EXPECT_THAT(positions("L1"), ElementsAre("a@0", "m1@1"));
  EXPECT_THAT(positions("L2"), ElementsAre("m0@0", "m2@2")) << "the other listing keeps its gap";
  EXPECT_EQ(updated_at("L1"), kFixedTime);
  EXPECT_EQ(updated_at("L2"), "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(Ordering, AssignNothingOrToNoListing) {
  library({"a"});
  // An empty request succeeds before the listing is looked up, so even an unknown listing id
  // passes, and no event is sent.
  Answer empty = invoke("assign_photos", Json{{"listingId", "nope"}, {"photoIds", Json::array()}});
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_EQ(changed_events(), 0u);

  Answer unknown = invoke("assign_photos", Json{{"listingId", "nope"}, {"photoIds", {"a"}}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Listing not found. Refresh the list.");
  EXPECT_EQ(listing_of("a"), "<null>") << "nothing of the assignment stays";
  EXPECT_EQ(changed_events(), 0u);
}

// Two assignments to one listing at once: each reads the highest position
// inside its own write, so no two photos share a position.
TEST_F(Ordering, ConcurrentAssignmentsNeverSharePositions) {
  // Both threads get 40 ids of their own, so they compete for positions only and never for the
  // same photo.
  std::vector<std::string> first, second;
  for (int i = 0; i < 40; ++i) {
    first.push_back("a" + std::to_string(i));
    second.push_back("b" + std::to_string(i));
    insert_library_photo(first.back(), make_file(first.back()));
    insert_library_photo(second.back(), make_file(second.back()));
  }
  // The program's own busy wait, not the fixture's short one: here the two
  // writers are meant to wait for each other.
  auto shared = db::Pool::open(dir_ / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
  ASSERT_TRUE(shared) << shared.error().message;
  auto run = [&](const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      // One id per call makes 80 separate writes, which gives the two threads many chances to
      // interleave. The function is called directly because the pool has to be the one opened
      // above.
      auto done = assign_photos(*app_, **shared, "L1", {id});
      EXPECT_TRUE(done) << done.error();
    }
  };
  std::thread t1(run, first), t2(run, second);
  t1.join();
  t2.join();
  // With numbering from 0, 80 distinct positions and a highest of 79 mean that 0 to 79 are each
  // used once. A shared position would lower the distinct count.
  EXPECT_EQ(text("SELECT COUNT(DISTINCT order_index) FROM photos WHERE listing_id = 'L1'"), "80");
  EXPECT_EQ(text("SELECT MAX(order_index) FROM photos WHERE listing_id = 'L1'"), "79");
}

// An id gets its index in the request as its position, but only if it is on this listing. In a, x,
// c the x belongs to L2, so it stays at 9 there, index 1 is used by nobody and c gets 2. Photos
// not named keep their old numbers.
TEST_F(Ordering, UpdateOrderNumbersTheGivenIdsOnly) {
  struct Case {
    std::string name;
    std::vector<std::string> order;
    std::vector<std::string> after;
  } cases[] = {
      {"new order", {"b", "a", "c"}, {"b@0", "a@1", "c@2"}},
      {"an id off the listing keeps its place free", {"a", "x", "c"}, {"a@0", "c@2", "b@6"}},
      {"an id twice keeps the later place", {"a", "b", "a"}, {"b@1", "a@2", "c@7"}},
      {"photos left out keep theirs", {"c"}, {"c@0", "a@5", "b@6"}},
      {"nothing", {}, {"a@5", "b@6", "c@7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM photos");
    on_listing("L1", {{"a", 5}, {"b", 6}, {"c", 7}});
    on_listing("L2", {{"x", 9}});
    // The events pile up over the cases, so each case counts from here. The empty order also sends
    // one.
    const std::size_t before = changed_events();
    Answer a = invoke("update_photo_order", Json{{"listingId", "L1"}, {"photoIds", c.order}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_THAT(positions("L1"), ElementsAreArray(c.after));
    EXPECT_THAT(positions("L2"), ElementsAre("x@9"));
    EXPECT_EQ(changed_events(), before + 1);
  }
  EXPECT_EQ(updated_at("L1"), "2024-01-01T00:00:00+00:00") << "reordering does not stamp the listing";
}

// Only b leaves, since x is on L2 and the request names L1. The remaining positions 0, 2 and 7
// become 0, 1 and 2 in their old order, and b goes back to position 0 in the library.
TEST_F(Ordering, UnassignReturnsPhotosToTheLibraryAndClosesUp) {
  hold_clock();
  on_listing("L1", {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 7}});
  on_listing("L2", {{"x", 3}});
  Answer a = invoke("unassign_photos", Json{{"listingId", "L1"}, {"photoIds", {"b", "x"}}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_THAT(positions("L1"), ElementsAre("a@0", "c@1", "d@2"));
  EXPECT_EQ(listing_of("b"), "<null>");
  EXPECT_EQ(text("SELECT order_index FROM photos WHERE id = 'b'"), "0");
  EXPECT_THAT(positions("L2"), ElementsAre("x@3")) << "a photo of another listing is left alone";
  EXPECT_EQ(updated_at("L1"), kFixedTime);
  EXPECT_EQ(updated_at("L2"), "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(changed_events(), 1u);
}

// Unlike assigning, an empty request is not cut short here: 2 and 9 still become 0 and 1, and the
// listing is stamped.
TEST_F(Ordering, UnassignOfNothingStillClosesUpAndStamps) {
  hold_clock();
  on_listing("L1", {{"a", 2}, {"b", 9}});
  ASSERT_TRUE(invoke("unassign_photos", Json{{"listingId", "L1"}, {"photoIds", Json::array()}}).ok);
  EXPECT_THAT(positions("L1"), ElementsAre("a@0", "b@1"));
  EXPECT_EQ(updated_at("L1"), kFixedTime);
}

// A failure inside the write leaves the whole unassignment undone.
TEST_F(Ordering, AFailedUnassignChangesNothing) {
  on_listing("L1", {{"a", 0}, {"b", 1}, {"c", 2}});
  // The trigger makes the stamping of the listing fail. RAISE(ABORT) undoes only the failing
  // statement, so photo changes made earlier in the same write are gone only if the command rolls
  // back its whole transaction.
  exec("CREATE TRIGGER refuse_touch BEFORE UPDATE OF updated_at ON listings BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Answer a = invoke("unassign_photos", Json{{"listingId", "L1"}, {"photoIds", {"b"}}});
  EXPECT_FALSE(a.ok);
  EXPECT_THAT(a.value.get<std::string>(), ::testing::HasSubstr("refused"));
  EXPECT_THAT(positions("L1"), ElementsAre("a@0", "b@1", "c@2"));
  EXPECT_EQ(changed_events(), 0u);
}

// The error must name the argument that is missing or of the wrong type. Photo a sits at 3 so that
// a command which ran anyway, by closing up or renumbering, would show as a changed position.
TEST_F(Ordering, ArgumentsAreCheckedBeforeAnythingRuns) {
  on_listing("L1", {{"a", 3}});
  for (const char* command : {"assign_photos", "update_photo_order", "unassign_photos"}) {
    SCOPED_TRACE(command);
    Answer no_ids = invoke(command, Json{{"listingId", "L1"}});
    EXPECT_FALSE(no_ids.ok);
    EXPECT_THAT(no_ids.value.get<std::string>(), ::testing::HasSubstr("photoIds"));
    Answer bad_listing = invoke(command, Json{{"listingId", 5}, {"photoIds", {"a"}}});
    EXPECT_FALSE(bad_listing.ok);
    EXPECT_THAT(bad_listing.value.get<std::string>(), ::testing::HasSubstr("listingId"));
  }
  EXPECT_THAT(positions("L1"), ElementsAre("a@3"));
  EXPECT_EQ(changed_events(), 0u);
}

// After an assignment, photos without a crop are auto-cropped in the
// background when the setting is exactly "true"; the crops are announced once.
class AutoCropOnAssign : public Ordering {
 protected:
  // Four photos are cropped at once, each writing its row: the program's own
  // busy wait lets them queue for the database.
  void SetUp() override {
    // The base set-up has already built an app on the pool with the short wait. It is replaced
    // below by one on the patient pool.
    Ordering::SetUp();
    auto patient = db::Pool::open(dir_ / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
    ASSERT_TRUE(patient) << patient.error().message;
    patient_ = *patient;
    app_ = make_app(patient_);
  }
  void TearDown() override {
    // The app goes first, because destroying it waits for the background run, which still uses the
    // pool. The pool is then released before the base class clears up.
    app_.reset();
    patient_.reset();
    Ordering::TearDown();
  }
  // The extra columns are SQL text added behind the NULL listing, so a test can give a photo a
  // crop or a skip mark from the start.
  void library_image(std::string_view id, const platform::PixelImage& image, const Columns& extra = {}) {
    const auto path = dir_ / (std::string(id) + ".jpg");
    kerbonix::testing::write_image(path, image);
    insert_photo(id, "", path.string(), 0, "2024-01-01T00:00:00+00:00",
                 [&] {
                   Columns c{{"listing_id", "NULL"}};
                   c.insert(c.end(), extra.begin(), extra.end());
                   return c;
                 }());
  }
  // The box covers 0.3 to 0.7 of the width and about 0.27 to 0.67 of the height.
  static platform::PixelImage boxed() {
    return kerbonix::testing::boxed_image(200, 150, {250, 250, 250}, 60, 40, 80, 60, {20, 20, 160});
  }
  // The value is stored exactly as given, spaces included, and replaces an earlier one, so a test
  // can call this repeatedly.
  void set_auto_crop(std::string_view value) {
    exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('auto_crop_on_listing_add', " + lit(value) +
         ", '2024-01-01T00:00:00+00:00')");
  }
  // A NULL crop_x stands for no crop at all. The skip mark is shown beside it to tell a photo that
  // was tried without success from one that was not tried.
  std::string crop_of(std::string_view id) {
    auto r = rows("SELECT crop_x, crop_width, auto_crop_skip_on_assign FROM photos WHERE id = " + lit(id));
    if (r.empty()) return "<no row>";
    return std::string(r[0].is_null(0) ? "no crop" : "crop") + " skip=" + std::to_string(r[0].get_int(2));
  }

  // Held by the fixture so that a test can destroy the app and build another on the same pool.
  db::PoolPtr patient_;
};

TEST_F(AutoCropOnAssign, CropsTheCandidatesAndAnnouncesOnceMore) {
  set_auto_crop("true");
  library_image("boxed", boxed());
  library_image("plain", kerbonix::testing::solid_image(200, 150, {250, 250, 250}));
  library_image("cropped", boxed(),
                {{"crop_x", "0.5"}, {"crop_y", "0.5"}, {"crop_width", "0.25"}, {"crop_height", "0.25"}});
  library_image("passed-over", boxed(), {{"auto_crop_skip_on_assign", "1"}});

  Answer a =
      invoke("assign_photos", Json{{"listingId", "L1"}, {"photoIds", {"boxed", "plain", "cropped", "passed-over"}}});
  ASSERT_TRUE(a.ok) << a.value;
  // The first event comes from the assignment, the second from the finished crops. Reading the
  // rows before the second could find them not yet written.
  ASSERT_TRUE(app_->wait_for_events_named("listings:changed", 2));
  EXPECT_EQ(crop_of("boxed"), "crop skip=0");
  const double x = std::stod(text("SELECT crop_x FROM photos WHERE id = 'boxed'"));
  EXPECT_NEAR(x, 0.3, 0.1) << "the box starts at 60 of 200";
  EXPECT_EQ(crop_of("plain"), "no crop skip=1") << "nothing found: later assignments pass it over";
  EXPECT_EQ(text("SELECT crop_x FROM photos WHERE id = 'cropped'"), "0.5") << "an existing crop stays";
  EXPECT_EQ(crop_of("passed-over"), "no crop skip=1");
  EXPECT_THAT(positions("L1"), ElementsAre("boxed@0", "plain@1", "cropped@2", "passed-over@3"));
}

TEST_F(AutoCropOnAssign, OnlyTheExactWordTurnsItOn) {
  for (const char* value : {"True", "1", " true"}) {
    SCOPED_TRACE(value);
    set_auto_crop(value);
    exec("DELETE FROM photos");
    library_image("boxed", boxed());
    ASSERT_TRUE(invoke("assign_photos", Json{{"listingId", "L1"}, {"photoIds", {"boxed"}}}).ok);
    app_.reset();  // waits for the background run
    EXPECT_EQ(crop_of("boxed"), "no crop skip=0");
    // The next case needs a running app again, on the same patient pool.
    app_ = make_app(patient_);
  }
}

}  // namespace
}  // namespace kerbonix::photos::testing
