// Whole Trading answers as eBay sends them, with everything the program
// passes over around what it reads (comments, CDATA, attributes, deep
// elements): each through the reader of its call, so that the reader's checks
// of the markup never refuse what eBay really sends. They are also the Trading
// fuzz target's seeds (scripts/fuzz.sh takes every answer text here).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/api/trading_response_records.hpp"

namespace kerbonix::ebay::api {
namespace {

// The raw string starts right after the opening parenthesis because XML allows nothing, not even a
// newline, before its declaration. Traps for a reader that matches names at any depth: Fee is both
// the wrapper and the amount inside it, InsertionFee also carries a PromotionalDiscount, and
// Recommendation repeats the names Type and Value. One LongMessage is CDATA with bare angle
// brackets, and Category2ID is an empty element.
constexpr const char* kAddFixedPriceItemWithWarnings = R"(<?xml version="1.0" encoding="UTF-8"?>
<AddFixedPriceItemResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-02T10:15:30.123Z</Timestamp>
  <Ack>Warning</Ack>
  <Errors>
    <ShortMessage>Item specific is missing.</ShortMessage>
    <LongMessage>The item specific Type is missing. Add Type to this listing, enter a valid value, and then try again.</LongMessage>
    <ErrorCode>21919303</ErrorCode>
    <SeverityCode>Warning</SeverityCode>
    <ErrorParameters ParamID="0">
      <Value>Type</Value>
    </ErrorParameters>
    <ErrorClassification>RequestError</ErrorClassification>
  </Errors>
  <Errors>
    <ShortMessage>Return policy &amp; shipping.</ShortMessage>
    <LongMessage><![CDATA[Buyers expect <30 days> returns.]]></LongMessage>
    <ErrorCode>21920200</ErrorCode>
    <SeverityCode>Warning</SeverityCode>
    <ErrorClassification>RequestError</ErrorClassification>
  </Errors>
  <Version>1349</Version>
  <Build>E1349_CORE_APIXO_19220561_R1</Build>
  <ItemID>110554328271</ItemID>
  <SKU>LAMP-7</SKU>
  <StartTime>2026-03-02T10:15:29.000Z</StartTime>
  <EndTime>2026-04-01T10:15:29.000Z</EndTime>
  <Fees>
    <Fee>
      <Name>AuctionLengthFee</Name>
      <Fee currencyID="USD">0.0</Fee>
    </Fee>
    <Fee>
      <Name>InsertionFee</Name>
      <Fee currencyID="USD">0.35</Fee>
      <PromotionalDiscount currencyID="USD">0.35</PromotionalDiscount>
    </Fee>
    <Fee>
      <Name>ListingFee</Name>
      <Fee currencyID="USD">1.25</Fee>
    </Fee>
    <Fee>
      <Name>SubtitleFee</Name>
      <Fee currencyID="USD">0.9</Fee>
    </Fee>
  </Fees>
  <Category2ID/>
  <DiscountReason>SpecialOffer</DiscountReason>
  <ListingRecommendations>
    <Recommendation>
      <Type>ItemSpecifics</Type>
      <Group>Required</Group>
      <FieldName>Type</FieldName>
      <Value>Desk Lamp</Value>
    </Recommendation>
  </ListingRecommendations>
</AddFixedPriceItemResponse>
)";

// A refusal without an ItemID of its own. The earlier listing's id stands in three places: inside
// the prose of LongMessage, in the error parameter with ParamID 1, and in InvocationTrackingID.
// The parameter with ParamID 0 holds a plain 1, which must not be taken for an item id.
constexpr const char* kAddItemRefusedAsDuplicate = R"(<?xml version="1.0" encoding="UTF-8"?>
<AddItemResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-02T10:16:02.417Z</Timestamp>
  <Ack>Failure</Ack>
  <Errors>
    <ShortMessage>Duplicate UUID used.</ShortMessage>
    <LongMessage>You have already used this UUID for item 110554328272 listed with this application. Use another UUID.</LongMessage>
    <ErrorCode>488</ErrorCode>
    <SeverityCode>Error</SeverityCode>
    <ErrorParameters ParamID="0">
      <Value>1</Value>
    </ErrorParameters>
    <ErrorParameters ParamID="1">
      <Value>110554328272</Value>
    </ErrorParameters>
    <ErrorClassification>RequestError</ErrorClassification>
  </Errors>
  <DuplicateInvocationDetails>
    <DuplicateInvocationID>0123456789ABCDEF0123456789ABCDEF</DuplicateInvocationID>
    <Status>Success</Status>
    <InvocationTrackingID>110554328272</InvocationTrackingID>
  </DuplicateInvocationDetails>
  <Version>1349</Version>
  <Build>E1349_CORE_APIXO_19220561_R1</Build>
</AddItemResponse>
)";

