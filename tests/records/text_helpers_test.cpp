// The shared text helpers and JSON value helpers, as tables of cases.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace records = kerbonix::records;
using kerbonix::Json;

namespace {

TEST(UnicodeWhiteSpace, TrimsAndSplitsAtEveryWhiteSpaceCharacter) {
  // A hex escape swallows all hex digits that follow it, so the letter after one must not be a to
  // f. The "x" used here ends the escape.
  const std::pair<const char*, const char*> trims[] = {
      {"  a b \t\n", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},                  // U+00A0, U+3000
      {"\xE2\x80\x8A\xE2\x80\xAFx\xE2\x81\x9F", "x"},  // U+200A, U+202F, U+205F
      {"\xE1\x9A\x80x\xC2\x85", "x"},                  // U+1680, U+0085
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // U+200B is not white space
      {"\x0B\x0C\x0Dx\xE2\x80\xA8\xE2\x80\xA9", "x"},
      {"", ""},
      {" \xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(kerbonix::trim_unicode_whitespace(in), out) << in;

  // Blank, U+00A0 and blank form one run and become a single space, as do the two line breaks, and
  // nothing is left at the ends.
  EXPECT_EQ(records::collapse_whitespace("  a \xC2\xA0 b\n\nc  "), "a b c");
  EXPECT_EQ(records::collapse_whitespace(" \t "), "");
  EXPECT_TRUE(kerbonix::is_unicode_white_space(U'\u3000'));
  EXPECT_FALSE(kerbonix::is_unicode_white_space(U'\u200B'));
}

TEST(StringifyJsonValue, PrintsEachKind) {
  // Null prints as empty text. A string on its own is trimmed, but strings inside an object keep
  // their blanks, and object members come out sorted by key. Whole floats keep their ".0", so 5
  // and 5.0 remain distinct.
  const std::pair<const char*, const char*> cases[] = {
      {"null", ""},
      {"true", "true"},
      {"5", "5"},
      {"5.0", "5.0"},
      {"1e21", "1e+21"},
      {"1.5e-7", "1.5e-7"},
      {"0.00001", "0.00001"},
      {"2.0", "2.0"},
      {R"(" x ")", "x"},
      {R"({"b": 1, "a": [" x ", null]})", R"({"a":[" x ",null],"b":1})"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(records::stringify_json_value(Json::parse(json)), text) << json;
  // An absent value gives the same text as a JSON null.
  EXPECT_EQ(records::stringify_json_value(std::optional<Json>{}), "");
}

TEST(JsonScalarToText, CleansJoinsAndClips) {
  // Nested arrays are flattened into one list joined by ", ", while nulls and objects are left
  // out. In the fourth case "  a  b " also loses its doubled blank. When nothing remains the
  // result is absent, not an empty text.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"(["a", 1, null, {"k": 1}])", "a, 1"},
      {"[]", std::nullopt},
      {"[null, null]", std::nullopt},
      {R"(["  a  b ", ["c", true], 2.5])", "a b, c, true, 2.5"},
      {R"("   ")", std::nullopt},
      {"null", std::nullopt},
      {R"({"a": "b"})", std::nullopt},
      {"false", "false"},
      {"-3", "-3"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(records::json_scalar_to_text(Json::parse(json)), text) << json;

  // One character past the limit: 300 are kept and the dots are added on top, giving 303. A text
  // of exactly 300 is left as it is.
  const std::string long_text(301, 'x');
  EXPECT_EQ(records::json_scalar_to_text(Json(long_text)), std::string(300, 'x') + "...");
  EXPECT_EQ(records::json_scalar_to_text(Json(std::string(300, 'x'))), std::string(300, 'x'));
  // Characters, not bytes, are counted.
  std::string accents;
  // Each accented letter takes two bytes, so the 300 kept characters are the first 600 of 602
  // bytes. A cut at 300 bytes would keep half as many letters.
  for (int i = 0; i < 301; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(records::json_scalar_to_text(Json(accents)), accents.substr(0, 600) + "...");
}

TEST(NameForms, NormalizeMatchTextAndPrefixes) {
  // Letters are lower-cased and each run of other characters becomes one space, dropped at the
  // ends. Non-ASCII letters count as such characters: the accented letter and the hyphen after
  // "Caf" together give the one space in "caf noir 2", and a leading one vanishes, leaving "tude".
  const std::pair<const char*, const char*> normalized[] = {
      {"  Caf\xC3\xA9-Noir!! 2 ", "caf noir 2"},
      {"--", ""},
      {"", ""},
      {"Record  Label", "record label"},
      {"\xC3\x89tude", "tude"},
      {"a_b.C", "a b c"},
  };
  for (const auto& [in, out] : normalized) EXPECT_EQ(records::normalize_match_text(in), out) << in;

  // One prefix is removed, not several, so "item_specifics.meta.x" keeps its "meta.". The match is
  // case-sensitive, blanks around the remaining name go, and a bare prefix leaves an empty text.
  const std::pair<const char*, const char*> stripped[] = {
      {" item_specifics. Brand ", "Brand"},
      {"Item_Specifics.Brand", "Item_Specifics.Brand"},
      {"item_specifics.", ""},
      {"meta.title", "title"},
      {"item_specifics.meta.x", "meta.x"},
      {"title", "title"},
  };
  for (const auto& [in, out] : stripped) EXPECT_EQ(records::strip_field_namespace_prefix(in), out) << in;
}

TEST(NameForms, AlphanumericOrSpace) {
  // Starts with a character in place to show that the helper appends and does not clear its
  // output.
  std::string out = ">";
  // The hyphen gives one space; the blank, the accented letter and the exclamation mark give three
  // more. Runs are not merged here, unlike in normalize_match_text.
  records::push_alphanumeric_or_space("Ab-1 \xC3\xA9!", out);
  EXPECT_EQ(out, ">Ab 1   ") << "each non-ASCII character becomes exactly one space";
}

// One member's text, as the JSON text columns and the lenient member readers
// take it: floats keep the encoder's number text, blank strings give nothing.
TEST(JsonScalarToString, ScalarsOnly) {
  // An array gives nothing here, whereas json_scalar_to_text joins its elements. The escapes in
  // the raw strings are decoded by the JSON parser, so the second case really holds a no-break
  // space and a tab.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"("  ")", std::nullopt},   {R"(" \u00a0x\t")", "x"}, {"2.5", "2.5"},       {"2.0", "2.0"},
      {"1e21", "1e+21"},           {"-7", "-7"},             {"false", "false"},   {"null", std::nullopt},
      {"[1]", std::nullopt},       {R"({"a": "b"})", std::nullopt},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(records::json_scalar_to_string(Json::parse(json)), text) << json;
}

TEST(JsonTextColumns, UnreadableOrOtherKindsGiveEmptyResults) {
  // Covers an array, an empty text, two objects in a row, an unfinished object and null. Both
  // readers must answer with an empty map and not throw.
  for (const char* text : {"[1, 2]", "", R"({"a": 1} {"b": 2})", "{", "null"}) {
    EXPECT_TRUE(records::parse_json_object_text(text).empty()) << text;
    EXPECT_TRUE(records::parse_json_object_text_values(text).empty()) << text;
  }
  // A null member still counts, which makes two, and the members are ordered by key although "b"
  // was written first.
  const auto members = records::parse_json_object_text(R"({"b": {"z": 1, "y": 2}, "a": null})");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.begin()->first, "a");
  EXPECT_EQ(records::json_text(members.at("b")), R"({"y":2,"z":1})");

  // The blank "a" and the array "c" are dropped. Values are trimmed but names are not, so " e "
  // keeps its blanks and a lookup of "e" would miss it.
  const auto values = records::parse_json_object_text_values(R"({"a": " ", "b": false, "c": [1], "d": 2.0, " e ": " x "})");
  EXPECT_EQ(values, (std::unordered_map<std::string, std::string>{{"b", "false"}, {"d", "2.0"}, {" e ", "x"}}));

  // Entries without a non-blank text under "key" are skipped. The rest are trimmed and keep their
  // order, and duplicates are not removed.
  EXPECT_EQ(records::parse_field_keys_json(R"([{"key": " brand "}, {"key": ""}, {"key": 1}, "x", {"key": "brand"}])"),
            (std::vector<std::string>{"brand", "brand"}));
  EXPECT_TRUE(records::parse_field_keys_json(R"({"key": "a"})").empty());
}

TEST(TextHelpers, TrimmingAndDeduplicating) {
  // Outer and doubled blanks are ignored in the comparison, so these two count as the same and
  // give an empty text. Case does matter, as the next check shows, and without a text to compare
  // with the first one is returned.
  EXPECT_EQ(records::text_unless_same_as("  A  b ", "A b"), "");
  EXPECT_EQ(records::text_unless_same_as("a b", "A b"), "a b");
  EXPECT_EQ(records::text_unless_same_as("A b", std::nullopt), "A b");
  EXPECT_EQ(records::text_unless_same_as("  ", ""), "");

  EXPECT_EQ(records::trim_optional_text(std::nullopt), std::nullopt);
  EXPECT_EQ(records::trim_optional_text(std::string(" \xC2\xA0 ")), std::nullopt);
  EXPECT_EQ(records::trim_optional_text(std::string(" x ")), "x");
  EXPECT_EQ(records::upper_trimmed_optional_string(std::string(" ebay_gb ")), "EBAY_GB");
  EXPECT_EQ(records::upper_trimmed_optional_string(std::string("   ")), std::nullopt);
  EXPECT_EQ(records::upper_trimmed_optional_string(std::nullopt), std::nullopt);

  // The set carries over from call to call, so the order of these checks matters: " a " is
  // remembered in trimmed form and makes the following "a" a duplicate. A blank and a duplicate
  // both give an absent result.
  std::unordered_set<std::string> seen;
  EXPECT_EQ(records::take_unique_trimmed_text(seen, " a "), "a");
  EXPECT_EQ(records::take_unique_trimmed_text(seen, "a"), std::nullopt);
  EXPECT_EQ(records::take_unique_trimmed_text(seen, "  "), std::nullopt);
  EXPECT_EQ(records::take_unique_trimmed_text(seen, "b"), "b");

  // Unlike take_unique_trimmed_text, this keeps repeats, and the input order too.
  EXPECT_EQ(records::collect_trimmed_non_empty_strings({" b ", "", "a", "  ", "b"}),
            (std::vector<std::string>{"b", "a", "b"}));

  // An absent text becomes the bare word null, while a present one is quoted and escaped, so the
  // result can be placed in JSON as it is.
  EXPECT_EQ(records::encode_optional_text_json(std::nullopt), "null");
  EXPECT_EQ(records::encode_optional_text_json(std::string("a\"b\n")), R"("a\"b\n")");
}


// Both trims take white space off the ends; only trim_optional_text turns a
// blank text absent, trim_optional_string keeps it present as "".
TEST(OptionalTexts, BlankIsAbsentOrEmptyByTheTrimChosen) {
  using Opt = std::optional<std::string>;
  // The second and third columns differ just for the empty and the blank input; an absent input
  // stays absent in both.
  const std::tuple<Opt, Opt, Opt> cases[] = {
      // input, trim_optional_string, trim_optional_text
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {" \xC2\xA0\t", "", std::nullopt},
      {" ab c ", "ab c", "ab c"},
      {"\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B"},  // U+200B is no white space
  };
  for (const auto& [in, kept, dropped] : cases) {
    EXPECT_EQ(records::trim_optional_string(in), kept) << in.value_or("(none)");
    EXPECT_EQ(records::trim_optional_text(in), dropped) << in.value_or("(none)");
  }
  // The same rule for a plain text.
  EXPECT_EQ(records::trim_optional_text(std::string_view(" id-7 ")), "id-7");
  EXPECT_EQ(records::trim_optional_text(std::string_view("\xE3\x80\x80")), std::nullopt);
}

// Unreadable stored JSON reads as nothing stored, never as an error.
TEST(TolerantJsonReads, UnreadableOrWrongShapeIsAbsent) {
  using Opt = std::optional<std::string>;
  // A stored "null" is readable, so it gives a present JSON null, not an absent value, though it
  // is no list. Text after a complete value makes the whole unreadable. An empty array is a
  // present list of size 0.
  const std::tuple<Opt, std::optional<Json>, std::optional<std::size_t>> cases[] = {
      // stored text, parse_optional_json_value, size of parse_optional_json_list
      {std::nullopt, std::nullopt, std::nullopt},
      {"{not json", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"[1, 2] x", std::nullopt, std::nullopt},
      {R"({"a": [1]})", Json::parse(R"({"a": [1]})"), std::nullopt},
      {"null", Json(nullptr), std::nullopt},
      {R"([{"index": 0}, 7])", Json::parse(R"([{"index": 0}, 7])"), 2},
      {"[]", Json::array(), 0},
  };
  for (const auto& [text, value, list_size] : cases) {
    EXPECT_EQ(records::parse_optional_json_value(text), value) << text.value_or("(none)");
    const auto list = records::parse_optional_json_list(text);
    // The size is compared as an optional so that an absent list and an empty one cannot pass for
    // each other.
    EXPECT_EQ(list ? std::optional<std::size_t>(list->size()) : std::nullopt, list_size) << text.value_or("(none)");
  }
  const auto list = records::parse_optional_json_list(std::string(R"([{"index": 0}, 7])"));
  // Stops the test here if the list is absent, since the next line dereferences it. Elements of
  // mixed kinds are kept as they are.
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[1], Json(7));
}

TEST(JsonValueHelpers, InsertOnlyWhenAbsent) {
  // The null and the number are there to show that an existing member, whatever its value, is not
  // replaced.
  Json object = Json::parse(R"({"b": null, "d": 1})");
  EXPECT_TRUE(records::insert_json_text_if_absent(object, "b", "x").is_null()) << "a present null is kept";
  // The call returns the member as it stands afterwards, the new text here and the old value where
  // one existed.
  EXPECT_EQ(records::insert_json_text_if_absent(object, "a", "msg"), Json("msg"));
  // The value stored is the word "string" itself.
  EXPECT_EQ(records::insert_json_string_literal_if_absent(object, "tracklist"), Json("string"));
  EXPECT_EQ(records::insert_json_string_literal_if_absent(object, "d"), Json(1));
  EXPECT_EQ(records::json_text(object), R"({"a":"msg","b":null,"d":1,"tracklist":"string"})");

  EXPECT_EQ(records::json_value_as_string(Json("x")).value(), "x");
  // The messages are compared as whole texts, so a change of wording in the decoder has to be made
  // here too.
  EXPECT_EQ(records::json_value_as_string(Json(2)).error(), "invalid type: integer `2`, expected a string");

  // One member of the wrong kind rejects the whole map; no partial result comes back.
  EXPECT_EQ(records::decode_text_map(Json::parse(R"({"a": "1", "b": null})")).error(),
            "invalid type: null, expected a string");
  EXPECT_EQ(records::decode_text_map(Json::array()).error(), "invalid type: sequence, expected a map");
  EXPECT_EQ(records::decode_text_map(Json::parse(R"({"a": "1"})")).value().at("a"), "1");
  // Null succeeds with an absent map, which a caller can tell from the error that decode_text_map
  // gives for a wrong shape.
  EXPECT_EQ(records::decode_optional_text_map(Json(nullptr)).value(), std::nullopt);
}

TEST(TextHelpers, InsertTrimmedFieldPairSkipsBlanksAndKeepsTheLaterValue) {
  std::map<std::string, std::string> fields{{"Brand", "Acme"}};
  const std::pair<const char*, const char*> pairs[] = {
      {"", "x"}, {"  ", "x"}, {"Colour", ""}, {"Colour", " \xC2\xA0 "},  // blank name or value: no change
      {" Size ", " 12 "},                                             // stored trimmed
      {"Brand ", "Other"},                                            // same trimmed name: later value wins
      {"brand", "lower"},                                             // names are case-sensitive
  };
  // All pairs go into the same map in order. "Brand " trims to the existing "Brand" and replaces
  // "Acme" with "Other", while "brand" becomes an entry of its own, so three entries remain and
  // "Colour" is not among them.
  for (const auto& [name, value] : pairs) records::insert_trimmed_field_pair(fields, name, value);
  const std::map<std::string, std::string> expected{{"Brand", "Other"}, {"Size", "12"}, {"brand", "lower"}};
  EXPECT_EQ(fields, expected);
}

}  // namespace
