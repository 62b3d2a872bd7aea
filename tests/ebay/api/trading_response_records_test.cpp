// Reading Trading answers into records: what fills a field, what is passed
// over, and the exact texts of the faults that reject a whole answer.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ebay/api/trading_response_records.hpp"

namespace kerbonix::ebay::api {
namespace {

// The marker stands in for a message when the reading succeeds, so a row that should have failed
// shows "(read)" in the comparison and error() is not called on a success.
template <class T>
std::string read_error_of(const Result<T>& result) {
  return result ? std::string("(read)") : result.error().message;
}

// A refusal as the user reads it: eBay's answer could not be read, then the
// reader's own words.
std::string refused(std::string_view words) {
  // The words go in whole, so this fits faults short enough not to be cut.
  return "eBay's answer could not be read: " + std::string(words) + ". Try again in a few minutes.";
}

// The body is not escaped, so a row can supply several elements or deliberately broken ones.
std::string get_item_with(const std::string& item_body) {
  return "<GetItemResponse><Item>" + item_body + "</Item></GetItemResponse>";
}

// One bad value refuses the whole record, even if the fields beside it are good. The two range
// rows lie one past each end of a signed 64-bit number. The empty CDATA section counts as text and
// so fails as a number, whereas an amount element with no text at all simply has no amount.
TEST(TradingRecordReader, RejectsTheWholeAnswerWithTheFaultsText) {
  // Elements of one list must stand next to each other. In `<Errors/><Other/><Errors/>` the second
  // run is reported as a duplicate field, just like a second ItemID, even though the element
  // between them is unknown.
  struct Case {
    const char* name;
    std::string xml;
    std::string error;
  } cases[] = {
      {"empty quantity", get_item_with("<Quantity></Quantity>"), "cannot parse integer from empty string"},
      {"blank quantity", get_item_with("<Quantity>  </Quantity>"), "cannot parse integer from empty string"},
      {"lone minus", get_item_with("<Quantity>-</Quantity>"), "invalid digit found in string"},
      {"decimal point", get_item_with("<Quantity>1.0</Quantity>"), "invalid digit found in string"},
      {"inner blank", get_item_with("<Quantity>1 2</Quantity>"), "invalid digit found in string"},
      {"too large", get_item_with("<Quantity>9223372036854775808</Quantity>"), "number too large to fit in target type"},
      {"too small", get_item_with("<Quantity>-9223372036854775809</Quantity>"),
       "number too small to fit in target type"},
      {"amount not a number", "<A><Fees><Fee><Name>F</Name><Fee>abc</Fee></Fee></Fees></A>", "invalid float literal"},
      {"amount with blank inside", "<A><Fees><Fee><Fee>1 .5</Fee></Fee></Fees></A>", "invalid float literal"},
      {"amount nan with payload", "<A><Fees><Fee><Fee>nan(1)</Fee></Fee></Fees></A>", "invalid float literal"},
      {"amount empty CDATA", "<A><Fees><Fee><Fee><![CDATA[]]></Fee></Fee></Fees></A>",
       "cannot parse float from empty string"},
      {"flag word", "<R><ShippingServiceDetails><InternationalService>maybe</InternationalService>"
                    "</ShippingServiceDetails></R>",
       "Invalid boolean value 'maybe'"},
      {"empty flag", "<R><ShippingServiceDetails><ValidForSellingFlow/></ShippingServiceDetails></R>",
       "Invalid boolean value ''"},
      {"second single field", get_item_with("<ItemID>1</ItemID><ItemID>2</ItemID>"), "duplicate field `ItemID`"},
      {"second single field, prefixed", get_item_with("<ItemID>1</ItemID><e:ItemID>2</e:ItemID>"),
       "duplicate field `ItemID`"},
      {"a second run of a list", "<R><Errors/><Ack>x</Ack><Errors/></R>", "duplicate field `Errors`"},
      {"a second run broken by an unknown element", "<R><Errors/><Other/><Errors/></R>", "duplicate field `Errors`"},
      {"a second nested record", "<R><Item/><Item/></R>", "duplicate field `Item`"},
  };
  for (const auto& c : cases) {
    // Read as the record the case's fields belong to.
    std::string error;
    // The record is picked by a text found in the row, and whatever matches neither test is read
    // as GetItemResponse. A row for another record needs its own branch: its fields would be
    // unknown here and passed over, and the row would read without a fault.
    if (c.xml.find("ShippingServiceDetails") != std::string::npos) {
      error = read_error_of(read_trading_response<GetEbayDetailsResponse>(c.xml));
    } else if (c.xml.find("<Fees>") != std::string::npos) {
      error = read_error_of(read_trading_response<AddItemResponse>(c.xml));
    } else {
      error = read_error_of(read_trading_response<GetItemResponse>(c.xml));
    }
    EXPECT_EQ(error, refused(c.error)) << c.name;
  }
}

// These rows pin only that the reading fails with some message and as invalid input. Some faults
// are the XML parser's and some the reader's, and the wording is left open.
TEST(TradingRecordReader, MalformedDocumentsFail) {
  // `&nbsp;` comes from HTML and is not defined in XML, and `&amp b` lacks its semicolon. An
  // element inside a text field is refused as well. Text right after a run of Errors is a fault,
  // although stray text elsewhere in a record is passed over.
  const char* cases[] = {
      "",
      "   ",
      "not xml",
      "text<AddItemResponse/>",
      "<AddItemResponse><ItemID>1</AddItemResponse>",
      "<AddItemResponse><ItemID>1</ItemID>",
      "<AddItemResponse><ItemID>&nbsp;</ItemID></AddItemResponse>",
      "<AddItemResponse><ItemID>a &amp b</ItemID></AddItemResponse>",
      "<AddItemResponse><ItemID>&#0;</ItemID></AddItemResponse>",
      "<AddItemResponse><ItemID>1<b/></ItemID></AddItemResponse>",
      "<AddItemResponse><Fees><Fee><Fee>1<x/></Fee></Fee></Fees></AddItemResponse>",
      "<AddItemResponse><Errors/>junk<Errors/></AddItemResponse>",
      "<AddItemResponse><Errors/>junk</AddItemResponse>",
  };
  for (const char* xml : cases) {
    auto read = read_trading_response<AddItemResponse>(xml);
    ASSERT_FALSE(read) << xml;
    EXPECT_FALSE(read.error().message.empty()) << xml;
    EXPECT_TRUE(read.error().is(ErrorKind::invalid_input)) << xml;
  }
}

// What stands outside the root element and what is passed over inside it
// must be well-formed too; only the document type may hold '>' in a literal.
TEST(TradingRecordReader, TheWholeDocumentMustBeWellFormedNotOnlyWhatIsRead) {
  // Skip is no field of the record, so a reader that checks only what it uses would miss the
  // faults inside it. In the document type row, a scan that stops at the first `>` would end
  // inside "a>b" and take the rest for text.
  struct Case {
    const char* name;
    const char* xml;
    const char* fault;  // nullptr: read; "": refused in pugixml's words or ours
  } cases[] = {
      {"text after the root", "<R><ItemID>1</ItemID></R>tail", "text after the root element"},
      {"CDATA after the root", "<R/><![CDATA[x]]>", "text after the root element"},
      {"a second root", "<R><ItemID>1</ItemID></R><R><ItemID>2</ItemID></R>", "a second root element"},
      {"a document type after the root", "<R/><!DOCTYPE R>", ""},
      {"an undefined entity passed over", "<R><Skip><Deep>&bogus;</Deep></Skip><ItemID>1</ItemID></R>",
       "unknown entity reference `&bogus;`"},
      {"an undefined entity in a passed-over attribute", "<R><Skip a=\"&bogus;\"/></R>",
       "unknown entity reference `&bogus;`"},
      {"a bare ampersand passed over", "<R>a & b<ItemID>1</ItemID></R>", "unterminated entity reference"},
      {"a bad character reference passed over", "<R><Skip>&#1;</Skip></R>", "invalid character reference `&#1;`"},
      {"a document type whose literal holds '>'",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE R SYSTEM \"a>b\" [ <!ENTITY e 'v>'> ]>\n<R><ItemID>1</ItemID></R>", nullptr},
      {"comments, instructions and white space around the root",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- a --><?pi x?> <R><ItemID>1</ItemID></R> <!-- b -->\n<?pi y?>\n",
       nullptr},
  };
  for (const Case& c : cases) {
    auto read = read_trading_response<EndItemResponse>(c.xml);
    // The rows that read must also deliver the item id, which shows that the markup around the
    // root did not shift or hide the content.
    if (!c.fault) {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      EXPECT_EQ(read->item_id, "1") << c.name;
      continue;
    }
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().is(ErrorKind::invalid_input)) << c.name;
    // An empty text is tested by its first character, which is then the terminating NUL. Those
    // rows check the failure and its kind but not the words.
    if (*c.fault) EXPECT_EQ(read.error().message, refused(c.fault)) << c.name;
  }
}

// Faults pugixml itself lets through: it stops at a NUL byte, takes
// characters XML has no place for, and checks neither attributes nor
// comments nor what follows the root as XML asks.
TEST(TradingRecordReader, MarkupPugixmlLetsThroughIsRefusedWithTheReadersWords) {
  using namespace std::string_literals;
  // This is 53 bytes long: 17 for the opening tag, 8 + 1 + 9 for the item id and 18 for the
  // closing tag. Offsets count from zero, so whatever is appended starts at 53.
  const std::string answer = "<EndItemResponse><ItemID>1</ItemID></EndItemResponse>";
  // An offset points at the fault and not at the start of its element. In the row with `a`, `b`
  // and `a` again, 21 is where the second `a` begins. Markup left open is reported where it
  // starts, as with the unclosed comment at 53. The `s` on the "\0" literals matters, since a
  // plain "\0" would append nothing.
  struct Case {
    const char* name;
    std::string xml;
    std::string fault;
  } cases[] = {
      {"a NUL before a second document", answer + "\0"s + answer, "a character XML does not allow (U+0000) at offset 53"},
      {"a NUL after the root", answer + "\0"s, "a character XML does not allow (U+0000) at offset 53"},
      {"a lone `<` after white space", answer + " \n<", "the document ends inside markup at offset 55"},
      {"a lone `<` right after the root", answer + "<", "the document ends inside markup at offset 53"},
      {"a `<` before white space", answer + "< ", "a `<` that starts no markup at offset 53"},
      {"an unclosed comment after the root", answer + "<!-- x", "the document ends inside markup at offset 53"},
      {"a control character in a field", "<R><ItemID>1\x01</ItemID></R>",
       "a character XML does not allow (U+0001) at offset 12"},
      {"a form feed in a passed-over element", "<R><Skip>a\fb</Skip><ItemID>1</ItemID></R>",
       "a character XML does not allow (U+000C) at offset 10"},
      {"U+FFFE in a field", "<R><ItemID>1\xEF\xBF\xBE</ItemID></R>",
       "a character XML does not allow (U+FFFE) at offset 12"},
      {"U+FFFF in a comment", "<R><!-- \xEF\xBF\xBF --><ItemID>1</ItemID></R>",
       "a character XML does not allow (U+FFFF) at offset 8"},
      {"a control character in an attribute", "<R a=\"\x1b\"><ItemID>1</ItemID></R>",
       "a character XML does not allow (U+001B) at offset 6"},
      {"a repeated attribute", "<R><Skip a=\"1\" b=\"2\" a=\"3\"/><ItemID>1</ItemID></R>",
       "a repeated attribute `a` at offset 21"},
      {"a repeated attribute on the root", "<R xmlns=\"u\" xmlns=\"u\"><ItemID>1</ItemID></R>",
       "a repeated attribute `xmlns` at offset 13"},
      {"a `<` in an attribute value", "<R><Skip a=\"x<y\"/><ItemID>1</ItemID></R>",
       "a `<` inside an attribute value at offset 13"},
      {"attributes not set apart", "<R><Skip a=\"1\"b=\"2\"/><ItemID>1</ItemID></R>",
       "a malformed start tag at offset 14"},
      {"`--` inside a comment", "<R><!-- a -- b --><ItemID>1</ItemID></R>", "a `--` inside a comment at offset 10"},
      {"a comment ending in `--->`", answer + "<!-- x --->", "a `--` inside a comment at offset 60"},
      {"a second document type", "<!DOCTYPE R><!DOCTYPE R><R><ItemID>1</ItemID></R>",
       "a second document type at offset 12"},
      {"a document type inside the root", "<R><!DOCTYPE R><ItemID>1</ItemID></R>", ""},
      {"a declaration after the root", answer + "<?xml version=\"1.0\"?>", "a declaration after the root element"},
      {"an instruction without a target", answer + "<? x?>", "a processing instruction without a target at offset 55"},
      {"text after the root", answer + " tail", "text after the root element"},
      {"a second root after a comment", answer + "<!-- c -->" + answer, "a second root element"},
  };
  for (const Case& c : cases) {
    auto read = read_trading_response<EndItemResponse>(c.xml);
    // This is an expectation followed by `continue`, so a row that is wrongly accepted is
    // reported, the remaining rows still run and error() is not called on a success.
    EXPECT_FALSE(read) << c.name;
    if (read) continue;
    EXPECT_TRUE(read.error().is(ErrorKind::invalid_input)) << c.name;
    if (!c.fault.empty()) EXPECT_EQ(read.error().message, refused(c.fault)) << c.name;
  }
}

// The counterpart of the refusals above: markup that looks much like those faults but is allowed,
// so that the checks do not become too strict.
TEST(TradingRecordReader, WellFormedMarkupAroundAndInsideTheRootIsRead) {
  const std::string answer = "<EndItemResponse><ItemID>1</ItemID></EndItemResponse>";
  // Attributes count as repeated by their full name, so `e:a`, `f:a` and `a` may stand together,
  // and the prefixes need no declaration. In the document type, a `]` inside a comment, an
  // instruction or a literal does not end the subset. The backslash in `?\?>` keeps the C++ source
  // from containing a trigraph.
  struct Case {
    const char* name;
    std::string xml;
  } cases[] = {
      {"white space after the root", answer + " \t\r\n"},
      {"comments and instructions after the root", answer + "\n<!-- done -->\n<?log at=\"x\"?><!---->\n"},
      {"an instruction whose data holds `?` and `>`", answer + "<?pi a?b>c ?\?>"},
      {"a comment with single dashes", "<R><!-- a-b - c --><ItemID>1</ItemID></R>"},
      {"`>` and an apostrophe in attribute values", "<R a=\"x>y\" b='it&apos;s \"q\"'><ItemID>1</ItemID></R>"},
      {"the same local name under two prefixes", "<R e:a=\"1\" f:a=\"2\" a=\"3\"><ItemID>1</ItemID></R>"},
      {"white space around `=` and before `>`", "<R a = \"1\"\n b\t=\t'2' ><ItemID >1</ItemID ></R >"},
      {"brackets in CDATA", "<R><Skip><![CDATA[a]]]]><![CDATA[>]]]></Skip><ItemID>1</ItemID></R>"},
      {"a document type with comments and literals in its subset",
       "<!DOCTYPE R [ <!-- ] ' --> <?pi ]?> <!ENTITY e \"]>\"> ]><R><ItemID>1</ItemID></R>"},
      {"tab, line feed and carriage return in text", "<R><Skip>\t\n\r</Skip><ItemID>1</ItemID></R>"},
      {"C1 controls and other characters up to U+FFFD", "<R><Skip>\xC2\x85\xEF\xBF\xBD\xF0\x9F\x99\x82</Skip><ItemID>1</ItemID></R>"},
  };
  for (const Case& c : cases) {
    auto read = read_trading_response<EndItemResponse>(c.xml);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    // The id is compared in every row, as a reading that succeeds but loses its place in the
    // markup would otherwise pass.
    EXPECT_EQ(read->item_id, "1") << c.name;
  }
}

// Repeats among many attributes are found without comparing every pair.
TEST(TradingRecordReader, ARepeatAmongManyAttributesIsFound) {
  // The names run from a0 to a1999. The same tag is used twice in the first document, which must
  // be read: names have to be unique within one tag, not across elements.
  std::string tag = "<Skip";
  for (int i = 0; i < 2000; ++i) tag += " a" + std::to_string(i) + "=\"\"";
  const std::string distinct = "<R>" + tag + "/>" + tag + "/><ItemID>1</ItemID></R>";
  auto read = read_trading_response<EndItemResponse>(distinct);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->item_id, "1");