// Three outcomes in one answer: listing-a is listed with a warning, listing-b is refused, and
// listing-c is refused as a repeat. CorrelationID comes after the fees in the first container but
// leads the other two, so reading can't lean on element order. The last Errors block sits outside
// the containers and belongs to the call as a whole.
constexpr const char* kAddItemsMixed = R"(<?xml version="1.0" encoding="UTF-8"?>
<AddItemsResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-02T10:17:45.002Z</Timestamp>
  <Ack>PartialFailure</Ack>
  <Version>1349</Version>
  <Build>E1349_CORE_APIXO_19220561_R1</Build>
  <AddItemResponseContainer>
    <ItemID>110554328273</ItemID>
    <StartTime>2026-03-02T10:17:44.000Z</StartTime>
    <EndTime>2026-03-09T10:17:44.000Z</EndTime>
    <Fees>
      <Fee><Name>InsertionFee</Name><Fee currencyID="USD">0.35</Fee></Fee>
      <Fee><Name>FixedPriceDurationFee</Name><Fee currencyID="USD">0.0</Fee></Fee>
    </Fees>
    <CorrelationID>listing-a</CorrelationID>
    <Errors>
      <ShortMessage>Best Offer.</ShortMessage>
      <LongMessage>Best Offer was turned off for this category.</LongMessage>
      <ErrorCode>21917091</ErrorCode>
      <SeverityCode>Warning</SeverityCode>
      <ErrorClassification>RequestError</ErrorClassification>
    </Errors>
  </AddItemResponseContainer>
  <AddItemResponseContainer>
    <CorrelationID>listing-b</CorrelationID>
    <Errors>
      <ShortMessage>Invalid category.</ShortMessage>
      <LongMessage>The category selected is not a leaf category.</LongMessage>
      <ErrorCode>87</ErrorCode>
      <SeverityCode>Error</SeverityCode>
      <ErrorParameters ParamID="0"><Value>12345</Value></ErrorParameters>
      <ErrorClassification>RequestError</ErrorClassification>
    </Errors>
  </AddItemResponseContainer>
  <AddItemResponseContainer>
    <CorrelationID>listing-c</CorrelationID>
    <Errors>
      <ShortMessage>Duplicate UUID used.</ShortMessage>
      <LongMessage>You have already used this UUID for item 110554328270 listed with this application.</LongMessage>
      <ErrorCode>488</ErrorCode>
      <SeverityCode>Error</SeverityCode>
      <ErrorParameters ParamID="0"><Value>1</Value></ErrorParameters>
      <ErrorParameters ParamID="1"><Value>110554328270</Value></ErrorParameters>
      <ErrorClassification>RequestError</ErrorClassification>
    </Errors>
  </AddItemResponseContainer>
  <Errors>
    <ShortMessage>Some items were not listed.</ShortMessage>
    <LongMessage>One or more items in this call were not listed.</LongMessage>
    <ErrorCode>21919188</ErrorCode>
    <SeverityCode>Warning</SeverityCode>
  </Errors>
</AddItemsResponse>
)";

