// The photo commands that change one photo, called as the front end calls
// them: turning, baking, cropping (with learning), auto-crop and undo, and
// what they do to rows, stored images and files other rows still name.

#include <gtest/gtest.h>

#include <thread>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "listings/listing_edit.hpp"
#include "photos/auto_crop.hpp"
#include "photos/ingest.hpp"
#include "photos/learned_profile.hpp"
#include "photos/photo_files.hpp"
#include "photos/transforms.hpp"
#include "platform/image.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/special_files.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace kerbonix::photos {
namespace {

namespace t = kerbonix::testing;
using platform::ImageFormat;

// The colours lie far apart, so a tolerant pixel comparison after JPEG encoding still tells one
// half of a picture from the other.
constexpr t::Rgb kTransformRed{220, 30, 30};
constexpr t::Rgb kBlue{30, 30, 220};
constexpr t::Rgb kTransformWhite{250, 250, 250};
constexpr t::Rgb kTransformDark{40, 40, 40};
constexpr std::string_view kUnknownPhoto = "Photo not found. Refresh the photo library and try again.";

// Tests reach the code in two ways. invoke() runs a command with JSON arguments as the front end
// does, and a successful change announces "listings:changed". Direct calls such as
// rotate_photo(pool(), ...) change the row without that event, so tests use them to prepare a
// state without disturbing the event count.
class PhotoCommands : public ::testing::Test {
 protected:
  db::Pool& pool() { return *app_.state().db; }

  // Goes through the real ingest, so the photo has a JPEG in the store and a true hash and size.
  // The source is only read, so a test may use one name again. ASSERT can't be used in a function
  // that returns a value, so a failure is noted with EXPECT and an empty photo comes back.
  listings::Photo add_photo(const platform::PixelImage& image, const std::string& name = "photo.png",
                            const std::optional<std::string>& listing_id = std::nullopt) {
    const auto source = app_.root() / "sources" / name;
    t::write_image(source, image, ImageFormat::png);
    auto photo = ingest_image_file(pool(), app_.app(), source, listing_id, std::nullopt, 0);
    EXPECT_TRUE(photo) << photo.error();
    return photo ? *photo : listings::Photo{};
  }

  // A new listing of the first template holding one 40 x 20 photo, red left
  // and blue right; the listing's id, or empty when it couldn't be made.
  std::string listing_with_photo(listings::Photo& photo) {
    auto templ = db::pool_query_one(pool(), "SELECT id FROM templates LIMIT 1");
    EXPECT_TRUE(templ && *templ);
    if (!templ || !*templ) return "";
    // A listing needs a template, so this relies on the fresh database already holding at least
    // one; which one doesn't matter here.
    auto listing = invoke("create_listing", {{"templateId", (*templ)->get_text(0)}});
    EXPECT_TRUE(listing) << listing.error();
    if (!listing) return "";
    const std::string listing_id = (*listing)["id"];
    photo = add_photo(t::split_image(40, 20, kTransformRed, kBlue), "item.png", listing_id);
    return photo.id.empty() ? "" : listing_id;
  }

  // A second row naming the same file, as a duplicated listing's photo does.
  listings::Photo share(const listings::Photo& photo, const std::string& new_id) {
    // Only the id and the listing differ from the original row. The file path is copied as it
    // stands, so both rows now depend on one file on disk. The skip flag isn't in the column list
    // and takes the column's default.
    EXPECT_TRUE(db::pool_execute(pool(),
                                 "INSERT INTO photos (id, listing_id, folder_id, file_path, file_name, hash, "
                                 "image_width, image_height, rotation_degrees, crop_x, crop_y, crop_width, "
                                 "crop_height, order_index, created_at) SELECT ?1, NULL, folder_id, file_path, "
                                 "file_name, hash, image_width, image_height, rotation_degrees, crop_x, crop_y, "
                                 "crop_width, crop_height, order_index, created_at FROM photos WHERE id = ?2",
                                 new_id, photo.id));
    return row(new_id);
  }

  // Reads the row afresh from the database. Photo values held by a test are snapshots and don't
  // follow later commands.
  listings::Photo row(const std::string& id) {
    auto photo = load_photo(pool(), id);
    EXPECT_TRUE(photo) << photo.error();
    return photo ? *photo : listings::Photo{};
  }

  Result<Json> invoke(std::string_view name, const Json& args) { return app_.invoke(name, args); }
  // Counts from the start of the test and is not reset in between, so expected numbers are running
  // totals.
  std::size_t changed_events() { return app_.app().events_named("listings:changed").size(); }
  // Returns nothing so that ASSERT may be used inside; it ends this helper, not the calling test.
  void set(const char* key, const std::string& value) {
    ASSERT_TRUE(services::write_setting_value(pool(), key, value));
  }

