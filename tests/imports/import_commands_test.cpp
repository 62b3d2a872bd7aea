// The import commands end to end through the real dispatch: a folder of JPEGs
// found with resolve_media_targets and imported into a listing, a ZIP archive
// with one entry per compression method, and dropped images; each with its job
// row, its events and its counts. Also: cancellation mid-import and a failed
// import whose job row is closed, not left running.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "db/pool_statements.hpp"
#include "imports/import_job.hpp"
#include "jobs/cancel_registry.hpp"
#include "photos/photo_files.hpp"
#include "platform/paths.hpp"
#include "services/app_state.hpp"
#include "support/fake_image_host.hpp"
#include "support/scoped_environment.hpp"
#include "support/special_files.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix::imports {
namespace {
namespace fs = std::filesystem;
using testing::TempApp;

// Runs imports against a temporary app, mostly through app.invoke and in two tests by calling
// run_import_job with callbacks, where the timing inside an import matters. The helpers above the
// tests make pictures, Base64 text and listing rows, and read back job rows and events. A test
// then compares the command's answer with what the import left behind: job row, event stream,
// photo rows and files. Where events of earlier commands could interfere, the event count is noted
// first and only later events are looked at.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  // The casts keep bytes from 0x80 up from being sign-extended into their neighbours' bits. Three
  // bytes make 24 bits and four symbols: "hel" is 0x68656C, split into 26, 6, 21, 44, which gives
  // "aGVs".
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(n >> s) & 63];
  }
  // After the loop zero, one or two bytes are left. One byte fills two symbols, and the shift by
  // 16 leaves the unused low four bits zero, as the strict decoder demands: "h" becomes "aA==".
  if (i + 1 == bytes.size()) {
    const auto n = std::uint8_t(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes fill three symbols with two zero bits to spare, so a single padding sign follows.
    const auto n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    for (int s : {18, 12, 6}) out += kAlphabet[(n >> s) & 63];
    out += "=";
  }
  return out;
}

// Only the first colour component varies, which gives the tests different pictures of one size
// without any image files on disk.
std::string jpeg_bytes(std::uint8_t shade) {
  return testing::encode(testing::solid_image(32, 24, {shade, 40, 90}), platform::ImageFormat::jpeg);
}

// Inserts the row directly, so no listing command runs and none of its events get into the stream.
// The subselect points at whichever template the new database holds, so it relies on there being
// one.
void add_listing(TempApp& app, const std::string& id) {
  MUST(db::pool_execute(*app.state().db,
                        "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                        " item_specifics_json, created_at, updated_at)"
                        " VALUES (?1, (SELECT id FROM templates LIMIT 1), 'draft', 'Title', '', 0.0, '', '{}', 't0', 't0')",
                        id));
}

// import_jobs fills this by position. The first four members are all strings, so changing their
// order would still compile and would swap their values.
struct JobRow {
  std::string status, stage, entity_type, entity_id;
  std::int64_t progress = -1;
  std::optional<std::string> error;
};

// Goes through the list_jobs command and so sees what the page would see. Jobs of other types are
// left out, which lets tests expect an exact number of imports. A JSON null in `error` becomes an
// empty optional, since converting null to a string would throw.
std::vector<JobRow> import_jobs(TempApp& app) {
  std::vector<JobRow> out;
  const auto jobs = MUST(app.invoke("list_jobs", Json::object()));
  for (const auto& j : jobs) {
    if (j["job_type"] != "photo_import") continue;
    out.push_back({j["status"], j["stage"], j["entity_type"], j["entity_id"], j["progress"].get<std::int64_t>(),
                   j["error"].is_null() ? std::nullopt : std::optional<std::string>(j["error"])});
  }
  return out;
}

// The events emitted since `mark` (an earlier events().size()), optionally of one name.
std::vector<testing::RecordedEvent> events_since(TempApp& app, std::size_t mark, std::string_view name = {}) {
  std::vector<testing::RecordedEvent> out;
  const auto all = app.app().events();
  for (std::size_t i = mark; i < all.size(); ++i) {
    // An empty name lets all events through. With nothing emitted since the mark the loop doesn't
    // run and the list is empty.
    if (name.empty() || all[i].name == name) out.push_back(all[i]);
  }
  return out;
}