// The values the test reads lie at different depths: Quantity, ListingType and ListingDuration
// directly under Item, the two times under ListingDetails, and the bid count, sold count and
// status under SellingStatus. The Description is CDATA holding HTML, so its tags and its ampersand
// entity are plain characters there and open no elements.
constexpr const char* kGetItemWholeItem = R"(<?xml version="1.0" encoding="UTF-8"?>
<GetItemResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-05T08:00:00.000Z</Timestamp>
  <Ack>Success</Ack>
  <Version>1349</Version>
  <Build>E1349_CORE_API_19220561_R1</Build>
  <Item>
    <AutoPay>false</AutoPay>
    <BuyerProtection>ItemEligible</BuyerProtection>
    <BuyItNowPrice currencyID="USD">0.0</BuyItNowPrice>
    <Country>US</Country>
    <Currency>USD</Currency>
    <Description><![CDATA[<p>Brass desk lamp &amp; shade</p>]]></Description>
    <ItemID>110554328271</ItemID>
    <ListingDetails>
      <Adult>false</Adult>
      <BindingAuction>false</BindingAuction>
      <CheckoutEnabled>true</CheckoutEnabled>
      <ConvertedBuyItNowPrice currencyID="USD">0.0</ConvertedBuyItNowPrice>
      <StartTime>2026-03-02T10:15:29.000Z</StartTime>
      <EndTime>2026-04-01T10:15:29.000Z</EndTime>
      <ViewItemURL>https://www.ebay.com/itm/110554328271</ViewItemURL>
      <HasUnansweredQuestions>false</HasUnansweredQuestions>
    </ListingDetails>
    <ListingDuration>GTC</ListingDuration>
    <ListingType>FixedPriceItem</ListingType>
    <Location>Portland, Oregon</Location>
    <PrimaryCategory>
      <CategoryID>112581</CategoryID>
      <CategoryName>Home &amp; Garden:Lamps, Lighting &amp; Ceiling Fans:Lamps</CategoryName>
    </PrimaryCategory>
    <Quantity>3</Quantity>
    <Seller>
      <Email>Invalid Request</Email>
      <FeedbackScore>152</FeedbackScore>
      <UserID>brass_and_more</UserID>
      <SellerInfo><StoreOwner>false</StoreOwner></SellerInfo>
    </Seller>
    <SellingStatus>
      <BidCount>0</BidCount>
      <CurrentPrice currencyID="USD">49.99</CurrentPrice>
      <QuantitySold>1</QuantitySold>
      <ListingStatus>Active</ListingStatus>
    </SellingStatus>
    <ShippingDetails>
      <ShippingServiceOptions>
        <ShippingService>USPSPriority</ShippingService>
        <ShippingServiceCost currencyID="USD">12.5</ShippingServiceCost>
        <ShippingServicePriority>1</ShippingServicePriority>
      </ShippingServiceOptions>
      <ShippingType>Flat</ShippingType>
    </ShippingDetails>
    <Site>US</Site>
    <StartPrice currencyID="USD">49.99</StartPrice>
    <Title>Brass desk lamp</Title>
    <ItemSpecifics>
      <NameValueList><Name>Brand</Name><Value>Acme</Value></NameValueList>
      <NameValueList><Name>Features</Name><Value>Dimmable</Value><Value>USB</Value></NameValueList>
    </ItemSpecifics>
    <PictureDetails>
      <GalleryType>Gallery</GalleryType>
      <PictureURL>https://i.ebayimg.com/images/g/abc/s-l1600.jpg</PictureURL>
    </PictureDetails>
    <ConditionID>3000</ConditionID>
    <ConditionDisplayName>Used</ConditionDisplayName>
  </Item>
</GetItemResponse>
)";

// A verify call lists nothing, and the answer shows this with an ItemID of 0 rather than by
// leaving the element out. Fees and a warning come along as they would for a real listing.
constexpr const char* kVerifyAddItemWithWarning = R"(<?xml version="1.0" encoding="UTF-8"?>
<VerifyAddItemResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-02T10:14:00.000Z</Timestamp>
  <Ack>Warning</Ack>
  <Errors>
    <ShortMessage>Title may be improved.</ShortMessage>
    <LongMessage>Titles with a brand and a model get more views.</LongMessage>
    <ErrorCode>21920213</ErrorCode>
    <SeverityCode>Warning</SeverityCode>
    <ErrorClassification>RequestError</ErrorClassification>
  </Errors>
  <Version>1349</Version>
  <Build>E1349_CORE_APIXO_19220561_R1</Build>
  <ItemID>0</ItemID>
  <Fees>
    <Fee><Name>InsertionFee</Name><Fee currencyID="USD">0.35</Fee></Fee>
    <Fee><Name>FinalValueFee</Name><Fee currencyID="USD">0.0</Fee></Fee>
  </Fees>
  <ExpressListing>false</ExpressListing>
