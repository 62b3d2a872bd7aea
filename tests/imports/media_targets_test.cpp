// Sorting dropped and chosen paths into images and archives: folders walked
// to any depth without following links, every path listed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imports/media_targets.hpp"
#include "records/encode.hpp"
#include "support/special_files.hpp"
#include "support/temp_app.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix::imports {
namespace {
namespace fs = std::filesystem;

// Exercises the two extension checks on bare names, then both resolvers on real trees built in a
// temporary folder. resolve_media_targets pools all its inputs into one image list and one ZIP
// list, while resolve_drop_groups keeps a separate group for each input that yields media. The
// resolver tests create their files first, pass paths as strings and compare whole path strings,
// so results must keep the spelling of the input. The last test encodes results as JSON and so
// also fixes field order and the handling of names that are no UTF-8.
TEST(MediaNames, ImageAndZipExtensionsAreRecognisedByNameAlone) {
  for (const char* yes : {"a.jpg", "a.JPEG", "x/y.Png", "b.webp", "c.bmp", "d.gif", "e.TIF", "f.tiff", "a.b.jpg"}) {
    EXPECT_TRUE(is_supported_image_path(yes)) << yes;
  }
  // Only the last extension counts, so a.jpg.txt fails where a.b.jpg passes. A name that starts
  // with its only dot, such as .png or dir/.jpg, has no extension under the std::filesystem rules.
  for (const char* no : {".png", "a", "a.jpg.txt", "photo.", "a.heic", "a.zip", "dir/.jpg"}) {
    EXPECT_FALSE(is_supported_image_path(no)) << no;
  }
  for (const char* yes : {"a.zip", "b.ZIP", "a.tar.Zip"}) EXPECT_TRUE(is_zip_path(yes)) << yes;
  // The extension has to match whole: a.zipx is refused although it begins with .zip.
  for (const char* no : {"a.zipx", "a.7z", ".zip", "zip"}) EXPECT_FALSE(is_zip_path(no)) << no;
}

TEST(ResolveMediaTargets, WalksFoldersListsEachPathOnceAndSkipsWhatItCantRead) {
  testing::TempDir dir;
  const auto root = dir.path() / "shoot";
  fs::create_directories(root / "sub");
  fs::create_directories(dir.path() / "outside");
  // Each file holds the single byte x, so none is a real picture or archive. The resolver can go
  // by name and file type only.
  for (const auto& f : {root / "a.JPG", root / "b.png", root / "notes.txt", root / "set.ZIP", root / "sub" / "c.webp",
                        dir.path() / "outside" / "linked.jpg"}) {
    testing::write_file(f, "x");
  }
  // Both links sit inside the walked folder and lead to an image. If the walk followed either,
  // link-to-outside/linked.jpg or link.jpg would turn up in the exact list compared below.
  fs::create_directory_symlink(dir.path() / "outside", root / "link-to-outside");
  fs::create_symlink(dir.path() / "outside" / "linked.jpg", root / "link.jpg");

  const auto a = (root / "a.JPG").string();
  // The path a arrives three times: directly, through the walk of root, and directly again. The
  // missing path adds nothing and does not stop the inputs after it.
  const auto targets = resolve_media_targets({a, (dir.path() / "missing").string(), root.string(), a});
  auto images = targets.image_paths;
  // Stops the test here if the list is empty, since front() on an empty vector is undefined.
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.front(), a) << "a path keeps the place of its first arrival";
  // Directory iteration has no specified order, so the rest is compared sorted. The check on the
  // first element must come before this, because sorting loses the order of arrival.
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::string>{a, (root / "b.png").string(), (root / "sub" / "c.webp").string()}));
  EXPECT_EQ(targets.zip_paths, std::vector<std::string>{(root / "set.ZIP").string()});

  // A link given directly is followed.
  const auto direct = resolve_media_targets({(root / "link-to-outside").string()});
  // The result is spelled through the link's own name, not through the folder it points to.
  EXPECT_EQ(direct.image_paths, std::vector<std::string>{(root / "link-to-outside" / "linked.jpg").string()});
  EXPECT_TRUE(resolve_media_targets({}).image_paths.empty());
}

TEST(ResolveMediaTargets, PipesSocketsAndDevicesAreNeverListed) {
  testing::TempDir dir;
  const auto root = dir.path() / "shoot";
  fs::create_directories(root);
  testing::write_file(root / "a.jpg", "x");
  // These names carry image extensions, so only a check of the file type can keep them out.
  testing::make_fifo(root / "pipe.jpg");
  testing::make_socket_file(root / "socket.png");
  // Given directly rather than found in a walk, so the type check has to cover the inputs
  // themselves as well.
  testing::make_fifo(dir.path() / "given.zip");
  const auto targets = resolve_media_targets({root.string(), (dir.path() / "given.zip").string()});
  EXPECT_EQ(targets.image_paths, std::vector<std::string>{(root / "a.jpg").string()});
  EXPECT_TRUE(targets.zip_paths.empty());

  const auto groups =
      resolve_drop_groups({(root / "pipe.jpg").string(), (dir.path() / "given.zip").string(), root.string()});
  // Three inputs give one group: the two pipes leave no empty group behind.
  ASSERT_EQ(groups.size(), 1U);
  EXPECT_EQ(groups[0].image_paths, std::vector<std::string>{(root / "a.jpg").string()});
}