  // The repeat is the very last attribute and equals the one just before it. The offset is left
  // out of the comparison because it depends on the length of the built tag.
  auto repeated = read_trading_response<EndItemResponse>("<R>" + tag + " a1999=\"\"/></R>");
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().message.starts_with(
      "eBay's answer could not be read: a repeated attribute `a1999` at offset "))
      << repeated.error();
}

// The record type is chosen by the caller and the root's name is ignored, so a GetUserResponse is
// read as an AddItemResponse without complaint. Code that needs the right call's answer has to ask
// check_trading_answer_of.
TEST(TradingRecordReader, TheRootIsReadAsTheRecordAskedForWhateverItsName) {
  auto read = read_trading_response<AddItemResponse>(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- answer -->\n"
      "<GetUserResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><ItemID>110</ItemID></GetUserResponse>");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->item_id, "110");
}

// A prefix is dropped before a name is compared, but the letter case must match. An ItemID
// attribute does not stand in for the element.
TEST(TradingRecordReader, NamesMatchByLocalNameExactlyAndAttributesNeverFillElements) {
  // An empty or blank element gives an empty string, while an absent one gives no value. Code that
  // tests only for a value would take `<ItemID/>` for an id.
  struct Case {
    const char* xml;
    std::optional<std::string> item_id;
  } cases[] = {
      {"<R><ItemID>1</ItemID></R>", "1"},
      {"<e:R xmlns:e=\"urn:x\"><e:ItemID>2</e:ItemID></e:R>", "2"},
      {"<R><itemid>3</itemid><ITEMID>3</ITEMID></R>", std::nullopt},
      {"<R ItemID=\"4\"/>", std::nullopt},
      {"<R><ItemID/></R>", ""},
      {"<R><ItemID>   </ItemID></R>", ""},
      {"<R><Ack>Failure</Ack></R>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_trading_response<EndItemResponse>(c.xml);
    ASSERT_TRUE(read) << c.xml << ": " << read.error();
    EXPECT_EQ(read->item_id, c.item_id) << c.xml;
  }
}

// Blanks are trimmed before references are replaced, so `&#32;x&#x20;` keeps both of its spaces
// while the line feed and tab around 110 go.
TEST(TradingRecordReader, ElementTextTrimsOnlyWhiteSpaceWrittenAsSuch) {
  // White space inside CDATA is kept and that around the section is trimmed. A comment splits the
  // text without leaving a gap, giving "ab", but the blank between two CDATA sections is inside
  // the text and stays, giving "x y". The references `&#xE9;` and `&#8364;` come out as UTF-8 of
  // two and three bytes.
  struct Case {
    const char* body;
    std::string text;
  } cases[] = {
      {"<ItemID>\n  110 \t</ItemID>", "110"},
      {"<ItemID>a &lt;b&gt; &amp; &apos;c&apos; &quot;d&quot;</ItemID>", "a <b> & 'c' \"d\""},
      {"<ItemID>&#32;x&#x20;</ItemID>", " x "},
      {"<ItemID>&#xE9;&#8364;</ItemID>", "\xC3\xA9\xE2\x82\xAC"},
      {"<ItemID> <![CDATA[ <raw> ]]> </ItemID>", " <raw> "},
      {"<ItemID>a<!-- note -->b</ItemID>", "ab"},
      {"<ItemID><![CDATA[x]]> <![CDATA[y]]></ItemID>", "x y"},
  };
  for (const auto& c : cases) {
    auto read = read_trading_response<EndItemResponse>(std::string("<R>") + c.body + "</R>");
    ASSERT_TRUE(read) << c.body << ": " << read.error();
    EXPECT_EQ(read->item_id, c.text) << c.body;
  }
}

// Whole numbers may have a sign, outer blanks and leading zeros; "007" is 7, read as decimal. The
// largest 64-bit value is accepted here, and one more is refused in the test of faults.
TEST(TradingRecordReader, NumbersAndFlagsByTheirWords) {
  struct IntCase {
    const char* text;
    std::int64_t value;
  } ints[] = {{"+5", 5}, {" 7 ", 7}, {"-3", -3}, {"9223372036854775807", INT64_MAX}, {"007", 7}};
  for (const auto& c : ints) {
    auto read = read_trading_response<GetItemResponse>(get_item_with(std::string("<Quantity>") + c.text + "</Quantity>"));
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(read->item->quantity, c.value) << c.text;
  }
  // These are the accepted spellings, not a comparison without regard to case: "yes", "Yes" and
  // "YES" are on the list and "yEs" is not.
  for (const char* word : {"true", "True", "TRUE", "1", "t", "y", "yes", "Yes", "YES"}) {
    auto read = read_trading_response<GetEbayDetailsShippingPackageResponse>(
        std::string("<R><ShippingPackageDetails><DimensionsSupported>") + word +
        "</DimensionsSupported></ShippingPackageDetails></R>");
    ASSERT_TRUE(read) << word << ": " << read.error();
    EXPECT_EQ(read->shipping_package_details.at(0).dimensions_supported, true) << word;
  }
  // The field is optional, so comparing it with false also fails when it has no value. That tells
  // a flag read as false from one that was not read.
  for (const char* word : {"false", "False", "FALSE", "0", "f", "n", "no", "No", "NO"}) {
    auto read = read_trading_response<GetEbayDetailsShippingPackageResponse>(
        std::string("<R><ShippingPackageDetails><DimensionsSupported>") + word +
        "</DimensionsSupported></ShippingPackageDetails></R>");
    ASSERT_TRUE(read) << word << ": " << read.error();
    EXPECT_EQ(read->shipping_package_details.at(0).dimensions_supported, false) << word;
  }
  // "T" is refused although "t" is accepted. The message quotes the word as it was sent.
  for (const char* word : {"yEs", "on", "T"}) {
    auto read = read_trading_response<GetEbayDetailsShippingPackageResponse>(
        std::string("<R><ShippingPackageDetails><DimensionsSupported>") + word +
        "</DimensionsSupported></ShippingPackageDetails></R>");
    EXPECT_EQ(read_error_of(read), refused("Invalid boolean value '" + std::string(word) + "'"));
  }
}

// The number comes from the element's text and the currency from its attribute, each
// independently: an empty Fee has a currency but no amount.
TEST(TradingRecordReader, AmountsTakeTheirTextAndTheCurrencyAttribute) {
  // Values out of range do not fail: 1e400 becomes infinity and 1e-400 zero. A dot needs digits on
  // one side only, so "+2." is 2 and "-.5E-1" is -0.05. The attribute is matched by its local
  // name, and its value is not trimmed, hence " E&R ".
  struct Case {
    const char* amount_element;
    std::optional<double> amount;
    std::optional<std::string> currency;
  } cases[] = {
      {"<Fee currencyID=\"USD\">0.35</Fee>", 0.35, "USD"},
      {"<Fee currencyID=\"USD\"/>", std::nullopt, "USD"},
      {"<Fee currencyID=\"USD\">  </Fee>", std::nullopt, "USD"},
      {"<Fee>1e3</Fee>", 1000.0, std::nullopt},
      {"<Fee>+2.</Fee>", 2.0, std::nullopt},
      {"<Fee>-.5E-1</Fee>", -0.05, std::nullopt},
      {"<Fee>1e400</Fee>", HUGE_VAL, std::nullopt},
      {"<Fee>-InFiNiTy</Fee>", -HUGE_VAL, std::nullopt},
      {"<Fee>1e-400</Fee>", 0.0, std::nullopt},
      {"<Fee x:currencyID=\" E&amp;R \" other=\"1\">0</Fee>", 0.0, " E&R "},
  };
  for (const auto& c : cases) {
    auto read = read_trading_response<AddItemResponse>(std::string("<R><Fees><Fee><Name>F</Name>") +
                                                       c.amount_element + "</Fee></Fees></R>");
    ASSERT_TRUE(read) << c.amount_element << ": " << read.error();
    const Fee& fee = read->fees->fee.at(0);
    // The inner element is checked first, because the two lines below reach into it and it may be
    // absent.
    ASSERT_TRUE(fee.fee) << c.amount_element;
    EXPECT_EQ(fee.fee->amount, c.amount) << c.amount_element;
    EXPECT_EQ(fee.fee->currency, c.currency) << c.amount_element;
  }
  // Not-a-number is accepted as an amount. It needs a check of its own, since NaN is not equal
  // even to itself and a row in the table could not match.
  auto nan = read_trading_response<AddItemResponse>("<R><Fees><Fee><Fee>NaN</Fee></Fee></Fees></R>");
  ASSERT_TRUE(nan) << nan.error();
  EXPECT_TRUE(std::isnan(*nan->fees->fee.at(0).fee->amount));
}

// White space and comments between siblings do not end a run, so Flat and Calculated form one
// list. The empty ShippingPackage still gives an entry, an empty string, and so the positions
// match the document.
TEST(TradingRecordReader, ListsAreOneRunOfSiblingsInDocumentOrder) {
  auto read = read_trading_response<GetEbayDetailsResponse>(
      "<R><ShippingServiceDetails><ShippingService>A</ShippingService>"
      "<ShippingPackage>Box</ShippingPackage><ShippingPackage/><ShippingPackage> Letter </ShippingPackage>"
      "<ServiceType>Flat</ServiceType>\n<!-- c -->\n<ServiceType>Calculated</ServiceType>"
      "</ShippingServiceDetails>\n"
      "<ShippingServiceDetails><ShippingService>B</ShippingService>"
      "<ServiceType>One</ServiceType>loose<ServiceType>Two</ServiceType></ShippingServiceDetails></R>");
  ASSERT_TRUE(read) << read.error();
  // The size is asserted because the lines below index into the list.
  ASSERT_EQ(read->shipping_service_details.size(), 2u);
  const auto& a = read->shipping_service_details[0];
  EXPECT_EQ(a.shipping_service, "A");
  EXPECT_EQ(a.shipping_package, (std::vector<std::string>{"Box", "", "Letter"}));
  EXPECT_EQ(a.service_type, (std::vector<std::string>{"Flat", "Calculated"}));
  // Text inside a run of texts is an entry of its own.
  EXPECT_EQ(read->shipping_service_details[1].service_type, (std::vector<std::string>{"One", "loose", "Two"}));
}

// Only direct children of a record fill its fields. The ItemID inside Title is skipped along with
// its parent, and neither the stray text nor the Ack attribute causes a fault.
TEST(TradingRecordReader, EverythingUnnamedIsPassedOver) {
  auto read = read_trading_response<GetItemResponse>(
      "<GetItemResponse Ack=\"x\">stray text<Timestamp>2026</Timestamp><Ack>Success</Ack>"
      "<Item><Title><b>deep</b><ItemID>9</ItemID></Title></Item></GetItemResponse>");
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->item);
  EXPECT_EQ(read->item->item_id, std::nullopt);  // the ItemID stood inside an unnamed element
  EXPECT_TRUE(read->errors.empty());

  // A document without a single known name is read as an empty record and not refused. Whether an
  // empty record is acceptable is up to the caller.
  auto empty = read_trading_response<GetItemResponse>("<Nothing><Other>1</Other></Nothing>");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->item);
  EXPECT_TRUE(empty->errors.empty());
}

