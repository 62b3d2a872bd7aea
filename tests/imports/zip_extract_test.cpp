// Planning and extracting a ZIP import: what the plan takes and sets aside,
// entries with the same file name kept apart, and no entry written outside the
// import's folder whatever its name says.
#include <gtest/gtest.h>

#include "imports/imports.hpp"
#include "support/temp_app.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix::imports {
namespace {
namespace fs = std::filesystem;
using testing::zip_member;

// Builds small archives in a temporary folder, opens them, and checks what plan_zip_entries
// selects and what extract_zip_entry writes. The plan holds indices into the archive, and
// extraction takes such an index with a target folder. Extraction is also called on entries the
// plan leaves out, so it has to enforce its rules without relying on the plan. files_under lists
// regular files at any depth, which lets a test find output that landed somewhere other than the
// returned path.
std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  return out;
}

TEST(ZipPlan, TakesSafeImageEntriesAndCountsTheRestButNotFolders) {
  testing::TempDir dir;
  // Of six entries two are taken. The folder a/ is neither taken nor counted, which leaves
  // notes.txt and the two names that climb with .. as the three skipped; one of those climbs with
  // backslashes.
  testing::write_file(dir.path() / "a.zip",
                      testing::build_zip({zip_member("a/", "", 0), zip_member("a/b.jpg", "b", 0),
                                          zip_member("notes.txt", "n", 8), zip_member("../c.jpg", "c", 0),
                                          zip_member("x\\..\\..\\d.JPG", "d", 0), zip_member("e.png", "e", 8)}));
  const auto archive = MUST(platform::ZipArchive::open(dir.path() / "a.zip"));
  const auto plan = plan_zip_entries(archive);
  std::vector<std::string> names;
  for (auto i : plan.entries) names.push_back(archive.entry(i).name);
  EXPECT_EQ(names, (std::vector<std::string>{"a/b.jpg", "e.png"}));
  EXPECT_EQ(plan.planned_skipped, 3U);
}

TEST(ZipExtract, EntriesWithTheSameFileNameLandInDifferentFiles) {
  testing::TempDir dir;
  const auto out = dir.path() / "out";
  fs::create_directory(out);
  testing::write_file(dir.path() / "a.zip",
                      testing::build_zip({zip_member("x/IMG.JPG", "first", 8), zip_member("y/IMG.JPG", "second", 8)}));
  const auto archive = MUST(platform::ZipArchive::open(dir.path() / "a.zip"));
  const auto one = extract_zip_entry(archive, 0, out);
  const auto two = extract_zip_entry(archive, 1, out);
  // Both results are dereferenced below, so a failed extraction has to end the test here.
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  // The entry's own name survives behind a prefix and a dash, and the prefix is what keeps the two
  // files apart.
  EXPECT_TRUE(one->filename().string().ends_with("-IMG.JPG")) << *one;
  // Both files are read after both extractions: had the second replaced the first, this would read
  // "second".
  EXPECT_EQ(testing::read_file(*one), "first");
  EXPECT_EQ(testing::read_file(*two), "second");
}

TEST(ZipExtract, ATraversalNameIsNeverWrittenOutsideTheImportFolder) {
  testing::TempDir dir;
  // Three levels below the temporary folder, so ../../../evil1.jpg would land in that folder
  // itself, still within reach of the scan below.
  const auto out = dir.path() / "a" / "b" / "out";
  fs::create_directories(out);
  const std::vector<std::string> evil = {"../../../evil1.jpg", "..\\..\\..\\evil2.jpg", "/tmp/evil3.jpg",
                                         "C:\\evil4.jpg",      "ok/../../evil5.jpg",    "..",
                                         "x/..\\..\\evil6.jpg"};
  std::vector<testing::ZipMember> members;
  for (const auto& name : evil) members.push_back(zip_member(name, "payload", 8));
  testing::write_file(dir.path() / "evil.zip", testing::build_zip(members));
  const auto archive = MUST(platform::ZipArchive::open(dir.path() / "evil.zip"));
  EXPECT_TRUE(plan_zip_entries(archive).entries.empty());
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    const auto file = extract_zip_entry(archive, i, out);
    // Refusing the entry and writing it under a harmless name both pass. A written file must lie
    // directly in out, not in a subfolder.
    if (file) { EXPECT_EQ(file->parent_path(), out) << evil[i]; }
  }
  // Scans the whole temporary tree instead of trusting the returned paths, so a stray file is
  // noticed even when the call reported an error.
  for (const auto& f : files_under(dir.path())) {
    if (f.filename() == "evil.zip") continue;
    EXPECT_EQ(f.parent_path(), out) << "written outside the import folder: " << f;
  }
  // An absolute name would escape the temporary tree and its scan, so it needs its own check. A
  // file already at that path also fails the test.
  EXPECT_FALSE(fs::exists("/tmp/evil3.jpg"));
}

TEST(ZipExtract, NamesThatAreNoImageAndFoldersAreRefused) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a.zip",
                      testing::build_zip({zip_member("notes.txt", "n", 0), zip_member("pics.jpg/", "", 0)}));
  const auto archive = MUST(platform::ZipArchive::open(dir.path() / "a.zip"));
  // The error text is compared whole, so rewording it means changing this line.
  EXPECT_EQ(extract_zip_entry(archive, 0, dir.path()).error(), "Unsupported ZIP entry.");
  // Without its final slash pics.jpg/ would pass as an image name; the slash marks it as a folder.
  EXPECT_FALSE(extract_zip_entry(archive, 1, dir.path()));
}

TEST(ZipExtract, ARefusedBombLeavesNoPartialFile) {
  testing::TempDir dir;
  const auto out = dir.path() / "out";
  fs::create_directory(out);
  // One byte repeated 8,388,608 times packs into a very small entry, which gives the extreme ratio
  // this test needs.
  testing::write_file(dir.path() / "bomb.zip",
                      testing::build_zip({zip_member("zeros.jpg", std::string(8 * 1024 * 1024, '\0'), 8)}));
  const auto archive = MUST(platform::ZipArchive::open(dir.path() / "bomb.zip"));
  const auto file = extract_zip_entry(archive, 0, out);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find("ZIP bomb"), std::string::npos) << file.error();
  // The folder was created empty, so anything in it now would be left over from the refused
  // extraction.
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace kerbonix::imports
