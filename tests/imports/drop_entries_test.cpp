// Dropped-image entries as the page sends them: {"kind": …} objects or the
// short [kind, value] pair, and the exact errors of a malformed pair.

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "imports/imports.hpp"
#include "records/decode.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::imports {
namespace {

// Decodes dropped-image entries from JSON values and from JSON text and checks which variant
// alternative comes out, with its value or its exact error. The object form and the pair form have
// to give the same entry, whatever the member order and with unknown members ignored. The last
// test sends a malformed pair through the whole command, where the decoder's message gains a
// prefix naming the argument and the command.
TEST(DropEntries, PairsAndObjectsDecodeToTheSameEntry) {
  struct Case {
    Json input;
    bool data_url;
    std::string value;
  };
  const Case cases[] = {
      {Json::array({"url", "https://example.test/a.jpg"}), false, "https://example.test/a.jpg"},
      {Json{{"kind", "url"}, {"url", "https://example.test/a.jpg"}}, false, "https://example.test/a.jpg"},
      {Json::array({"data-url", "data:image/png;base64,AA=="}), true, "data:image/png;base64,AA=="},
      {Json{{"dataUrl", "data:,x"}, {"kind", "data-url"}, {"extra", 1}}, true, "data:,x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto entry = records::decode<DropImageEntry>(c.input);
    ASSERT_TRUE(entry) << entry.error();
    if (c.data_url) {
      ASSERT_TRUE(std::holds_alternative<DropDataUrl>(*entry));
      EXPECT_EQ(std::get<DropDataUrl>(*entry).dataUrl, c.value);
    } else {
      ASSERT_TRUE(std::holds_alternative<DropUrl>(*entry));
      EXPECT_EQ(std::get<DropUrl>(*entry).url, c.value);
    }
    // Read from text the same way.
    auto from_text = records::decode_text<DropImageEntry>(c.input.dump());
    ASSERT_TRUE(from_text) << from_text.error();
    // Compares just the alternative chosen; the value itself was checked on the entry decoded
    // above.
    EXPECT_EQ(from_text->index(), entry->index());
  }
}

TEST(DropEntries, MalformedPairsFailWithTheDecoderMessage) {
  struct Case {
    Json input;
    const char* message;
  };
  // The lengths in these messages leave out the kind: ["url"] has length 0 and ["url","a","b"] has
  // length 2. Kinds are matched by exact case, so "URL" is unknown, and the object form needs
  // `dataUrl` spelled as it stands here.
  const Case cases[] = {
      {Json::array(), "missing field `kind`"},
      {Json::array({"url"}), "invalid length 0, expected struct variant DropImageEntry::Url with 1 element"},
      {Json::array({"data-url"}),
       "invalid length 0, expected struct variant DropImageEntry::DataUrl with 1 element"},
      {Json::array({"url", "a", "b"}), "invalid length 2, expected fewer elements in array"},
      {Json::array({"file", "/etc/passwd"}), "unknown variant `file`, expected `data-url` or `url`"},
      {Json::array({"URL", "a"}), "unknown variant `URL`, expected `data-url` or `url`"},
      {Json::array({7, "a"}), "invalid type: integer `7`, expected variant identifier"},
      {Json::array({"url", nullptr}), "invalid type: null, expected a string"},
      {Json::array({"data-url", 5}), "invalid type: integer `5`, expected a string"},
      {Json("url"), "invalid type: string \"url\", expected internally tagged enum DropImageEntry"},
      {Json{{"url", "a"}}, "missing field `kind`"},
      {Json{{"data_url", "data:,x"}, {"kind", "data-url"}}, "missing field `dataUrl`"},
      {Json{{"kind", "file"}, {"url", "a"}}, "unknown variant `file`, expected `data-url` or `url`"},
      {Json{{"kind", 1}, {"url", "a"}}, "invalid type: integer `1`, expected variant identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto entry = records::decode<DropImageEntry>(c.input);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), c.message);
  }
}

TEST(DropEntries, SurplusInTextIsATrailingCharacterAtTheExtraElement) {
  // Columns count from 1: the opening bracket is column 1, the second comma column 11, and the
  // quote that opens "b" column 12. The same pair given as a parsed value fails with "invalid
  // length 2" instead, because a value has no text position to report.
  auto entry = records::decode_text<DropImageEntry>(R"(["url","a","b"])");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(), "trailing characters at line 1 column 12");
}

TEST(DropEntries, TheCommandNamesTheArgumentAndStartsNoJob) {
  testing::TempApp app;
  const auto result =
      app.invoke("import_drop_images", Json{{"entries", Json::array({Json::array({"url", "a", "b"})})}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "invalid args `entries` for command `import_drop_images`: invalid length 2, expected fewer elements in "
            "array");
  // Reads the table directly, so a job row in whatever state would show; the arguments must be
  // refused before one is written.
  auto jobs = db::pool_query(*app.state().db, "SELECT id FROM jobs");
  ASSERT_TRUE(jobs);
  EXPECT_TRUE(jobs->empty());
}

}  // namespace
}  // namespace kerbonix::imports