// One full answer per record, so that a field tied to the wrong element name shows up. Most other
// tests here reach just a few fields.
TEST(TradingRecordReader, EveryTopLevelRecordReadsItsFields) {
  auto user = parse_trading_get_user_response(
      "<GetUserResponse><Ack>Warning</Ack><User><UserID>seller1</UserID><Site>US</Site>"
      "<RegistrationSite>UK</RegistrationSite><RegistrationAddress><Country>GB</Country></RegistrationAddress>"
      "</User><Errors><ErrorCode>1</ErrorCode><ShortMessage>s</ShortMessage><LongMessage>l</LongMessage>"
      "</Errors></GetUserResponse>");
  ASSERT_TRUE(user) << user.error();
  // The value is kept as text; a Warning here does not make the call fail.
  EXPECT_EQ(user->ack, "Warning");
  EXPECT_EQ(user->user->user_id, "seller1");
  EXPECT_EQ(user->user->site, "US");
  EXPECT_EQ(user->user->registration_site, "UK");
  EXPECT_EQ(user->user->registration_address->country, "GB");
  ASSERT_EQ(user->errors.size(), 1u);
  EXPECT_EQ(user->errors[0].short_message, "s");
  EXPECT_EQ(user->errors[0].long_message, "l");

  // Only GetUser reads Ack; the item answers pass it over (no field to fill).
  auto items = read_trading_response<AddItemsResponse>(
      "<AddItemsResponse><Ack>Failure</Ack><AddItemResponseContainer><ItemID>1</ItemID>"
      "<CorrelationID>m1</CorrelationID><Fees><Fee><Name>N</Name><Fee currencyID=\"EUR\">1.5</Fee></Fee></Fees>"
      "<Errors><SeverityCode>Warning</SeverityCode></Errors></AddItemResponseContainer>"
      "<AddItemResponseContainer/><Errors><ErrorCode>9</ErrorCode></Errors></AddItemsResponse>");
  ASSERT_TRUE(items) << items.error();
  // The second container is an empty element and still counts, with none of its fields set.
  ASSERT_EQ(items->add_item_response_container.size(), 2u);
  EXPECT_EQ(items->add_item_response_container[0].correlation_id, "m1");
  EXPECT_EQ(items->add_item_response_container[0].fees->fee.at(0).fee->currency, "EUR");
  // The record keeps the severity as sent and fills in no defaults; that happens when the entries
  // are turned into issues.
  EXPECT_EQ(items->add_item_response_container[0].errors.at(0).severity_code, "Warning");
  EXPECT_EQ(items->add_item_response_container[1].item_id, std::nullopt);
  EXPECT_EQ(items->errors.at(0).error_code, "9");

  auto item = read_trading_response<GetItemResponse>(get_item_with(
      "<ItemID>1</ItemID><ListingType>Chinese</ListingType><ListingDuration>Days_7</ListingDuration>"
      "<Quantity>3</Quantity><SellingStatus><BidCount>2</BidCount><QuantitySold>1</QuantitySold>"
      "<ListingStatus>Active</ListingStatus></SellingStatus>"
      "<ListingDetails><StartTime> 2026-01-01T00:00:00.000Z </StartTime><EndTime>x</EndTime></ListingDetails>"));
  // BidCount stands before QuantitySold in this document and after it in another test, so the
  // order of the elements does not matter.
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->item->listing_type, "Chinese");
  EXPECT_EQ(item->item->listing_duration, "Days_7");
  EXPECT_EQ(item->item->selling_status->bid_count, 2);
  EXPECT_EQ(item->item->selling_status->quantity_sold, 1);
  EXPECT_EQ(item->item->selling_status->listing_status, "Active");
  EXPECT_EQ(item->item->listing_details->start_time, "2026-01-01T00:00:00.000Z");
  // Times are kept as text and not parsed, so even "x" is accepted; the start time has only its
  // outer blanks trimmed.
  EXPECT_EQ(item->item->listing_details->end_time, "x");

  auto service = read_trading_response<GetEbayDetailsResponse>(
      "<R><Errors><ErrorCode>1</ErrorCode></Errors><ShippingServiceDetails><ShippingService>S</ShippingService>"
      "<Description>d</Description><InternationalService>false</InternationalService>"
      "<ShippingServiceType>Flat</ShippingServiceType><ShippingServiceID>7</ShippingServiceID>"
      "<ShippingTimeMin>1</ShippingTimeMin><ShippingTimeMax>3</ShippingTimeMax>"
      "<ValidForSellingFlow>true</ValidForSellingFlow></ShippingServiceDetails></R>");
  // The Errors entry stands before the details here and after the containers above. Either place
  // works as long as the entries form one run.
  ASSERT_TRUE(service) << service.error();
  const auto& s = service->shipping_service_details.at(0);
  EXPECT_EQ(s.description, "d");
  // The flag is present and false, which differs from a flag without a value.
  EXPECT_EQ(s.international_service, false);
  EXPECT_EQ(s.shipping_service_type, "Flat");
  EXPECT_EQ(s.shipping_service_id, 7);
  EXPECT_EQ(s.shipping_time_min, 1);
  EXPECT_EQ(s.shipping_time_max, 3);
  EXPECT_EQ(s.valid_for_selling_flow, true);

  auto package = read_trading_response<GetEbayDetailsShippingPackageResponse>(
      "<R><ShippingPackageDetails><ShippingPackage>Box</ShippingPackage><Description> A box </Description>"
      "</ShippingPackageDetails></R>");
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->shipping_package_details.at(0).shipping_package, "Box");
  EXPECT_EQ(package->shipping_package_details.at(0).description, "A box");
  // The answer has no such element, so the flag has no value and is not taken for false.
  EXPECT_EQ(package->shipping_package_details.at(0).dimensions_supported, std::nullopt);
}

