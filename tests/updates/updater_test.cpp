// The update check and install against the fake cloud's update endpoint.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "platform/shell.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "services/updates.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_updater.hpp"
#include "support/temp_app.hpp"
#include "support/update_fixture.hpp"

namespace kerbonix {
namespace updater_test_detail {

namespace fs = std::filesystem;

// Returns the whole file as raw bytes. A file that can't be opened gives an empty string, so a
// lost file shows up as a content mismatch in the caller's comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Lists only the names directly inside the folder, not deeper ones. The iterator gives entries in
// no fixed order, so they are sorted to allow comparison with a literal list. It throws when the
// folder doesn't exist.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fake cloud with the endpoint, a key, an install folder holding 1.0.0 and
// a private temp folder.
class UpdaterFixture : public ::testing::Test {
 protected:
  // The folders come first because an ofstream doesn't create missing parents. The temp folder is
  // made here too, since names_in throws on a missing one and the tests check that it is empty.
  void SetUp() override {
    fs::create_directories(install_base() / "kerbonix" / "resources");
    // Each temporary stream closes at the end of its statement, so both files are on disk before
    // the test body starts.
    std::ofstream(install_dir() / "kerbonix") << "old program";
    std::ofstream(install_dir() / "resources" / "version.txt") << "1.0.0\n";
    fs::create_directories(temp_dir());
  }
  // The restart target belongs to the whole process, and a successful install changes it. It is
  // put back after each test, even one that stopped at a failed ASSERT, because expect_untouched
  // compares with this value.
  void TearDown() override { platform::set_restart_executable("/proc/self/exe"); }

  // The parent of the install folder is kept separate so that a test can see anything an install
  // leaves beside the program.
  fs::path install_base() const { return root_.path() / "opt"; }
  fs::path install_dir() const { return install_base() / "kerbonix"; }
  fs::path temp_dir() const { return root_.path() / "tmp"; }

  // Builds a new value on each call, so a test can change the key or endpoint in its own copy
  // without touching what the other calls use.
  services::UpdaterConfig config() const { return {updater_.endpoint(), key_.public_key_file(), "passive"}; }

  // Puts the archive on the fake cloud and describes it as an offered update. The signature is
  // passed in instead of being made here, so a case can pair an archive with a signature that
  // doesn't belong to it. The download path is the same on each call, so tests that loop rely on
  // the latest archive being the one served.
  services::UpdateInfo served(std::string_view version, const std::string& archive, const std::string& signature) {
    return services::UpdateInfo{std::string(version), "notes", "2026-12-01T09:30:00Z",
                                updater_.serve_archive("/downloads/kerbonix.tar.gz", archive), signature};
  }

  // Checks the four traces an install could leave: the installed version, a folder beside the
  // install, a kept download and a new restart target. It expects version 1.0.0, so it only fits
  // tests in which no install has succeeded.
  void expect_untouched() const {
    EXPECT_EQ(read_file(install_dir() / "resources" / "version.txt"), "1.0.0\n");
    EXPECT_EQ(names_in(install_base()), std::vector<std::string>{"kerbonix"}) << "nothing unpacked beside it";
    EXPECT_TRUE(names_in(temp_dir()).empty()) << "the download is not kept";
    EXPECT_EQ(platform::restart_executable(), "/proc/self/exe");
  }

