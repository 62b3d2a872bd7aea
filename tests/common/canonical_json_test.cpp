#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/canonical_json.hpp"
#include "records/encode.hpp"

namespace kerbonix::common {
namespace {

TEST(CanonicalJson, SortsMembersAtEveryDepthAndKeepsArrayOrder) {
  const Json value = Json::parse(R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":true},"e":[3,1,2]})");
  const char* expected = R"({"a":{"c":true,"d":[{"y":2,"z":1}]},"b":1,"e":[3,1,2]})";
  EXPECT_EQ(canonical_json_string(value), expected);
  // The canonical value itself carries the order (ordered_json keeps it).
  EXPECT_EQ(canonicalize_json_value(value).dump(), expected);
}

TEST(CanonicalJson, TextDoesNotDependOnInsertionOrder) {
  Json first = Json::object();
  first["zeta"] = Json::array({Json{{"y", 1}, {"x", nullptr}}});
  first["alpha"] = "a";
  Json second = Json::object();
  second["alpha"] = "a";
  second["zeta"] = Json::array({Json{{"x", nullptr}, {"y", 1}}});
  ASSERT_NE(first.dump(), second.dump());
  EXPECT_EQ(canonical_json_string(first), canonical_json_string(second));
  EXPECT_EQ(canonicalize_json_value(first), canonicalize_json_value(second));
  EXPECT_EQ(canonicalize_json_value(first).dump(), canonicalize_json_value(second).dump());
}

TEST(CanonicalJson, NamesOrderByBytesNotLocale) {
  // "B" (0x42) < "a" (0x61) < "b" < "\xc3\xa1" (a with acute, UTF-8 lead byte 0xc3).
  const Json value = Json::parse("{\"\xc3\xa1\":4,\"b\":3,\"a\":2,\"B\":1}");
  EXPECT_EQ(canonical_json_string(value), "{\"B\":1,\"a\":2,\"b\":3,\"\xc3\xa1\":4}");
}

TEST(CanonicalJson, ArrayItemsAreCanonicalInTheirOrder) {
  std::vector<Json> items{Json::parse(R"({"b":1,"a":2})"), Json(3), Json::parse(R"([{"d":0,"c":0}])")};
  const std::vector<Json> out = canonicalize_json_array_items(std::move(items));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].dump(), R"({"a":2,"b":1})");
  EXPECT_EQ(out[1].dump(), "3");
  EXPECT_EQ(out[2].dump(), R"([{"c":0,"d":0}])");
}

TEST(CanonicalJson, ScalarsAndEmptyContainers) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"{}", "{}"},
      {"[]", "[]"},
      {R"({ "a" : [ ] , "b" : { } })", R"({"a":[],"b":{}})"},
      {R"(["x", null, [true]])", R"(["x",null,[true]])"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_json_string(Json::parse(c.input)), c.expected) << c.input;
}

