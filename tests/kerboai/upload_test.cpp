/*
 * Covers uploading the analysis photos and the cache file that remembers earlier uploads. A run
 * looks up known addresses, has the cloud verify them, requests signed URLs for the remaining
 * photos, sends those files and then saves the cache. The UploadTest cases drive whole runs
 * against a fake cloud with temporary directories, and the UploadCacheFileTest cases use the cache
 * functions alone. A failed run must leave the cache file as it was, which several tests check on
 * disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <fstream>

#include "kerboai/kerboai_test_support.hpp"
#include "kerboai/upload.hpp"
#include "kerboai/upload_cache.hpp"
#include "records/decode.hpp"
#include "support/fake_kerboai.hpp"

namespace kerbonix::kerboai {
namespace {

using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::ScriptedAnswer;
using kerbonix::testing::TempDir;

// Opened in binary mode so comparisons see the exact bytes. A file that cannot be opened reads as
// empty text.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class UploadTest : public ::testing::Test {
 protected:
  FakeCloud cloud;
  FakeKerboAi ai{cloud};
  TempDir photos;
  // Kept apart from the photos, so the cache directory holds nothing a test did not put there
  // through the cache.
  TempDir cache_dir;

  std::filesystem::path cache_file() const { return cache_dir.path() / kUploadCacheFileName; }

  // Goes through the same load, record and save functions as the cache tests, so the seeded file
  // has the real format and new entries join those already in it.
  void seed_cache(const std::vector<std::pair<std::string, std::string>>& entries) {
    UploadCache cache = load_upload_cache(cache_dir.path());
    for (const auto& [key, uri] : entries) record_upload(cache, key, uri);
    save_upload_cache(cache);
  }

  Result<UploadedImages> run(const std::vector<PreparedAnalysisImage>& images) {
    return upload_analysis_images(services::shared_http_client(), ai.base_url() + "//", "tok", images,
                                  cache_dir.path());
  }
};

TEST_F(UploadTest, NoImagesSendsNothing) {
  auto done = run({});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->gcs_uris.empty());
  EXPECT_EQ(done->stats.files, 0);
  EXPECT_EQ(cloud.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

TEST_F(UploadTest, UploadsMissesWithBaseNamesAndPutsWithoutIdentity) {
  // From here the fake answers each signing request itself, with an address made from the photo's
  // content key, as the expected values show.
  ai.sign_automatically();
  auto images = write_images(photos, {"one", "two"});
  // The upper-case extension must still give image/png, while the name sent to the cloud keeps its
  // spelling and loses its directory. The file is renamed on disk too, because the run reads it
  // from this path.
  images[1].path = (photos.path() / "photo-1.PNG").string();
  std::filesystem::rename(photos.path() / "photo-1.jpg", images[1].path);
  auto done = run(images);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->gcs_uris, (std::vector<std::string>{"gs://kerbonix-test/prepared:v1:key-one",
                                                      "gs://kerbonix-test/prepared:v1:key-two"}));
  EXPECT_EQ(done->stats.uploaded, 2);
  EXPECT_EQ(done->stats.cache_misses, 2);
  // The cache starts empty, so there is no address to verify.
  EXPECT_TRUE(ai.requests("/uploads/verify").empty());

  auto sign = ai.requests("/uploads/sign");
  ASSERT_EQ(sign.size(), 1u);
  EXPECT_EQ(
      Json::parse(sign[0].body),
      Json::parse(R"({"files":[{"name":"photo-0.jpg","contentType":"image/jpeg","contentHash":"prepared:v1:key-one"},)"
                  R"({"name":"photo-1.PNG","contentType":"image/png","contentHash":"prepared:v1:key-two"}]})"));
  auto puts = ai.uploads();
  ASSERT_EQ(puts.size(), 2u);
  // The signed URL itself grants the upload, so the token and client identity must not go along to
  // the storage host. The uploads may arrive in any order, which is why either body is accepted.
  for (const auto& put : puts) {
    EXPECT_FALSE(put.header("Authorization"));
    EXPECT_FALSE(put.header("X-Kerbonix-Version"));
    EXPECT_FALSE(put.header("X-Kerbonix-Client"));
    EXPECT_TRUE(put.body == "one" || put.body == "two");
  }
  // Both uploads are remembered for the next run.
  auto cache = load_upload_cache(cache_dir.path());
  EXPECT_EQ(cache.entries.size(), 2u);
}

TEST_F(UploadTest, ConfirmedCacheEntriesNeedOnlyTheVerification) {
  seed_cache({{"prepared:v1:key-one", "gs://b/1"}, {"prepared:v1:key-two", "gs://b/2"}});
  const std::string before = read_text(cache_file());
  ai.script("/uploads/verify",
            FakeKerboAi::json_answer(Json::parse(
                R"({"results":[{"gcsUri":"gs://b/1","exists":true},{"gcsUri":"gs://b/2","exists":true}]})")));
  // The third photo repeats the first one's content and so shares its key. Hits are counted per
  // photo, giving 3, and the verification request lists the shared address twice.
  auto images = write_images(photos, {"one", "two", "one"});
  auto done = run(images);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->gcs_uris, (std::vector<std::string>{"gs://b/1", "gs://b/2", "gs://b/1"}));
  EXPECT_EQ(done->stats.cache_hits, 3);
  EXPECT_EQ(done->stats.uploaded, 0);
  // Signing was skipped altogether, so its time is exactly zero.
  EXPECT_EQ(done->stats.sign_ms, 0);
  EXPECT_TRUE(ai.requests("/uploads/sign").empty());
  EXPECT_EQ(Json::parse(ai.requests("/uploads/verify").at(0).body)["gcsUris"].size(), 3u);
  // Nothing was added or forgotten, so the file must keep the same bytes, saved times included.
  EXPECT_EQ(read_text(cache_file()), before);
}

TEST_F(UploadTest, VerificationOutcomesDecideHitsMissesAndStaleEntries) {
  struct Case {
    FakeResponse verify;
    std::int64_t hits, misses, stale;
    std::size_t entries_left_before_upload;  // cache entries of the seeded keys still there
  } cases[] = {
      // The cloud can't say: nothing trusted, nothing forgotten.
      {FakeResponse{500, "{}"}, 0, 2, 0, 2},
      // An unreadable answer confirms nothing; both entries are stale.
      {FakeResponse{200, "not json"}, 0, 2, 2, 0},
      // One confirmed, one without "exists".
      {FakeResponse{200, R"({"results":[{"gcsUri":"gs://b/1","exists":true},{"gcsUri":"gs://b/2"}]})"}, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    // The previous case ended with a successful run that saved its uploads, so its file has to go
    // before the two entries are seeded again.
    std::filesystem::remove(cache_file());
    seed_cache({{"prepared:v1:key-one", "gs://b/1"}, {"prepared:v1:key-two", "gs://b/2"}});
    ai.script("/uploads/verify", c.verify);
    // Signing fails on purpose so the cache file shows what the run would not save.
    ai.script("/uploads/sign", FakeResponse{500, "sign down"});
    auto images = write_images(photos, {"one", "two"});
    auto failed = run(images);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to sign uploads: sign down");
    EXPECT_EQ(load_upload_cache(cache_dir.path()).entries.size(), 2u) << "a failed run never writes the cache";

    // The failed run left both entries on disk, so the second run starts from the same cache and
    // verification answer, and its counts can be checked against the case.
    ai.sign_automatically();
    auto done = run(images);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->stats.cache_hits, c.hits);
    EXPECT_EQ(done->stats.cache_misses, c.misses);
    // A stale entry is one the cloud answered for without confirming, and its photo counts as a
    // miss too. After the 500 reply both photos are misses but neither entry is stale.
    EXPECT_EQ(done->stats.cache_stale, c.stale);
    // Each photo is either a confirmed hit or uploaded again, so one hit out of two leaves one
    // upload.
    EXPECT_EQ(done->stats.uploaded, 2 - c.hits);
    EXPECT_EQ(done->stats.files, 2);
  }
}

TEST_F(UploadTest, SigningAndUploadFailuresEndTheRunWithoutTouchingTheCache) {
  // Four photos against one signed URL give the count mismatch, which must be noticed before any
  // file is sent. In the second case the fourth photo must never start.
  auto images = write_images(photos, {"one", "two", "three", "four"});
  struct Case {
    std::function<void()> script;
    std::string message;
    std::size_t puts;  // at most this many uploads reached the cloud
  } cases[] = {
      {[&] {
         ai.script(
             "/uploads/sign",
             FakeKerboAi::json_answer(Json::parse(
                 R"({"uploads":[{"uploadUrl":"https://x.example/u","gcsUri":"g","contentType":"image/jpeg"}]})")));
       },
       "Upload count mismatch.", 0},
      {[&] {
         ai.sign_automatically();
         ai.script_uploads({ScriptedAnswer{FakeResponse{403, "denied", "text/plain"}}});
       },
       "Upload failed: denied", 3},
  };
  for (const auto& c : cases) {
    // Forgets the requests of the previous case, so the uploads counted below belong to this one.
    cloud.clear_requests();
    c.script();
    auto failed = run(images);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.message);
    // Uploads not yet started when the first one failed are never sent.
    EXPECT_LE(ai.uploads().size(), c.puts);
    EXPECT_FALSE(std::filesystem::exists(cache_file()));
  }
}

// However long the cloud's answer, a message quotes at most 2,000 of its
// characters, cut between whole characters and marked with "…".
TEST_F(UploadTest, LongAnswersAreQuotedCutShort) {
  auto images = write_images(photos, {"one"});
  // Two-byte characters tell a limit in characters from one in bytes: the answer has 6,000 bytes,
  // and the 2,000 characters kept take up 4,000 of them.
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\xC3\xA9";  // é, two bytes each
  std::string cut_accents;
  for (int i = 0; i < 2000; ++i) cut_accents += "\xC3\xA9";
  cut_accents += "\u2026";
  struct Case {
    std::function<void()> script;
    std::string message;
  } cases[] = {
      {[&] { ai.script("/uploads/sign", FakeResponse{500, accents, "text/plain"}); },
       "Failed to sign uploads: " + cut_accents},
      {[&] {
         ai.sign_automatically();
         ai.script_uploads({ScriptedAnswer{FakeResponse{403, accents, "text/plain"}}});
       },
       "Upload failed: " + cut_accents},
  };
  for (const auto& c : cases) {
    c.script();
    auto failed = run(images);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.message);
  }

  // A signing answer that does not decode: the decoder's message quotes it, and is cut as well.
  ai.script("/uploads/sign", FakeKerboAi::json_answer(Json{{"uploads", std::string(100'000, 'u')}}));
  auto undecodable = run(images);
  ASSERT_FALSE(undecodable);
  EXPECT_THAT(undecodable.error().message, ::testing::StartsWith("invalid type: string \"uuu"));
  EXPECT_THAT(undecodable.error().message, ::testing::EndsWith("uuu\u2026"));
  // The limit covers the whole message, including the decoder's own opening words. All of it is
  // ASCII, so 2,000 characters are 2,000 bytes, followed by the bytes of the "…" mark.
  EXPECT_EQ(undecodable.error().message.size(), 2000 + std::string_view("\u2026").size());
}

TEST_F(UploadTest, TheFirstFailedUploadStopsThoseStillRunning) {
  // Three photos, because the scenario needs all three uploads to be running at once.
  auto images = write_images(photos, {"one", "two", "three"});
  const std::string base = cloud.base_url();
  Json uploads = Json::array();
  for (const char* name : {"slow-1", "bad", "slow-2"}) {
    // Each photo gets its own path on the fake cloud, so the failing upload and the held ones can
    // have separate handlers.
    uploads.push_back(Json{{"uploadUrl", base + "/put/" + name}, {"gcsUri", "g"}, {"contentType", "image/jpeg"}});
  }
  ai.script("/uploads/sign", FakeKerboAi::json_answer(Json{{"uploads", uploads}}));

  // The held handlers may still be running on the fake server's threads after
  // the run returns, so what they wait on is shared with them, not on this
  // test's stack.
  struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    // Set when a handler has waited its full time. A run that returns only after that did wait for
    // the held uploads, so it must not pass.
    bool gave_up_holding = false;
  };
  auto held = std::make_shared<Hold>();
  // The shared pointer is captured by value, so each copy of the handler keeps the state alive
  // even after the test has returned.
  auto hold = [held](const kerbonix::testing::FakeRequest&) {
    std::unique_lock lock(held->mutex);
    // Bounded, so a broken abort fails the test instead of hanging it.
    if (!held->cv.wait_for(lock, std::chrono::seconds(10), [&] { return held->released; })) {
      held->gave_up_holding = true;
    }
    return FakeResponse{200, "", "text/plain"};
  };
  cloud.on("PUT", "/put/slow-1", hold);
  cloud.on("PUT", "/put/slow-2", hold);
  cloud.on("PUT", "/put/bad", [&](const kerbonix::testing::FakeRequest&) {
    // Fail only once both other uploads are on the wire.
    cloud.wait_for_requests(4);
    return FakeResponse{403, "denied", "text/plain"};
  });

  auto failed = run(images);
  bool returned_while_held = false;
  {
    // Both flags are read before released is set, under one lock, so the result describes the
    // moment when run returned and not what the handlers did afterwards.
    std::lock_guard lock(held->mutex);
    returned_while_held = !held->released && !held->gave_up_holding;
    held->released = true;
  }
  // Wakes the handlers before the first assertion that can leave the test, so a failure does not
  // keep them waiting out their ten seconds.
  held->cv.notify_all();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Upload failed: denied");
  EXPECT_TRUE(returned_while_held) << "the run waited for uploads it should have stopped";
  EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

// The upload address comes out of the cloud's answer, so it is checked in its own right and not
// covered by the check on the base URL.
TEST_F(UploadTest, SignedUrlsMustBeSecureOrLoopback) {
  auto images = write_images(photos, {"one"});
  ai.script("/uploads/sign",
            FakeKerboAi::json_answer(Json::parse(
                R"({"uploads":[{"uploadUrl":"http://storage.example/u","gcsUri":"g","contentType":"image/jpeg"}]})")));
  auto failed = run(images);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, ::testing::HasSubstr("not secure"));
}

TEST_F(UploadTest, AMissingPhotoFileEndsTheRunWithItsName) {
  ai.sign_automatically();
  auto images = write_images(photos, {"one", "two"});
  // Deleted after the list was made, so the run still holds the path. The first photo can be read,
  // yet the run fails as a whole and remembers neither.
  std::filesystem::remove(images[1].path);
  auto failed = run(images);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Couldn't read the photo file photo-1.jpg. Check that it is still there, then run KerboAI again.");
  EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

// Only version 1 with complete entries is accepted. Another version, text after the closing brace,
// a missing or fractional saved time and a missing entries object each give an empty cache instead
// of an error, so a bad file costs no more than new uploads.
TEST(UploadCacheFileTest, DamagedOrForeignFilesAreIgnored) {
  struct Case {
    std::string text;
    std::size_t entries;
  } cases[] = {
      {R"({"version":1,"entries":{"k":{"gcs_uri":"gs://a","saved_at_ms":5}}})", 1},
      {R"({"version":2,"entries":{"k":{"gcs_uri":"gs://a","saved_at_ms":5}}})", 0},
      {R"({"version":1,"entries":{"k":{"gcs_uri":"gs://a","saved_at_ms":5}}} x)", 0},
      {R"({"version":1,"entries":{"k":{"gcs_uri":"gs://a"}}})", 0},
      {R"({"version":1,"entries":{"k":{"gcs_uri":"gs://a","saved_at_ms":5.5}}})", 0},
      {R"({"version":1})", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is loaded.
    std::ofstream(dir.path() / kUploadCacheFileName) << c.text;
    EXPECT_EQ(load_upload_cache(dir.path()).entries.size(), c.entries) << c.text;
  }
}

TEST(UploadCacheFileTest, LookupTrimsKeysAndSkipsBlankUris) {
  UploadCache cache;
  cache.entries["k1"] = {"  gs://a  ", 1};
  cache.entries["k2"] = {"   ", 1};
  // The key of the first photo matches once trimmed, the second finds only a blank address, and
  // the third is not in the cache.
  std::vector<PreparedAnalysisImage> images{{"p", " k1 "}, {"p", "k2"}, {"p", "k3"}};
  auto found = find_cached_uploads(cache, images);
  ASSERT_EQ(found.size(), 1u);
  // The number is the photo's position in the list passed in, and the address comes back trimmed.
  EXPECT_EQ(found[0], (std::pair<std::size_t, std::string>{0, "gs://a"}));

  // Neither recording a blank address nor forgetting an unknown key changes the entries, so
  // modified must stay false. The last call does find "k1" after trimming and sets it.
  record_upload(cache, "k4", "   ");
  EXPECT_FALSE(cache.modified);
  forget_upload(cache, "absent");
  EXPECT_FALSE(cache.modified);
  forget_upload(cache, " k1");
  EXPECT_TRUE(cache.modified);
}

TEST(UploadCacheFileTest, KeepsTheNewest2048Entries) {
  UploadCache cache;
  // Filled directly up to the limit with rising times, so the single record below is what pushes
  // the cache over it.
  for (std::size_t i = 0; i < kUploadCacheMaxEntries; ++i) {
    cache.entries["key-" + std::to_string(i)] = {"gs://x", static_cast<std::int64_t>(1000 + i)};
  }
  // An entry that is first neither in insertion order nor by name, so the test passes only if the
  // saved time decides which one is dropped.
  cache.entries["key-7"].saved_at_ms = 1;  // the oldest
  record_upload(cache, "newest", "gs://new");
  EXPECT_EQ(cache.entries.size(), kUploadCacheMaxEntries);
  EXPECT_FALSE(cache.entries.contains("key-7"));
  EXPECT_TRUE(cache.entries.contains("newest"));
}

TEST(UploadCacheFileTest, SavesIndentedThroughARenameAndNeverThroughALink) {
  TempDir dir;
  TempDir elsewhere;
  const auto target = elsewhere.path() / "victim.txt";
  std::ofstream(target) << "keep me";
  // The link stands where the cache file belongs. Writing in place would follow it and overwrite
  // the target, whereas a rename replaces the link itself.
  std::filesystem::create_symlink(target, dir.path() / kUploadCacheFileName);

  UploadCache cache = load_upload_cache(dir.path());
  EXPECT_TRUE(cache.entries.empty());
  record_upload(cache, "k", "gs://a");
  save_upload_cache(cache);

  EXPECT_EQ(read_text(target), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / kUploadCacheFileName));
  const std::string text = read_text(dir.path() / kUploadCacheFileName);
  // Pins the two-space indentation and puts version ahead of entries, which sorted keys would
  // reverse. The saved time varies from run to run, so only the start and the end of the text are
  // compared.
  EXPECT_TRUE(
      text.starts_with("{\n  \"version\": 1,\n  \"entries\": {\n    \"k\": {\n      \"gcs_uri\": \"gs://a\",\n"))
      << text;
  EXPECT_EQ(load_upload_cache(dir.path()).entries.at("k").gcs_uri, "gs://a");
  // The text ends at the closing brace, with no newline after it.
  EXPECT_TRUE(text.ends_with("\n  }\n}")) << text;

  // Forgetting the last entry still rewrites the file, with an empty object.
  UploadCache again = load_upload_cache(dir.path());
  forget_upload(again, "k");
  save_upload_cache(again);
  // An emptied cache must still be saved; otherwise the forgotten entry would return with the next
  // load.
  EXPECT_EQ(read_text(dir.path() / kUploadCacheFileName), "{\n  \"version\": 1,\n  \"entries\": {}\n}");
  // No temporary file is left beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // The one file is the cache itself, after two saves in this directory.
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace kerbonix::kerboai