  kerbonix::testing::TempDir root_;
  // Must stay declared before updater_, which is built on it. Members are constructed in this
  // order and destroyed in reverse, so the cloud outlives the updater.
  testing::FakeCloud cloud_;
  testing::FakeUpdater updater_{cloud_};
  // Signs the archives, while its public half goes into config(). A signature from another
  // TestSigningKey therefore has to be refused.
  testing::TestSigningKey key_;
};

}  // namespace updater_test_detail

using updater_test_detail::UpdaterFixture;

TEST_F(UpdaterFixture, CheckAsksWithTargetArchAndVersionWithoutAToken) {
  const std::string signature = key_.sign("archive");
  updater_.offer("1.2.0", "https://downloads.example/kerbonix-1.2.0.tar.gz", signature, "Faster listing.");
  // The running version carries a build label. It has to reach the endpoint whole, with the plus
  // sign still a plus after the query is decoded, as the current_version check below shows.
  auto found = services::check_for_update(config(), "1.0.0+local");
  ASSERT_TRUE(found) << found.error();
  // The answer has two layers: the outer result says whether the check worked, and the inner
  // optional says whether there is an update.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.2.0");
  EXPECT_EQ((*found)->notes, "Faster listing.");
  EXPECT_EQ((*found)->date, "2026-12-01T09:30:00Z");
  EXPECT_EQ((*found)->url, "https://downloads.example/kerbonix-1.2.0.tar.gz");
  EXPECT_EQ((*found)->signature, signature);

  const auto requests = updater_.check_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("target"), "linux");
  EXPECT_EQ(requests[0].param("arch"), std::string(services::update_arch()));
  EXPECT_EQ(requests[0].param("current_version"), "1.0.0+local");
  EXPECT_TRUE(requests[0].header(services::kVersionHeader));
  EXPECT_TRUE(requests[0].header(services::kClientHeader));
  // The check is sent without credentials, though it still carries the version and client headers.
  EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(UpdaterFixture, CheckFindsNothingNewerOrNothingForThisMachine) {
  const std::string sig = key_.sign("archive");
  // Each answer is a valid one that offers nothing to install. The pre-release case matters
  // because 1.0.0-rc.2 sorts below 1.0.0, and the last case offers a higher version but only for a
  // platform other than this one.
  const struct {
    const char* name;
    testing::FakeResponse answer;
  } cases[] = {
      {"no content", testing::FakeResponse{.status = 204, .body = ""}},
      {"the same version", testing::FakeUpdater::answer("1.0.0", testing::FakeUpdater::this_platform(), "https://x/a", sig)},
      {"an older version", testing::FakeUpdater::answer("0.9.7", testing::FakeUpdater::this_platform(), "https://x/a", sig)},
      {"a pre-release of this one", testing::FakeUpdater::answer("1.0.0-rc.2", testing::FakeUpdater::this_platform(), "https://x/a", sig)},
      {"another machine only", testing::FakeUpdater::answer("2.0.0", "linux-riscv64", "https://x/a", sig)},
  };
  for (const auto& c : cases) {
    updater_.on_check(c.answer);
    auto found = services::check_for_update(config(), "1.0.0");
    // Finding no update is a success with an empty optional, not an error, so both layers are
    // checked.
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << c.name;
  }
}

TEST_F(UpdaterFixture, CheckSaysWhatWentWrong) {
  // Pairs each bad answer with the error kind and a piece of its message. The oversized body is 2
  // MiB of spaces and gives invalid_input where the others give remote, the same kind
  // HttpBodyLimit below gets from the HTTP client when a body passes its limit.
  const struct {
    const char* name;
    testing::FakeResponse answer;
    ErrorKind kind;
    const char* says;
  } cases[] = {
      {"server error", testing::FakeResponse{.status = 503, .body = "down"}, ErrorKind::remote, "answered 503"},
      {"not JSON", testing::FakeResponse{.status = 200, .body = "<html>"}, ErrorKind::remote, "could not be read"},
      {"no version", testing::FakeResponse{.status = 200, .body = R"({"platforms":{}})"}, ErrorKind::remote,
       "could not be read"},
      {"bad version", testing::FakeUpdater::answer("soon", "linux-x86_64", "https://x/a", "s"), ErrorKind::remote,
       "can't be read"},
      {"too large", testing::FakeResponse{.status = 200, .body = std::string(2 * 1024 * 1024, ' ')},
       ErrorKind::invalid_input, "larger than"},
  };
  for (const auto& c : cases) {
    updater_.on_check(c.answer);
    auto found = services::check_for_update(config(), "1.0.0");
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error().kind, c.kind) << c.name;
    // Only a fragment is matched, so the rest of the wording can change without breaking the test.
    EXPECT_NE(found.error().message.find(c.says), std::string::npos) << c.name << ": " << found.error();
  }
  auto off_host = config();
  // Plain http to another host is refused as an endpoint. Only the endpoint differs from the
  // working config, so nothing else can cause the refusal.
  off_host.endpoint = "http://updates.example/api/downloads/updater";
  auto refused = services::check_for_update(off_host, "1.0.0");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("can't be asked"), std::string::npos) << refused.error();
}

TEST_F(UpdaterFixture, ABuildWithoutAKeySaysUpdatesAreOffAndAsksNothing) {
  auto no_key = config();
  // Blanks and a line break count as no key, so a key file holding only whitespace turns updates
  // off just as an empty one would.
  no_key.public_key = "  \n";
  auto found = services::check_for_update(no_key, "1.0.0");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, services::kUpdatesOffMessage);
  // The archive is newer and correctly signed, which leaves the missing key as the only reason to
  // refuse it.
  const std::string archive = testing::make_program_archive("2.0.0");
  auto installed = services::download_and_install_update(no_key, served("2.0.0", archive, key_.sign(archive)), "1.0.0",
                                                         install_dir(), temp_dir());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, services::kUpdatesOffMessage);
  // Neither the check nor the install sent a request, so the key is looked at before any network
  // use.
  EXPECT_EQ(cloud_.request_count(), 0u);
  expect_untouched();
}