TEST(ImportCommands, AFolderOfJpegsFoundAsMediaTargetsIsImportedIntoAListing) {
  TempApp app;
  add_listing(app, "L1");
  const auto folder = app.root() / "shoot";
  fs::create_directories(folder / "more");
  testing::write_bytes(folder / "a.jpg", jpeg_bytes(10));
  testing::write_bytes(folder / "b.jpg", jpeg_bytes(80));
  testing::write_bytes(folder / "more" / "c.jpg", jpeg_bytes(160));
  testing::write_bytes(folder / "notes.txt", "not a photo");

  const auto targets = MUST(app.invoke("resolve_media_targets", Json{{"paths", {folder.string()}}}));
  ASSERT_EQ(targets["image_paths"].size(), 3U);
  EXPECT_TRUE(targets["zip_paths"].empty());
  Json paths = targets["image_paths"];
  // These two were not found as media targets; they are added by hand to show that a file of
  // another type and a missing one are counted as skipped, without an entry in `errors`.
  paths.push_back((folder / "notes.txt").string());
  paths.push_back((folder / "vanished.jpg").string());
  // Taken after resolve_media_targets, so the stream examined below begins with the import itself.
  const auto mark = app.app().events().size();

  const auto result = app.invoke("import_photos_to_listing", Json{{"listingId", "L1"}, {"paths", paths}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["imported"], 3);
  EXPECT_EQ((*result)["skipped"], 2);
  EXPECT_TRUE((*result)["errors"].empty());
  ASSERT_EQ((*result)["photos"].size(), 3U);
  // Positions follow the path list whatever order the files finish in.
  std::map<std::string, std::int64_t> order;
  for (const auto& p : (*result)["photos"]) {
    EXPECT_EQ(p["listing_id"], "L1");
    EXPECT_TRUE(fs::exists(p["file_path"].get<std::string>()));
    order[p["file_name"]] = p["order_index"];
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const auto name = fs::path(paths[i].get<std::string>()).filename().string();
    EXPECT_EQ(order[name], static_cast<std::int64_t>(i)) << name;
  }

  const auto jobs = import_jobs(app);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "done");
  EXPECT_EQ(jobs[0].stage, "done");
  EXPECT_EQ(jobs[0].progress, 100);
  EXPECT_EQ(jobs[0].entity_type, "listing");
  EXPECT_EQ(jobs[0].entity_id, "L1");

  const auto progress = events_since(app, mark, "photo_import:progress");
  ASSERT_EQ(progress.size(), 5U) << "start, one per ingested file, end";
  EXPECT_EQ(progress.front().payload["completed"], 0);
  EXPECT_EQ(progress.front().payload["status"], "running");
  // The total covers all five paths, the two skipped ones included. Just three files are ingested,
  // so there are 1 + 3 + 1 = 5 events, and the last one brings `completed` up to the total.
  EXPECT_EQ(progress.front().payload["total"], 5);
  EXPECT_EQ(progress.back().payload["status"], "done");
  EXPECT_EQ(progress.back().payload["completed"], 5);
  const auto all = events_since(app, mark);
  // The order matters to the page: the job is announced before the first photo_import event, and
  // the listings are reported as changed after everything else, with no payload.
  EXPECT_EQ(all.front().name, "job:progress");
  EXPECT_EQ(all.back().name, "listings:changed");
  EXPECT_TRUE(app.app().events_named("listings:changed").back().payload.is_null());
  EXPECT_TRUE(app.app().events_named("photo_import:debug").empty());

  // A second import follows the listing's existing photos.
  const auto more = MUST(app.invoke("import_photos_to_listing",
                                    Json{{"listingId", "L1"}, {"paths", {(folder / "a.jpg").string()}}}));
  // The first import used positions 0, 1 and 2, so the next photo gets 3.
  EXPECT_EQ(more["photos"][0]["order_index"], 3);
}

TEST(ImportCommands, AListingImportRunsTheAutoCropPassOverItsNewPhotos) {
  TempApp app;
  add_listing(app, "L3");
  const auto item = testing::boxed_image(200, 200, {255, 255, 255}, 50, 50, 100, 100, {20, 20, 20});
  testing::write_image(app.root() / "item.png", item, platform::ImageFormat::png);
  const Json paths = {(app.root() / "item.png").string()};

  // The switch is turned on before both imports, so the difference between the two photos can come
  // only from where they were imported to. Setting values are passed as text, hence "true" in
  // quotes.
  ASSERT_TRUE(app.invoke("set_setting", Json{{"key", "auto_crop_on_listing_add"}, {"value", "true"}}));
  const auto into_listing = MUST(app.invoke("import_photos_to_listing", Json{{"listingId", "L3"}, {"paths", paths}}));
  const auto unassigned = MUST(app.invoke("import_photos", Json{{"paths", paths}}));
  // Reads the stored column instead of the command's answer. A NULL width comes back as an empty
  // optional, which is how an uncropped photo is told apart.
  const auto crop_width = [&](const Json& photo) {
    const auto row = MUST(db::pool_query_one(*app.state().db, "SELECT crop_width FROM photos WHERE id = ?1",
                                             photo["id"].get<std::string>()));
    return row->opt_double(0);
  };
  const auto width = crop_width(into_listing["photos"][0]);
  ASSERT_TRUE(width) << "the new listing photo was not cropped";
  // A bound, not an exact width, so the crop may keep some margin around the dark box and the test
  // still tells a crop from the full picture.
  EXPECT_LT(*width, 0.7);
  EXPECT_FALSE(crop_width(unassigned["photos"][0])) << "only listing imports crop";
}

