// The unit enums of stored source results: every variant's text both ways, and
// the exact message for anything else.

#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// Decodes two string enums from JSON and encodes them back, comparing each result with a table of
// expected texts. The first two tests take good values in their accepted shapes. The last one
// feeds the same bad values to both enums, and error_of turns a result into plain text, so that a
// wrong message and an unexpected success fail in the same comparison.
template <class T>
std::string error_of(const Result<T>& result) {
  // A value that decodes by mistake yields this marker, which matches no expected message, so the
  // case fails with readable output instead of reaching for the error of a successful result.
  return result ? std::string("(decoded)") : result.error().message;
}

TEST(SourceStatus, EveryVariantByItsTextAndAsASingleKeyMap) {
  const std::pair<const char*, SourceStatus> cases[] = {
      {"idle", SourceStatus::idle},       {"running", SourceStatus::running}, {"success", SourceStatus::success},
      {"empty", SourceStatus::empty},     {"no_match", SourceStatus::no_match}, {"failed", SourceStatus::failed},
      {"unavailable", SourceStatus::unavailable},
  };
  for (const auto& [text, status] : cases) {
    EXPECT_EQ(records::decode<SourceStatus>(Json(text)), status) << text;
    // The nested braces build an object with one key, such as {"idle": null}; the null stands for
    // a variant that carries no data.
    EXPECT_EQ(records::decode<SourceStatus>(Json{{text, nullptr}}), status) << text;
    // decode_text reads JSON source, so the quotes are added by hand: idle goes in as "idle" with
    // its quotes, the same form that encode_text must give back.
    EXPECT_EQ(records::decode_text<SourceStatus>("\"" + std::string(text) + "\""), status) << text;
    EXPECT_EQ(records::encode_text(status), "\"" + std::string(text) + "\"");
  }
}

TEST(SourceSelectionUseOrigin, EveryVariantByItsTextAndAsASingleKeyMap) {
  const std::pair<const char*, SourceSelectionUseOrigin> cases[] = {
      {"manual", SourceSelectionUseOrigin::manual},
      {"observed", SourceSelectionUseOrigin::observed},
  };
  for (const auto& [text, origin] : cases) {
    EXPECT_EQ(records::decode<SourceSelectionUseOrigin>(Json(text)), origin) << text;
    EXPECT_EQ(records::decode<SourceSelectionUseOrigin>(Json{{text, nullptr}}), origin) << text;
    // Encoding has one form, the quoted text, even though the map form is accepted when reading.
    EXPECT_EQ(records::encode_text(origin), "\"" + std::string(text) + "\"");
  }
}

TEST(SourceEnums, RefusalMessages) {
  // The variants are part of the expected message, in this order, so adding, renaming or moving
  // one means changing this text too.
  constexpr const char* kStatusList =
      "expected one of `idle`, `running`, `success`, `empty`, `no_match`, `failed`, `unavailable`";
  constexpr const char* kOriginList = "expected `manual` or `observed`";
  // Each value is decoded as both enums. The two messages are equal when the shape is refused
  // before a variant name is looked at, and differ once the name matters.
  struct Case {
    Json value;
    std::string status_message;
    std::string origin_message;
  };
  // In a map with one key the name is checked before its value. For {"failed": 1} the status enum
  // knows the name and objects to the integer, while the origin enum stops at the unknown name;
  // {"manual": "x"} shows the reverse. A map with no key or two keys is refused before either
  // check, even when the names in it are known.
  const Case cases[] = {
      // Texts match exactly: no case folding, no trimming, no other spelling.
      {Json("Idle"), std::string("unknown variant `Idle`, ") + kStatusList,
       std::string("unknown variant `Idle`, ") + kOriginList},
      {Json("Manual"), std::string("unknown variant `Manual`, ") + kStatusList,
       std::string("unknown variant `Manual`, ") + kOriginList},
      {Json(" failed"), std::string("unknown variant ` failed`, ") + kStatusList,
       std::string("unknown variant ` failed`, ") + kOriginList},
      {Json("nomatch"), std::string("unknown variant `nomatch`, ") + kStatusList,
       std::string("unknown variant `nomatch`, ") + kOriginList},
      {Json{{"ok", nullptr}}, std::string("unknown variant `ok`, ") + kStatusList,
       std::string("unknown variant `ok`, ") + kOriginList},
      {Json{{"failed", 1}, {"manual", nullptr}}, "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {Json::object(), "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {Json{{"failed", 1}}, "invalid type: integer `1`, expected unit",
       std::string("unknown variant `failed`, ") + kOriginList},
      {Json{{"manual", "x"}}, std::string("unknown variant `manual`, ") + kStatusList,
       "invalid type: string \"x\", expected unit"},
      {Json(nullptr), "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
      {Json(1), "invalid type: integer `1`, expected string or map",
       "invalid type: integer `1`, expected string or map"},
      {Json(true), "invalid type: boolean `true`, expected string or map",
       "invalid type: boolean `true`, expected string or map"},
      {Json::array({"idle"}), "invalid type: sequence, expected string or map",
       "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(records::decode<SourceStatus>(c.value)), c.status_message) << c.value.dump();
    EXPECT_EQ(error_of(records::decode<SourceSelectionUseOrigin>(c.value)), c.origin_message) << c.value.dump();
  }
  // From JSON text the same message, with where reading stopped.
  EXPECT_EQ(error_of(records::decode_text<SourceSelectionUseOrigin>(R"("Manual")")),
            std::string("unknown variant `Manual`, ") + kOriginList + " at line 1 column 8");
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