TEST_F(UpdaterFixture, ACorrectlySignedNewerUpdateInstallsAndBecomesTheRestartTarget) {
  // Covers both kinds of minisign signature, one over a hash of the file and one over the file
  // itself. The rounds build on each other: the first installs 2.0.0 over 1.0.0, the second 3.0.0
  // over 2.0.0, and the running version passed in moves along with them.
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "plain");
    const std::string version = prehashed ? "2.0.0" : "3.0.0";
    const std::string archive = testing::make_program_archive(version);
    auto installed = services::download_and_install_update(
        config(), served(version, archive, key_.sign(archive, prehashed)), prehashed ? "1.0.0" : "2.0.0",
        install_dir(), temp_dir());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(updater_test_detail::read_file(install_dir() / "resources" / "version.txt"), version + "\n");
    // After a success the install folder stands alone again and the temp folder is empty, so
    // neither the unpacked copy, the replaced program nor the download is left behind.
    EXPECT_EQ(updater_test_detail::names_in(install_base()), std::vector<std::string>{"kerbonix"});
    EXPECT_TRUE(updater_test_detail::names_in(temp_dir()).empty());
    // The restart target is now the program inside the install folder, by its full path, instead
    // of the running file.
    EXPECT_EQ(platform::restart_executable(), install_dir() / "kerbonix");
  }
  // One download per round. Like the check, the download carries the client header but no
  // credentials.
  const auto downloads = updater_.archive_requests("/downloads/kerbonix.tar.gz");
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_FALSE(downloads[0].header("Authorization"));
  EXPECT_TRUE(downloads[0].header(services::kClientHeader));
}

TEST_F(UpdaterFixture, RefusesAnUpdateThatIsNotTheSignedNewerOneAndUnpacksNothing) {
  const std::string archive = testing::make_program_archive("2.0.0");
  const testing::TestSigningKey other;
  std::string tampered = archive;
  // Flips a single bit in the middle byte. The length stays the same, so a size comparison alone
  // wouldn't notice the change.
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string good = key_.sign(archive);
  // Each case breaks one thing and keeps the rest valid, so the expected message shows which check
  // refused it. In the two version cases the archive and signature are good and only the offered
  // version is too low. In the trusted comment case the archive's own signature still matches and
  // only the comment was changed.
  const struct {
    const char* name;
    std::string version;
    std::string served;
    std::string signature;
    const char* says;
  } cases[] = {
      {"tampered archive", "2.0.0", tampered, good, "not the one that was signed"},
      {"wrong key", "2.0.0", archive, other.sign(archive), "signed with key"},
      {"signature over other bytes", "2.0.0", archive, key_.sign(testing::make_program_archive("2.0.1")),
       "not the one that was signed"},
      {"altered trusted comment", "2.0.0", archive, testing::with_trusted_comment(good, "version:9.9.9"),
       "trusted comment was altered"},
      {"older version", "0.9.0", archive, key_.sign(archive), "not newer than the running version 1.0.0"},
      {"same version", "1.0.0", archive, key_.sign(archive), "not newer"},
      {"not a signature", "2.0.0", archive, "just text", "not a minisign signature"},
  };
  for (const auto& c : cases) {
    cloud_.clear_requests();
    auto installed = services::download_and_install_update(config(), served(c.version, c.served, c.signature), "1.0.0",
                                                           install_dir(), temp_dir());
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().kind, ErrorKind::invalid_input) << c.name;
    EXPECT_NE(installed.error().message.find(c.says), std::string::npos) << c.name << ": " << installed.error();
    // Checked after each case, which also makes sure the next one starts from an untouched 1.0.0
    // install.
    expect_untouched();
  }
  // A download address that would leave this machine in the clear is never asked.
  auto plain_http = served("2.0.0", archive, good);
  // The address is swapped after the archive was served, so the version and signature remain valid
  // and only the address can be the reason for the refusal.
  plain_http.url = "http://downloads.example/kerbonix.tar.gz";
  auto refused = services::download_and_install_update(config(), plain_http, "1.0.0", install_dir(), temp_dir());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("download address is refused"), std::string::npos) << refused.error();
  expect_untouched();
}