TEST(ResolveDropGroups, OneGroupPerDroppedPathOfMedia) {
  testing::TempDir dir;
  const auto folder = dir.path() / "holiday";
  fs::create_directories(folder / "deep" / "er");
  testing::write_file(folder / "deep" / "er" / "p.jpg", "x");
  testing::write_file(folder / "album.zip", "x");
  fs::create_directories(dir.path() / "texts");
  testing::write_file(dir.path() / "texts" / "a.txt", "x");
  testing::write_file(dir.path() / "Trip.ZIP", "x");
  testing::write_file(dir.path() / "one.png", "x");
  testing::write_file(dir.path() / "readme.txt", "x");

  const auto groups = resolve_drop_groups({folder.string(), (dir.path() / "texts").string(),
                                           (dir.path() / "Trip.ZIP").string(), (dir.path() / "one.png").string(),
                                           (dir.path() / "readme.txt").string(), (dir.path() / "nope").string(),
                                           (dir.path() / "one.png").string()});
  // Groups follow the order of the inputs. Of the seven given, the first, third, fourth and
  // seventh yield groups 0 to 3; the folder of texts, readme.txt and the missing path yield none.
  ASSERT_EQ(groups.size(), 4U);
  EXPECT_EQ(groups[0].kind, "dir");
  EXPECT_EQ(groups[0].name, "holiday");
  EXPECT_EQ(groups[0].image_paths, std::vector<std::string>{(folder / "deep" / "er" / "p.jpg").string()});
  EXPECT_EQ(groups[0].zip_paths, std::vector<std::string>{(folder / "album.zip").string()});
  EXPECT_EQ(groups[1].kind, "zip");
  // An archive's group loses the extension, Trip.ZIP becoming Trip, whereas an image's group keeps
  // it, as in one.png.
  EXPECT_EQ(groups[1].name, "Trip");
  EXPECT_EQ(groups[2].kind, "image");
  EXPECT_EQ(groups[2].name, "one.png");
  EXPECT_EQ(groups[3].input, (dir.path() / "one.png").string()) << "the same path dropped twice gives two groups";
}

// A group is named after what was dropped; a name that is no UTF-8 (or none at
// all) gives the kind's own word, and the answer always writes both lists.
TEST(ResolveDropGroups, NamesFallBackToTheKindsWordAndBothListsAreAlwaysWritten) {
  testing::TempDir dir;
  // The byte 0xff cannot occur in UTF-8. Linux file names are plain bytes, so the folder can still
  // be created.
  const fs::path bad = dir.path() / "bad\xff";
  fs::create_directories(bad);
  testing::write_file(bad / "in.jpg", "x");
  const fs::path named = dir.path() / "named";
  fs::create_directories(named);
  testing::write_file(named / "in.png", "x");
  testing::write_file(dir.path() / "snap\xff.jpg", "x");
  testing::write_file(dir.path() / "pack\xfe.zip", "x");

  struct Case {
    std::string input;
    std::string json;
  };
  // Spliced into the expected JSON as it is, so the temporary path must hold no character that
  // JSON escapes.
  const std::string root = dir.path().string();
  // Bytes ef bf bd are U+FFFD in UTF-8. Each bad byte becomes one such character in input and
  // paths, while the name falls back to Folder, photo or Archive. The second case ends in a slash,
  // for which std::filesystem gives an empty filename: the name must still be named, input keeps
  // the slash, and the image path has no doubled one.
  const Case cases[] = {
      {bad.string(), R"({"input":")" + root + "/bad\xef\xbf\xbd" + R"(","kind":"dir","name":"Folder","image_paths":[")" +
                         root + "/bad\xef\xbf\xbd/in.jpg" + R"("],"zip_paths":[]})"},
      {named.string() + "/", R"({"input":")" + root + R"(/named/","kind":"dir","name":"named","image_paths":[")" + root +
                                 R"(/named/in.png"],"zip_paths":[]})"},
      {(dir.path() / "snap\xff.jpg").string(), R"({"input":")" + root + "/snap\xef\xbf\xbd.jpg" +
                                                    R"(","kind":"image","name":"photo","image_paths":[")" + root +
                                                    "/snap\xef\xbf\xbd.jpg" + R"("],"zip_paths":[]})"},
      {(dir.path() / "pack\xfe.zip").string(), R"({"input":")" + root + "/pack\xef\xbf\xbd.zip" +
                                                    R"(","kind":"zip","name":"Archive","image_paths":[],"zip_paths":[")" +
                                                    root + "/pack\xef\xbf\xbd.zip" + R"("]})"},
  };
  for (const Case& c : cases) {
    const auto groups = resolve_drop_groups({c.input});
    ASSERT_EQ(groups.size(), 1U) << c.input;
    EXPECT_EQ(records::encode_text(groups[0]), c.json);
  }
  EXPECT_EQ(records::encode_text(resolve_drop_groups({})), "[]");
  EXPECT_EQ(records::encode_text(resolve_media_targets({})), R"({"image_paths":[],"zip_paths":[]})");
}

}  // namespace
}  // namespace kerbonix::imports