</VerifyAddItemResponse>
)";

// The comment stands between the XML declaration and the root element, so a reader can't expect
// the root to follow the declaration directly. The answer has neither ItemID nor Fees, just an
// EndTime next to the usual header fields.
constexpr const char* kEndItem = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- ended on the seller's request -->
<EndItemResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-06T12:00:00.000Z</Timestamp>
  <Ack>Success</Ack>
  <Version>1349</Version>
  <Build>E1349_CORE_APIXO_19220561_R1</Build>
  <EndTime>2026-03-06T12:00:00.000Z</EndTime>
</EndItemResponse>
)";

// ServiceType and ShippingPackage repeat within the first service, so they need lists rather than
// single values. The second service leaves out packages, carrier, shipping times and
// ExpeditedService, which checks that a sparse entry is still accepted.
constexpr const char* kShippingServiceDetails = R"(<?xml version="1.0" encoding="UTF-8"?>
<GeteBayDetailsResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-01T00:00:00.000Z</Timestamp>
  <Ack>Success</Ack>
  <Version>1349</Version>
  <ShippingServiceDetails>
    <Description>USPS Priority Mail</Description>
    <ExpeditedService>false</ExpeditedService>
    <InternationalService>false</InternationalService>
    <ShippingService>USPSPriority</ShippingService>
    <ShippingServiceID>7</ShippingServiceID>
    <ShippingTimeMax>3</ShippingTimeMax>
    <ShippingTimeMin>1</ShippingTimeMin>
    <ServiceType>Flat</ServiceType>
    <ServiceType>Calculated</ServiceType>
    <ShippingPackage>PackageThickEnvelope</ShippingPackage>
    <ShippingPackage>USPSLargePack</ShippingPackage>
    <ShippingCarrier>USPS</ShippingCarrier>
    <WeightRequired>true</WeightRequired>
    <DetailVersion>11</DetailVersion>
    <UpdateTime>2025-05-05T10:00:00.000Z</UpdateTime>
    <ValidForSellingFlow>true</ValidForSellingFlow>
    <ShippingServicePackageDetails><Name>Letter</Name></ShippingServicePackageDetails>
  </ShippingServiceDetails>
  <ShippingServiceDetails>
    <Description>Freight</Description>
    <InternationalService>true</InternationalService>
    <ShippingService>Freight</ShippingService>
    <ShippingServiceID>50</ShippingServiceID>
    <ServiceType>Freight</ServiceType>
    <ValidForSellingFlow>false</ValidForSellingFlow>
  </ShippingServiceDetails>
</GeteBayDetailsResponse>
)";

// Shares its root element name with the shipping service answer; the detail elements inside tell
// the two apart. The first Description is padded with spaces and the first package has no
// DimensionsSupported, while Version comes after the details instead of before them.
constexpr const char* kShippingPackageDetails = R"(<?xml version="1.0" encoding="UTF-8"?>
<GeteBayDetailsResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-01T00:00:00.000Z</Timestamp>
  <Ack>Success</Ack>
  <ShippingPackageDetails>
    <Description> Large Envelope </Description>
    <ShippingPackage>LargeEnvelope</ShippingPackage>
    <DetailVersion>1</DetailVersion>
    <UpdateTime>2025-05-05T10:00:00.000Z</UpdateTime>
  </ShippingPackageDetails>
  <ShippingPackageDetails>
    <Description>Package/thick envelope</Description>
    <ShippingPackage>PackageThickEnvelope</ShippingPackage>
    <DimensionsSupported>true</DimensionsSupported>
    <DefaultValue>true</DefaultValue>
  </ShippingPackageDetails>
  <Version>1349</Version>
</GeteBayDetailsResponse>
)";

