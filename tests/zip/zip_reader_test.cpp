// The ZIP reader against archives made by 7z and by hand: every compression
// method reads back byte for byte, encrypted entries are refused without
// stopping the rest, unsafe names are recognised, and the size and ratio
// bounds are counted on the bytes actually produced.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/zip_reader.hpp"
#include "support/temp_app.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix::platform {
namespace {

using testing::TempDir;

// Gathers the pieces the reader hands over into one string. When extraction fails, TRY_VOID
// returns the error and the bytes gathered so far are dropped, so a caller sees either the whole
// entry or an error. Without a limits argument the default bounds apply.
Result<std::string> extract_all(const ZipArchive& zip, std::size_t index, const ZipLimits& limits = {}) {
  std::string out;
  TRY_VOID(zip.extract(
      index,
      [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
      },
      limits));
  return out;
}

// For archives that are expected to open. It reports a failure with EXPECT because ASSERT can't be
// used in a function that returns a value.
ZipArchive open_zip(const std::filesystem::path& path) {
  auto zip = ZipArchive::open(path);
  EXPECT_TRUE(zip.has_value()) << (zip ? "" : zip.error().message);
  return std::move(*zip);
}

// 40 000-byte blocks repeated: the copies reach back past 32 KiB, and each
// copy is one match longer than plain Deflate's 258 bytes.
const std::string kContent = testing::repeating_content(40000, 4);

// One compression method under test, and how to get data packed with it: through 7z with the given
// switch, or by the fixture's own packing when the switch is null.
struct MethodCase {
  const char* label;
  std::uint16_t method;
  const char* seven_zip_switch;  // null: packed by hand
};

// GoogleTest finds this by its name and argument types and prints the label in place of the
// struct's raw bytes.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.label; }

// Runs each TEST_P below once for each method in the list given to INSTANTIATE_TEST_SUITE_P.
class EveryMethod : public ::testing::TestWithParam<MethodCase> {};

// The entry packed with the case's method, as a member to build archives with.
testing::ZipMember packed_member(const MethodCase& c, const TempDir& dir) {
  if (c.seven_zip_switch == nullptr) return testing::zip_member("item.jpg", kContent, c.method);
  testing::write_file(dir.path() / "item.jpg", kContent);
  const auto archive = dir.path() / "packed.zip";
  const auto failure = testing::run_7z(dir.path(), archive, {c.seven_zip_switch}, {"item.jpg"});
  EXPECT_FALSE(failure) << *failure;
  // Takes the packed bytes and header fields back out of the 7z archive, so a test can alter a
  // field and rebuild the archive around the same packed data.
  auto members = testing::raw_members(archive);
  EXPECT_EQ(members.size(), 1U);
  return members.at(0);
}

TEST_P(EveryMethod, BytesThatDontMatchTheRecordedChecksumOrSizeAreRefusedAsDamaged) {
  const auto& c = GetParam();
  TempDir dir;
  const testing::ZipMember good = packed_member(c, dir);
  // The lambdas in the table capture nothing, so they convert to a plain function pointer.
  struct Variant {
    const char* label;
    void (*damage)(testing::ZipMember&);
  };
  // Both variants leave the packed data intact and change only what the headers claim. The first
  // flips one bit of the checksum; the second records 7 bytes more than the data unpacks to, so
  // decoding ends short of the recorded size.
  const Variant variants[] = {
      {"checksum", [](testing::ZipMember& m) { m.crc ^= 0x00010000U; }},
      {"longer size recorded", [](testing::ZipMember& m) { m.size += 7; }},
  };
  for (const Variant& v : variants) {
    // Each variant starts from a fresh copy, so the damage doesn't add up.
    testing::ZipMember member = good;
    v.damage(member);
    const auto archive = dir.path() / "damaged.zip";
    testing::write_file(archive, testing::build_zip({member}));
    const auto zip = open_zip(archive);
    // Makes sure the rebuilt archive still uses the method under test, as otherwise a different
    // decoder would be tested.
    ASSERT_EQ(zip.entry(0).method, c.method);
    const auto out = extract_all(zip, 0);
    ASSERT_FALSE(out) << v.label;
    // Whichever decoder ran and whichever field was wrong, the user gets the same message.
    EXPECT_EQ(out.error(), "\"item.jpg\" in the ZIP archive is damaged (its checksum doesn't match); it was skipped.")
        << v.label;
  }
}

TEST_P(EveryMethod, ReadsBackTheExactBytes) {
  const auto& c = GetParam();
  TempDir dir;
  const auto archive = dir.path() / "photos.zip";
  if (c.seven_zip_switch != nullptr) {
    testing::write_file(dir.path() / "item.jpg", kContent);
    const auto failure = testing::run_7z(dir.path(), archive, {c.seven_zip_switch}, {"item.jpg"});
    ASSERT_FALSE(failure) << *failure;
  } else {
    testing::write_file(archive, testing::build_zip({testing::zip_member("item.jpg", kContent, c.method)}));
  }
  const auto zip = open_zip(archive);
  ASSERT_EQ(zip.entry_count(), 1U);
  // Proves that 7z followed the switch. If it had chosen another method, the bytes would still
  // match and the test would pass without covering its decoder.
  EXPECT_EQ(zip.entry(0).method, c.method) << "the archive was not packed with the method under test";
  const auto bytes = extract_all(zip, 0);
  ASSERT_TRUE(bytes) << bytes.error();
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents in full on a mismatch.
  // The sizes are enough to tell a short result from a wrong one.
  EXPECT_TRUE(*bytes == kContent) << "extracted " << bytes->size() << " bytes, expected " << kContent.size();
}

// The label becomes the last part of each test's name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod,
                         ::testing::Values(MethodCase{"Stored", kZipStored, nullptr},
                                           MethodCase{"Deflate", kZipDeflate, nullptr},
                                           MethodCase{"Deflate64", kZipDeflate64, "-mm=Deflate64"},
                                           MethodCase{"Bzip2", kZipBzip2, "-mm=BZip2"},
                                           MethodCase{"Lzma", kZipLzma, "-mm=LZMA"},
                                           MethodCase{"Xz", kZipXz, nullptr},
                                           MethodCase{"Zstd", kZipZstd, nullptr}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ZipDeflate64, DamagedDataFailsInsteadOfProducingWrongBytes) {
  TempDir dir;
  const auto archive = dir.path() / "d64.zip";
  testing::write_file(dir.path() / "item.jpg", kContent);
  ASSERT_FALSE(testing::run_7z(dir.path(), archive, {"-mm=Deflate64"}, {"item.jpg"}));
  auto bytes = testing::read_file(archive);
  // Opened only to learn where the entry's local header starts. The changed file is opened again
  // below, so the damaged archive is read from scratch.
  const auto zip = open_zip(archive);
  // Flip bits in the middle of the packed data.
  const auto data_at = zip.entry(0).local_header_offset + 30 + zip.entry(0).name.size() + 40;
  // A local header has 30 fixed bytes followed by the name. With the header at offset 0 and the 8
  // letters of item.jpg, the first changed byte is at 30 + 8 + 40 = 78, past the headers, so the
  // entry is still found and only its data is wrong.
  bytes[data_at] = static_cast<char>(bytes[data_at] ^ 0x5a);
  bytes[data_at + 1] = static_cast<char>(bytes[data_at + 1] ^ 0xa5);
  testing::write_file(archive, bytes);
  const auto damaged = open_zip(archive);
  const auto out = extract_all(damaged, 0);
  ASSERT_FALSE(out);
  // Only the word is matched, because the damage may be noticed by the decoder itself or later by
  // the checksum.
  EXPECT_NE(out.error().message.find("damaged"), std::string::npos) << out.error();
}

// An LZMA stream in a ZIP entry: two version bytes, the properties' size,
// then one byte of literal and position bits and the 32-bit dictionary size.
void set_lzma_dictionary(testing::ZipMember& member, std::uint32_t bytes) {
  // The size starts at byte 5, after 2 version bytes, 2 bytes of properties size and 1 property
  // byte, with the lowest byte first: 0x01000000 is stored as 00 00 00 01. No checksum needs
  // repair, as the entry's own covers the unpacked content.
  for (int i = 0; i < 4; ++i) member.packed[5 + i] = static_cast<char>((bytes >> (8 * i)) & 0xff);
}

// An XZ stream's first block header holds the LZMA2 dictionary as one byte
// (40: 4 GiB - 1), and a checksum over the header.
void set_xz_dictionary_byte(testing::ZipMember& member, std::uint8_t code) {
  std::string& xz = member.packed;
  // The stream header of an XZ file is 12 bytes, so the first block header starts right after it.
  const std::size_t header = 12;
  // The first byte stores the header's length in units of four, less one: a stored 2 means (2 + 1)
  // * 4 = 12 bytes, counting this byte and the closing checksum.
  const std::size_t size = (static_cast<std::uint8_t>(xz[header]) + 1) * 4;
  const auto flags = static_cast<std::uint8_t>(xz[header + 1]);
  std::size_t at = header + 2;
  auto skip_number = [&] {
    // Sizes are stored seven bits to a byte, and a set top bit says another byte follows. The loop
    // stops just past the first byte without it.
    while (static_cast<std::uint8_t>(xz[at++]) & 0x80) {
    }
  };
  // Bit 0x40 says that a packed size is present and bit 0x80 an unpacked one. Either moves the
  // filter description further along, so both have to be stepped over in this order.
  if (flags & 0x40) skip_number();
  if (flags & 0x80) skip_number();
  ASSERT_EQ(static_cast<std::uint8_t>(xz[at]), 0x21) << "the first filter is LZMA2";
  ASSERT_EQ(static_cast<std::uint8_t>(xz[at + 1]), 1);
  xz[at + 2] = static_cast<char>(code);
  // The checksum covers the header except its own last four bytes. It must be made again after the
  // change, or the header would be rejected as corrupt before its dictionary size counted. For a
  // 12-byte header it goes to bytes 20 to 23 of the stream, lowest byte first.
  const std::uint32_t crc = testing::crc32_of(std::string_view(xz).substr(header, size - 4));
  for (int i = 0; i < 4; ++i) xz[header + size - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
}

TEST(ZipDecoderMemory, AnLzmaDictionaryLargerThanItsEntryIsLoweredToTheEntry) {
  TempDir dir;
  auto member = packed_member(MethodCase{"Lzma", kZipLzma, "-mm=LZMA"}, dir);
  // The header now asks for nearly 4 GiB, though the entry itself is small. No match can reach
  // back further than the bytes already produced, so a dictionary the size of the entry is enough
  // to decode it correctly.
  set_lzma_dictionary(member, 0xffffffffU);
  testing::write_file(dir.path() / "a.zip", testing::build_zip({member}));
  const auto bytes = extract_all(open_zip(dir.path() / "a.zip"), 0);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_TRUE(*bytes == kContent);
}

TEST(ZipDecoderMemory, AStreamAskingForMoreThanTheBoundIsRefusedBeforeItIsDecoded) {
  TempDir dir;
  auto lzma = packed_member(MethodCase{"Lzma", kZipLzma, "-mm=LZMA"}, dir);
  lzma.name = "lzma.jpg";
  set_lzma_dictionary(lzma, 0xffffffffU);
  // With its true small size the request would be lowered, as in the test above. At 1 GiB, even
  // the lowered dictionary is well over the 128 MB bound.
  lzma.size = 1ULL << 30;  // an entry this large could use all of it
  auto xz = testing::zip_member("xz.jpg", kContent, kZipXz);
  // The XZ entry keeps its real, small size and is still refused, so an XZ dictionary is not
  // lowered to the entry the way an LZMA one is.
  set_xz_dictionary_byte(xz, 40);
  testing::write_file(dir.path() / "a.zip", testing::build_zip({lzma, xz}));
  const auto zip = open_zip(dir.path() / "a.zip");
  for (std::size_t i = 0; i < zip.entry_count(); ++i) {
    const auto out = extract_all(zip, i);
    ASSERT_FALSE(out) << zip.entry(i).name;
    EXPECT_EQ(out.error(), "\"" + zip.entry(i).name +
                               "\" in the ZIP archive needs more than 128 MB of memory to unpack, far more than any "
                               "photo needs; it was skipped. Re-create the archive with Deflate compression and "
                               "import it again.");
  }
}

TEST(ZipOpen, EntriesFollowedByADataDescriptorReadBack) {
  // libarchive's own writer streams: sizes and checksums follow each entry's data.
  TempDir dir;
  const auto path = dir.path() / "streamed.zip";
  struct archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"one.jpg", testing::repeating_content(5000, 3, 1)}, {"two.jpg", "short"}, {"three.jpg", kContent}};
  for (const auto& [name, content] : files) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(a, content.data(), content.size()), static_cast<la_ssize_t>(content.size()));
    archive_entry_free(e);
  }
  // Closing writes the ZIP's central directory, so it has to happen before the file is opened for
  // reading.
  archive_write_close(a);
  archive_write_free(a);
  const auto zip = open_zip(path);
  ASSERT_EQ(zip.entry_count(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Bit 0x8 of the flags marks an entry whose sizes and checksum follow its data. Checking it
    // guards the premise of the test: if libarchive wrote complete headers instead, the case would
    // no longer be covered.
    EXPECT_TRUE((zip.entry(i).flags & 0x8) != 0) << "written without a data descriptor";
    const auto bytes = extract_all(zip, i);
    ASSERT_TRUE(bytes) << files[i].first << ": " << bytes.error();
    EXPECT_TRUE(*bytes == files[i].second) << files[i].first;
  }
}

