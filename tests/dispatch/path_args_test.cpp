// Every command that is given a path or a file name refuses one holding a
// NUL byte, with one sentence that shows it escaped, before anything is read,
// written or kept: cut at the NUL, the text would name another file.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/app_state.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/test_images.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix {
namespace {

namespace fs = std::filesystem;

class PathArguments : public testing::NewListingTest {
 protected:
  // What a command could have changed: the rows it makes, the files beside
  // the seller's, the uploads it keeps.
  std::string state() {
    std::size_t uploads = 0;
    {
      std::lock_guard hold(app_.state().drop_uploads->mutex);
      uploads = app_.state().drop_uploads->map.size();
    }
    std::string out = text("SELECT COUNT(*) FROM templates") + "|" + text("SELECT COUNT(*) FROM photos") + "|" +
                      std::to_string(uploads);
    for (const auto& entry : fs::recursive_directory_iterator(files_)) out += "|" + entry.path().string();
    return out;
  }

  fs::path files_ = app_.root() / "files";
};

TEST_F(PathArguments, EveryPathCommandRefusesANulByteAndChangesNothing) {
  fs::create_directories(files_);
  // Files at the names a cut text would reach, so a cut would succeed.
  const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
  ASSERT_TRUE(app_.invoke("export_template", Json{{"id", tmpl}, {"path", (files_ / "a").string()}}));
  testing::write_image(files_ / "a.jpg", testing::solid_image(16, 16, {200, 160, 60}));
  const std::string jpeg = testing::encode(testing::solid_image(16, 16, {20, 20, 20}), platform::ImageFormat::jpeg);
  testing::write_file(files_ / "a.zip", testing::build_zip({testing::zip_member("front.jpg", jpeg)}));
  // A finished drop upload, whose file a cut cleanup would remove.
  auto session = app_.invoke("start_drop_upload", Json{{"fileName", "front.jpg"}});
  ASSERT_TRUE(session) << session.error();
  auto dropped = app_.invoke("append_drop_upload_chunk", Json{{"sessionId", *session}, {"chunkBase64", "aGk="},
                                                              {"done", true}});
  ASSERT_TRUE(dropped) << dropped.error();
  ASSERT_TRUE(dropped->is_string()) << dropped->dump();
  const std::string drop_file = dropped->get<std::string>();

  const std::string dir = files_.string();
  const std::string nul("\0", 1);
  auto refusal = [](const std::string& shown) {
    return "The path \"" + shown + "\" holds a NUL character, which no file name can hold; choose the file again.";
  };
  struct Case {
    const char* command;
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {"export_template", {{"id", tmpl}, {"path", dir + "/b" + nul + "c"}}, refusal(dir + "/b\\0c")},
      {"import_template", {{"path", dir + "/a" + nul + "b"}}, refusal(dir + "/a\\0b")},
      {"import_photos", {{"paths", {dir + "/a.jpg", dir + "/a.jpg" + nul + "x"}}}, refusal(dir + "/a.jpg\\0x")},
      {"import_photos_to_listing",
       {{"listingId", id_}, {"paths", {dir + "/a.jpg" + nul}}},
       refusal(dir + "/a.jpg\\0")},
      {"import_zip", {{"zipPath", dir + "/a.zip" + nul + ".jpg"}}, refusal(dir + "/a.zip\\0.jpg")},
      {"resolve_media_targets", {{"paths", {dir + nul + "/x"}}}, refusal(dir + "\\0/x")},
      {"resolve_drop_groups", {{"paths", {dir + "/a.zip" + nul}}}, refusal(dir + "/a.zip\\0")},
      {"cleanup_drop_uploads", {{"paths", {drop_file + nul + "x"}}}, refusal(drop_file + "\\0x")},
      {"start_drop_upload",
       {{"fileName", "front.jp" + nul + "g"}},
       "The file name \"front.jp\\0g\" holds a NUL character, which no file name can hold; choose the file again."},
  };
  const std::string before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto refused = app_.invoke(c.command, c.args);
    ASSERT_FALSE(refused) << refused->dump();
    EXPECT_EQ(refused.error(), c.message);
    EXPECT_EQ(state(), before);
  }
  EXPECT_TRUE(fs::exists(drop_file));
}

}  // namespace
}  // namespace kerbonix