TEST(ImportCommands, AZipWithOneEntryPerMethodImportsEveryOneAndReportsTheRest) {
  TempApp app;
  const auto dir = app.root() / "zip";
  fs::create_directories(dir);
  // 7z packs the Deflate64, Bzip2, LZMA and encrypted entries; the others are
  // packed here; all go into one archive with their packed bytes as they are.
  std::vector<testing::ZipMember> members;
  int shade = 0;
  // Each method gets an archive of its own, from which the packed entry is lifted out. The shade
  // grows inside the call, giving 30, 60 and 90, so the three pictures differ.
  for (const std::string method : {"Deflate64", "BZip2", "LZMA"}) {
    const auto name = method + ".jpg";
    testing::write_bytes(dir / name, jpeg_bytes(static_cast<std::uint8_t>(shade += 30)));
    ASSERT_FALSE(testing::run_7z(dir, dir / (method + ".zip"), {"-mm=" + method}, {name}));
    for (auto& m : testing::raw_members(dir / (method + ".zip"))) members.push_back(std::move(m));
  }
  testing::write_bytes(dir / "secret.jpg", jpeg_bytes(250));
  // import_zip is given no password, so this entry has to end as the one error in the answer while
  // the others go on.
  ASSERT_FALSE(testing::run_7z(dir, dir / "secret.zip", {"-pletmein", "-mem=AES256"}, {"secret.jpg"}));
  for (auto& m : testing::raw_members(dir / "secret.zip")) members.push_back(std::move(m));
  // The last argument is the ZIP method number: 0 is stored, 8 Deflate, 93 Zstandard and 95 XZ.
  // The entries under x/ and y/ also show that the folder part doesn't reach the photo's name.
  members.push_back(testing::zip_member("stored.jpg", jpeg_bytes(20), 0));
  members.push_back(testing::zip_member("deflate.jpg", jpeg_bytes(50), 8));
  members.push_back(testing::zip_member("x/xz.jpg", jpeg_bytes(70), 95));
  members.push_back(testing::zip_member("y/zstd.jpg", jpeg_bytes(110), 93));
  members.push_back(testing::zip_member("folder/", "", 0));
  members.push_back(testing::zip_member("readme.txt", "hello", 8));
  members.push_back(testing::zip_member("../escape.jpg", jpeg_bytes(5), 8));
  const auto archive = dir / "every-method.zip";
  testing::write_file(archive, testing::build_zip(members));

  const auto mark = app.app().events().size();
  const auto result = app.invoke("import_zip", Json{{"zipPath", archive.string()}});
  ASSERT_TRUE(result) << result.error();
  // The archive has eleven entries: seven are imported, three skipped, and "folder/" is counted
  // nowhere. The text file and the escaping name are dropped before the work begins, so the
  // progress total further down is 8: the seven photos and the encrypted entry.
  EXPECT_EQ((*result)["imported"], 7) << result->dump();
  EXPECT_EQ((*result)["skipped"], 3) << "the text file, the escaping name and the encrypted entry";
  ASSERT_EQ((*result)["errors"].size(), 1U);
  EXPECT_NE((*result)["errors"][0].get<std::string>().find("password"), std::string::npos);
  std::set<std::string> names;
  // The stored name has 37 characters in front of the entry's own name; cutting them off leaves
  // "Deflate64.jpg" and so on. A set is compared because entries may finish in any order.
  for (const auto& p : (*result)["photos"]) names.insert(p["file_name"].get<std::string>().substr(37));
  EXPECT_EQ(names, (std::set<std::string>{"Deflate64.jpg", "BZip2.jpg", "LZMA.jpg", "stored.jpg", "deflate.jpg",
                                          "xz.jpg", "zstd.jpg"}));
  const auto progress = events_since(app, mark, "photo_import:progress");
  ASSERT_EQ(progress.size(), 9U) << "start, one per ingested entry, end";
  EXPECT_EQ(progress.front().payload["total"], 8);
  EXPECT_EQ(progress.back().payload["status"], "done");
  EXPECT_EQ(progress.back().payload["completed"], 8);
  const auto jobs = import_jobs(app);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "done");
  EXPECT_EQ(jobs[0].progress, 100);
  EXPECT_EQ(jobs[0].entity_type, "photos");
  EXPECT_EQ(jobs[0].entity_id, "unassigned");
  // The extracted entries are gone with the import's temporary folder.
  std::set<std::string> extracted;
  // Uses the full stored names, front part included, so files of the same plain name that
  // something else put in the temporary folder don't count as left behind.
  for (const auto& p : (*result)["photos"]) extracted.insert(p["file_name"].get<std::string>());
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(MUST(platform::private_temp_dir()),
                                                        fs::directory_options::skip_permission_denied, ec)) {
    EXPECT_FALSE(extracted.contains(e.path().filename().string())) << "left behind: " << e.path();
  }
}

