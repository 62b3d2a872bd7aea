// Drop upload sessions: chunks collected in a drop file, a bad chunk leaving the
// session open, the size bound and the idle expiry removing the file, and the
// clean-up touching nothing but drop files.
#include <gtest/gtest.h>

#include <fstream>

#include "core/clock.hpp"
#include "imports/drop_uploads.hpp"
#include "platform/paths.hpp"
#include "support/temp_app.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix::imports {
namespace {
namespace fs = std::filesystem;

// Drives upload sessions directly on a DropUploads value: start gives an id, chunks are appended
// under that id, and the last chunk answers the path and ends the session. Until then the callers
// see the id alone, so session_path looks the file up in the shared map, holding its mutex as the
// map's users must. It has to be called while the session is open, since at() throws for an id
// that is gone. Size bound, idle expiry, abort and clean-up are each checked by whether the file
// still exists.
std::filesystem::path session_path(DropUploads& sessions, const std::string& id) {
  std::lock_guard hold(sessions.mutex);
  return sessions.map.at(id)->file_path;
}

TEST(DropUpload, ChunksAreAppendedAndTheLastAnswersThePath) {
  DropUploads sessions;
  const auto id = start_drop_upload(sessions, "IMG_0001.HEIC");
  ASSERT_TRUE(id) << id.error();
  const auto path = session_path(sessions, *id);
  EXPECT_TRUE(is_drop_temp_file(path));
  EXPECT_TRUE(path.filename().string().ends_with(".HEIC")) << path;
  EXPECT_EQ(fs::file_size(path), 0U);

  const auto first = append_drop_upload_chunk(sessions, *id, "aGVs", false);
  ASSERT_TRUE(first) << first.error();
  // The result has two layers: the outer one tells whether the chunk was accepted, the inner
  // optional stays empty until the last chunk fills it with the path.
  EXPECT_FALSE(*first);
  // A broken chunk fails, changes nothing and leaves the session open.
  const auto broken = append_drop_upload_chunk(sessions, *id, "bG8", false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Invalid padding");
  const auto last = append_drop_upload_chunk(sessions, *id, "bG8=", true);
  ASSERT_TRUE(last) << last.error();
  ASSERT_TRUE(*last);
  EXPECT_EQ(fs::path(**last), path);
  // "aGVs" gives "hel" and "bG8=" gives "lo"; bytes written from the broken chunk in between would
  // show up here.
  EXPECT_EQ(testing::read_file(path), "hello");

  const auto after = append_drop_upload_chunk(sessions, *id, "aGVs", true);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "Unknown drop upload session");
  cleanup_drop_uploads({path.string()});
  EXPECT_FALSE(fs::exists(path));
}

TEST(DropUpload, TempNamesKeepTheExtensionOnlyWhenThereIsOne) {
  // The last dot decides, so "a.tar.gz" keeps ".gz". A dot at the very start or the very end makes
  // no extension.
  for (const auto& [name, ext] : std::vector<std::pair<std::string, std::string>>{
           {"Photo.JPG", ".JPG"}, {"scan", ""}, {"photo.", ""}, {".profile", ""}, {"a.tar.gz", ".gz"}}) {
    const auto path = drop_upload_temp_path(name);
    ASSERT_TRUE(path);
    const auto file = path->filename().string();
    EXPECT_TRUE(file.starts_with("kerbonix-drop-")) << file;
    // The prefix has 14 characters and 36 more follow before the extension, so "Photo.JPG" gives
    // 14 + 36 + 4 = 54.
    EXPECT_EQ(file.size(), std::string("kerbonix-drop-").size() + 36 + ext.size()) << name << " -> " << file;
    EXPECT_TRUE(file.ends_with(ext)) << name << " -> " << file;
  }
}

TEST(DropUpload, AnUploadPastTheSizeBoundIsEndedAndItsFileRemoved) {
  DropUploads sessions;
  const auto id = MUST(start_drop_upload(sessions, "big.jpg"));
  const auto path = session_path(sessions, id);
  // The last argument lowers the size bound to 8. The first five bytes fit; the same chunk again
  // would make ten, which ends the session instead of merely failing the chunk.
  ASSERT_TRUE(append_drop_upload_chunk(sessions, id, "aGVsbG8=", false, 8));
  const auto over = append_drop_upload_chunk(sessions, id, "aGVsbG8=", false, 8);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().message.find("larger than"), std::string::npos) << over.error();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(append_drop_upload_chunk(sessions, id, "", true).error(), "Unknown drop upload session");
}

TEST(DropUpload, SessionsLeftIdleExpireWithTheirFiles) {
  SteadyTime now = SteadyTime{} + std::chrono::hours(1000);
  // The lambda reads `now` by reference, so adding to `now` moves the clock without any waiting.
  set_clock_override(ClockOverride{nullptr, [&] { return now; }, nullptr});
  DropUploads sessions;
  const auto idle = MUST(start_drop_upload(sessions, "idle.jpg"));
  const auto idle_path = session_path(sessions, idle);
  now += std::chrono::minutes(20);
  const auto busy = MUST(start_drop_upload(sessions, "busy.jpg"));
  const auto busy_path = session_path(sessions, busy);
  now += std::chrono::minutes(15);  // idle: 35 minutes, busy: 15
  // Nothing calls into the idle session after it was started: a chunk for another session is
  // enough to sweep it away.
  const auto chunk = append_drop_upload_chunk(sessions, busy, "aGVs", false);
  // The override refers to the local `now`, so it is taken back before the first ASSERT, which
  // could return from the test early.
  set_clock_override({});
  ASSERT_TRUE(chunk) << chunk.error();
  EXPECT_FALSE(fs::exists(idle_path));
  EXPECT_EQ(append_drop_upload_chunk(sessions, idle, "aGVs", true).error(), "Unknown drop upload session");
  EXPECT_TRUE(fs::exists(busy_path));
  abort_drop_upload(sessions, busy);
  EXPECT_FALSE(fs::exists(busy_path));
}

TEST(DropUpload, CleanupRemovesOnlyDropFilesOfThePrivateTempDir) {
  testing::TempDir elsewhere;
  const auto temp = MUST(platform::private_temp_dir());
  const auto drop = temp / "kerbonix-drop-cleanup-test";
  const auto unprefixed = temp / "cleanup-test-keep.jpg";
  const auto foreign = elsewhere.path() / "kerbonix-drop-foreign";
  for (const auto& p : {drop, unprefixed, foreign}) testing::write_file(p, "x");
  // Name and folder must both fit: one path lacks the prefix, one lies in another folder. Two more
  // name files that don't exist, one of them through "..", and must not stop the rest from being
  // handled.
  cleanup_drop_uploads({unprefixed.string(), foreign.string(), drop.string(), (temp / "kerbonix-drop-missing").string(),
                        (temp / "sub" / ".." / "kerbonix-drop-x").string()});
  EXPECT_FALSE(fs::exists(drop));
  EXPECT_TRUE(fs::exists(unprefixed));
  EXPECT_TRUE(fs::exists(foreign));
  fs::remove(unprefixed);
}

}  // namespace
}  // namespace kerbonix::imports