TEST_F(UpdaterFixture, ASecondInstallWhileOneRunsIsTurnedAway) {
  const std::string archive = testing::make_program_archive("2.0.0");
  std::promise<void> release;
  // Shared because the handler keeps its own copy: a plain future can't be copied, and a
  // std::function needs a copyable callable.
  std::shared_future<void> released = release.get_future().share();
  cloud_.on("GET", "/downloads/slow.tar.gz", [archive, released](const testing::FakeRequest&) {
    // Holds the download open until the test releases it, which keeps the first install running
    // for as long as the second attempt needs.
    released.wait();
    return testing::FakeResponse{.status = 200, .body = archive, .content_type = "application/gzip"};
  });
  const services::UpdateInfo update{"2.0.0", "", "", cloud_.base_url() + "/downloads/slow.tar.gz", key_.sign(archive)};
  auto first = std::async(std::launch::async, [&] {
    return services::download_and_install_update(config(), update, "1.0.0", install_dir(), temp_dir());
  });
  // Once the request has arrived, the first install is known to be under way. Without this wait
  // the second call could start first, and the wrong one would be turned away.
  ASSERT_TRUE(cloud_.wait_for_requests(1));
  // Runs on the test's own thread while the first is still blocked, so it must return at once. If
  // it queued behind the first install, the release below would never be reached.
  auto second = services::download_and_install_update(config(), update, "1.0.0", install_dir(), temp_dir());
  // Comes before the assertions on purpose. A failed ASSERT leaves the function, and the
  // destructor of a future from std::async waits for its task, which would hang if the download
  // were still held.
  release.set_value();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::busy);
  // Being turned away must not disturb the running install, which still completes.
  auto installed = first.get();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(updater_test_detail::read_file(install_dir() / "resources" / "version.txt"), "2.0.0\n");
}

TEST(HttpBodyLimit, StopsALargerBodyAndFeedsTheSinkOtherwise) {
  testing::FakeCloud cloud;
  // The body is 300 KiB, or 307200 bytes, against a first limit of 256 KiB, or 262144 bytes, the
  // number the error message has to name.
  cloud.on("GET", "/big", testing::FakeResponse{.status = 200, .body = std::string(300 * 1024, 'x')});
  services::HttpRequest request;
  request.url = cloud.base_url() + "/big";
  request.max_body_bytes = 256 * 1024;
  auto limited = services::shared_http_client()->send(request);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, ErrorKind::invalid_input);
  EXPECT_NE(limited.error().message.find("262144 bytes"), std::string::npos) << limited.error();

  // The limit now equals the body size exactly, which shows that it is inclusive: a body of 307200
  // bytes passes a limit of 307200.
  request.max_body_bytes = 300 * 1024;
  std::size_t fed = 0;
  // The sink may be called with pieces of any size, so only their sum is checked.
  request.body_sink = [&](std::string_view bytes) -> Result<void> {
    fed += bytes.size();
    return {};
  };
  auto sunk = services::shared_http_client()->send(request);
  ASSERT_TRUE(sunk) << sunk.error();
  EXPECT_EQ(fed, 300u * 1024);
  // Bytes handed to a sink are not also collected in the response, so a large download doesn't
  // have to fit in memory.
  EXPECT_TRUE(sunk->body.empty());

  // An error returned by the sink stops the transfer and comes back unchanged as the result of
  // send.
  request.body_sink = [](std::string_view) -> Result<void> { return fail("The disk is full."); };
  auto stopped = services::shared_http_client()->send(request);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "The disk is full.");
}

}  // namespace kerbonix

namespace kerbonix {

TEST(UpdaterEndpoint, FollowsTheCloudApiSettingLikeTheOtherCloudRequests) {
  kerbonix::testing::TempApp app;
  testing::FakeUpdater updater(app.cloud());
  // The test app already points at its own fake cloud, so the endpoint follows the setting before
  // the test writes it.
  auto pointed = services::resolve_updater_endpoint(*app.state().db, services::kBuiltInUpdaterEndpoint);
  ASSERT_TRUE(pointed) << pointed.error();
  EXPECT_EQ(*pointed, updater.endpoint());
  // The trailing slash must not change the result. Joining it without care would give a double
  // slash and a different address.
  app.put_setting("cloud_api_base_url", app.cloud().base_url() + "/");
  EXPECT_EQ(services::resolve_updater_endpoint(*app.state().db, services::kBuiltInUpdaterEndpoint), updater.endpoint());
  // An unset setting and one holding only blanks both fall back to the built-in address.
  for (const std::optional<std::string>& none : {std::optional<std::string>{}, std::optional<std::string>{"  "}}) {
    app.put_setting("cloud_api_base_url", none);
    EXPECT_EQ(services::resolve_updater_endpoint(*app.state().db, services::kBuiltInUpdaterEndpoint),
              "https://" KERBONIX_CLOUD_API_HOST "/api/downloads/updater");
  }
}

}  // namespace kerbonix