// Country is nested in RegistrationAddress, while Site and RegistrationSite are direct children of
// User. The address also has a Name, which is separate from the UserID.
constexpr const char* kGetUser = R"(<?xml version="1.0" encoding="UTF-8"?>
<GetUserResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-03-01T09:00:00.000Z</Timestamp>
  <Ack>Success</Ack>
  <Version>1349</Version>
  <User>
    <AboutMePage>false</AboutMePage>
    <EIASToken>nY+sHZ2PrBmdj6wVnY+sEZ2PrA2dj6wJnY+lAZGEpQSdj6x9nY+seQ==</EIASToken>
    <Email>seller@example.com</Email>
    <FeedbackScore>152</FeedbackScore>
    <RegistrationDate>2014-06-01T12:00:00.000Z</RegistrationDate>
    <RegistrationAddress>
      <Name>Brass and More</Name>
      <Country>US</Country>
    </RegistrationAddress>
    <Site>US</Site>
    <Status>Confirmed</Status>
    <UserID>brass_and_more</UserID>
    <SellerInfo><StoreOwner>false</StoreOwner></SellerInfo>
    <RegistrationSite>US</RegistrationSite>
  </User>
</GetUserResponse>
)";

// Sorting goes by SeverityCode: both Errors blocks are marked Warning, so they are expected in
// warnings while errors stays empty, and the new item's id is still returned.
TEST(TradingWholeAnswers, AnAddWithWarningsKeepsItsItemFeesAndWarnings) {
  auto read = parse_add_fixed_price_item_response(kAddFixedPriceItemWithWarnings);
  // ASSERT ends the test here when reading fails, because the lines below dereference read; the
  // streamed error then says why. The other tests guard their results the same way.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->item_id, "110554328271");
  // Comparing whole vectors fixes order and count as well as values. Zero fees are kept, and the
  // 0.35 discount neither replaces the InsertionFee amount nor adds a fifth entry.
  const std::vector<EbayFee> fees = {{"AuctionLengthFee", 0.0, "USD"},
                                     {"InsertionFee", 0.35, "USD"},
                                     {"ListingFee", 1.25, "USD"},
                                     {"SubtitleFee", 0.9, "USD"}};
  EXPECT_EQ(read->fees, fees);
  EXPECT_TRUE(read->errors.empty());
  // The message expected is LongMessage, not ShortMessage. In the second warning the CDATA wrapper
  // is gone and the angle brackets around 30 days remain; in the first, the error parameter's
  // value leaves no trace.
  const std::vector<EbayIssue> warnings = {
      {"21919303",
       "The item specific Type is missing. Add Type to this listing, enter a valid value, and then try again.",
       "Warning"},
      {"21920200", "Buyers expect <30 days> returns.", "Warning"}};
  EXPECT_EQ(read->warnings, warnings);
  // The id of the item just added belongs in item_id and must not show up among the ids listed
  // earlier.
  EXPECT_TRUE(read->already_listed_item_ids.empty());
}

// An Ack of Failure still reads successfully: the refusal is data inside the result, and the
// reader's own error is kept for answers it can't read.
TEST(TradingWholeAnswers, ARefusedRepeatNamesTheItemListedBefore) {
  auto read = read_add_item_answer(kAddItemRefusedAsDuplicate);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->item_id, std::nullopt);
  ASSERT_EQ(read->errors.size(), 1u);
  EXPECT_EQ(read->errors[0].code, "488");
  // The same id is expected twice, so repeats aren't merged. One comes from the error and one from
  // DuplicateInvocationDetails: listing-c in the AddItems answer has the same kind of error
  // without those details and yields a single id.
  EXPECT_EQ(read->already_listed_item_ids, (std::vector<std::string>{"110554328272", "110554328272"}));
}

// Containers are expected in the order of the answer, and each keeps its own fees, warnings and
// errors, so one refused listing doesn't spoil the result of another.
TEST(TradingWholeAnswers, AnAddItemsAnswerKeepsEachContainerApart) {
  auto read = parse_add_items_response(kAddItemsMixed);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->containers.size(), 3u);
  EXPECT_EQ(read->containers[0].correlation_id, "listing-a");
  EXPECT_EQ(read->containers[0].result.item_id, "110554328273");
  EXPECT_EQ(read->containers[0].result.fees.size(), 2u);
  EXPECT_EQ(read->containers[0].result.warnings.size(), 1u);
  EXPECT_EQ(read->containers[1].correlation_id, "listing-b");
  EXPECT_EQ(read->containers[1].result.item_id, std::nullopt);
  // The size is asserted, not merely expected, because the next line indexes the first element,
  // which would be undefined behaviour on an empty vector.
  ASSERT_EQ(read->containers[1].result.errors.size(), 1u);
  EXPECT_EQ(read->containers[1].result.errors[0].code, "87");
  EXPECT_EQ(read->containers[2].correlation_id, "listing-c");
  EXPECT_EQ(read->containers[2].result.already_listed_item_ids, (std::vector<std::string>{"110554328270"}));
  // The call-level list isn't split by severity as a container's result is: its one entry is a
  // Warning and still sits in errors. Code that reads this list has to look at severity before
  // treating an entry as a failure.
  ASSERT_EQ(read->errors.size(), 1u);
  EXPECT_EQ(read->errors[0].severity, "Warning");
}

