// A listing written as the Trading <Item> element: the element order, the
// value forms (escaped text, CDATA, amounts), and the groups built from the
// listing's JSON columns (payment methods, item specifics, condition
// descriptors, shipping options).

#include "listings/trading_item_xml.hpp"
#include "ebay/api/trading_xml.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kerbonix::listings {
namespace {

using item_specifics::AspectName;
using item_specifics::AspectNameIndex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A listing with the defaults applied and nothing optional.
Listing plain_listing() {
  Listing listing;
  listing.title = "Lamp";
  listing.description = "Brass";
  listing.price = 10;
  // The JSON columns start as empty containers, which add no elements, so a test that sets one
  // column sees only what that column brings.
  listing.item_specifics_json = "{}";
  listing.offer.listing_type = "FixedPriceItem";
  listing.offer.listing_duration = "GTC";
  listing.offer.quantity = 1;
  listing.offer.condition_descriptors_json = "{}";
  listing.offer.country = "US";
  listing.offer.currency = "USD";
  listing.offer.dispatch_time_max = 3;
  // "Flat" keeps the default free of package details. "Calculated" would write a weight group even
  // for a listing without measures, as the PackageDetails test shows.
  listing.offer.shipping_type = "Flat";
  listing.ebay_shipping_services_json = "[]";
  listing.terms.payment_methods_json = "[]";
  return listing;
}

// Builds the element with a fixed UUID, so expected strings can end in a literal uuid-1. Without
// arguments there are no pictures, no aspect index, no ItemID, and the item specifics are left in.
std::string item_xml(const Listing& listing, std::vector<std::string> pictures = {},
                     const std::optional<AspectNameIndex>& aspects = std::nullopt,
                     const std::optional<std::string>& item_id = std::nullopt, bool omit_item_specifics = false) {
  return build_trading_item_xml(listing, pictures, "uuid-1", aspects, item_id, omit_item_specifics);
}

// The text from the first `open` to the end of the matching `close`, or "".
std::string section(const std::string& xml, const std::string& open, const std::string& close) {
  // Only the first occurrence is found. For a name that appears twice, such as Description in both
  // the item and its return policy, this gives the item's own, because that one is written first.
  const std::size_t start = xml.find(open);
  if (start == std::string::npos) return {};
  // The search for the closing tag begins at the opening one, so an earlier closing tag of the
  // same name cannot pair with it.
  const std::size_t end = xml.find(close, start);
  // An opening tag that is never closed also gives "", so a comparison with "" cannot tell a
  // cut-off group from an absent one.
  if (end == std::string::npos) return {};
  // The length counts the closing tag too, so expected strings must include both tags.
  return xml.substr(start, end + close.size() - start);
}

// The comparison covers the whole string, so an element that moves, goes missing or is written
// twice fails here. The other tests look mostly at single parts and rely on this one for the
// overall order.
TEST(TradingItemXml, EveryElementInItsPlace) {
  Listing listing = plain_listing();
  listing.title = "Tom & Jerry <VHS>";
  listing.description = "<b>Mint</b>";
  listing.category_id = "617";
  listing.offer.listing_type = "Chinese";
  listing.offer.listing_duration = "Days_7";
  listing.offer.quantity = 2;
  listing.price = 19.99;
  // A whole amount is written without decimals: 30 gives "30", while 25.5 below gives "25.5".
  listing.terms.buy_it_now_price = 30;
  listing.terms.reserve_price = 25.5;
  listing.terms.best_offer_enabled = 1;
  listing.offer.condition_id = 3000;
  listing.offer.condition_descriptors_json = R"({"27501":"40001"})";
  // Location is trimmed before it is written, so " Austin " must come out as "Austin".
  listing.offer.location = " Austin ";
  listing.offer.postal_code = "78701";
  listing.offer.sku = "SKU-1";
  listing.terms.payment_methods_json = R"(["PersonalCheck"])";
  listing.item_specifics_json = R"({"Brand":"Acme"})";
  // The service list is still "[]", so this single service fills the shipping options. No priority
  // is set for it, and the expected text shows it written as 1.
  listing.offer.shipping_service = "USPSPriority";
  listing.terms.shipping_cost = 4.5;
  // One positive dimension is enough to open the package group. The type is Flat and no weight is
  // given, so no weight elements appear beside it.
  listing.terms.package_length = 10;
  listing.terms.returns_accepted_option = "ReturnsAccepted";
  listing.terms.returns_within_option = "Days_30";
  listing.terms.refund_option = "MoneyBack";
  listing.terms.shipping_cost_paid_by_option = "Buyer";
  listing.terms.return_description = "Unused only";
  // The ampersand in the second picture URL must come out as &amp;, since URLs are written as
  // escaped text and not as CDATA.
  EXPECT_EQ(item_xml(listing, {"https://i.example/1.jpg", "https://i.example/2.jpg?a=1&b=2"}, std::nullopt, "110099"),
            "<Item><ItemID>110099</ItemID><Title>Tom &amp; Jerry &lt;VHS&gt;</Title>"
            "<Description><![CDATA[<b>Mint</b>]]></Description>"
            "<PrimaryCategory><CategoryID>617</CategoryID></PrimaryCategory>"
            "<ListingType>Chinese</ListingType><ListingDuration>Days_7</ListingDuration><Quantity>2</Quantity>"
            R"(<StartPrice currencyID="USD">19.99</StartPrice><BuyItNowPrice currencyID="USD">30</BuyItNowPrice>)"
            R"(<ReservePrice currencyID="USD">25.5</ReservePrice>)"
            "<BestOfferDetails><BestOfferEnabled>true</BestOfferEnabled></BestOfferDetails>"
            "<ConditionID>3000</ConditionID><ConditionDescriptors><ConditionDescriptor><Name>27501</Name>"
            "<Value>40001</Value></ConditionDescriptor></ConditionDescriptors>"
            "<Country>US</Country><Currency>USD</Currency><Location>Austin</Location><PostalCode>78701</PostalCode>"
            "<DispatchTimeMax>3</DispatchTimeMax><SKU>SKU-1</SKU><PaymentMethods>PersonalCheck</PaymentMethods>"
            "<PictureDetails><PictureURL>https://i.example/1.jpg</PictureURL>"
            "<PictureURL>https://i.example/2.jpg?a=1&amp;b=2</PictureURL></PictureDetails>"
            "<ItemSpecifics><NameValueList><Name>Brand</Name><Value>Acme</Value></NameValueList></ItemSpecifics>"
            "<ShippingDetails><ShippingType>Flat</ShippingType><ShippingServiceOptions>"
            "<ShippingServicePriority>1</ShippingServicePriority><ShippingService>USPSPriority</ShippingService>"
            R"(<ShippingServiceCost currencyID="USD">4.5</ShippingServiceCost>)"
            "</ShippingServiceOptions></ShippingDetails>"
            "<ShippingPackageDetails><MeasurementUnit>English</MeasurementUnit><PackageLength>10</PackageLength>"
            "</ShippingPackageDetails>"
            "<ReturnPolicy><ReturnsAcceptedOption>ReturnsAccepted</ReturnsAcceptedOption>"
            "<ReturnsWithinOption>Days_30</ReturnsWithinOption><RefundOption>MoneyBack</RefundOption>"
            "<ShippingCostPaidByOption>Buyer</ShippingCostPaidByOption><Description>Unused only</Description>"
            "</ReturnPolicy><UUID>uuid-1</UUID></Item>");
}

// Separates what may be left out from what may not. Description and PictureDetails are written
// even when empty, while a blank location, an empty SKU, and a zero or negative buy-it-now or
// reserve price leave no element.
TEST(TradingItemXml, AListingWithNothingOptional) {
  Listing listing = plain_listing();
  listing.description = "";
  listing.offer.location = " \u00a0";  // blank, Unicode space included
  listing.offer.sku = "";
  listing.terms.buy_it_now_price = 0;
  listing.terms.reserve_price = -1;
  // The return policy depends on the accepted option. A description alone must not open the group.
  listing.terms.return_description = "Ignored without an accepted option";
  EXPECT_EQ(item_xml(listing),
            "<Item><Title>Lamp</Title><Description><![CDATA[]]></Description>"
            "<ListingType>FixedPriceItem</ListingType><ListingDuration>GTC</ListingDuration><Quantity>1</Quantity>"
            R"(<StartPrice currencyID="USD">10</StartPrice>)"
            "<Country>US</Country><Currency>USD</Currency><DispatchTimeMax>3</DispatchTimeMax>"
            "<PictureDetails></PictureDetails><ShippingDetails><ShippingType>Flat</ShippingType></ShippingDetails>"
            "<UUID>uuid-1</UUID></Item>");
}

TEST(TradingItemXml, OptionalElementsByTheirOwnTests) {
  Listing listing = plain_listing();
  // A category that is set but empty still writes its element. Only an unset one, as in
  // plain_listing, leaves it out.
  listing.category_id = "";  // present though empty
  // The SKU test is for emptiness, not blankness: "" is dropped in the test above, but two spaces
  // are kept and sent untrimmed.
  listing.offer.sku = "  ";  // not empty
  listing.offer.country = " us ";
  // A condition id of 0 counts as no condition and also holds back the descriptors, although their
  // JSON is valid.
  listing.offer.condition_id = 0;
  listing.offer.condition_descriptors_json = R"({"27501":"40001"})";
  listing.offer.postal_code = " 787 01 ";
  const std::string xml = item_xml(listing);
  EXPECT_THAT(xml, HasSubstr("<PrimaryCategory><CategoryID></CategoryID></PrimaryCategory>"));
  EXPECT_THAT(xml, HasSubstr("<SKU>  </SKU>"));
  EXPECT_THAT(xml, HasSubstr("<Country> us </Country>"));
  // Only the outer spaces go: " 787 01 " becomes "787 01". The country above is sent with its
  // spaces, so trimming is decided element by element.
  EXPECT_THAT(xml, HasSubstr("<PostalCode>787 01</PostalCode>"));
  // "Condition" is a prefix of both ConditionID and ConditionDescriptors, so this one check covers
  // the two of them.
  EXPECT_THAT(xml, Not(HasSubstr("Condition")));
  // Negative counts pass through unchanged. The builder neither clamps nor drops them, so range
  // checks are not to be expected from it.
  listing.offer.quantity = -3;
  listing.offer.dispatch_time_max = -1;
  EXPECT_THAT(item_xml(listing), HasSubstr("<Quantity>-3</Quantity>"));
  EXPECT_THAT(item_xml(listing), HasSubstr("<DispatchTimeMax>-1</DispatchTimeMax>"));
}

TEST(TradingItemXml, DescriptionIsOneCdataSectionThatReadsBackUnchanged) {
  struct Case {
    const char* description;
    const char* written;
  };
  // CDATA has no escapes and ends at the first "]]>", so that sequence is split across two
  // sections: "]]" closes the first and ">" opens the next. For "a]]>b" the pieces are "a]]" and
  // ">b". In "x]]]>y" the extra bracket stays in the first piece. "]] >" is no terminator, and
  // markup inside the section stays as it is.
  const Case cases[] = {
      {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"x]]]>y", "<![CDATA[x]]]]]><![CDATA[>y]]>"},
      {"<p>A & B</p> ]] >", "<![CDATA[<p>A & B</p> ]] >]]>"},
  };
  for (const Case& c : cases) {
    Listing listing = plain_listing();
    listing.description = c.description;
    EXPECT_EQ(section(item_xml(listing), "<Description>", "</Description>"),
              std::string("<Description>") + c.written + "</Description>")
        << c.description;
  }
}

// A paste or a source can bring controls that no XML parser accepts; the
// request eBay gets must still read, with the rest of the text kept.
TEST(TradingItemXml, ARequestStaysWellFormedWhateverTheListingHolds) {
  Listing listing = plain_listing();
  listing.title = "\x07" "bell\x0c & \uFFFF<lamp>";
  // The bytes ed a0 80 are a surrogate in UTF-8 form, which is not valid UTF-8. Unlike the
  // controls, which turn into spaces, they vanish without leaving a space in the expected text
  // below.
  listing.description = "<p>Brass\x01\x1b</p>\xed\xa0\x80]]>";
  listing.offer.condition_descriptors_json = R"({"27501":"\u0007mint"})";
  // The item is wrapped in the full request, so the parse covers the document as a whole and not
  // only the Item fragment.
  const std::string request = ebay::api::build_add_fixed_price_item_request(item_xml(listing), "uuid-1");
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_string(request.c_str(), pugi::parse_default | pugi::parse_declaration);
  ASSERT_TRUE(parsed) << parsed.description() << "\n" << request;
  const pugi::xml_node item = document.child("AddFixedPriceItemRequest").child("Item");
  EXPECT_STREQ(item.child_value("Title"), " bell  &  <lamp>");
  std::string description;
  // The "]]>" in the description splits it into several CDATA nodes, and child_value would return
  // only the first. Joining the pieces gives the text a reader of the request sees.
  for (const pugi::xml_node piece : item.child("Description").children()) description += piece.value();
  EXPECT_EQ(description, "<p>Brass  </p>]]>");
  // The raw bytes are checked as well because pugixml is lenient about control characters in text,
  // so a successful parse does not prove they are gone.
  EXPECT_THAT(request, Not(HasSubstr("\x07")));
  EXPECT_THAT(request, Not(HasSubstr("\x01")));
}

TEST(TradingItemXml, AmountsAreShortestPlainDecimals) {
  struct Case {
    double price;
    const char* text;
  };
  // No exponent may appear at either end of the range: 1e21 is written with all its digits and
  // 0.0000001 with all its zeros. Negative zero loses its sign. A zero start price is still
  // written, unlike a zero buy-it-now or reserve price.
  const Case cases[] = {
      {12.0, "12"},
      {12.5, "12.5"},
      {9.99, "9.99"},
      {0.1, "0.1"},
      {0.0, "0"},
      {1234567.89, "1234567.89"},
      {1e21, "1000000000000000000000"},
      {0.0000001, "0.0000001"},
      {-0.0, "0"},
  };
  for (const Case& c : cases) {
    Listing listing = plain_listing();
    listing.price = c.price;
    // The currency lands in an attribute, so the double quote must be escaped along with the
    // ampersand. A bare quote would end the attribute early.
    listing.offer.currency = "A\"&";
    EXPECT_THAT(item_xml(listing),
                HasSubstr(std::string(R"(<StartPrice currencyID="A&quot;&amp;">)") + c.text + "</StartPrice>"))
        << c.price;
  }
}

TEST(TradingItemXml, PaymentMethods) {
  struct Case {
    const char* json;
    std::string written;
  };
  // PayPal and CREDITCARD are dropped whatever their case or outer spaces, which leaves MOCC in
  // the first row. Duplicates are found after trimming and without regard to case, and the first
  // spelling stays. Numbers, nulls and empty strings are skipped. A bare JSON string counts as one
  // method, while an object or unreadable text gives none.
  const Case cases[] = {
      {R"(["PayPal", "CREDITCARD", " paypal ", "MOCC"])", "<PaymentMethods>MOCC</PaymentMethods>"},
      {R"([" CashOnPickup ", "cashonpickup", 7, null, "", "PersonalCheck"])",
       "<PaymentMethods>CashOnPickup</PaymentMethods><PaymentMethods>PersonalCheck</PaymentMethods>"},
      {R"(" MOCC ")", "<PaymentMethods>MOCC</PaymentMethods>"},
      {R"(["<&>"])", "<PaymentMethods>&lt;&amp;&gt;</PaymentMethods>"},
      {R"({"method":"MOCC"})", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Listing listing = plain_listing();
    listing.terms.payment_methods_json = c.json;
    const std::string xml = item_xml(listing);
    // Payment methods have no enclosing element, so they are cut out by their neighbours. The 6
    // and 18 are the lengths of the two closing tags. plain_listing sets no SKU, so the search
    // falls back to DispatchTimeMax.
    const std::size_t start =
        xml.find("</SKU>") != std::string::npos ? xml.find("</SKU>") + 6 : xml.find("</DispatchTimeMax>") + 18;
    // PictureDetails is a reliable end mark because it is written even for a listing without
    // pictures.
    EXPECT_EQ(xml.substr(start, xml.find("<PictureDetails>") - start), c.written) << c.json;
  }
}

TEST(TradingItemXml, ReturnPolicy) {
  struct Case {
    const char* accepted;
    std::optional<std::string> description;
    std::string written;
  };
  // With returns accepted, the within and paid-by options are written even when unset, as empty
  // elements. Otherwise only the accepted option and a description that is not blank appear: " "
  // is left out, but " As is " is sent with its spaces. An empty accepted option drops the whole
  // group.
  const Case cases[] = {
      {"ReturnsAccepted", std::nullopt,
       "<ReturnPolicy><ReturnsAcceptedOption>ReturnsAccepted</ReturnsAcceptedOption>"
       "<ReturnsWithinOption></ReturnsWithinOption><RefundOption>MoneyBack</RefundOption>"
       "<ShippingCostPaidByOption></ShippingCostPaidByOption></ReturnPolicy>"},
      // Exactly that word, untrimmed and in its own case, opens the details.
      {"returnsaccepted", " ",
       "<ReturnPolicy><ReturnsAcceptedOption>returnsaccepted</ReturnsAcceptedOption></ReturnPolicy>"},
      {" ReturnsAccepted", std::nullopt,
       "<ReturnPolicy><ReturnsAcceptedOption> ReturnsAccepted</ReturnsAcceptedOption></ReturnPolicy>"},
      {"ReturnsNotAccepted", " As is ",
       "<ReturnPolicy><ReturnsAcceptedOption>ReturnsNotAccepted</ReturnsAcceptedOption>"
       "<Description> As is </Description></ReturnPolicy>"},
      {"", "No returns", ""},
  };
  for (const Case& c : cases) {
    Listing listing = plain_listing();
    listing.terms.returns_accepted_option = c.accepted;
    // The refund option is set in every row, so its absence from a result shows that the accepted
    // option held it back, not that it was missing.
    listing.terms.refund_option = "MoneyBack";
    listing.terms.return_description = c.description;
    const std::string xml = item_xml(listing);
    EXPECT_EQ(section(xml, "<ReturnPolicy>", "</ReturnPolicy>"), c.written) << c.accepted;
    // The UUID stays the last element whether or not a return policy comes before it.
    EXPECT_TRUE(xml.ends_with("<UUID>uuid-1</UUID></Item>"));
  }
}

TEST(TradingItemXml, ConditionDescriptorsSortedByTrimmedName) {
  Listing listing = plain_listing();
  listing.offer.condition_id = 2750;
  // The raw key " b" would sort ahead of "a", because a space comes before letters, so the
  // expected order a, b, c shows that names are trimmed before sorting. A descriptor may carry
  // only additional information, as "c" does. A null value or a blank name drops the member.
  listing.offer.condition_descriptors_json =
      R"({" b": "2", "a": {"values": [" x ", "y"], "additional_info": " note "}, "c": {"additional_info": "only"},)"
      R"( "d": null, "  ": "blank name"})";
  EXPECT_EQ(section(item_xml(listing), "<ConditionDescriptors>", "</ConditionDescriptors>"),
            "<ConditionDescriptors>"
            "<ConditionDescriptor><Name>a</Name><AdditionalInfo>note</AdditionalInfo><Value>x</Value><Value>y</Value>"
            "</ConditionDescriptor>"
            "<ConditionDescriptor><Name>b</Name><Value>2</Value></ConditionDescriptor>"
            "<ConditionDescriptor><Name>c</Name><AdditionalInfo>only</AdditionalInfo></ConditionDescriptor>"
            "</ConditionDescriptors>");
  // The last value is valid JSON with a member in it, yet yields no descriptor. In all four cases
  // the wrapper must go too, which is why ConditionID is followed directly by Country.
  for (const char* none : {"{}", R"(["a"])", "broken", R"({"d": null})"}) {
    listing.offer.condition_descriptors_json = none;
    const std::string xml = item_xml(listing);
    EXPECT_THAT(xml, HasSubstr("<ConditionID>2750</ConditionID><Country>")) << none;
  }
}

TEST(TradingItemXml, ItemSpecificsFollowPicturesUnlessOmitted) {
  Listing listing = plain_listing();
  listing.item_specifics_json = R"({"Color":"Red"})";
  EXPECT_THAT(item_xml(listing), HasSubstr("</PictureDetails><ItemSpecifics><NameValueList><Name>Color</Name>"
                                           "<Value>Red</Value></NameValueList></ItemSpecifics><ShippingDetails>"));
  // The last argument suppresses the group although the listing has a usable specific.
  EXPECT_THAT(item_xml(listing, {}, std::nullopt, std::nullopt, true), HasSubstr("</PictureDetails><ShippingDetails>"));
  // None of these yields an entry, and an empty ItemSpecifics wrapper must not be left behind. " ,
  // ," splits into blank parts only, so it counts as no value.
  for (const char* none : {"{}", R"(["Red"])", "{broken", R"({"Color":["Red"]})", R"({"Color":" , ,"})"}) {
    listing.item_specifics_json = none;
    EXPECT_THAT(item_xml(listing), Not(HasSubstr("ItemSpecifics"))) << none;
  }
}

// One row for collect_item_specific_entries. An expected entry lists the key that members are
// merged on, the name that is sent, its values, and the rank that decides which spelling wins.
struct SpecificsCase {
  const char* label;
  const char* json;
  std::optional<AspectNameIndex> aspects;
  std::vector<ItemSpecificEntry> entries;
};

TEST(ItemSpecificEntries, NamesValuesAndMerging) {
  // An index maps a normalised name to the aspect's own spelling and a flag for several values.
  // The flag decides whether a comma separates values or belongs to the value, as in "Sony, Inc.".
  const AspectNameIndex single = {{"brand", {"Brand", false}}, {"colour", {"Colour", false}}};
  const AspectNameIndex multi = {{"brand", {"Brand", true}}, {"features", {"Features", true}}};
  // Merging uses the normalised key: lower case, trimmed, inner spaces as underscores, so " Made
  // in " becomes "made_in". In the indexed rows a stored key that differs from the aspect's name
  // only in case ranks 2, and one with an extra space ranks 1. A later member replaces an earlier
  // one only with a higher rank. Members are taken in sorted key order, not as written, so "Boxed"
  // comes before "Count".
  const SpecificsCase cases[] = {
      {"commas split without an index",
       R"({"Features":"USB, HDMI"})",
       std::nullopt,
       {{"features", "Features", {"USB", "HDMI"}, 2}}},
      {"a single-valued aspect keeps its commas",
       R"({"brand":" Sony, Inc. "})",
       single,
       {{"brand", "Brand", {"Sony, Inc."}, 2}}},
      {"a multi-valued aspect splits", R"({"brand":"Sony, Inc."})", multi, {{"brand", "Brand", {"Sony", "Inc."}, 2}}},
      {"an empty index counts as none",
       R"({"brand":"Sony, Inc."})",
       AspectNameIndex{},
       {{"brand", "brand", {"Sony", "Inc."}, 2}}},
      {"the aspect's own spelling is sent", R"({"COLOUR":"Red"})", single, {{"colour", "Colour", {"Red"}, 2}}},
      {"a key longer than the aspect's name ranks 1",
       R"({" colour":"Red"})",
       single,
       {{"colour", "Colour", {"Red"}, 1}}},
      {"numbers and booleans as JSON text",
       R"({"Count":42,"Ratio":1.5,"Boxed":true})",
       std::nullopt,
       {{"boxed", "Boxed", {"true"}, 2}, {"count", "Count", {"42"}, 2}, {"ratio", "Ratio", {"1.5"}, 2}}},
      {"blank and non-scalar values are skipped",
       R"({"A":"","B":null,"C":["x"],"D":{"value":"x"},"E":"  "})",
       std::nullopt,
       {}},
      {"a single-valued aspect with a blank value is skipped", R"({"Brand":"   "})", single, {}},
      {"an unknown key goes out as stored, spaces included",
       R"({" Made in ":"Japan"})",
       single,
       {{"made_in", " Made in ", {"Japan"}, 2}}},
      {"the first of a group in key order wins at equal rank",
       R"({"Brand":"Acme","brand":"Other"})",
       single,
       {{"brand", "Brand", {"Acme"}, 2}}},
      {"a key spelled as the aspect displaces one that is not",
       R"({"Brand ":"Acme","brand":"Other"})",
       single,
       {{"brand", "Brand", {"Other"}, 2}}},
      {"without an index the first spelling stays",
       R"({"Brand ":"Acme","brand":"Other"})",
       std::nullopt,
       {{"brand", "Brand ", {"Acme"}, 2}}},
      {"a value of controls only is left out",
       R"({"Brand":"\u0007","Colour":"\u000c\u001b","Size":"\u0001, \u0002"})",
       std::nullopt,
       {}},
      {"a name of controls only is left out", R"({"\u0007\u001b":"Acme"," ":"Other"})", std::nullopt, {}},
      {"controls part words with spaces before values are cut",
       R"({"Fea\u0007tures":"USB\u0007HDMI,\u0001,Wi\u000cFi\u001b"})",
       std::nullopt,
       {{"fea_tures", "Fea tures", {"USB HDMI", "Wi Fi"}, 2}}},
      {"a rank-1 member never displaces a rank-2 one",
       R"({"BRAND":"Acme","Brand ":"Other"})",
       single,
       {{"brand", "Brand", {"Acme"}, 2}}},
  };
  for (const SpecificsCase& c : cases) {
    // Whole vectors are compared, so the order of entries and their ranks are checked along with
    // names and values.
    EXPECT_EQ(collect_item_specific_entries(c.json, c.aspects), c.entries) << c.label;
  }
}

// Brass<FF>desk<BEL>lamp goes to eBay with its words apart, and an item
// specific left blank by its controls goes not at all.
TEST(TradingItemXml, ControlCharactersAreSpacesAndBlankSpecificsStayOut) {
  Listing listing = plain_listing();
  // The literal is split after \x0c because "de" would be read as more hex digits. \x07 needs no
  // split, since "l" is not a hex digit.
  listing.title = "Brass\x0c" "desk\x07lamp";
  // One member is blank in its value and one in its name once controls become spaces. Only Colour
  // is left, which shows that a blank member is dropped without taking the others along.
  listing.item_specifics_json = R"({"Brand":"\u0007","\u0001":"Acme","Colour":"Red"})";
  const std::string xml = item_xml(listing);
  EXPECT_THAT(xml, HasSubstr("<Title>Brass desk lamp</Title>"));
  EXPECT_EQ(section(xml, "<ItemSpecifics>", "</ItemSpecifics>"),
            "<ItemSpecifics><NameValueList><Name>Colour</Name><Value>Red</Value></NameValueList></ItemSpecifics>");
}

TEST(ItemSpecificEntries, ListsKeepFirstInsertionOrderAndValuesAreEscaped) {
  Listing listing = plain_listing();
  // In key order "B<W" < "Brand " < "Color" < "brand"; "brand" takes over the entry that
  // "Brand " opened, which keeps its place ahead of "Color".
  listing.item_specifics_json = R"({"Color":"Red","Brand ":"Acme","B<W":"Yes & no","brand":"Other"})";
  const AspectNameIndex single = {{"brand", {"Brand", false}}};
  // "brand" matches the aspect's name apart from case and so outranks "Brand ", which brings the
  // value Other. The name sent is the aspect's "Brand". "B<W" and "Color" are not in the index and
  // go out as stored, escaped where needed.
  EXPECT_EQ(section(item_xml(listing, {}, single), "<ItemSpecifics>", "</ItemSpecifics>"),
            "<ItemSpecifics>"
            "<NameValueList><Name>B&lt;W</Name><Value>Yes &amp; no</Value></NameValueList>"
            "<NameValueList><Name>Brand</Name><Value>Other</Value></NameValueList>"
            "<NameValueList><Name>Color</Name><Value>Red</Value></NameValueList>"
            "</ItemSpecifics>");
}

// ---- shipping ----

std::string shipping_details(const Listing& listing) {
  // Package details are a separate group after this one, so changes there do not disturb the
  // shipping option tests.
  return section(item_xml(listing), "<ShippingDetails>", "</ShippingDetails>");
}

// Builds the expected text of one option. The default cost is "0" because a flat service without a
// cost is still written with a zero cost, while an absent additional cost is left out. Passing
// nullopt as the cost stands for calculated shipping. The service is inserted as it is, so callers
// pass it already escaped.
std::string option(std::int64_t priority, const std::string& service, std::optional<std::string> cost = "0",
                   std::optional<std::string> additional = std::nullopt, bool free_shipping = false) {
  std::string out = "<ShippingServiceOptions>";
  if (free_shipping) out += "<FreeShipping>true</FreeShipping>";
  out += "<ShippingServicePriority>" + std::to_string(priority) + "</ShippingServicePriority>";
  out += "<ShippingService>" + service + "</ShippingService>";
  if (cost) out += R"(<ShippingServiceCost currencyID="USD">)" + *cost + "</ShippingServiceCost>";
  if (additional) {
    out += R"(<ShippingServiceAdditionalCost currencyID="USD">)" + *additional + "</ShippingServiceAdditionalCost>";
  }
  return out + "</ShippingServiceOptions>";
}

TEST(TradingItemShipping, ServiceOptions) {
  struct Case {
    const char* label;
    const char* type;
    const char* services_json;
    std::string options;
  };
  // Positions count from 1 over the services that are kept. In the second row 0 and -2 are
  // replaced by positions 1 and 2, while C and D keep their own 2, so three options share that
  // priority. A record in array form reads as service, cost, additional cost, priority, free:
  // ["A", 2, 1, 3, false] has priority 3 and cost 2.
  const Case cases[] = {
      {"absent priorities take their position, others stay", "Flat",
       R"([{"service":"A","cost":3},{"service":"B","cost":1.25,"additional_cost":0.5,"priority":5}])",
       option(1, "A", "3") + option(5, "B", "1.25", "0.5")},
      {"priorities below 1 take their position, shared ones stay", "Flat",
       R"([{"service":"A","priority":0},{"service":"B","priority":-2},{"service":"C","priority":2},)"
       R"({"service":"D","priority":2}])",
       option(1, "A") + option(2, "B") + option(2, "C") + option(2, "D")},
      {"a blank service is dropped before positions count", "Flat",
       R"([{"service":" "},{"service":" B ","priority":null}])", option(1, "B")},
      {"free on flat shipping costs nothing", "Flat", R"([{"service":"A","cost":4.5,"additional_cost":2,"free":true}])",
       option(1, "A", "0", std::nullopt, true)},
      {"calculated shipping writes no costs and no free flag", "Calculated",
       R"([{"service":"A","cost":4.5,"free":true}])", option(1, "A", std::nullopt)},
      {"only the exact word is calculated", "calculated", R"([{"service":"A","cost":4.5}])", option(1, "A", "4.5")},
      {"null members read as absent", "Flat", R"([{"service":"A","cost":null,"free":null}])", option(1, "A")},
      {"the array form of a record", "Flat", R"([["A", 2, 1, 3, false]])", option(3, "A", "2", "1")},
      {"the service is escaped", "Flat", R"([{"service":"A&B"}])", option(1, "A&amp;B")},
  };
  for (const Case& c : cases) {
    Listing listing = plain_listing();
    listing.offer.shipping_type = c.type;
    listing.ebay_shipping_services_json = c.services_json;
    // The fallback service is set in every row, so a list that wrongly gave no option would show
    // up as "Fallback" in the result.
    listing.offer.shipping_service = "Fallback";
    EXPECT_EQ(shipping_details(listing), std::string("<ShippingDetails><ShippingType>") + c.type + "</ShippingType>" +
                                             c.options + "</ShippingDetails>")
        << c.label;
  }
}

TEST(TradingItemShipping, TheSingleServiceStandsInWhenTheListGivesNoOption) {
  struct Case {
    const char* label;
    const char* services_json;
  };
  // Each of these yields no option; a list that fails to read fails whole.
  const Case cases[] = {
      {"empty list", "[]"},
      {"only blank services", R"([{"service":"  "},{"cost":2}])"},
      {"unparsable", "not json"},
      {"empty text", ""},
      {"a cost written as a string", R"([{"service":"A","cost":"2.5"}])"},
      {"a fractional priority", R"([{"service":"A","priority":1.5}])"},
      {"a whole priority written as a float", R"([{"service":"A","priority":2.0}])"},
      {"an element that is no record", R"(["A"])"},
  };
  for (const Case& c : cases) {
    Listing listing = plain_listing();
    listing.ebay_shipping_services_json = c.services_json;
    listing.offer.shipping_service = " USPSPriority ";
    listing.terms.shipping_cost = 7.25;
    listing.terms.shipping_additional_cost = 1;
    // The fallback follows the same rule as the list: a priority below 1 takes its position, here
    // 1.
    listing.terms.shipping_service_priority = 0;
    EXPECT_EQ(shipping_details(listing), "<ShippingDetails><ShippingType>Flat</ShippingType>" +
                                             option(1, "USPSPriority", "7.25", "1") + "</ShippingDetails>")
        << c.label;

    // The free flag sets the cost to 0 and removes the additional cost, although 7.25 and 1 are
    // still stored in the listing. The priority of 4 is valid and stays.
    listing.terms.shipping_free = 1;
    listing.terms.shipping_service_priority = 4;
    EXPECT_EQ(shipping_details(listing), "<ShippingDetails><ShippingType>Flat</ShippingType>" +
                                             option(4, "USPSPriority", "0", std::nullopt, true) + "</ShippingDetails>")
        << c.label;

    // A blank fallback service gives no option at all, even with the cost, priority and free flag
    // still set from the steps above. The shipping type is written regardless.
    listing.offer.shipping_service = " ";
    EXPECT_EQ(shipping_details(listing), "<ShippingDetails><ShippingType>Flat</ShippingType></ShippingDetails>")
        << c.label;
  }
}

TEST(TradingItemShipping, PackageDetails) {
  struct Case {
    const char* label;
    const char* type;
    std::int64_t site_id;
    const char* country;
    std::optional<std::string> package;
    // The order matters in the rows below: both weights, then length, width and depth. An empty {}
    // there means the measure is absent, as opposed to 0.0, which is present but not positive.
    std::optional<double> weight_major, weight_minor, length, width, depth;
    std::string written;
  };
  // The unit is English only when the trimmed country is US in any case and the site is 0 or 100.
  // US on site 3 and CA on site 100 both give Metric. Calculated shipping writes both weights even
  // when absent, as 0. Flat shipping writes them once one is positive, so a minor weight of 4
  // alone brings a major weight of 0.
  const Case cases[] = {
      {"flat without package or measures: none", "Flat", 0, "US", std::nullopt, {}, {}, {}, {}, {}, ""},
      {"a blank package and zero measures count as none", "Flat", 0, "US", " ", 0.0, 0.0, 0.0, -1.0, {}, ""},
      {"calculated always states weights",
       "Calculated",
       0,
       "US",
       std::nullopt,
       {},
       {},
       {},
       {},
       {},
       "<ShippingPackageDetails><MeasurementUnit>English</MeasurementUnit><WeightMajor>0</WeightMajor>"
       "<WeightMinor>0</WeightMinor></ShippingPackageDetails>"},
      {"one dimension alone",
       "Flat",
       0,
       "US",
       std::nullopt,
       {},
       {},
       10.0,
       {},
       {},
       "<ShippingPackageDetails><MeasurementUnit>English</MeasurementUnit><PackageLength>10</PackageLength>"
       "</ShippingPackageDetails>"},
      {"one weight brings the other",
       "Flat",
       3,
       "GB",
       " PackageThickEnvelope ",
       {},
       4.0,
       12.5,
       8.25,
       0.5,
       "<ShippingPackageDetails><MeasurementUnit>Metric</MeasurementUnit>"
       "<ShippingPackage>PackageThickEnvelope</ShippingPackage><WeightMajor>0</WeightMajor>"
       "<WeightMinor>4</WeightMinor><PackageLength>12.5</PackageLength><PackageWidth>8.25</PackageWidth>"
       "<PackageDepth>0.5</PackageDepth></ShippingPackageDetails>"},
      {"US in any case with spaces on site 0",
       "Flat",
       0,
       " us ",
       "Box",
       {},
       {},
       {},
       {},
       {},
       "<ShippingPackageDetails><MeasurementUnit>English</MeasurementUnit><ShippingPackage>Box</ShippingPackage>"
       "</ShippingPackageDetails>"},
      {"site 100 with US",
       "Flat",
       100,
       "Us",
       "Box",
       {},
       {},
       {},
       {},
       {},
       "<ShippingPackageDetails><MeasurementUnit>English</MeasurementUnit><ShippingPackage>Box</ShippingPackage>"
       "</ShippingPackageDetails>"},
      {"site 3 with US",
       "Flat",
       3,
       " us ",
       "Box",
       {},
       {},
       {},
       {},
       {},
       "<ShippingPackageDetails><MeasurementUnit>Metric</MeasurementUnit><ShippingPackage>Box</ShippingPackage>"
       "</ShippingPackageDetails>"},
      {"site 100 elsewhere",
       "Flat",
       100,
       "CA",
       "Box",
       {},
       {},
       {},
       {},
       {},
       "<ShippingPackageDetails><MeasurementUnit>Metric</MeasurementUnit><ShippingPackage>Box</ShippingPackage>"
       "</ShippingPackageDetails>"},
      {"lower-case calculated is flat", "calculated", 0, "US", std::nullopt, {}, {}, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    Listing listing = plain_listing();
    listing.offer.shipping_type = c.type;
    listing.terms.site_id = c.site_id;
    listing.offer.country = c.country;
    listing.terms.shipping_package = c.package;
    listing.terms.package_weight_major = c.weight_major;
    listing.terms.package_weight_minor = c.weight_minor;
    listing.terms.package_length = c.length;
    listing.terms.package_width = c.width;
    listing.terms.package_depth = c.depth;
    const std::string xml = item_xml(listing);
    // section returns "" for a missing group, so a row with empty text asserts that no package
    // details are written.
    EXPECT_EQ(section(xml, "<ShippingPackageDetails>", "</ShippingPackageDetails>"), c.written) << c.label;
    // The package follows the shipping details directly.
    if (!c.written.empty()) {
      EXPECT_THAT(xml, HasSubstr("</ShippingDetails><ShippingPackageDetails>")) << c.label;
    }
  }
}

}  // namespace
}  // namespace kerbonix::listings
