// The picture upload: the one-part form each photo travels in, photo order,
// retries on the program clock, and the photo files it refuses to read.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/api/media_upload.hpp"
#include "platform/image_types.hpp"
#include "services/http_client.hpp"
#include "support/special_files.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::api {
namespace {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::RecordedSleep;
using kerbonix::testing::ScriptedAnswer;

// Gives the upload tests a temporary directory for photo files, on top of the base fixture's
// scripted server, recorded requests and recorded sleeps. A test scripts its answers before it
// calls upload_ebay_image, since answers are used up in order, and then compares the returned
// URLs, the sleeps and the received forms with what it expects. Tests share no files, because
// gtest builds a new fixture object for each one.
class MediaUpload : public kerbonix::testing::EbayProxyFixture {
 protected:
  kerbonix::testing::TempDir dir;

  // A photo file with bytes of its own, NUL and CR LF included, so a form
  // that cut or re-encoded them would show.
  EbayUploadPhoto photo(const std::string& id, const std::string& name) {
    const auto path = dir.path() / name;
    // The stream is a temporary, so it is closed and its bytes are on file when the statement
    // ends, before the path is handed out. Binary mode keeps CR LF unchanged where text mode would
    // translate line ends.
    std::ofstream(path, std::ios::binary) << bytes_of(id);
    return {id, path.string()};
  }
  // The expected content of a received part is computed again from the id alone, without reading
  // the file back. Because the id is inside the bytes, a form carrying another photo's content
  // would not match.
  static std::string bytes_of(const std::string& id) {
    // The NUL is built with a count because a plain "\0" literal would be taken as an empty C
    // string and add nothing. The "\r\n--" after it looks like the start of a multipart delimiter.
    // For "p1" the result is 4 + 1 + 4 + 2 + 2 = 13 bytes.
    return std::string("\xff\xd8\xff\xe0", 4) + std::string(1, '\0') + "\r\n--" + id + "\r\n";
  }
  // Builds a path without creating a file there, so an upload that gets as far as this photo fails
  // on reading it.
  std::vector<EbayUploadPhoto> missing_at(const std::string& name) {
    return {{"p9", (dir.path() / name).string()}};
  }
};

// The sent name is the photo id plus the lower-cased extension of the path, so the file's own name
// does not appear in it. The paths are plain text here: the test creates none of them.
TEST(EbayImageFile, TheExtensionNamesTheFileAndPicksTheContentType) {
  struct Case {
    std::string path;
    std::string file_name;
    std::string content_type;
  };
  // Only the part after the last dot of the last path component counts: "copy.png.bak" gives
  // "bak", and the dot in the folder "photos.png" is ignored. A leading dot starts no extension,
  // and one that is not valid UTF-8 is replaced by "jpg". An unlisted extension such as "webp"
  // stays in the name while the type falls back to image/jpeg. Lower-casing reaches beyond ASCII,
  // as the accented capital in the last row shows.
  const std::vector<Case> cases = {
      {"/photos/IMG_1.JPG", "p1.jpg", "image/jpeg"},
      {"/photos/a.jpeg", "p1.jpeg", "image/jpeg"},
      {"/photos/scan.Tif", "p1.tif", "image/tiff"},
      {"/photos/scan.TIFF", "p1.tiff", "image/tiff"},
      {"/photos/shot.png", "p1.png", "image/png"},
      {"/photos/anim.GIF", "p1.gif", "image/gif"},
      {"/photos/old.bmp", "p1.bmp", "image/bmp"},
      {"/photos/new.webp", "p1.webp", "image/jpeg"},
      {"/photos/copy.png.bak", "p1.bak", "image/jpeg"},
      {"/photos/noextension", "p1.jpg", "image/jpeg"},
      {"/photos/.hidden", "p1.jpg", "image/jpeg"},
      {"/photos/.hidden.png", "p1.png", "image/png"},
      {"/photos.png/inside", "p1.jpg", "image/jpeg"},
      {"/photos/bad.\xff\xfe", "p1.jpg", "image/jpeg"},
      {"/photos/accent.\xc3\x89X", "p1.\xc3\xa9x", "image/jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto file = ebay_image_file("p1", c.path);
    EXPECT_EQ(file.file_name, c.file_name);
    EXPECT_EQ(file.content_type, c.content_type);
  }
}

TEST_F(MediaUpload, EachPhotoGoesAsOneImagePartInPhotoOrder) {
  const std::vector<EbayUploadPhoto> photos = {photo("p1", "one.JPG"), photo("p2", "two.png"),
                                               photo("p3", "three")};
  // Four answers serve three photos: the 503 goes to the first attempt for p2 and the 201 to its
  // retry. The good answers also cover two reply shapes, an object with an extra member that is
  // ignored and an array with the URL in first place.
  ebay.script_uploads({ScriptedAnswer{FakeEbay::image_answer("https://i.test/1"), {}},
                       ScriptedAnswer{FakeResponse{503, "busy"}, {}},
                       ScriptedAnswer{FakeResponse{201, R"({"imageUrl":"https://i.test/2","expirationDate":"x"})"}, {}},
                       ScriptedAnswer{FakeResponse{200, R"(["https://i.test/3"])"}, {}}});
  std::vector<std::pair<std::size_t, std::size_t>> progress;

  auto urls = upload_ebay_image(services::shared_http_client(), context(false), photos,
                                [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });

  ASSERT_TRUE(urls) << urls.error();
  EXPECT_EQ(*urls, (std::vector<std::string>{"https://i.test/1", "https://i.test/2", "https://i.test/3"}));
  // Progress counts finished photos, not attempts: four requests give three calls, and the refused
  // attempt for p2 reports nothing.
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  // One wait of 2 s before the retry. The second number matches the requests sent by then: p1 and
  // the refused p2.
  EXPECT_EQ(sleeps(), (std::vector<RecordedSleep>{{2s, 2}}));

  const auto sent = ebay.upload_requests();
  // Must stop the test on a mismatch, because the loop below indexes two four-entry tables by the
  // number of requests received.
  ASSERT_EQ(sent.size(), 4u);
  // p2 is listed twice because its retry has to send the complete form again, with the same name,
  // type and bytes.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"p1", "image/jpeg"}, {"p2", "image/png"}, {"p2", "image/png"}, {"p3", "image/jpeg"}};
  const std::vector<std::string> names = {"p1.jpg", "p2.png", "p2.png", "p3.jpg"};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = sent[i];
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(r.header("X-Kerbonix-Version"), KERBONIX_VERSION);
    EXPECT_EQ(r.header("X-Kerbonix-Client"), "desktop");
    EXPECT_EQ(r.header("X-Usage-Action"), "ebay.user.request");
    EXPECT_EQ(r.header("X-Usage-Action-Detail"), "ebay.user.media.upload_image");
    EXPECT_EQ(r.header("X-EBAY-Sandbox"), "false");
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
    // the boundary itself is free to vary. An absent header becomes an empty string and fails the
    // comparison.
    EXPECT_EQ(r.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].name, "image");
    EXPECT_EQ(r.parts[0].filename, names[i]);
    EXPECT_EQ(r.parts[0].content_type, expected[i].second);
    EXPECT_EQ(r.parts[0].content, bytes_of(expected[i].first));
  }
}

TEST_F(MediaUpload, StatusFailuresRetryOnlyOverloadAndReturnNoUrls) {
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> answers;
    std::size_t attempts;
    std::vector<RecordedSleep> sleeps;
    std::string message;
    std::size_t progress_calls;
  };
  // The empty second member leaves the answer without a delay; the time limit test sets 400ms in
  // that place.
  auto answer = [](int status, std::string body) { return ScriptedAnswer{FakeResponse{status, std::move(body)}, {}}; };
  // In the second row the waits double from 2 s to 4 s, a 500 is retried like a 503, and the
  // message comes from the last answer, "c". In the third row p1 succeeds and p2 gets a 413, which
  // is not retried: two requests, one progress call, and an error in place of the URL already
  // obtained.
  const std::vector<Case> cases = {
      {"400 for the first photo", {answer(400, "nope")}, 1, {}, "Media API upload failed (400 Bad Request): nope", 0},
      {"503 three times",
       {answer(503, "a"), answer(500, "b"), answer(503, "c")},
       3,
       {{2s, 1}, {4s, 2}},
       "Media API upload failed (503 Service Unavailable): c",
       0},
      {"the second photo refused after the first went up",
       {answer(201, R"({"imageUrl":"https://i.test/1"})"), answer(413, "big")},
       2,
       {},
       "Media API upload failed (413 Payload Too Large): big",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Request counts start from zero for each case, but recorded sleeps pile up over the whole
    // test, so their number is noted before the upload.
    cloud.clear_requests();
    const auto sleeps_before = sleeps().size();
    ebay.script_uploads(c.answers);
    // The third photo does not exist: reaching it would fail differently.
    std::vector<EbayUploadPhoto> photos = {photo("p1", "a.jpg"), photo("p2", "b.jpg"), missing_at("gone.jpg")[0]};
    std::size_t progress_calls = 0;

    auto urls = upload_ebay_image(services::shared_http_client(), context(), photos,
                                  [&](std::size_t, std::size_t) { ++progress_calls; });

    ASSERT_FALSE(urls);
    EXPECT_EQ(urls.error(), c.message);
    EXPECT_TRUE(urls.error().is(ErrorKind::remote));
    EXPECT_EQ(ebay.upload_requests().size(), c.attempts);
    auto taken = sleeps();
    // Drops the sleeps of earlier cases. The third case finds the two waits of the second one in
    // the list, removes both and compares an empty list. The cast gives the signed offset that
    // iterator arithmetic expects.
    taken.erase(taken.begin(), taken.begin() + static_cast<long>(sleeps_before));
    EXPECT_EQ(taken, c.sleeps);
    EXPECT_EQ(progress_calls, c.progress_calls);
  }
}

// Status 200 is not enough: the body must decode and hold one text URL. The bodies cover an absent
// member, a number, an empty array, a repeated member and text after the object, and they share
// one error message.
TEST_F(MediaUpload, ASuccessfulAnswerWithoutAnImageUrlFailsTheUpload) {
  for (const std::string body : {R"({"url":"https://i.test/1"})", R"({"imageUrl":7})", R"([])",
                                 R"({"imageUrl":"a","imageUrl":"b"})", R"({"imageUrl":"a"} x)"}) {
    SCOPED_TRACE(body);
    ebay.script_uploads({ScriptedAnswer{FakeResponse{200, body}, {}}});
    auto urls = upload_ebay_image(services::shared_http_client(), context(), {photo("p1", "a.jpg")});
    ASSERT_FALSE(urls);
    EXPECT_EQ(urls.error().message, services::kDecodeBodyError);
  }
}

TEST_F(MediaUpload, PhotoFilesThatCannotBeReadAreRefusedBeforeAnythingIsSent) {
  const auto folder = dir.path() / "folder.jpg";
  std::filesystem::create_directory(folder);
  const auto fifo = dir.path() / "pipe.jpg";
  // Opening a pipe for reading normally blocks until a writer appears, so code that opened it like
  // a regular file would hang here instead of failing.
  kerbonix::testing::make_fifo(fifo);
  const auto huge = dir.path() / "huge.jpg";
  { std::ofstream(huge, std::ios::binary) << 'x'; }
  // One byte over the limit is the smallest size that has to be refused.
  std::filesystem::resize_file(huge, platform::kMaxImageFileBytes + 1);  // sparse: costs no disk
  const auto link = dir.path() / "link.jpg";
  // The link's target is a readable photo, so the refusal comes from the link itself and not from
  // what it points to.
  std::filesystem::create_symlink(photo("p0", "real.jpg").file_path, link);

  struct Case {
    std::string name;
    std::filesystem::path path;
    std::optional<ErrorKind> kind;  // none: whatever the system says
  };
  const std::vector<Case> cases = {
      {"missing", dir.path() / "gone.jpg", std::nullopt},
      {"a folder", folder, ErrorKind::invalid_input},
      {"a named pipe nobody writes to", fifo, ErrorKind::invalid_input},
      {"a device that never ends", kerbonix::testing::kEndlessDevice, ErrorKind::invalid_input},
      {"larger than a photo may be", huge, ErrorKind::invalid_input},
      {"a link planted at the name", link, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto urls = upload_ebay_image(services::shared_http_client(), context(), {{"p1", c.path.string()}});
    ASSERT_FALSE(urls);
    EXPECT_FALSE(urls.error().message.empty());
    // Where no kind is listed, the checks above still require a failure with a non-empty message.
    if (c.kind) {
      EXPECT_EQ(urls.error().kind, *c.kind) << urls.error();
    }
  }
  // Checked once after the loop: the count is not cleared between cases, so zero covers them all.
  EXPECT_EQ(cloud.request_count(), 0u);
}

// An empty photo list is a success with an empty URL list, not an error, and the progress callback
// stays untouched.
TEST_F(MediaUpload, NoPhotosMeansNoRequest) {
  bool called = false;
  auto urls = upload_ebay_image(services::shared_http_client(), context(), {},
                                [&](std::size_t, std::size_t) { called = true; });
  ASSERT_TRUE(urls);
  EXPECT_TRUE(urls->empty());
  EXPECT_FALSE(called);
  EXPECT_EQ(cloud.request_count(), 0u);
}

TEST_F(MediaUpload, EachAttemptHasItsOwnThreeMinuteLimit) {
  // The shared client would give up after 60 s; an upload that takes longer
  // is still waited for. Shown with a client whose own limit is tiny.
  auto client = services::HttpClient::create({.connect_timeout = 2000ms, .timeout = 50ms});
  ASSERT_TRUE(client) << client.error();
  // The answer comes after 400 ms, eight times the client's own 50 ms, so the upload succeeds only
  // if the attempt carries a limit that replaces the client's.
  ebay.script_uploads({ScriptedAnswer{FakeEbay::image_answer("https://i.test/slow"), 400ms}});
  auto urls = upload_ebay_image(*client, context(), {photo("p1", "a.jpg")});
  ASSERT_TRUE(urls) << urls.error();
  EXPECT_EQ(*urls, std::vector<std::string>{"https://i.test/slow"});
}

}  // namespace
}  // namespace kerbonix::ebay::api