TEST(ZipEncryption, PasswordEntriesAreRefusedAndTheOthersStillRead) {
  for (const char* method : {"-mem=AES256", "-mem=ZipCrypto"}) {
    // A new folder for each method, because 7z adds to an archive that already exists and would
    // mix the two rounds.
    TempDir dir;
    testing::write_file(dir.path() / "secret.jpg", "hidden bytes");
    testing::write_file(dir.path() / "open.jpg", "plain bytes");
    ASSERT_FALSE(testing::run_7z(dir.path(), dir.path() / "a.zip", {"-pletmein", method}, {"secret.jpg"}));
    // The second run adds to the same archive without a password, which gives one encrypted and
    // one plain entry side by side.
    ASSERT_FALSE(testing::run_7z(dir.path(), dir.path() / "a.zip", {}, {"open.jpg"}));
    const auto zip = open_zip(dir.path() / "a.zip");
    // Entries are looked up by name, so the test doesn't depend on the order in which 7z lists
    // them.
    const auto secret = zip.find("secret.jpg");
    const auto plain = zip.find("open.jpg");
    ASSERT_TRUE(secret && plain);
    EXPECT_TRUE(zip.entry(*secret).is_encrypted()) << method;
    const auto refused = extract_all(zip, *secret);
    ASSERT_FALSE(refused) << method;
    EXPECT_NE(refused.error().message.find("password"), std::string::npos) << refused.error();
    // Read after the refusal and from the same open archive, to show that a refused entry doesn't
    // spoil it for the rest.
    const auto ok = extract_all(zip, *plain);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "plain bytes");
  }
}

