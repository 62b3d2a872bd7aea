// Encoding records and values: member order, left-out members, the number
// text, text escaping and the two layouts.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace records = kerbonix::records;
using kerbonix::Json;

namespace {

enum class Origin { manual, observed };

struct Row {
  std::string zeta;
  std::optional<std::string> alpha;
  std::optional<std::string> gone;
  std::vector<std::string> tags;
  std::optional<std::vector<std::string>> more;
  bool flag = false;
  std::int64_t count = 0;
  double score = 0;
  Origin origin = Origin::manual;
  std::map<std::string, std::int64_t> weights;
  Json raw;
  std::uint64_t big = 0;
  float ratio = 0;
};

struct Evidence {
  std::map<std::string, std::string> fieldValues;
  std::optional<std::string> evidenceRef;
};

struct Results {};
struct CandidateScope {
  std::string key;
};
using Scope = std::variant<Results, CandidateScope>;
struct Ping {};
using Message = std::variant<Ping, std::string>;
using Loose = std::variant<std::int64_t, std::string>;

}  // namespace

template <>
inline constexpr auto kerbonix::records::kEnumTexts<Origin> = records::enum_texts<Origin>("manual", "observed");
template <>
inline constexpr auto kerbonix::records::kFields<Row> = records::fields(
    "Row", records::field("zeta", &Row::zeta), records::field("alpha", &Row::alpha),
    records::field("gone", &Row::gone, records::omit_if_none),
    records::field("tags", &Row::tags, records::omit_if_empty, records::default_value),
    records::field("more", &Row::more, records::omit_if_empty),
    records::field("flag", &Row::flag, records::omit_if_false, records::default_value),
    records::field("count", &Row::count, records::omit_if_zero, records::default_value), records::field("score", &Row::score),
    records::field("origin", &Row::origin), records::field("weights", &Row::weights),
    records::field("raw", &Row::raw), records::field("big", &Row::big), records::field("ratio", &Row::ratio));
template <>
inline constexpr auto kerbonix::records::kFields<Evidence> = records::fields(
    "Evidence", records::field("fieldValues", &Evidence::fieldValues),
    records::field("evidenceRef", &Evidence::evidenceRef));
template <>
inline constexpr auto kerbonix::records::kFields<CandidateScope> =
    records::fields("CandidateScope", records::field("key", &CandidateScope::key));
template <>
inline constexpr auto kerbonix::records::kVariant<Scope> = records::internally_tagged("Scope", "kind", "results", "candidate");
template <>
inline constexpr auto kerbonix::records::kVariant<Message> = records::externally_tagged("Message", "ping", "text");
template <>
inline constexpr auto kerbonix::records::kVariant<Loose> = records::untagged("Loose");

