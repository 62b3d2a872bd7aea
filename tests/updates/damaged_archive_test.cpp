// A damaged update archive is refused with a message, whatever part of it is
// missing; the archive library gives no text of its own for some of these.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/update_install.hpp"
#include "support/temp_app.hpp"
#include "support/update_fixture.hpp"

namespace kerbonix {
namespace damaged_archive_test_detail {

namespace fs = std::filesystem;

struct Cut {
  const char* what;
  std::size_t bytes_cut;  // off the end of the archive
};

}  // namespace damaged_archive_test_detail

TEST(UpdateUnpackDamaged, RefusesACutArchiveWithAMessageAndLeavesNoFolder) {
  using namespace damaged_archive_test_detail;
  const std::string whole = testing::make_program_archive("2.1.0");
  const Cut cuts[] = {
      {"the last byte of the gzip trailer", 1},
      {"the gzip trailer (checksum and size)", 8},
      {"half of the stream", whole.size() / 2},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    const kerbonix::testing::TempDir dir;
    const fs::path archive = dir.path() / "update.tar.gz";
    std::ofstream(archive, std::ios::binary) << whole.substr(0, whole.size() - cut.bytes_cut);
    const fs::path target = dir.path() / "kerbonix.new";
    const auto unpacked = platform::unpack_update_archive(archive, target);
    ASSERT_FALSE(unpacked.has_value());
    EXPECT_EQ(unpacked.error().kind, ErrorKind::invalid_input);
    // Refused when the archive is opened or while it is read, by a sentence
    // that says why.
    const std::string& message = unpacked.error().message;
    EXPECT_TRUE(message.starts_with("The update archive is ")) << message;
    EXPECT_GT(message.size(), message.find(": ") + 2) << message;
    EXPECT_FALSE(fs::exists(target));
  }
}

}  // namespace kerbonix