TEST(ZipBombs, AnEntryPastTheSizeBoundIsRefusedWhateverItsHeaderSays) {
  TempDir dir;
  const std::string big = testing::repeating_content(3 * 1024 * 1024, 1);
  auto member = testing::zip_member("big.jpg", big, kZipDeflate);
  // Changed after packing, so the data still unpacks to 3 MiB. A check of the header alone would
  // let it through the 2 MiB bound set below; only counting the produced bytes catches it.
  member.size = 1000;  // the header claims a small file
  testing::write_file(dir.path() / "a.zip", testing::build_zip({member}));
  const auto zip = open_zip(dir.path() / "a.zip");
  ZipLimits limits;
  limits.max_entry_bytes = 2 * 1024 * 1024;
  const auto out = extract_all(zip, 0, limits);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message.find("more than 2 MB"), std::string::npos) << out.error();
}

TEST(ZipBombs, AnEntryPastTheRatioBoundIsRefusedOnEveryExtractionPath) {
  TempDir dir;
  // 16 MiB of zeros shrink to a tiny fraction of their size, which gives a ratio no ordinary photo
  // reaches.
  const std::string zeros(16 * 1024 * 1024, '\0');
  auto member = testing::zip_member("zeros.jpg", zeros, kZipDeflate);
  member.size = 10;
  testing::write_file(dir.path() / "libarchive.zip", testing::build_zip({member}));
  testing::write_file(dir.path() / "zeros.jpg", zeros);
  // This archive keeps the true size in its header, while the other one claims 10 bytes, so the
  // ratio bound is tested with honest and false headers as well as with two methods.
  ASSERT_FALSE(testing::run_7z(dir.path(), dir.path() / "d64.zip", {"-mm=Deflate64"}, {"zeros.jpg"}));
  for (const char* name : {"libarchive.zip", "d64.zip"}) {
    const auto zip = open_zip(dir.path() / name);
    std::uint64_t produced = 0;
    // Calls extract directly instead of through extract_all, to count what reaches the sink before
    // the refusal. No limits are passed, so the default ratio bound is the one at work.
    const auto result = zip.extract(0, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
      produced += bytes.size();
      return {};
    });
    ASSERT_FALSE(result) << name;
    EXPECT_NE(result.error().message.find("ZIP bomb"), std::string::npos) << result.error();
    // The sink may already have received bytes when the entry is refused, so a caller has to
    // discard partial output. Less than 4 of the 16 MiB may be produced, which rules out a check
    // made only at the end.
    EXPECT_LT(produced, 4U * 1024 * 1024) << name << ": the bound must stop the entry early";
  }
}