namespace {

TEST(RecordEncoding, MembersInDeclarationOrderAndLeftOutOnesLeaveNoTrace) {
  Row row;
  row.zeta = "z";
  row.raw = Json::parse(R"({"b": 1, "B": 2, "_a": 3, "a": [{"y": 1, "x": 2}]})");
  EXPECT_EQ(records::encode_text(row),
            R"({"zeta":"z","alpha":null,"score":0.0,"origin":"manual","weights":{},)"
            R"("raw":{"B":2,"_a":3,"a":[{"x":2,"y":1}],"b":1},"big":0,"ratio":0.0})");

  row.alpha = "a";
  row.gone = "g";
  row.tags = {"t"};
  row.more = std::vector<std::string>{};
  row.flag = true;
  row.count = -3;
  row.score = 100;
  row.origin = Origin::observed;
  row.weights = {{"b", 2}, {"a", 1}};
  row.raw = nullptr;
  row.big = UINT64_MAX;
  row.ratio = 0.1f;
  EXPECT_EQ(records::encode_text(row),
            R"({"zeta":"z","alpha":"a","gone":"g","tags":["t"],"flag":true,"count":-3,"score":100.0,)"
            R"("origin":"observed","weights":{"a":1,"b":2},"raw":null,"big":18446744073709551615,"ratio":0.1})");

  row.more = std::vector<std::string>{"m"};
  const Json j = records::encode(row);
  ASSERT_TRUE(j.contains("more"));
  // The JSON value keeps declaration order too.
  EXPECT_EQ(j.begin().key(), "zeta");
}

TEST(RecordEncoding, ConversionToAJsonValueOrdersMembersByKey) {
  Evidence e{{{"k", "v"}}, "ref"};
  EXPECT_EQ(records::encode_text(e), R"({"fieldValues":{"k":"v"},"evidenceRef":"ref"})");
  EXPECT_EQ(records::json_text(records::to_json_value(e)), R"({"evidenceRef":"ref","fieldValues":{"k":"v"}})");
}

TEST(RecordEncoding, RoundTripsThroughText) {
  Row row;
  row.zeta = "line\n\"two\"";
  row.alpha = "é";
  row.tags = {"a", "b"};
  row.count = 5;
  row.score = -1.5e-7;
  row.weights = {{"w", -1}};
  row.raw = Json::parse(R"([1, 2.5, "x", {"k": null}])");
  const std::string text = records::encode_text(row);
  auto back = records::decode_text<Row>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(records::encode_text(*back), text);
}

TEST(RecordEncoding, NonFiniteFloatsAreWrittenAsNull) {
  Row row;
  row.score = std::numeric_limits<double>::quiet_NaN();
  row.ratio = std::numeric_limits<float>::infinity();
  const std::string text = records::encode_text(row);
  EXPECT_NE(text.find(R"("score":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ratio":null)"), std::string::npos) << text;
  EXPECT_EQ(records::json_text(Json(std::nan(""))), "null");
}

TEST(VariantEncoding, EachFormWritesItsTags) {
  EXPECT_EQ(records::encode_text(Scope{CandidateScope{"k"}}), R"({"kind":"candidate","key":"k"})");
  EXPECT_EQ(records::encode_text(Scope{Results{}}), R"({"kind":"results"})");
  EXPECT_EQ(records::encode_text(Message{Ping{}}), R"("ping")");
  EXPECT_EQ(records::encode_text(Message{std::string("hi")}), R"({"text":"hi"})");
  EXPECT_EQ(records::encode_text(Loose{std::int64_t{-5}}), "-5");
  EXPECT_EQ(records::encode_text(Loose{std::string("x")}), R"("x")");
  // And they read back.
  auto scope = records::decode_text<Scope>(records::encode_text(Scope{CandidateScope{"k"}}));
  ASSERT_TRUE(scope) << scope.error();
  EXPECT_EQ(std::get<CandidateScope>(*scope).key, "k");
}

TEST(NumberText, DoublesUseShortestDigitsAndTheFixedLayout) {
  const std::pair<double, const char*> cases[] = {
      {100.0, "100.0"},
      {1.0, "1.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {12.34, "12.34"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {1234567890123456789.0, "1.2345678901234568e+18"},
      {123456.789, "123456.789"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(records::float_text(v), text) << text;
    EXPECT_EQ(records::json_text(Json(v)), text) << text;
  }
  EXPECT_EQ(records::json_text(Json(100)), "100");
  EXPECT_EQ(records::json_text(Json(-100)), "-100");
}

TEST(NumberText, FloatsOf32BitsUseTheirOwnDigits) {
  const std::pair<float, const char*> cases[] = {
      {1e12f, "1000000000000.0"}, {1e13f, "1e+13"}, {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},            {0.1f, "0.1"},    {-0.0f, "-0.0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(records::float_text(v), text) << text;
}

TEST(TextEscaping, OnlyWhatJsonNeeds) {
  EXPECT_EQ(records::json_string_text("q\"b\\t\t\x01/\xC3\xA9\x7F\x1F\b\f\n\r"),
            "\"q\\\"b\\\\t\\t\\u0001/\xC3\xA9\x7F\\u001f\\b\\f\\n\\r\"");
  // Ill-formed UTF-8 can't be written as JSON text; each ill-formed sequence
  // (a stray byte, a cut-off character) becomes one U+FFFD.
  EXPECT_EQ(records::json_string_text("a\xFF" "b\xE2\x82"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(records::json_string_text("\xE2\x82" "c\xC3"), "\"\xEF\xBF\xBD" "c\xEF\xBF\xBD\"");
}

TEST(JsonText, CompactAndIndentedLayouts) {
  const Json v = Json::parse(R"({"a": [1, 2], "b": {}, "c": [], "d": {"e": null}})");
  EXPECT_EQ(records::json_text(v), R"({"a":[1,2],"b":{},"c":[],"d":{"e":null}})");
  EXPECT_EQ(records::json_text_indented(v),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": [],\n  \"d\": {\n    \"e\": null\n  }\n}");
  EXPECT_EQ(records::json_text(Json::array()), "[]");
  EXPECT_EQ(records::json_text(Json::object()), "{}");
}

// Objects read from text, and values sorted for writing, come out in ascending
// byte order of their keys: upper case, then "_", then lower case.
TEST(JsonText, ValueObjectsAreWrittenInAscendingByteOrderOfKeys) {
  const std::string text = R"({"b": 1, "B": {"y": 2, "Y": 3}, "_a": 4, "a": 5})";
  const std::string sorted = R"({"B":{"Y":3,"y":2},"_a":4,"a":5,"b":1})";
  auto read = records::parse_json_text(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(records::json_text(*read), sorted);
  EXPECT_EQ(records::json_text(*read), records::json_text(*read)) << "the same value gives the same bytes";

  Json built = Json::object();
  built["b"] = 1;
  built["B"] = Json{{"y", 2}, {"Y", 3}};
  built["_a"] = 4;
  built["a"] = 5;
  EXPECT_EQ(records::json_text(records::normalized_json(built)), sorted);
}

TEST(JsonText, DeeplyNestedValuesDoNotExhaustTheStack) {
  Json v = Json::array();
  for (int i = 0; i < 50000; ++i) {
    Json outer = Json::object();
    outer["k"] = std::move(v);
    v = std::move(outer);
  }
  const Json sorted = records::normalized_json(v);
  const std::string text = records::json_text(sorted);
  EXPECT_EQ(text.size(), 50000u * 6 + 2);
  EXPECT_EQ(text.substr(0, 12), R"({"k":{"k":{")");
}

}  // namespace