  t::TempApp app_;
};

TEST_F(PhotoCommands, RotateTurnsTheStoredTurnOnly) {
  listings::Photo photo = add_photo(t::split_image(40, 20, kTransformRed, kBlue));
  // The crop and the skip flag are set first so that the turns have something to disturb: the crop
  // must survive them, the flag must be cleared.
  ASSERT_TRUE(crop_photo(pool(), photo.id, {0.1f, 0.1f, 0.5f, 0.5f}));
  ASSERT_TRUE(set_auto_crop_skip_on_assign(pool(), photo.id, true));
  const std::string bytes = t::read_bytes(photo.file_path);

  struct Step {
    const char* direction;
    std::int64_t want;
  };
  // Left subtracts 90 and right adds 90, kept within 0 to 270. The steps cross zero both ways, 0
  // to 270 by a left turn and 270 to 0 by a right turn, and end at 0.
  for (const Step& s : {Step{"left", 270}, Step{"left", 180}, Step{"right", 270}, Step{"right", 0},
                        Step{"right", 90}, Step{"right", 180}, Step{"right", 270}, Step{"right", 0}}) {
    auto answer = invoke("rotate_photo", {{"id", photo.id}, {"direction", s.direction}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["rotation_degrees"], s.want);
    EXPECT_EQ((*answer)["auto_crop_skip_on_assign"], 0);
    EXPECT_EQ(row(photo.id).rotation_degrees, s.want);
  }
  // One event for each of the eight turns.
  EXPECT_EQ(changed_events(), 8u);
  const listings::Photo after = row(photo.id);
  EXPECT_EQ(after.auto_crop_skip_on_assign, 0);
  EXPECT_DOUBLE_EQ(*after.crop_width, static_cast<double>(0.5f));  // the crop stays
  EXPECT_EQ(t::read_bytes(photo.file_path), bytes);                 // the file is untouched

  // The direction must match exactly: other letter case, a leading space and an empty string are
  // refused.
  for (const char* bad : {"Right", "LEFT", " left", ""}) {
    auto refused = invoke("rotate_photo", {{"id", photo.id}, {"direction", bad}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid rotation direction");
  }
  // Both arguments are wrong here, and the answer names the photo: the lookup is judged before the
  // direction.
  auto missing = invoke("rotate_photo", {{"id", "no-such-photo"}, {"direction", "sideways"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kUnknownPhoto);
  EXPECT_EQ(row(photo.id).rotation_degrees, 0);
}

// Each turn depends on the angle before it. If two threads read the same angle and both wrote
// their result, one turn would be lost, so reading and writing have to be one step in the
// database. Seven turns make 630 degrees, which is 270 after a full circle.
TEST_F(PhotoCommands, TurnsGivenAtTheSameMomentAllCount) {
  listings::Photo photo = add_photo(t::solid_image(10, 10, kTransformRed));
  std::vector<std::thread> turners;
  for (int i = 0; i < 7; ++i) {
    turners.emplace_back([&] { EXPECT_TRUE(rotate_photo(pool(), photo.id, "right")); });
  }
  // The threads use the test's local photo by reference, so all must be joined before the row is
  // checked and the test ends.
  for (auto& turner : turners) turner.join();
  EXPECT_EQ(row(photo.id).rotation_degrees, 270);  // 7 quarter turns
}

TEST_F(PhotoCommands, BakeWritesTheTurnedAndCroppedImageAndResetsTheRow) {
  // Nothing to do: nothing read, written or announced.
  listings::Photo plain = add_photo(t::split_image(40, 20, kTransformRed, kBlue));
  auto same = invoke("bake_photo_rotation", {{"id", plain.id}});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ((*same)["file_path"], plain.file_path);
  EXPECT_EQ(changed_events(), 0u);

  // A quarter turn without a crop: the skip flag keeps its value.
  ASSERT_TRUE(set_auto_crop_skip_on_assign(pool(), plain.id, true));
  // Turning clears the skip flag, so it is set once more afterwards; otherwise the bake would have
  // no set flag to keep.
  ASSERT_TRUE(rotate_photo(pool(), plain.id, "right"));
  ASSERT_TRUE(set_auto_crop_skip_on_assign(pool(), plain.id, true));
  auto turned = invoke("bake_photo_rotation", {{"id", plain.id}});
  ASSERT_TRUE(turned) << turned.error();
  listings::Photo now = row(plain.id);
  // 40 x 20 turned by a quarter becomes 20 x 40, and the row's turn goes back to 0 because the
  // pixels now carry it. Leaving the angle in place would turn the picture twice.
  EXPECT_EQ(now.image_width, 20);
  EXPECT_EQ(now.image_height, 40);
  EXPECT_EQ(now.rotation_degrees, 0);
  EXPECT_EQ(now.auto_crop_skip_on_assign, 1);
  EXPECT_EQ(now.hash, sha256_hex(t::read_bytes(now.file_path)));
  EXPECT_EQ((*turned)["file_path"], now.file_path);
  EXPECT_EQ((*turned)["hash"], now.hash);
  EXPECT_EQ(changed_events(), 1u);
  const auto pixels = t::decode(now.file_path);
  // A clockwise quarter turn brings the left edge to the top, so red is found near y = 5 and blue
  // near y = 35.
  EXPECT_TRUE(t::near(t::pixel_at(pixels, 10, 5), kTransformRed));   // left half on top
  EXPECT_TRUE(t::near(t::pixel_at(pixels, 10, 35), kBlue));
  // The old file was this row's alone, so it is gone.
  EXPECT_NE(now.file_path, plain.file_path);
  EXPECT_FALSE(std::filesystem::exists(plain.file_path));

  // Crop first, then turn: the right half turned a half, the skip flag set.
  listings::Photo cropped = add_photo(t::split_image(100, 50, kTransformRed, kBlue), "cropped.png");
  // The rectangle selects x from 50 to 100 of the 100 x 50 picture, which is the blue half. Had
  // the turn come first, the right half would hold red, so the blue centre pixel checked below
  // proves the order of the two steps.
  ASSERT_TRUE(crop_photo(pool(), cropped.id, {0.5f, 0.0f, 0.5f, 1.0f}));
  ASSERT_TRUE(rotate_photo(pool(), cropped.id, "left"));
  ASSERT_TRUE(rotate_photo(pool(), cropped.id, "left"));
  auto baked = invoke("bake_photo_rotation", {{"id", cropped.id}});
  ASSERT_TRUE(baked) << baked.error();
  now = row(cropped.id);
  EXPECT_EQ(now.image_width, 50);
  EXPECT_EQ(now.image_height, 50);
  // The crop is now part of the pixels, so all four columns must be empty; a rectangle left behind
  // would cut the image a second time.
  EXPECT_FALSE(now.crop_x || now.crop_y || now.crop_width || now.crop_height);
  // The direct crop and the turns left this flag at 0, so the 1 comes from the bake itself: baking
  // a crop sets it, while baking a turn alone, as above, leaves it as it was.
  EXPECT_EQ(now.auto_crop_skip_on_assign, 1);
  EXPECT_TRUE((*baked)["crop_width"].is_null());
  EXPECT_TRUE(t::near(t::pixel_at(t::decode(now.file_path), 25, 25), kBlue));
}

TEST_F(PhotoCommands, ANewImageGoesToThePhotoStoreNeverBesideAFileElsewhere) {
  // A row naming a file outside the store (one the user keeps): baking it
  // writes into the store and leaves the user's file and folder alone.
  const auto outside = app_.root() / "users-folder" / "item.bmp";
  t::write_image(outside, t::split_image(40, 20, kTransformRed, kBlue), ImageFormat::bmp);
  const std::string bytes = t::read_bytes(outside);
  // The row is inserted by hand because ingest would copy the picture into the store, and the test
  // needs a row whose path lies elsewhere. The stored turn of 90 gives the bake something to do.
  ASSERT_TRUE(db::pool_execute(pool(),
                               "INSERT INTO photos (id, file_path, hash, order_index, created_at, image_width, "
                               "image_height, rotation_degrees) VALUES ('outside', ?1, 'h', 0, 'now', 40, 20, 90)",
                               outside.string()));
  ASSERT_TRUE(invoke("bake_photo_rotation", {{"id", "outside"}}));
  const listings::Photo now = row("outside");
  EXPECT_EQ(std::filesystem::path(now.file_path).parent_path(), *project_photos_dir(app_.app(), "default"));
  EXPECT_EQ(t::read_bytes(outside), bytes);
  // Still one entry in the user's folder: neither the new image nor a temporary file was put
  // beside the original.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.parent_path()), {}), 1);
  EXPECT_EQ(now.image_width, 20);
}

TEST_F(PhotoCommands, ABakeThatCannotReadTheImageChangesNothing) {
  listings::Photo photo = add_photo(t::solid_image(20, 20, kTransformRed));
  // Without a turn the bake would return early and succeed without opening the file, so the damage
  // below would go unnoticed.
  ASSERT_TRUE(rotate_photo(pool(), photo.id, "right"));
  t::write_bytes(photo.file_path, "no longer an image");
  auto refused = invoke("bake_photo_rotation", {{"id", photo.id}});
  ASSERT_FALSE(refused);
  const listings::Photo now = row(photo.id);
  // The turn must stay pending. Resetting it without a new image would lose the user's change.
  EXPECT_EQ(now.rotation_degrees, 90);
  EXPECT_EQ(now.file_path, photo.file_path);
  EXPECT_EQ(t::read_bytes(photo.file_path), "no longer an image");
}

// Three rows come to share one file and its backup. Each row in turn moves to a file of its own,
// by a bake or by an undo, and the shared files have to stay until the last row has left them.
TEST_F(PhotoCommands, ChangingOnePhotoNeverChangesAFileAnotherRowNames) {
  listings::Photo original = add_photo(t::split_image(40, 20, kTransformRed, kBlue));
  listings::Photo copy = share(original, "copy-photo");
  const std::string shared_file = original.file_path;
  const std::string bytes = t::read_bytes(shared_file);
  // The backup's path is derived from the image's path, not from the photo's id, so rows that
  // share a file share its backup too.
  const std::string backup = crop_backup_path(shared_file);
  // A blue 30 x 30 picture differs from the 40 x 20 original in size and bytes, so a restored
  // backup can't be mistaken for the file it replaces.
  t::write_image(backup, t::solid_image(30, 30, kBlue), ImageFormat::jpeg);
  const std::string backup_bytes = t::read_bytes(backup);

  // Turn, crop and bake the copy: the original's file and backup stay as they were.
  ASSERT_TRUE(invoke("rotate_photo", {{"id", copy.id}, {"direction", "right"}}));
  ASSERT_TRUE(invoke("crop_photo", {{"id", copy.id}, {"crop", {{"x", 0}, {"y", 0}, {"width", 0.5}, {"height", 1}}}}));
  ASSERT_TRUE(invoke("bake_photo_rotation", {{"id", copy.id}}));
  EXPECT_EQ(t::read_bytes(shared_file), bytes);
  EXPECT_EQ(t::read_bytes(backup), backup_bytes);
  // The row is checked along with the bytes: the original must still name the shared file with the
  // hash it had.
  EXPECT_EQ(row(original.id).file_path, shared_file);
  EXPECT_EQ(row(original.id).hash, original.hash);

  // Undo on a copy that still shares the file leaves it to the other row.
  listings::Photo second = share(original, "second-copy");
  // The undo needs the backup's content, but the original's row can still use that backup. The
  // bytes are therefore restored into a new file and the backup stays where it is.
  auto undone_copy = invoke("undo_crop", {{"id", second.id}});
  ASSERT_TRUE(undone_copy) << undone_copy.error();
  EXPECT_EQ(t::read_bytes(shared_file), bytes);
  EXPECT_EQ(t::read_bytes(backup), backup_bytes);
  EXPECT_EQ(t::read_bytes(row(second.id).file_path), backup_bytes);

  // Undo on the original restores its backup into a file of its own.
  auto undone = invoke("undo_crop", {{"id", original.id}});
  ASSERT_TRUE(undone) << undone.error();
  // The rows are read again because the commands changed their paths. The comparisons that follow
  // show that copy, second copy and original no longer share a file.
  const listings::Photo copy_now = row(copy.id);
  const listings::Photo original_now = row(original.id);
  EXPECT_NE(copy_now.file_path, shared_file);
  EXPECT_NE(original_now.file_path, shared_file);
  EXPECT_NE(original_now.file_path, row(second.id).file_path);
  EXPECT_NE(copy_now.file_path, original_now.file_path);
  // The crop keeps the left half of 40 x 20, which is 20 x 20, so the quarter turn leaves the size
  // unchanged.
  EXPECT_EQ(copy_now.image_width, 20);
  EXPECT_EQ(copy_now.image_height, 20);
  EXPECT_EQ(copy_now.hash, sha256_hex(t::read_bytes(copy_now.file_path)));
  EXPECT_EQ(t::read_bytes(original_now.file_path), backup_bytes);
  EXPECT_EQ(original_now.image_width, 30);
  // Size and hash come from the restored image; those of the old file would no longer describe
  // what the row names.
  EXPECT_EQ(original_now.hash, sha256_hex(backup_bytes));

  // Now no row names the old file: with its backup, it has gone.
  EXPECT_FALSE(std::filesystem::exists(shared_file));
  // The backup goes with its image. With no row naming that image, no undo could reach it any
  // more.
  EXPECT_FALSE(std::filesystem::exists(backup));
}

TEST_F(PhotoCommands, ADuplicatedListingsPhotoIsBakedIntoAFileOfItsOwn) {
  listings::Photo made;
  const std::string listing_id = listing_with_photo(made);
  ASSERT_FALSE(listing_id.empty());
  const listings::Photo* photo = &made;
  const std::string bytes = t::read_bytes(photo->file_path);

  auto copy = invoke("duplicate_listing", {{"id", listing_id}});
  ASSERT_TRUE(copy) << copy.error();
  // The answer names the new listing, so its photo row is found through the listing's id.
  auto copied = db::pool_query_one(pool(), "SELECT id, file_path FROM photos WHERE listing_id = ?1",
                                   (*copy)["id"].get<std::string>());
  ASSERT_TRUE(copied && *copied);
  const std::string copy_photo = (*copied)->get_text(0);
  // The test rests on this: duplicating a listing adds rows but copies no image file. Without the
  // sharing, the unchanged bytes below would prove nothing.
  ASSERT_EQ((*copied)->get_text(1), photo->file_path);  // the copy names the same file

  ASSERT_TRUE(invoke("rotate_photo", {{"id", copy_photo}, {"direction", "left"}}));
  ASSERT_TRUE(invoke("bake_photo_rotation", {{"id", copy_photo}}));
  EXPECT_EQ(t::read_bytes(photo->file_path), bytes);
  EXPECT_EQ(row(photo->id).hash, photo->hash);
  // Width 40 shows that the original's row was left alone as well as its file; the copy's row has
  // 20 after its quarter turn.
  EXPECT_EQ(row(photo->id).image_width, 40);
  const listings::Photo baked = row(copy_photo);
  EXPECT_NE(baked.file_path, photo->file_path);
  EXPECT_EQ(baked.image_width, 20);
  EXPECT_TRUE(t::near(t::pixel_at(t::decode(baked.file_path), 10, 5), kBlue));  // right half on top
}

// The copy reads its source inside its own write, so a bake can't slip
// between the read and the write; a bake held off by that write finds the
// file named by the copy's row when it runs again.
TEST_F(PhotoCommands, ACopyMadeWhileItsSourcePhotoIsBakedKeepsEveryFileItNames) {
  listings::Photo made;
  const std::string listing_id = listing_with_photo(made);
  ASSERT_FALSE(listing_id.empty());
  const listings::Photo* photo = &made;
  const std::string bytes = t::read_bytes(photo->file_path);
  ASSERT_TRUE(invoke("rotate_photo", {{"id", photo->id}, {"direction", "left"}}));

  // Writers give up at once on a locked database, and the retries' pauses
  // are noted instead of slept.
  const db::PoolPtr patient = app_.state().db;
  db::OpenOptions open;
  open.busy_timeout = std::chrono::milliseconds(0);
  // A second pool on the same database file. The hook below runs a bake from inside the copy's own
  // write, on the same thread. With a waiting timeout that bake would wait for a lock that can't
  // be released until the hook returns; with a timeout of 0 it gets its refusal at once.
  auto impatient = db::Pool::open(patient->path(), open, db::PoolOptions{});
  ASSERT_TRUE(impatient);
  app_.state().db = *impatient;
  std::vector<std::chrono::nanoseconds> pauses;
  set_clock_override({nullptr, nullptr, [&](std::chrono::nanoseconds d) { pauses.push_back(d); }});

  std::optional<Result<BakeOutcome>> bake_beside;
  listings::DuplicateListingHooks hooks;
  // Called after the copy has read its source and before its write is finished, the moment when a
  // bake could take away the file the new row is about to name.
  hooks.after_source_read = [&] {
    // The check lets the bake run on the first call only, should the hook be called again, and
    // keeps that first result for the checks below.
    if (!bake_beside) bake_beside = bake_photo_rotation(pool(), app_.app(), photo->id);
  };
  auto copy = listings::duplicate_listing(app_.app(), app_.state(), ListingId::read(listing_id).value(), hooks);
  ASSERT_TRUE(copy) << copy.error();
  ASSERT_TRUE(bake_beside);
  // A second try once the copy is in: the copy's row keeps the old file.
  auto bake_after = bake_photo_rotation(pool(), app_.app(), photo->id);
  // The override refers to the local list of pauses, so it has to be taken off before that list
  // goes out of scope.
  set_clock_override({});
  // Which of the two attempts succeeds is left open. At least one must, or the test would pass
  // without the source photo having been baked at all.
  EXPECT_TRUE(*bake_beside || bake_after) << "no bake went through";

  auto copied = db::pool_query_one(pool(), "SELECT file_path FROM photos WHERE listing_id = ?1", copy->id);
  ASSERT_TRUE(copied && *copied);
  const std::string copy_file = (*copied)->get_text(0);
  ASSERT_TRUE(std::filesystem::exists(copy_file)) << copy_file;
  // The copy must have the picture as it was before the bake, under a path that still exists.
  EXPECT_EQ(t::read_bytes(copy_file), bytes);
  // The source photo has moved on to its baked file, so the old one is kept for the copy's row
  // alone.
  EXPECT_NE(row(photo->id).file_path, copy_file);
  EXPECT_TRUE(std::filesystem::exists(row(photo->id).file_path));
  auto shown = invoke("get_listing", {{"id", copy->id}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->at("photos").size(), 1u);
  // Puts the first pool back, so that the fixture ends with the database handle it started with.
  app_.state().db = patient;
}

TEST_F(PhotoCommands, CropStoresTheNormalisedRectangle) {
  listings::Photo photo = add_photo(t::solid_image(20, 20, kTransformRed));
  // Set beforehand so that the 0 expected after the crop shows a change and not the default.
  ASSERT_TRUE(set_auto_crop_skip_on_assign(pool(), photo.id, true));
  struct Case {
    Json crop;
    CropRect want;
  };
  // In the first case 0.5 + 0.8 passes the right edge, so the width is cut to 0.5. In the second,
  // x and y are brought inside and the sizes raised to the minimum of 0.01, which moves y back to
  // 0.99. An array is read as x, y, width, height; an object's keys may come in any order, and
  // unknown ones are ignored.
  const Case cases[] = {
      {{{"x", 0.5}, {"y", 0.2}, {"width", 0.8}, {"height", 0.3}}, {0.5f, 0.2f, 0.5f, 0.3f}},
      {{{"x", -0.1}, {"y", 1.2}, {"width", 0}, {"height", 2}}, {0.0f, 0.99f, 0.01f, 0.01f}},
      {Json::array({0.1, 0.2, 0.3, 0.4}), {0.1f, 0.2f, 0.3f, 0.4f}},
      {{{"height", 0.4}, {"width", 0.3}, {"x", 0.1}, {"y", 0.2}, {"note", "ignored"}}, {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crop.dump());
    auto answer = invoke("crop_photo", {{"id", photo.id}, {"crop", c.crop}});
    ASSERT_TRUE(answer) << answer.error();
    const listings::Photo now = row(photo.id);
    // Stored as the 32-bit values widened.
    EXPECT_EQ(*now.crop_x, static_cast<double>(c.want.x));
    // Exact equality works because the expected value takes the same way from 32 to 64 bits.
    // Comparing with the double 0.2 would fail, since 0.2f widened is a slightly different number.
    EXPECT_EQ(*now.crop_y, static_cast<double>(c.want.y));
    EXPECT_EQ(*now.crop_width, static_cast<double>(c.want.width));
    EXPECT_EQ(*now.crop_height, static_cast<double>(c.want.height));
    EXPECT_EQ(now.auto_crop_skip_on_assign, 0);
    EXPECT_EQ((*answer)["crop_width"], *now.crop_width);
  }
  for (const Json& bad : {Json{{"x", 0.1}, {"y", 0.2}, {"width", 0.3}}, Json::array({0.1, 0.2, 0.3}),
                          Json{{"x", "0.1"}, {"y", 0.2}, {"width", 0.3}, {"height", 0.4}}}) {
    EXPECT_FALSE(invoke("crop_photo", {{"id", "no-such-photo"}, {"crop", bad}})) << bad.dump();
  }
  // With a well-formed crop the unknown id is what gets reported.
  auto missing = invoke("crop_photo", {{"id", "no-such-photo"}, {"crop", Json::array({0.1, 0.2, 0.3, 0.4})}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kUnknownPhoto);
}

// Learning compares the crop stored on a photo with the rectangle auto-crop would give, and
// records how the user's next crop differs. The setup therefore works out auto-crop's rectangle
// first, so that tests can store it as if auto-crop had put it there.
class CropLearning : public PhotoCommands {
 protected:
  void SetUp() override {
    // 300 x 200: a landscape photo.
    photo_ = add_photo(t::boxed_image(300, 200, kTransformWhite, 100, 50, 100, 100, kTransformDark));
    // The offset is zero, so raw_ is the detected rectangle before any learned correction. The
    // dark box in the white picture gives the detection clear edges to find.
    auto found = detect_auto_crop_rect(photo_.file_path, 0, AutoCropSettings{}, CropOffset{});
    ASSERT_TRUE(found && *found);
    raw_ = **found;
  }
  // Goes through the command, since the learning happens there; save_photo_crop, used to prepare
  // the stored crop, stores without adding a sample.
  Result<Json> crop(const CropRect& r) {
    return invoke("crop_photo", {{"id", photo_.id}, {"crop", Json::array({r.x, r.y, r.width, r.height})}});
  }
  // No stored setting means nothing learned yet and gives an empty profile. Text that is there but
  // can't be read fails the test, so damage isn't taken for "no samples".
  LearnedAutoCropProfile profile() {
    auto text = services::read_setting_value(pool(), "auto_crop_learned_profile_json");
    if (!text || !*text) return {};
    auto parsed = parse_learned_auto_crop_profile(**text);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : LearnedAutoCropProfile{};
  }

  listings::Photo photo_;
  CropRect raw_;
};

TEST_F(CropLearning, ACorrectionOfAutoCropsRectangleIsLearned) {
  ASSERT_TRUE(save_photo_crop(pool(), photo_, raw_));
  // The left edge moves in by 0.05 and the width shrinks by 0.1, so both sides come in equally
  // while y and height stay. The sample should be about (0.05, 0, -0.1, 0).
  const CropRect corrected{raw_.x + 0.05f, raw_.y, raw_.width - 0.1f, raw_.height};
  ASSERT_TRUE(crop(corrected));
  const LearnedAutoCropProfile learned = profile();
  const CropRect stored = normalize_crop_rect(corrected);
  // One correction goes into two entries: global and the bucket of the photo's shape. 300 / 200 =
  // 1.5 is landscape, so square and portrait stay empty.
  for (const LearnedCropOffset* entry : {&learned.global, &learned.landscape}) {
    EXPECT_EQ(entry->samples, 1u);
    EXPECT_NEAR(entry->x, stored.x - raw_.x, 1e-5);
    EXPECT_NEAR(entry->y, 0.0f, 1e-5);
    EXPECT_NEAR(entry->width, stored.width - raw_.width, 1e-5);
  }
  EXPECT_EQ(learned.square.samples, 0u);
  EXPECT_EQ(learned.portrait.samples, 0u);

  // A second correction of what auto-crop (with the offset now learned) would
  // give: the sample is limited to 0.25 and the counts grow.
  const CropOffset offset = learned_offset_for_photo(learned, photo_);
  ASSERT_TRUE(save_photo_crop(pool(), row(photo_.id), apply_crop_offset(raw_, offset)));
  ASSERT_TRUE(crop({0.0f, raw_.y, 1.0f, raw_.height}));
  const LearnedAutoCropProfile twice = profile();
  EXPECT_EQ(twice.global.samples, 2u);
  EXPECT_EQ(twice.landscape.samples, 2u);
  // The second sample is measured from raw_, not from the rectangle with the offset added: x moves
  // by 0 - raw_.x, limited to -0.25. The new mean is half the sum of both samples. Measuring from
  // the corrected rectangle would lose the part already learned.
  EXPECT_NEAR(twice.global.x, (learned.global.x + std::max(-raw_.x, -0.25f)) / 2.0f, 1e-5);
  // Widening to the full frame changes the width by more than 0.25, so the limit applies and one
  // extreme crop can't pull the mean too far.
  EXPECT_NEAR(twice.global.width, (learned.global.width + 0.25f) / 2.0f, 1e-5);
}

TEST_F(CropLearning, NothingIsLearnedWithoutAnAutoCropToCorrect) {
  struct Case {
    const char* name;
    std::optional<CropRect> stored;
    CropRect next;
    const char* learning;
  };
  const Case cases[] = {
      {"no stored crop", std::nullopt, {0.1f, 0.1f, 0.5f, 0.5f}, "true"},
      {"a change of at most 0.003", CropRect{0.1f, 0.1f, 0.8f, 0.8f}, {0.102f, 0.1f, 0.8f, 0.8f}, "true"},
      {"the stored crop was the user's own", CropRect{0.0f, 0.0f, 1.0f, 1.0f}, {0.1f, 0.1f, 0.5f, 0.5f}, "true"},
      {"learning switched off", std::nullopt, {0.1f, 0.1f, 0.5f, 0.5f}, "TRUE"},
  };
  // The cases share one database and the profile is not cleared between them, so a sample wrongly
  // learned in one case would show in the following ones as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("auto_crop_learning_enabled", c.learning);
    ASSERT_TRUE(db::pool_execute(pool(), "UPDATE photos SET crop_x = NULL, crop_y = NULL, crop_width = NULL, "
                                         "crop_height = NULL WHERE id = ?1", photo_.id));
    // A case without a rectangle of its own gets raw_, the state in which a correction would
    // normally be learned. With learning switched off that crop stays, so the setting alone has to
    // prevent the sample; "TRUE" counts as off because the value must be exactly "true".
    ASSERT_TRUE(save_photo_crop(pool(), photo_, c.stored.value_or(raw_)));
    // For the case without a stored crop the columns are emptied again, leaving learning switched
    // on but nothing to compare with.
    if (!c.stored && std::string(c.learning) == "true") {
      ASSERT_TRUE(db::pool_execute(pool(), "UPDATE photos SET crop_x = NULL, crop_y = NULL, crop_width = NULL, "
                                           "crop_height = NULL WHERE id = ?1", photo_.id));
    }
    ASSERT_TRUE(crop(c.next));
    EXPECT_EQ(profile().global.samples, 0u);
    // Skipping the lesson must not skip the work: the requested crop is stored in every case.
    EXPECT_EQ(*row(photo_.id).crop_x, static_cast<double>(normalize_crop_rect(c.next).x));
  }
}

TEST_F(PhotoCommands, AutoCropSavesWhatItFindsAndMarksWhatItCannot) {
  listings::Photo item = add_photo(t::boxed_image(200, 200, kTransformWhite, 50, 50, 100, 100, kTransformDark));
  // A small crop and a set skip flag are put in place so that both can be seen to be replaced.
  ASSERT_TRUE(crop_photo(pool(), item.id, {0.0f, 0.0f, 0.1f, 0.1f}));
  ASSERT_TRUE(set_auto_crop_skip_on_assign(pool(), item.id, true));
  auto found = invoke("auto_crop_photo", {{"id", item.id}});
  ASSERT_TRUE(found) << found.error();
  listings::Photo now = row(item.id);
  // The box is 100 of 200 pixels wide, a share of 0.5. The result must be a little more, so some
  // margin is kept around the item, but less than 0.7.
  EXPECT_GT(*now.crop_width, 0.5);  // the old crop replaced
  EXPECT_LT(*now.crop_width, 0.7);
  EXPECT_EQ(now.auto_crop_skip_on_assign, 0);
  EXPECT_EQ((*found)["auto_crop_skip_on_assign"], 0);
  // The direct calls that prepared the row announced nothing, so this one event belongs to the
  // auto-crop.
  EXPECT_EQ(changed_events(), 1u);

  // A picture of one colour has no edges to find.
  listings::Photo plain = add_photo(t::solid_image(100, 100, kTransformWhite), "plain.png");
  ASSERT_TRUE(crop_photo(pool(), plain.id, {0.2f, 0.2f, 0.3f, 0.3f}));
  auto nothing = invoke("auto_crop_photo", {{"id", plain.id}});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "Auto-crop could not detect the photo edges.");
  now = row(plain.id);
  // The command fails and yet writes to the row: the flag records that detection found nothing,
  // while the user's crop stays as it was.
  EXPECT_EQ(now.auto_crop_skip_on_assign, 1);
  EXPECT_EQ(*now.crop_x, static_cast<double>(0.2f));  // left as it was

  t::write_bytes(plain.file_path, "broken");
  auto broken = invoke("auto_crop_photo", {{"id", plain.id}});
  ASSERT_FALSE(broken);
  // An unreadable file is reported differently from a picture without edges. Only part of the
  // message is compared, as the rest may carry details of the read error.
  EXPECT_NE(broken.error().message.find("Could not read the image"), std::string::npos) << broken.error();
  // Still the one event from the successful call: neither failure announced a change, not even the
  // one that set the flag.
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(PhotoCommands, UndoTakesTheCropBackOrRestoresTheBackup) {
  listings::Photo photo = add_photo(t::solid_image(40, 40, kTransformRed));
  // Answers whether an undo is possible, which a stored crop or a backup file each make true,
  // despite the command's name.
  auto has = [&](const std::string& id) { return invoke("has_crop_backup", {{"id", id}}); };
  EXPECT_EQ(*has(photo.id), false);
  auto nothing = invoke("undo_crop", {{"id", photo.id}});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "No crop undo available for this photo.");

  // The crop is only four columns in the row, so this undo needs no backup file and leaves the
  // image alone.
  ASSERT_TRUE(crop_photo(pool(), photo.id, {0.1f, 0.1f, 0.5f, 0.5f}));
  EXPECT_EQ(*has(photo.id), true);
  ASSERT_TRUE(set_auto_crop_skip_on_assign(pool(), photo.id, true));
  auto cleared = invoke("undo_crop", {{"id", photo.id}});
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE((*cleared)["crop_x"].is_null());
  EXPECT_EQ(row(photo.id).auto_crop_skip_on_assign, 0);
  EXPECT_FALSE(row(photo.id).crop_width);
  EXPECT_EQ(changed_events(), 1u);
  // The crop was taken back and there is no backup, so a second undo has nothing left to do and
  // fails.
  EXPECT_FALSE(invoke("undo_crop", {{"id", photo.id}}));

  // A backup that is no image, or an image cut short: nothing changes.
  const std::string backup = crop_backup_path(photo.file_path);
  // A PNG ends with a closing chunk of 12 bytes, so cutting 40 reaches into what comes before it.
  // The start is still a valid PNG with a proper size, so the damage is found only if the whole
  // picture is decoded before the row is changed.
  const std::string whole = t::encode(t::solid_image(60, 30, kBlue), ImageFormat::png);
  for (const std::string& broken : {std::string("not an image"), whole.substr(0, whole.size() - 40)}) {
    t::write_bytes(backup, broken);
    // The backup's presence is enough for this answer; its content is judged when the undo runs.
    EXPECT_EQ(*has(photo.id), true);
    EXPECT_FALSE(invoke("undo_crop", {{"id", photo.id}}));
    // A refused backup is kept, so a failed undo destroys nothing.
    EXPECT_TRUE(std::filesystem::exists(backup));
    EXPECT_EQ(row(photo.id).file_path, photo.file_path);
    EXPECT_EQ(row(photo.id).image_width, 40);
  }

  // A backup of the same image: the file stays, the backup is used up.
  t::write_bytes(backup, t::read_bytes(photo.file_path));
  ASSERT_TRUE(invoke("undo_crop", {{"id", photo.id}}));
  // The content is the same, so no new file is needed and the row keeps its path.
  EXPECT_EQ(row(photo.id).file_path, photo.file_path);
  EXPECT_FALSE(std::filesystem::exists(backup));

  // A different backup: restored with its hash and size.
  const std::string earlier = t::encode(t::solid_image(60, 30, kBlue), ImageFormat::jpeg);
  t::write_bytes(backup, earlier);
  auto restored = invoke("undo_crop", {{"id", photo.id}});
  ASSERT_TRUE(restored) << restored.error();
  const listings::Photo now = row(photo.id);
  // The backup's bytes are taken over as they are. Encoding them again would lose quality and give
  // another hash.
  EXPECT_EQ(t::read_bytes(now.file_path), earlier);
  EXPECT_EQ(now.hash, sha256_hex(earlier));
  EXPECT_EQ(now.image_width, 60);
  EXPECT_EQ(now.image_height, 30);
  // The answer must carry the restored size too, or the front end would go on showing the old one.
  EXPECT_EQ((*restored)["image_width"], 60);
  EXPECT_FALSE(std::filesystem::exists(backup));
  EXPECT_FALSE(std::filesystem::exists(photo.file_path));  // replaced, and no row names it
  // With the crop cleared and the backup used up, the photo is back to having nothing to undo.
  EXPECT_EQ(*has(photo.id), false);

  for (const char* command : {"undo_crop", "has_crop_backup"}) {
    auto missing = invoke(command, {{"id", "no-such-photo"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), kUnknownPhoto);
  }
}

// Opening a named pipe for reading normally waits until something writes to it, so the kind of
// file must be known before it is read, or the undo would hang instead of answering.
TEST_F(PhotoCommands, ABackupThatIsAPipeOrAFolderIsRefusedWithASentenceAndChangesNothing) {
  const listings::Photo photo = add_photo(t::solid_image(40, 40, kTransformRed));
  const std::string backup = crop_backup_path(photo.file_path);
  struct Case {
    // A plain function pointer is enough, because lambdas that capture nothing convert to it.
    void (*make)(const std::filesystem::path&);
    const char* kind;
  };
  const Case cases[] = {
      {[](const std::filesystem::path& p) { t::make_fifo(p); }, "a named pipe"},
      {[](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "a folder"},
  };
  for (const Case& c : cases) {
    c.make(backup);
    auto undone = invoke("undo_crop", {{"id", photo.id}});
    ASSERT_FALSE(undone) << c.kind;
    // The whole sentence is compared, including the path and the kind, because the user sees it
    // and has to learn from it which file is in the way.
    EXPECT_EQ(undone.error(), backup + " is " + c.kind +
                                  ", not a regular file, so Kerbonix did not read it; only regular files are read "
                                  "as photos. Use a regular file instead.");
    EXPECT_EQ(row(photo.id).file_path, photo.file_path);
    EXPECT_EQ(row(photo.id).hash, photo.hash);
    // Clears the path for the next case, which puts something else there; an empty folder can be
    // removed this way too.
    std::filesystem::remove(backup);
  }
}

}  // namespace
}  // namespace kerbonix::photos