TEST(ZipOpen, AFileThatIsNoArchiveFailsWithAMessage) {
  TempDir dir;
  testing::write_file(dir.path() / "notes.zip", "just some text, no archive here");
  const auto zip = ZipArchive::open(dir.path() / "notes.zip");
  ASSERT_FALSE(zip);
  EXPECT_NE(zip.error().message.find("not a ZIP archive"), std::string::npos) << zip.error();
  // A missing file is reported through the result as well, not by an exception.
  EXPECT_FALSE(ZipArchive::open(dir.path() / "missing.zip"));
}

TEST(ZipOpen, ListsEntriesInDirectoryOrderWithFoldersMarked) {
  TempDir dir;
  testing::write_file(dir.path() / "a.zip",
                      testing::build_zip({testing::zip_member("a/", "", kZipStored),
                                          testing::zip_member("a/b.jpg", "b", kZipStored),
                                          testing::zip_member("win\\dir\\", "", kZipStored),
                                          testing::zip_member("notes.txt", "n", kZipDeflate)}));
  const auto zip = open_zip(dir.path() / "a.zip");
  ASSERT_EQ(zip.entry_count(), 4U);
  EXPECT_TRUE(zip.entry(0).is_directory());
  EXPECT_FALSE(zip.entry(1).is_directory());
  // A trailing backslash marks a folder just as a slash does, as some Windows tools write names
  // that way.
  EXPECT_TRUE(zip.entry(2).is_directory());
  EXPECT_EQ(zip.entry(3).name, "notes.txt");
  const auto b = extract_all(zip, 1);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "b");
  const auto n = extract_all(zip, 3);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, "n");
}