// Integers stay integers; floats print their shortest round-trip digits and
// always read back as floats (a fraction or an exponent).
TEST(CanonicalJson, NumberForms) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"0", "0"},
      {"-5", "-5"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.0", "1.0"},
      {"12.0", "12.0"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"2.5", "2.5"},
      {"0.1", "0.1"},
      {"123456.789", "123456.789"},
      {"1e3", "1000.0"},
      {"1e15", "1000000000000000.0"},
      {"9007199254740993.0", "9007199254740992.0"},
      {"1e16", "1e+16"},
      {"1.2345678901234568e17", "1.2345678901234568e+17"},
      {"-2.5e20", "-2.5e+20"},
      {"0.0001", "0.0001"},
      {"0.00001", "0.00001"},
      {"1.234e-5", "0.00001234"},
      {"0.000001", "1e-6"},
      {"1.5e-7", "1.5e-7"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_json_string(Json::parse(c.input)), c.expected) << c.input;

  EXPECT_EQ(canonical_json_string(Json(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(canonical_json_string(Json(1.0f / 3.0f)), "0.3333333432674408");
  EXPECT_EQ(canonical_json_string(Json(std::nan(""))), "null");
  EXPECT_EQ(canonical_json_string(Json(-std::numeric_limits<double>::infinity())), "null");
}

TEST(CanonicalJson, StringEscapes) {
  struct Case {
    std::string input;
    const char* expected;
  } cases[] = {
      {"plain", R"("plain")"},
      {"quote\"back\\slash", R"("quote\"back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ and \x7f", "\"/ and \x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_json_string(Json(c.input)), c.expected);
  // Member names take the same escapes.
  EXPECT_EQ(canonical_json_string(Json{{"a\"b", 1}}), R"({"a\"b":1})");
}

// Canonical text and the records encoder's text of one value are the same
// bytes: stored texts written by either are compared with each other.
TEST(CanonicalJson, SameTextAsTheRecordsEncoder) {
  struct Case {
    Json value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Json(1e16), "1e+16"},
      {Json(0.1), "0.1"},
      {Json(-0.0), "-0.0"},
      {Json(1e-7), "1e-7"},
      {Json(1e15), "1000000000000000.0"},
      {Json(100.0), "100.0"},
      {Json(1234567890123456789.0), "1.2345678901234568e+18"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(std::nan("")), "null"},
      {Json(std::string("q\"b\\\0\x01\x1f\b\t\n\f\r/\x7f", 14)),
       "\"q\\\"b\\\\\\u0000\\u0001\\u001f\\b\\t\\n\\f\\r/\x7f\""},
      {Json("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"), "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Each ill-formed sequence is one U+FFFD: a stray byte, a cut-off
      // character, an overlong form, a surrogate, a value past U+10FFFF.
      {Json("a\xff"), "\"a\xef\xbf\xbd\""},
      {Json("b\xe2\x82"), "\"b\xef\xbf\xbd\""},
      {Json("\xf0\x9f\x98x"), "\"\xef\xbf\xbdx\""},
      {Json("\xc0\xaf"), "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {Json("\xed\xa0\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {Json("\xf4\x90\x80\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {Json("\x80z"), "\"\xef\xbf\xbdz\""},
      {Json{{"n\xff", 1e16}, {"a", Json::array({0.1, "\x01"})}},
       "{\"a\":[0.1,\"\\u0001\"],\"n\xef\xbf\xbd\":1e+16}"},
  };
  for (const auto& c : cases) {
    const std::string canonical = canonical_json_string(c.value);
    EXPECT_EQ(canonical, c.expected);
    EXPECT_EQ(canonical, records::json_text(records::normalized_json(c.value))) << c.expected;
    EXPECT_EQ(canonical, records::encode_text(c.value)) << c.expected;
  }
  // The typed encoders give the same text as the value does.
  EXPECT_EQ(records::encode_text(1e16), canonical_json_string(Json(1e16)));
  EXPECT_EQ(records::encode_text(std::string("b\xe2\x82")), canonical_json_string(Json("b\xe2\x82")));
}

// SipHash-1-3 with key 00 01 .. 0f over messages 00 01 .. (n-1): written-out
// reference values (the first, 0xabac0158050fc4dc, is the published 1-3 vector).
TEST(SipHash13, KeyedReferenceVectors) {
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t length;
    std::uint64_t expected;
  } cases[] = {
      {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
      {8, 0x369095118d299a8eULL},  {9, 0x25a48eb36c063de4ULL},  {15, 0xd320d86d2a519956ULL},
      {16, 0xcc4fdd1a7d908b66ULL}, {63, 0x9d199062b7bbb3a8ULL}, {64, 0xf17997ec4b4a6065ULL},
  };
  for (const auto& c : cases) {
    std::string message;
    for (std::size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
    EXPECT_EQ(siphash_1_3(k0, k1, message), c.expected) << "length " << c.length;
  }
}

TEST(FingerprintSortedValues, KnownValues) {
  struct Case {
    std::vector<std::string> texts;
    const char* expected;
  } cases[] = {
      {{}, "p:0:bd60acb658c79e45"},  // the hash of eight zero bytes
      {{"abc"}, "p:1:99c07c0fb9b4dd7b"},
      {{"a", "b"}, "p:2:12fd23afeb13a092"},
      {{"b", "a"}, "p:2:12fd23afeb13a092"},
      {{"a", "b", "a"}, "p:3:6af45d37380b7d78"},
      {{"ab", "c"}, "p:2:64241341c1f46890"},
      {{"a", "bc"}, "p:2:dc305eaf0fed5b19"},
      {{""}, "p:1:82707e598a5d5779"},
      {{"\xc3\xa9", "z", "Z"}, "p:3:e8bf963a38b97f77"},
      {{"t433"}, "p:1:9ab56cfddfbb9e"},  // 14 digits: no leading zeros
  };
  for (const auto& c : cases) EXPECT_EQ(fingerprint_sorted_values("p", c.texts), c.expected);
  EXPECT_EQ(siphash_1_3(0, 0, std::string(8, '\0')), 0xbd60acb658c79e45ULL);
}

TEST(FingerprintSortedValues, HashesCountThenSortedTextsWithTerminators) {
  const std::vector<std::string> texts{"zeta", "", "\xff", "Alpha", "alpha", "zeta"};
  std::string message;
  const std::uint64_t count = texts.size();
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(count >> (8 * i)));
  for (const char* text : {"", "Alpha", "alpha", "zeta", "zeta", "\xff"}) {
    message += text;
    message.push_back('\xff');
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(siphash_1_3(0, 0, message)));
  EXPECT_EQ(fingerprint_sorted_values("list", texts), std::string("list:6:") + hex);
}

TEST(FingerprintSettings, KeyValueSeparatorAndOrder) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(fingerprint_settings(Entries{{"k", "v"}}), "settings:1:b3d1d0d20de38a5a");
  // "a=b" -> "c" and "a" -> "b=c" are different settings and stay different.
  EXPECT_EQ(fingerprint_settings(Entries{{"a=b", "c"}}), "settings:1:5dc0b7004d63c783");
  EXPECT_EQ(fingerprint_settings(Entries{{"a", "b=c"}}), "settings:1:434802ebbc33ceba");
  EXPECT_EQ(fingerprint_settings(Entries{{"a=b", "c"}, {"a", "b=c"}}), "settings:2:8fcb5f8f398ab99e");
  EXPECT_EQ(fingerprint_settings(Entries{{"a", "b=c"}, {"a=b", "c"}}), "settings:2:8fcb5f8f398ab99e");
  // A repeated entry counts twice.
  EXPECT_EQ(fingerprint_settings(Entries{{"k", "v"}, {"k", "v"}}), "settings:2:6b3fbaefac84901a");
  EXPECT_EQ(fingerprint_settings(Entries{{"k", "v"}}), fingerprint_sorted_values("settings", {"k\x01v"}));
}

}  // namespace
}  // namespace kerbonix::common