TEST(ImportCommands, ANonArchiveFailsAndItsJobIsClosedNotLeftRunning) {
  TempApp app;
  testing::write_file(app.root() / "fake.zip", "this is not an archive");
  const auto result = app.invoke("import_zip", Json{{"zipPath", (app.root() / "fake.zip").string()}});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("not a ZIP archive"), std::string::npos) << result.error();
  const auto jobs = import_jobs(app);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "error");
  // The job row must hold the very message the command returned, so that the job list and the
  // caller tell the same story.
  EXPECT_EQ(jobs[0].error, result.error());
  // The cancel flag registered for the job has to go on the failure path too, or the registry
  // would keep an entry for a job that has ended.
  EXPECT_TRUE(app.state().job_cancel_flags->map.empty());
}

TEST(ImportCommands, APipeOrADeviceAmongThePathsIsRefusedWithASentenceAndTheRestImport) {
  TempApp app;
  const auto dir = app.root() / "chosen";
  fs::create_directories(dir);
  testing::write_bytes(dir / "a.jpg", jpeg_bytes(60));
  // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
  // The file type must therefore be checked before the file is opened, or this test would hang.
  testing::make_fifo(dir / "pipe.jpg");
  // The device is reached through a link with a photo's name, so neither the extension nor the
  // fact that it is a link may settle the matter; what the link leads to does.
  fs::create_symlink(testing::kEndlessDevice, dir / "zero.jpg");
  const auto result = app.invoke(
      "import_photos",
      Json{{"paths", {(dir / "pipe.jpg").string(), (dir / "a.jpg").string(), (dir / "zero.jpg").string()}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["imported"], 1);
  std::vector<std::string> errors = (*result)["errors"];
  // Files may finish in any order. Sorted, "pipe.jpg" comes before "zero.jpg", since the paths are
  // equal up to the file name.
  std::sort(errors.begin(), errors.end());
  ASSERT_EQ(errors.size(), 2U) << result->dump();
  EXPECT_TRUE(errors[0].starts_with((dir / "pipe.jpg").string() + " is a named pipe, not a regular file"))
      << errors[0];
  EXPECT_TRUE(errors[1].starts_with((dir / "zero.jpg").string() + " is a device, not a regular file")) << errors[1];
  const auto jobs = import_jobs(app);
  ASSERT_EQ(jobs.size(), 1U);
  // Refused paths don't make the whole import fail: the job is still closed as done.
  EXPECT_EQ(jobs[0].status, "done");

  // An archive path naming a pipe fails at once instead of waiting on it.
  testing::make_fifo(dir / "album.zip");
  const auto zip = app.invoke("import_zip", Json{{"zipPath", (dir / "album.zip").string()}});
  ASSERT_FALSE(zip);
  EXPECT_TRUE(zip.error().message.starts_with((dir / "album.zip").string() + " is a named pipe, not a regular file"))
      << zip.error();
}

TEST(ImportCommands, AnEntryWhoseBytesDontMatchItsChecksumIsRefusedAsDamaged) {
  TempApp app;
  const std::string photo = jpeg_bytes(90);
  auto flipped = testing::zip_member("flipped.jpg", photo, 0);
  // The entry is stored uncompressed, so no decompressor can trip over the flipped bit and the
  // checksum made from the original bytes is the one thing that reveals it. The second entry holds
  // the same photo unharmed and must still be imported.
  flipped.packed[flipped.packed.size() / 2] ^= 0x01;
  const auto archive = app.root() / "damaged.zip";
  testing::write_file(archive, testing::build_zip({flipped, testing::zip_member("good.jpg", photo, 0)}));
  const auto result = app.invoke("import_zip", Json{{"zipPath", archive.string()}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["imported"], 1);
  EXPECT_EQ((*result)["errors"],
            Json::array({"\"flipped.jpg\" in the ZIP archive is damaged (its checksum doesn't match); it was skipped."}));
}

TEST(ImportCommands, DroppedImagesComeFromDataUrlsAndWebAddressesWithoutCredentials) {
  testing::ScopedEnvironment test_run("test");  // the image host is on 127.0.0.1
  TempApp app;
  add_listing(app, "L2");
  testing::FakeImageHost host(app.cloud());
  host.serve_image("/cat.jpg", jpeg_bytes(99));
  host.serve_not_found("/gone.jpg");
  host.serve_not_an_image("/page.jpg");
  const auto png = testing::encode(testing::solid_image(20, 10, {1, 2, 3}), platform::ImageFormat::png);
  // The first two entries are good, one as an object and one as a pair. The other three fail in
  // different places: the server answers 404, the body is no image, and the data URL isn't Base64.
  const Json entries = Json::array({
      Json{{"kind", "data-url"}, {"dataUrl", "data:image/png;base64," + base64(png)}},
      Json::array({"url", host.url("/cat.jpg")}),
      Json{{"kind", "url"}, {"url", host.url("/gone.jpg")}},
      Json{{"kind", "url"}, {"url", host.url("/page.jpg")}},
      Json{{"kind", "data-url"}, {"dataUrl", "data:image/png,raw"}},
  });
  const auto result =
      app.invoke("import_drop_images", Json{{"listingId", "L2"}, {"entries", entries}, {"dropBatchId", "batch-7"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["imported"], 2);
  EXPECT_EQ((*result)["skipped"], 3);
  auto errors = (*result)["errors"].get<std::vector<std::string>>();
  // Entries finish in any order, so the messages are sorted before they are compared by index. The
  // middle one, for the body that is no image, is left unchecked.
  std::sort(errors.begin(), errors.end());
  ASSERT_EQ(errors.size(), 3U);
  EXPECT_EQ(errors[0], "Failed to download image (404 Not Found)");
  EXPECT_EQ(errors[2], "Unsupported data URL encoding");
  for (const auto& p : (*result)["photos"]) {
    EXPECT_TRUE(p["file_name"].get<std::string>().starts_with("kerbonix-drop-"));
    // The two good entries stand first in the list, so they hold positions 0 and 1, but either may
    // finish first.
    EXPECT_TRUE(p["order_index"] == 0 || p["order_index"] == 1) << p.dump();
  }
  const auto request = host.requests_to("/cat.jpg");
  ASSERT_EQ(request.size(), 1U);
  for (const char* header : {"Authorization", "X-Kerbonix-Version", "X-Kerbonix-Client", "Cookie"}) {
    EXPECT_FALSE(request[0].header(header)) << header;
  }
  const auto progress = app.app().events_named("photo_import:progress");
  // Failed entries report progress as well, which makes 1 + 5 + 1 = 7 events.
  ASSERT_EQ(progress.size(), 7U) << "start, one per joined entry, end";
  EXPECT_EQ(progress.back().payload["status"], "done");
  EXPECT_EQ(progress.back().payload["batch_id"], "batch-7");
  EXPECT_EQ(progress.back().payload["listing_id"], "L2");
  const auto jobs = import_jobs(app);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "done");
  // No drop file is left behind.
  for (const auto& p : (*result)["photos"]) {
    // The stored photo keeps the name of its drop file, so looking for that name in the temporary
    // folder finds the drop file if it was not removed.
    EXPECT_FALSE(fs::exists(fs::path(MUST(platform::private_temp_dir())) / p["file_name"].get<std::string>()));
  }
}

// Counts the direct entries of the default project's folder. If the folder can't be opened,
// because no import has made it yet for instance, the error code ends the loop at once and the
// count is 0.
std::size_t files_in_photo_store(TempApp& app) {
  const auto store = MUST(photos::project_photos_dir(app.app(), "default"));
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(store, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// Every import command refuses a listing or folder that isn't there before it
// makes a job row or writes a file.
TEST(ImportCommands, AnImportIntoAMissingListingOrFolderIsRefusedBeforeAnyWork) {
  TempApp app;
  const auto image = app.root() / "one.jpg";
  testing::write_bytes(image, jpeg_bytes(30));
  const auto archive = app.root() / "one.zip";
  testing::write_file(archive, testing::build_zip({testing::zip_member("one.jpg", jpeg_bytes(30), 8)}));
  const Json drop = Json::array(
      {Json{{"kind", "data-url"}, {"dataUrl", "data:image/jpeg;base64," + base64(jpeg_bytes(30))}}});
  constexpr std::string_view kNoListing = "Listing not found. Refresh the list.";
  constexpr std::string_view kNoFolder =
      "The photo folder to import into no longer exists. Refresh the photo library and choose a folder again.";
  struct Case {
    const char* command;
    Json args;
    std::string_view message;
  };
  // The files and the drop entry are all valid, so the missing target is the one reason left to
  // refuse. import_photos_to_listing appears with a listing and import_photos with a folder; the
  // ZIP and drop commands take both and appear twice.
  const Case cases[] = {
      {"import_photos_to_listing", {{"listingId", "gone"}, {"paths", {image.string()}}}, kNoListing},
      {"import_zip", {{"zipPath", archive.string()}, {"listingId", "gone"}}, kNoListing},
      {"import_drop_images", {{"listingId", "gone"}, {"entries", drop}}, kNoListing},
      {"import_photos", {{"paths", {image.string()}}, {"folderId", "no-folder"}}, kNoFolder},
      {"import_zip", {{"zipPath", archive.string()}, {"folderId", "no-folder"}}, kNoFolder},
      {"import_drop_images", {{"folderId", "no-folder"}, {"entries", drop}}, kNoFolder},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters because the drop arguments carry a whole JPEG as Base64.
    SCOPED_TRACE(c.command + std::string(" ") + c.args.dump().substr(0, 80));
    const auto mark = app.app().events().size();
    const auto result = app.invoke(c.command, c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_TRUE(events_since(app, mark).empty());
  }
  // Checked once after all six refusals: no job row, no file in the store and no photo row may
  // have come from any of them.
  EXPECT_TRUE(import_jobs(app).empty());
  EXPECT_EQ(files_in_photo_store(app), 0U);
  EXPECT_EQ(MUST(db::pool_query_one(*app.state().db, "SELECT count(*) FROM photos"))->get_int(0), 0);

  // The same into a folder that exists goes ahead.
  const auto folder = MUST(app.invoke("create_photo_folder", Json{{"name", "Shoot"}}));
  const auto into_folder =
      MUST(app.invoke("import_photos", Json{{"paths", {image.string()}}, {"folderId", folder["id"]}}));
  EXPECT_EQ(into_folder["imported"], 1);
  EXPECT_EQ(into_folder["photos"][0]["folder_id"], folder["id"]);
}

// A listing deleted while its import runs: each file that can no longer get its
// row says why, and its stored copy goes again.
TEST(ImportCommands, AFileWhoseRowCannotBeWrittenLeavesNothingInThePhotoStore) {
  TempApp app;
  add_listing(app, "L1");
  std::vector<fs::path> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(app.root() / fmt::format("{}.jpg", i));
    testing::write_bytes(paths.back(), jpeg_bytes(static_cast<std::uint8_t>(40 * i)));
  }
  std::once_flag deleted;
  // Called directly, not through a command, so that the listing can vanish at a chosen moment: it
  // exists when the import is accepted and is gone when the first file is ingested.
  const auto result = run_import_job(
      app.state(), app.app(), ImportKind::Files, ImportTarget{"L1", std::nullopt, std::nullopt},
      [&](const std::string&) -> Result<ImportPlan> { return ImportPlan{paths.size(), 0, {}}; },
      [&](std::size_t i, const ImportTaskContext& c) {
        // Tasks may run at the same time. call_once deletes the listing once and also holds the
        // other tasks until the deletion is finished, so no file can slip in before it. That is
        // why exactly three errors can be expected.
        std::call_once(deleted, [&] {
          MUST(db::pool_execute(*app.state().db, "DELETE FROM listings WHERE id = 'L1'"));
        });
        return ingest_for_task(c, paths[i]);
      });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 0U);
  EXPECT_EQ(result->errors, std::vector<std::string>(3, "Listing not found. Refresh the list."));
  EXPECT_EQ(files_in_photo_store(app), 0U);
}

// Two imports into one listing at once: the first fixes its positions, then
// waits with its first file while the second runs whole. No two photos end on
// one position, and each import keeps its own path order.
TEST(ImportCommands, TwoImportsIntoOneListingAtOnceNeverShareAPosition) {
  TempApp app;
  add_listing(app, "L1");
  auto write_files = [&](const char* prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      out.push_back((app.root() / fmt::format("{}{}.jpg", prefix, i)).string());
      testing::write_bytes(out.back(), jpeg_bytes(static_cast<std::uint8_t>(20 * i)));
    }
    return out;
  };
  const auto first_paths = write_files("a", 3);
  const auto second_paths = write_files("b", 3);

  // Two latches fix the interleaving. first_waiting tells the main thread that the first import is
  // past its planning and inside its first task; go_on keeps that task waiting until the second
  // import has run from start to end.
  std::latch first_waiting(1);
  std::latch go_on(1);
  // Starts out as a failure, so the check after the join passes only if the thread really stored a
  // result.
  Result<ImportResult> first = fail("not run");
  std::thread first_import([&] {
    first = run_import_job(
        app.state(), app.app(), ImportKind::Files, ImportTarget{"L1", std::nullopt, std::nullopt},
        [&](const std::string&) -> Result<ImportPlan> { return ImportPlan{first_paths.size(), 0, {}}; },
        [&](std::size_t i, const ImportTaskContext& c) {
          // Just the first file waits; the others may be stored while the second import is
          // running.
          if (i == 0) {
            first_waiting.count_down();
            go_on.wait();
          }
          return ingest_for_task(c, first_paths[i]);
        });
  });
  first_waiting.wait();
  const auto second = app.invoke("import_photos_to_listing", Json{{"listingId", "L1"}, {"paths", second_paths}});
  go_on.count_down();
  // The assertions come after the join on purpose. An ASSERT that returned earlier would destroy a
  // thread that can still be joined, which terminates the program. The join also makes the write
  // to `first` visible here.
  first_import.join();
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(first) << first.error();

  std::map<std::string, std::int64_t> stored;
  std::set<std::int64_t> positions;
  for (const auto& row : MUST(db::pool_query(*app.state().db, "SELECT file_name, order_index FROM photos "
                                                              "WHERE listing_id = 'L1'"))) {
    stored[row.get_text(0)] = row.get_int(1);
    positions.insert(row.get_int(1));
  }
  ASSERT_EQ(stored.size(), 6U);
  EXPECT_EQ(positions.size(), 6U) << "two photos share a position";
  // Checks just that positions rise along each path list. The two imports may take any ranges, as
  // long as the order within each one holds.
  for (const auto* paths : {&first_paths, &second_paths}) {
    for (std::size_t i = 1; i < paths->size(); ++i) {
      EXPECT_LT(stored[fs::path((*paths)[i - 1]).filename().string()],
                stored[fs::path((*paths)[i]).filename().string()]);
    }
  }
  // The answers give the positions the photos hold.
  for (const auto& photo : first->photos) EXPECT_EQ(photo.order_index, stored[*photo.file_name]);
  for (const auto& photo : (*second)["photos"]) EXPECT_EQ(photo["order_index"], stored[photo["file_name"]]);
}

TEST(ImportCommands, ADropEntryOfAnUnknownKindIsRefusedBeforeAnyJobStarts) {
  TempApp app;
  // An unknown kind as an object, a known kind without its value, and an unknown kind as a pair.
  // All are refused while the arguments are decoded, so no import gets as far as a job row.
  for (const Json& entry : {Json{{"kind", "file"}, {"path", "/etc/passwd"}}, Json{{"kind", "url"}},
                            Json::array({"file", "/etc/passwd"})}) {
    const auto result = app.invoke("import_drop_images", Json{{"entries", Json::array({entry})}});
    ASSERT_FALSE(result) << entry.dump();
    EXPECT_NE(result.error().message.find("entries"), std::string::npos) << result.error();
  }
  EXPECT_TRUE(import_jobs(app).empty());
}

TEST(ImportCommands, CancellationMidImportStopsTheRestAndClosesTheJobCanceled) {
  testing::ScopedEnvironment test_run("test");  // the image host is on 127.0.0.1
  TempApp app;
  testing::FakeImageHost host(app.cloud());
  const auto image = jpeg_bytes(42);
  // Atomic because several downloads may be answered at the same time; the first increment alone
  // sees 0 and does the cancelling.
  std::atomic<int> served{0};
  auto& state = app.state();
  // The first download cancels the job, as the user pressing cancel would.
  app.cloud().on("GET", "/images/slow.jpg", [&](const testing::FakeRequest&) {
    if (served++ == 0) {
      // Tests can't know the job's id in advance, so all registered flags are raised under the
      // registry's mutex; this import is the one job running. The flag is up before the first
      // picture is sent back.
      std::lock_guard hold(state.job_cancel_flags->mutex);
      for (auto& [id, flag] : state.job_cancel_flags->map) flag->store(true);
    }
    return testing::FakeResponse{200, image, "image/jpeg", {}};
  });
  Json entries = Json::array();
  // Far more entries than are under way when the first answer arrives, so that some are left which
  // must never start. Those are not counted as skipped, which is why both that count and the
  // number of requests stay below 40.
  for (int i = 0; i < 40; ++i) entries.push_back(Json{{"kind", "url"}, {"url", host.url("/slow.jpg")}});
  const auto result = app.invoke("import_drop_images", Json{{"entries", entries}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["imported"], 0) << "every download ends after the cancel and is skipped";
  EXPECT_LT((*result)["skipped"].get<int>(), 40) << "entries after the cancel must not start";
  EXPECT_LT(served.load(), 40);
  const auto jobs = import_jobs(app);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "canceled");
  EXPECT_EQ(jobs[0].stage, "canceled");
  EXPECT_EQ(jobs[0].error, "Canceled by user");
  // Nothing was imported, and closing the job as canceled must not push its progress to 100 as a
  // finished job does.
  EXPECT_EQ(jobs[0].progress, 0);
  EXPECT_EQ(app.app().events_named("photo_import:progress").back().payload["status"], "canceled");
  // The flag is removed at the end of a canceled import as well.
  EXPECT_TRUE(state.job_cancel_flags->map.empty());
}

TEST(ImportCommands, DebugEventsFollowAZipImportOnlyWhileTheSwitchIsOn) {
  TempApp app;
  const auto dir = app.root() / "dbg";
  fs::create_directories(dir);
  std::vector<testing::ZipMember> members;
  // Four entries, one more than the three positions for which scheduling is reported, so the
  // cut-off shows in the counts below.
  for (int i = 0; i < 4; ++i) members.push_back(testing::zip_member(fmt::format("p{}.jpg", i), jpeg_bytes(i * 9), 8));
  testing::write_file(dir / "a.zip", testing::build_zip(members));
  add_listing(app, "abc");

  ::setenv("KERBONIX_PHOTO_IMPORT_DEBUG", " TRUE ", 1);
  // The switch is on despite the blanks and capitals in its value. It is unset again right after
  // the call, ahead of the assertions, so that a failing one can't leave it on for later tests.
  const auto on = app.invoke("import_zip", Json{{"zipPath", (dir / "a.zip").string()}, {"listingId", "abc"}});
  ::unsetenv("KERBONIX_PHOTO_IMPORT_DEBUG");
  ASSERT_TRUE(on) << on.error();
  const auto debug = app.app().events_named("photo_import:debug");
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug.front().payload["event"], "import_zip:start");
  EXPECT_EQ(debug.front().payload["scope"], "imports");
  const std::string start = debug.front().payload["message"];
  EXPECT_NE(start.find("entity_type=listing"), std::string::npos) << start;
  // Pins the way optional values are written in the debug text: Some("abc") when given and None
  // when absent.
  EXPECT_NE(start.find("listing_id=Some(\"abc\")"), std::string::npos) << start;
  EXPECT_NE(start.find("folder_id=None"), std::string::npos) << start;
  std::map<std::string, int> counts;
  // Tallied by event name because the events of different entries may interleave. A name that
  // never occurred reads as 0.
  for (const auto& e : debug) ++counts[e.payload["event"]];
  EXPECT_EQ(counts["import_zip:entry-scheduled"], 3) << "positions 0, 1 and 2 only";
  EXPECT_EQ(counts["import_zip:join-progress"], 4);
  EXPECT_EQ(counts["import_zip:entry-ingest-finished"], 4);

  const auto mark = app.app().events().size();
  const auto off = app.invoke("import_zip", Json{{"zipPath", (dir / "a.zip").string()}});
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["imported"], 4);
  EXPECT_TRUE(events_since(app, mark, "photo_import:debug").empty());
}

TEST(ImportCommands, DropUploadSessionsThroughTheCommands) {
  TempApp app;
  const auto id = MUST(app.invoke("start_drop_upload", Json{{"fileName", "Photo.JPG"}}));
  ASSERT_TRUE(id.is_string());
  // A chunk that isn't the last answers null, while the last one answers the path as a string; the
  // caller tells the two apart by that.
  EXPECT_TRUE(MUST(app.invoke("append_drop_upload_chunk",
                              Json{{"sessionId", id}, {"chunkBase64", "aGVs"}, {"done", false}}))
                  .is_null());
  const auto path = MUST(app.invoke("append_drop_upload_chunk",
                                    Json{{"sessionId", id}, {"chunkBase64", "bG8="}, {"done", true}}));
  ASSERT_TRUE(path.is_string());
  EXPECT_TRUE(path.get<std::string>().ends_with(".JPG"));
  EXPECT_EQ(testing::read_file(path.get<std::string>()), "hello");
  // The file holds just the text "hello", so it counts as an image by its extension, and ".JPG" in
  // capitals is enough.
  const auto groups = MUST(app.invoke("resolve_drop_groups", Json{{"paths", {path}}}));
  ASSERT_EQ(groups.size(), 1U);
  EXPECT_EQ(groups[0]["kind"], "image");
  EXPECT_TRUE(MUST(app.invoke("cleanup_drop_uploads", Json{{"paths", {path}}})).is_null());
  EXPECT_FALSE(fs::exists(path.get<std::string>()));
  // Aborting a session that doesn't exist succeeds and answers null, so a caller may abort without
  // knowing whether the session has already ended.
  EXPECT_TRUE(MUST(app.invoke("abort_drop_upload", Json{{"sessionId", "no-such-session"}})).is_null());
}

}  // namespace
}  // namespace kerbonix::imports