TEST(ZipOpen, ADirectoryListedOutOfFileOrderStillGivesEachEntryItsOwnBytes) {
  TempDir dir;
  testing::write_file(dir.path() / "a.zip",
                      testing::build_zip({testing::zip_member("one.jpg", "first", kZipDeflate),
                                          testing::zip_member("two.jpg", "second", kZipStored),
                                          testing::zip_member("three.jpg", "third", kZipXz)},
                                         true));
  const auto zip = open_zip(dir.path() / "a.zip");
  ASSERT_EQ(zip.entry_count(), 3U);
  // The last argument of build_zip turned the directory round, so the entry written last is listed
  // first. The lookups below must then follow each entry's own offset and not its position in the
  // list.
  EXPECT_EQ(zip.entry(0).name, "three.jpg");
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"one.jpg", "first"}, {"two.jpg", "second"}, {"three.jpg", "third"}}) {
    const auto bytes = extract_all(zip, *zip.find(name));
    ASSERT_TRUE(bytes) << name << ": " << bytes.error();
    EXPECT_EQ(*bytes, content) << name;
  }
}

TEST(ZipSafeNames, AbsoluteAndClimbingNamesHaveNoSafePath) {
  // Both slashes separate parts, and empty and "." parts vanish. A ".." may cancel a folder named
  // before it but not climb above the start: a/../b.jpg gives b.jpg, while a/../../c.jpg ends one
  // level too high and has no path. Drive letters are refused even without a slash after them. The
  // name with a zero byte needs its length of 7 spelled out, or the string would end after the
  // first letter.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a/b.jpg", "a/b.jpg"},
      {"a\\b.jpg", "a/b.jpg"},
      {"./a//b.jpg", "a/b.jpg"},
      {"a/../b.jpg", "b.jpg"},
      {"../c.jpg", std::nullopt},
      {"..\\c.jpg", std::nullopt},
      {"a/../../c.jpg", std::nullopt},
      {"a\\..\\..\\c.jpg", std::nullopt},
      {"/etc/c.jpg", std::nullopt},
      {"\\c.jpg", std::nullopt},
      {"C:\\c.jpg", std::nullopt},
      {"C:c.jpg", std::nullopt},
      {std::string("a\0b.jpg", 7), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(zip_safe_relative_path(name), expected) << "name: " << name;
  }
  // Either separator ends a folder part, and the letter case is kept. A name that ends in a
  // separator has an empty last part.
  EXPECT_EQ(zip_entry_last_component("x\\y/IMG.JPG"), "IMG.JPG");
  EXPECT_EQ(zip_entry_last_component("x/"), "");
}

}  // namespace
}  // namespace kerbonix::platform
