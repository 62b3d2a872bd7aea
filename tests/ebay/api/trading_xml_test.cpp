// The Trading request documents byte for byte, the escaping of their values,
// and stored condition descriptors read into the entries the item XML writes.

#include "ebay/api/trading_xml.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kerbonix::ebay::api {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Pins the text the request builders write, down to child order, indent and the lack of a trailing
// newline, by comparing whole documents or the lines that lines_of cuts them into. Item XML goes
// into a document as given, while message and item ids are escaped, and escape_xml_text is first
// checked on its own. The later tests parse small JSON values and check the readers for values and
// for additional info, then the entry reader, which joins both results to a descriptor name. The
// tests share no state, so they can run in whatever order; the larger ones loop over a table and
// print the case that failed.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// Cuts at each line feed and keeps empty pieces, so "a\n" gives "a" and "" and a trailing newline
// shows up as one line too many. A carriage return stays part of its line. Empty text gives one
// empty line, so the result has at least one element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// One pass matters because each replacement itself begins with an ampersand: a second pass over
// the output would turn &lt; into &amp;lt;.
TEST(EscapeXmlText, ReplacesTheFiveCharactersInOnePass) {
  EXPECT_EQ(escape_xml_text(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  // Already escaped text is escaped again: the ampersand goes first, once.
  EXPECT_EQ(escape_xml_text("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_xml_text("<>"), "&lt;&gt;");
  // Tab, line breaks, DEL and other UTF-8 pass as they are.
  const std::string rest = "tab\there\r\nline\x7f caf\u00e9 \u2192 \U0001F600 \uFFFD";
  // U+FFFD is the last character before the two noncharacters that the next test sees replaced,
  // and U+1F600 takes four UTF-8 bytes, so the string covers both edges of what must pass through.
  EXPECT_EQ(escape_xml_text(rest), rest);
  EXPECT_EQ(escape_xml_text(""), "");
}

// What XML 1.0 can't carry never reaches a request, where a parser would
// refuse the whole document; a space stands in, so words stay apart.
TEST(EscapeXmlText, ASpaceStandsForWhatXmlCannotCarry) {
  // The text is a std::string because one case holds a NUL, where a plain pointer would end.
  // Literals are split after a hex escape when the next character is a hex digit: "\x0cdesk" in
  // one piece would read \x0cde as a single escape.
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"FF and BEL between words", "Brass\x0c" "desk\x07lamp", "Brass desk lamp"},
      {"NUL, BEL and FF", std::string("a") + '\0' + "\x07" "b\x0c<", "a  b &lt;"},
      {"every other C0 control", "\x01\x08\x0b\x0e\x1f|", "     |"},
      {"U+FFFE and U+FFFF", "x\uFFFEy\uFFFFz", "x y z"},
      {"only forbidden characters", "\x07\x0c\x1b", "   "},
      // Stored text is strict UTF-8; an ill-formed piece is no character to stand for.
      {"a lone surrogate's bytes", "a\xed\xa0\x80" "b\xed\xbf\xbf", "ab"},
      {"other ill-formed bytes", "33\xff" "00\xc0\xaf" "10\xe2\x82", "330010"},
  };
  for (const Case& c : cases) {
    // Forbidden characters give one space apiece and the spaces aren't merged: a, NUL, BEL, b, FF,
    // < comes out as a, two spaces, b, one space, &lt;. Ill-formed bytes leave nothing at all, so
    // "00", 0xC0, 0xAF, "10" closes up to "0010".
    EXPECT_EQ(escape_xml_text(c.text), c.escaped) << c.name;
  }
}

// The item holds an escaped and a bare ampersand. Escaping the item would turn the first into
// &amp;amp; and parsing it would stumble over the second, so the test shows the builder does
// neither. Callers must therefore pass item XML whose values are already escaped.
TEST(TradingRequestDocument, AddItemIsSixLinesWithTheItemXmlUnchanged) {
  const std::string item = "<Item><Title>A &amp; B</Title><Note>&</Note></Item>";
  EXPECT_EQ(build_add_item_request(item, "uuid-1"), std::string(kDeclaration) +
                                                        "\n"
                                                        R"(<AddItemRequest xmlns="urn:ebay:apis:eBLBaseComponents">)"
                                                        "\n  <MessageID>uuid-1</MessageID>"
                                                        "\n  <WarningLevel>High</WarningLevel>"
                                                        "\n  " +
                                                        item + "\n</AddItemRequest>");
}

// Index 2 is the third line, after the declaration and the opening tag. An empty id still writes
// its element, so the lines below keep their positions.
TEST(TradingRequestDocument, MessageIdIsEscapedAndAnEmptyOneStaysAnElement) {
  EXPECT_EQ(lines_of(build_verify_add_item_request("<Item/>", "a<b&c"))[2], "  <MessageID>a&lt;b&amp;c</MessageID>");
  EXPECT_EQ(lines_of(build_add_item_request("<Item/>", ""))[2], "  <MessageID></MessageID>");
}

// The add and verify requests share one child order. The revise requests put ErrorHandling between
// WarningLevel and the item, and the details request puts DetailName ahead of MessageID, so there
// is no single order for a shared helper to assume.
TEST(TradingRequestDocument, EachBuilderHasItsElementAndChildOrder) {
  const std::string item = "<Item>x</Item>";
  struct Case {
    std::string document;
    std::vector<std::string> lines;
  };
  // Builds the expected lines from the call name and its children. A child must be a single line,
  // since it becomes one element of the list with two spaces in front.
  auto wrap = [](const std::string& call, std::vector<std::string> children) {
    std::vector<std::string> lines = {kDeclaration, "<" + call + R"( xmlns="urn:ebay:apis:eBLBaseComponents">)"};
    for (auto& child : children) lines.push_back("  " + child);
    lines.push_back("</" + call + ">");
    return lines;
  };
  const std::vector<std::string> add_children = {"<MessageID>m</MessageID>", "<WarningLevel>High</WarningLevel>", item};
  const std::vector<std::string> revise_children = {"<MessageID>m</MessageID>", "<WarningLevel>High</WarningLevel>",
                                                    "<ErrorHandling>BestEffort</ErrorHandling>", item};
  const Case cases[] = {
      {build_add_item_request(item, "m"), wrap("AddItemRequest", add_children)},
      {build_add_fixed_price_item_request(item, "m"), wrap("AddFixedPriceItemRequest", add_children)},
      {build_verify_add_item_request(item, "m"), wrap("VerifyAddItemRequest", add_children)},
      {build_verify_add_fixed_price_item_request(item, "m"), wrap("VerifyAddFixedPriceItemRequest", add_children)},
      {build_revise_item_request(item, "m"), wrap("ReviseItemRequest", revise_children)},
      {build_revise_fixed_price_item_request(item, "m"), wrap("ReviseFixedPriceItemRequest", revise_children)},
      {build_end_item_request("110<1", "NotAvailable", "m"),
       wrap("EndItemRequest", {"<MessageID>m</MessageID>", "<WarningLevel>High</WarningLevel>",
                               "<ItemID>110&lt;1</ItemID>", "<EndingReason>NotAvailable</EndingReason>"})},
      {build_get_item_request("1101", "m"),
       wrap("GetItemRequest", {"<MessageID>m</MessageID>", "<WarningLevel>High</WarningLevel>",
                               "<DetailLevel>ReturnAll</DetailLevel>", "<ItemID>1101</ItemID>"})},
      {build_get_ebay_details_request("ShippingServiceDetails", "m"),
       wrap("GeteBayDetailsRequest", {"<DetailName>ShippingServiceDetails</DetailName>", "<MessageID>m</MessageID>",
                                      "<WarningLevel>High</WarningLevel>"})},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(lines_of(c.document), ElementsAreArray(c.lines)) << c.document;
    // Either fault would already make the line comparison differ, as an extra empty line or a
    // stray character at a line's end; these checks name it directly.
    EXPECT_NE(c.document.back(), '\n');
    EXPECT_EQ(c.document.find('\r'), std::string::npos);
  }
}

// Inside a container the item comes before its MessageID, the reverse of the single-item requests.
// The containers follow one another without a break, so two items give five lines. The id l&2 is
// escaped, while the item beside it stays as given.
TEST(TradingRequestDocument, AddItemsPutsEveryContainerOnOneLine) {
  const std::string document =
      build_add_items_request({{"listing-1", "<Item><Title>One</Title></Item>"}, {"l&2", "<Item>&amp;</Item>"}});
  EXPECT_THAT(lines_of(document),
              ElementsAre(kDeclaration, R"(<AddItemsRequest xmlns="urn:ebay:apis:eBLBaseComponents">)",
                          "  <WarningLevel>High</WarningLevel>",
                          "  <AddItemRequestContainer><Item><Title>One</Title></Item>"
                          "<MessageID>listing-1</MessageID></AddItemRequestContainer>"
                          "<AddItemRequestContainer><Item>&amp;</Item>"
                          "<MessageID>l&amp;2</MessageID></AddItemRequestContainer>",
                          "</AddItemsRequest>"));
  // No MessageID of the request's own.
  EXPECT_EQ(document.find("\n  <MessageID>"), std::string::npos);
}

// The indent is written even when no container follows it, which leaves a line of two spaces and
// the same five lines as with two items.
TEST(TradingRequestDocument, AddItemsWithoutItemsKeepsAnEmptyIndentedLine) {
  EXPECT_THAT(lines_of(build_add_items_request({})),
              ElementsAre(kDeclaration, R"(<AddItemsRequest xmlns="urn:ebay:apis:eBLBaseComponents">)",
                          "  <WarningLevel>High</WarningLevel>", "  ", "</AddItemsRequest>"));
}

// The blank case mixes two levels of escape: the compiler puts the no-break space itself into the
// text, while \\t reaches the parser as the JSON escape for a tab.
TEST(ConditionDescriptorValues, EachKindOfStoredValue) {
  struct Case {
    const char* json;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"null", {}},
      {R"("  A ")", {"A"}},
      {"\"\u00a0\\t \"", {}},  // blank, Unicode space included
      {"7", {"7"}},
      {"-2", {"-2"}},
      {"1.5", {"1.5"}},
      {"true", {"true"}},
      {"false", {"false"}},
      // Strings trimmed, numbers and booleans as JSON text; null, nested arrays,
      // objects and blank strings skipped.
      {R"([" x ", 3, true, null, ["y"], {"value":"z"}, "  "])", {"x", "3", "true"}},
      {"[]", {}},
      // "values" wins over "value", whatever it gives.
      {R"({"values": null, "value": "v"})", {}},
      {R"({"values": [], "value": "v"})", {}},
      {R"({"values": ["a", " b "], "value": "v"})", {"a", "b"}},
      {R"({"value": 40001})", {"40001"}},
      {R"({"value": " c "})", {"c"}},
      // The member is read by the same rules, objects included.
      {R"({"values": {"value": "deep"}})", {"deep"}},
      {R"({"Values": "x", "VALUE": "y"})", {}},
      {R"({"additional_info": "only"})", {}},
  };
  for (const Case& c : cases) {
    // An object is read again when it is the member itself but skipped as an array element:
    // {"values":{"value":"deep"}} gives "deep", while {"value":"z"} inside the list gives nothing.
    // Member names must match in case.
    EXPECT_EQ(condition_descriptor_values_from_json(Json::parse(c.json)), c.values) << c.json;
  }
}

// Stricter than the value reader: a number isn't turned into text here, so 9 gives none. Blank
// text also gives none rather than an empty string, so a caller has one absent state to handle.
TEST(ConditionDescriptorAdditionalInfo, OnlyANonBlankStringMemberOfAnObject) {
  struct Case {
    const char* json;
    std::optional<std::string> info;
  };
  const Case cases[] = {
      {R"({"additional_info": "  graded 9 "})", "graded 9"}, {R"({"additional_info": "   "})", std::nullopt},
      {R"({"additional_info": 9})", std::nullopt},           {R"({"additional_info": ["x"]})", std::nullopt},
      {R"({"Additional_Info": "x"})", std::nullopt},         {R"("additional_info")", std::nullopt},
      {R"([{"additional_info": "x"}])", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(condition_descriptor_additional_info_from_json(Json::parse(c.json)), c.info) << c.json;
  }
}

TEST(ConditionDescriptorEntry, NeedsANameAndAValueOrAdditionalInfo) {
  // The name is trimmed like the values and the additional info, so " 27501 " and "27501" give the
  // same entry.
  EXPECT_EQ(
      condition_descriptor_entry_from_json(" 27501 ", Json::parse(R"({"values":["1", "2"],"additional_info":" n "})")),
      (ConditionDescriptorEntry{"27501", {"1", "2"}, "n"}));
  EXPECT_EQ(condition_descriptor_entry_from_json("27502", Json::parse(R"({"additional_info":"cert 123"})")),
            (ConditionDescriptorEntry{"27502", {}, "cert 123"}));
  // A blank name refuses the entry even though "40001" is a usable value.
  EXPECT_EQ(condition_descriptor_entry_from_json("\u00a0", Json::parse(R"("40001")")), std::nullopt);
  // A default-constructed Json is null, which yields neither a value nor additional info.
  EXPECT_EQ(condition_descriptor_entry_from_json("27501", Json()), std::nullopt);
  EXPECT_EQ(condition_descriptor_entry_from_json("27501", Json::parse(R"({"values":[" "],"additional_info":""})")),
            std::nullopt);
}

// Characters XML can't carry are spaces before the trimming, so a name, value
// or additional info of them alone is blank rather than an empty element.
TEST(ConditionDescriptorEntry, ControlCharactersAloneAreBlank) {
  struct Case {
    const char* name;
    std::string descriptor;
    const char* json;
    std::optional<ConditionDescriptorEntry> entry;
  } cases[] = {
      {"a name of controls", "\x07\x1b", R"("40001")", std::nullopt},
      {"a value of controls", "27501", R"("\u0007\u000c")", std::nullopt},
      {"values and additional info of controls", "27501", R"({"values":["\u0001","\u001b"],"additional_info":"\u0007"})",
       std::nullopt},
      {"controls around and between words", "\x07" "27501", R"({"values":["\u0007mint\u000cgrade"],"additional_info":"n\u0001"})",
       ConditionDescriptorEntry{"27501", {"mint grade"}, "n"}},
  };
  for (const Case& c : cases) {
    // Traced for the last case: BEL, "mint", FF, "grade" becomes " mint grade" and is then trimmed
    // to "mint grade". Trimming before the replacement would leave the leading space in the value.
    EXPECT_EQ(condition_descriptor_entry_from_json(c.descriptor, Json::parse(c.json)), c.entry) << c.name;
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