TEST(TradingWholeAnswers, GetItemTakesTheSnapshotFromAWholeItem) {
  auto read = parse_get_item_response(kGetItemWholeItem);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->item_id, "110554328271");
  EXPECT_EQ(read->listing_type, "FixedPriceItem");
  EXPECT_EQ(read->listing_duration, "GTC");
  // Quantity is passed on as sent: the answer says 3 with 1 sold, and the snapshot holds 3 and 1,
  // not the 2 that remain.
  EXPECT_EQ(read->quantity, 3);
  EXPECT_EQ(read->quantity_sold, 1);
  EXPECT_EQ(read->bid_count, 0);
  EXPECT_EQ(read->listing_status, "Active");
  // Times stay text exactly as received, milliseconds and the Z included; nothing here converts
  // them to a time type.
  EXPECT_EQ(read->start_time, "2026-03-02T10:15:29.000Z");
  EXPECT_EQ(read->end_time, "2026-04-01T10:15:29.000Z");
}

TEST(TradingWholeAnswers, VerifyAndEndAnswersGiveNoItemOrNoFees) {
  auto verify = parse_verify_add_item_response(kVerifyAddItemWithWarning);
  ASSERT_TRUE(verify) << verify.error();
  // The ItemID of 0 must become no id at all, or a caller could take a verified listing for one
  // that exists. The fees are still returned, the zero FinalValueFee among them.
  EXPECT_EQ(verify->item_id, std::nullopt);
  EXPECT_EQ(verify->fees.size(), 2u);
  EXPECT_EQ(verify->warnings.size(), 1u);
  EXPECT_TRUE(verify->errors.empty());

  // With ItemID and Fees missing, the result has no id and an empty fee list, and neither absence
  // counts as an error.
  auto end = parse_end_item_response(kEndItem);
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(end->item_id, std::nullopt);
  EXPECT_TRUE(end->fees.empty());
  EXPECT_TRUE(end->errors.empty());
}

TEST(TradingWholeAnswers, ShippingDetailsAndTheUser) {
  auto services = parse_shipping_service_details_response(kShippingServiceDetails);
  ASSERT_TRUE(services) << services.error();
  ASSERT_EQ(services->size(), 2u);
  EXPECT_EQ((*services)[0].code, "USPSPriority");
  // Both packages are expected in document order, without the Letter named in
  // ShippingServicePackageDetails.
  EXPECT_EQ((*services)[0].supported_packages, (std::vector<std::string>{"PackageThickEnvelope", "USPSLargePack"}));
  EXPECT_TRUE((*services)[0].valid_for_selling_flow);
  EXPECT_TRUE((*services)[1].international);

  auto packages = parse_shipping_package_details_response(kShippingPackageDetails);
  ASSERT_TRUE(packages) << packages.error();
  ASSERT_EQ(packages->size(), 2u);
  // The spaces around the text in the answer are trimmed.
  EXPECT_EQ((*packages)[0].description, "Large Envelope");
  EXPECT_EQ((*packages)[1].dimensions_supported, true);

  auto user = parse_trading_get_user_response(kGetUser);
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(user->ack, "Success");
  // The user, and further down its registration address, can be absent even when reading succeeds,
  // so each is asserted before it is dereferenced.
  ASSERT_TRUE(user->user);
  EXPECT_EQ(user->user->user_id, "brass_and_more");
  EXPECT_EQ(user->user->registration_site, "US");
  ASSERT_TRUE(user->user->registration_address);
  EXPECT_EQ(user->user->registration_address->country, "US");
}

}  // namespace
}  // namespace kerbonix::ebay::api