// eBay's answer to a call is its own document: the call's response element
// (by local name) holding an Ack. Anything else, however well-formed, is not
// an answer the item's fate can be read from.
TEST(TradingAnswerOfItsCall, IsTheCallsResponseElementHoldingAnAck) {
  using namespace std::string_literals;
  // The expected root is the call's name followed by "Response", compared without a prefix and
  // with its letter case. An Ack counts only as a direct child element, so neither the one inside
  // Errors nor the attribute will do.
  struct Case {
    const char* name;
    std::string xml;
    const char* call;
    std::string fault;  // empty: eBay's answer
  } cases[] = {
      {"eBay's answer",
       R"(<?xml version="1.0" encoding="utf-8"?><AddItemResponse xmlns="urn:ebay:apis:eBLBaseComponents">)"
       "<Timestamp>t</Timestamp><Ack>Failure</Ack></AddItemResponse>",
       "AddItem", ""},
      {"under a namespace prefix", "<e:AddItemsResponse xmlns:e=\"u\"><e:Ack>Success</e:Ack></e:AddItemsResponse>",
       "AddItems", ""},
      {"an HTML page", "<!DOCTYPE html><html><head><title>502</title></head><body><p>Bad gateway</p></body></html>",
       "AddFixedPriceItem", "the answer's root element is `html`, not `AddFixedPriceItemResponse`"},
      {"another call's answer", "<AddItemResponse><Ack>Success</Ack></AddItemResponse>", "AddFixedPriceItem",
       "the answer's root element is `AddItemResponse`, not `AddFixedPriceItemResponse`"},
      {"another letter case", "<additemresponse><Ack>Success</Ack></additemresponse>", "AddItem",
       "the answer's root element is `additemresponse`, not `AddItemResponse`"},
      {"no Ack", "<AddItemResponse><ItemID>1</ItemID></AddItemResponse>", "AddItem", "the answer has no `Ack`"},
      {"an Ack only deeper down", "<AddItemResponse><Errors><Ack>Success</Ack></Errors></AddItemResponse>",
       "AddItem", "the answer has no `Ack`"},
      {"an Ack attribute", "<AddItemResponse Ack=\"Success\"/>", "AddItem", "the answer has no `Ack`"},
      {"not XML", "Service Unavailable", "AddItem", "text before the root element"},
      {"nothing", "", "AddItem", "No document element found"},
      {"a NUL inside", "<AddItemResponse><Ack>Success</Ack>\0</AddItemResponse>"s, "AddItem",
       "a character XML does not allow (U+0000) at offset 35"},
  };
  // The rows also show that the value of Ack is not judged: Failure passes, since it is still
  // eBay's answer to the call. In the last row the Ack is complete before the NUL at offset 35,
  // yet the answer is refused, because the whole document is checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_trading_answer_of(c.xml, c.call);
    if (c.fault.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      continue;
    }
    ASSERT_FALSE(checked);
    // A well-formed page with the wrong root or no Ack is marked unreadable just like broken XML,
    // so the caller has a single case to handle. The words come bare, without the sentence that
    // the parse functions put around them.
    EXPECT_TRUE(is_unreadable_trading_answer(checked.error()));
    EXPECT_EQ(checked.error().message, c.fault);
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
