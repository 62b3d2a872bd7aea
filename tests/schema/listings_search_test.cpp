// The listings table's column upgrade and the full-text index kept beside it.

#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

// The index and the listings table are tied together by rowid, and the two helpers look at that
// tie from different sides: fts() reads stored text by the id column alone, matches() searches and
// then follows the rowid back to the listing.
class ListingsSchema : public SchemaDb {
 protected:
  // Gives the stored text of one index column. Through text(), a listing with no index row reads
  // as "<no row>" and a NULL as "<null>", so neither can pass for an empty document.
  std::string fts(std::string_view column, std::string_view listing_id) {
    return text("SELECT " + std::string(column) + " FROM listings_fts WHERE id = '" + std::string(listing_id) + "'");
  }
  // The inner join drops a hit whose rowid belongs to no listing, and a wrong rowid yields the
  // wrong id, so these results check the link as well as the words. The query is spliced into a
  // quoted literal and must hold no single quote.
  std::vector<std::string> matches(std::string_view query) {
    return texts(
        "SELECT l.id FROM listings_fts JOIN listings AS l ON l.rowid = listings_fts.rowid "
        "WHERE listings_fts MATCH '" +
        std::string(query) + "' ORDER BY l.id");
  }
};

// A listings table of an early build: only the columns every build had.
constexpr std::string_view kEarlyListings = R"sql(
  CREATE TABLE templates (id TEXT PRIMARY KEY, name TEXT NOT NULL, fields_json TEXT NOT NULL,
    default_settings_json TEXT NOT NULL, ai_prompt TEXT NOT NULL, ai_schema_json TEXT NOT NULL,
    created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
  CREATE TABLE listings (id TEXT PRIMARY KEY, template_id TEXT NOT NULL, status TEXT NOT NULL,
    title TEXT NOT NULL, description TEXT NOT NULL, price REAL NOT NULL, condition TEXT NOT NULL,
    category_id TEXT, item_specifics_json TEXT NOT NULL, ai_raw_json TEXT, created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL, ebay_sku TEXT,
    FOREIGN KEY(template_id) REFERENCES templates(id));
  INSERT INTO templates VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x');
  INSERT INTO listings VALUES ('L1', 't1', 'draft', 'Blue Train vinyl', 'd', 20, 'Used', '617', '{"Artist_Name":"Coltrane"}',
    NULL, 'c', 'u', 'SKU-9');
)sql";

TEST_F(ListingsSchema, OlderTableGainsMissingColumnsAtItsEndWithDefaultsAndKeepsRows) {
  // Only templates and listings exist at this point, so the search index and the remaining tables
  // have to come from ensure().
  exec_unchecked(kEarlyListings);
  ensure();

  std::vector<std::string> cols = columns("listings");
  // The early table has 13 columns, at indexes 0 to 12; the upgrade adds 87 more, which makes 100.
  ASSERT_EQ(cols.size(), 100u);
  // The early columns stay in front; the added ones follow in the upgrade's order.
  EXPECT_EQ(cols[12], "ebay_sku");
  // Spot checks along the added columns: the first of them, some in the middle, and the last. A
  // column inserted anywhere in the upgrade list shifts the indexes after it.
  EXPECT_EQ(cols[13], "discogs_raw_json");
  EXPECT_EQ(cols[25], "ai_specifics_raw_json");
  EXPECT_EQ(cols[35], "ebay_listing_type");
  EXPECT_EQ(cols[97], "job_updated_at");
  EXPECT_EQ(cols.back(), "ebay_ended_item_id");

  // L1 was stored before these columns existed, so what it reads in them is the default each
  // column was added with; nullopt stands for a column added without one.
  auto row = rows("SELECT * FROM listings WHERE id = 'L1'");
  ASSERT_EQ(row.size(), 1u);
  struct Expect {
    const char* column;
    std::optional<std::string> value;
  } expected[] = {
      {"title", "Blue Train vinyl"},
      {"ebay_sku", "SKU-9"},
      {"ebay_listing_type", "FixedPriceItem"},
      {"ebay_quantity", "1"},
      {"ebay_dispatch_time_max", "3"},
      {"ebay_shipping_services_json", "[]"},
      // Upgraded tables default to no payment methods; new ones list CreditCard.
      {"ebay_payment_methods_json", "[]"},
      {"ebay_marketplace_id", "EBAY_US"},
      {"ebay_promotion_general_ad_rate_strategy", "FIXED"},
      {"field_sources_override_json", "{}"},
      {"source_custom_picks_json", "{}"},
      {"category_name", std::nullopt},
      {"job_status", std::nullopt},
  };
  for (const auto& e : expected) EXPECT_EQ(row[0].opt_text(e.column), e.value) << e.column;

  // The search index was missing, so it was created and filled from the rows.
  EXPECT_EQ(matches("coltrane"), std::vector<std::string>{"L1"});
  // Underscores are indexed as spaces, so Artist_Name becomes two searchable words. The leading
  // space is part of the stored text.
  EXPECT_EQ(fts("item_specifics", "L1"), R"( Item specifics {"Artist Name":"Coltrane"})");
}

// The insert names no payment column, so the value read back is the default from the table's own
// CREATE statement rather than one from the column upgrade.
TEST_F(ListingsSchema, NewTableKeepsCreditCardAsPaymentDefault) {
  ensure();
  exec(kInsertTemplate);
  exec(insert_listing_sql("L1", "x"));
  EXPECT_EQ(text("SELECT ebay_payment_methods_json FROM listings"), R"(["CreditCard"])");
}

// Starts from the baseline and then runs the pass, so the inserts, updates and deletes below go
// through the triggers that are in place after an upgrade.
TEST_F(ListingsSchema, TriggersKeepTheIndexInStepWithInsertUpdateAndDelete) {
  apply_baseline();
  ensure();
  exec(kInsertTemplate);
  exec(insert_listing_sql("L1", "Blue Train vinyl"));
  exec(insert_listing_sql("L2", "Giant Steps cassette"));
  EXPECT_EQ(matches("vinyl"), std::vector<std::string>{"L1"});
  EXPECT_EQ(matches("giant"), std::vector<std::string>{"L2"});

  // Any update rewrites the document: the new word is found at once, the old one no more.
  exec("UPDATE listings SET title = 'Blue Train shellac' WHERE id = 'L1'");
  EXPECT_EQ(matches("shellac"), std::vector<std::string>{"L1"});
  EXPECT_TRUE(matches("vinyl").empty());
  exec("UPDATE listings SET ebay_location = 'Leeds' WHERE id = 'L2'");
  // The location is part of the details text, so a change to a column other than the title must
  // reach the index too. The search is in lower case because the full-text tokenizer folds case.
  EXPECT_EQ(matches("leeds"), std::vector<std::string>{"L2"});

  exec("DELETE FROM listings WHERE id = 'L2'");
  EXPECT_TRUE(matches("giant").empty());
  EXPECT_EQ(text("SELECT count(*) FROM listings_fts"), "1");
  // A plain count could still be 1 with a row left under the wrong rowid; the join shows that the
  // remaining row belongs to the remaining listing.
  EXPECT_EQ(text("SELECT count(*) FROM listings_fts JOIN listings ON listings.rowid = listings_fts.rowid"), "1");
}

TEST_F(ListingsSchema, SearchDocumentFollowsTheWorkedExamples) {
  ensure();
  exec(kInsertTemplate);
  // The payment list is set to '[]' to keep the CreditCard default out of this document; L2 below
  // leaves the default in place.
  exec(insert_listing_sql("L1", "a",
                          {{"condition", "'Used'"},
                           {"price", "12.5"},
                           {"category_name", "'Records'"},
                           {"category_id", "'617'"},
                           {"ebay_payment_methods_json", "'[]'"}}));
  // Two spaces stand between name and id: a part with no value still leaves its separator inside
  // the text.
  EXPECT_EQ(fts("category", "L1"), "Records  617");
  EXPECT_EQ(fts("item_specifics", "L1"), "");
  // The price 12.5 is written with two decimals, as 12.50, and EBAY_US loses its underscore.
  EXPECT_EQ(fts("details", "L1"),
            "Condition Used Price 12.50 Quantity 1 Listing type FixedPriceItem Listing duration GTC Country US "
            "Currency USD Dispatch time 3 Shipping type Flat Marketplace EBAY US");

  exec(insert_listing_sql("L2", "b"));
  // L2 has price 0 and an empty condition, so both segments vanish together with their labels and
  // the text starts at Quantity.
  EXPECT_EQ(fts("details", "L2"),
            "Quantity 1 Listing type FixedPriceItem Listing duration GTC Country US Currency USD Dispatch time 3 "
            "Shipping type Flat Payment methods [\"CreditCard\"] Marketplace EBAY US");
}

// Each case changes one column of an otherwise default listing. For a JSON list, the text is
// trimmed and compared with "[]": ' [] ' counts as empty, while '[ ]' does not and is indexed as
// it stands.
TEST_F(ListingsSchema, DetailSegmentsAppearOnlyWhenTheirColumnQualifies) {
  ensure();
  exec(kInsertTemplate);
  struct Case {
    const char* column;
    const char* value;
    const char* fragment;
    bool present;
  } cases[] = {
      {"price", "-1", " Price ", false},
      {"ebay_quantity", "0", "Quantity", false},
      {"ebay_dispatch_time_max", "0", "Dispatch time", false},
      {"ebay_site_id", "3", " Site 3 ", true},
      {"ebay_package_length", "0.0", " Package length 0.0 ", true},
      {"ebay_package_weight_minor", "2", " Package weight 2.0 ", true},
      {"ebay_shipping_services_json", "' [] '", "Shipping services", false},
      {"ebay_shipping_services_json", "'[ ]'", " Shipping services [ ] ", true},
      {"ebay_shipping_services_json", "'[\"UPS_Ground\"]'", " Shipping services [\"UPS Ground\"] ", true},
      {"condition", "'   '", "Condition", false},
      {"ebay_sku", "'  '", "SKU", false},
      {"ebay_returns_within_option", "'Days_30'", " Returns within Days 30 ", true},
      {"ebay_buy_it_now_price", "0", " Buy It Now price 0.00 ", true},
      // The label-only segments end in a space, so two spaces follow them.
      {"ebay_shipping_free", "1", " Free shipping yes  Payment methods", true},
      {"ebay_best_offer_enabled", "1", " Best offer enabled yes  ", false},
      {"ebay_promotion_general_enabled", "1", " General promotion enabled 0.00 FIXED", true},
      {"ebay_promotion_priority_enabled", "1", " Priority promotion enabled budget 0.00 max CPC 0.00", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The ids follow the position in the table, starting at L0. The check on L14 after the loop
    // relies on best offer being the fifteenth case, so new cases belong at the end.
    std::string id = "L" + std::to_string(n++);
    exec(insert_listing_sql(id, "t", {{c.column, c.value}}));
    // Stored details have no outer spaces, so one is added at each end to let a fragment such as "
    // Site 3 " match as whole words wherever it stands. Best offer comes last and gets just this
    // one space, which is why its fragment with two is absent.
    std::string details = " " + fts("details", id) + " ";
    EXPECT_EQ(details.find(c.fragment) != std::string::npos, c.present)
        << c.column << "=" << c.value << ": " << details;
  }
  // Best offer is the last default segment here, so its trailing space is trimmed away.
  EXPECT_TRUE(fts("details", "L14").ends_with("Marketplace EBAY US Best offer enabled yes"));

  exec(insert_listing_sql("P", "t", {{"category_path", "'Music > CDs'"}}));
  // With only the path set, the separators around the missing name and id are trimmed off the
  // ends.
  EXPECT_EQ(fts("category", "P"), "Music > CDs");
}

// The values are picked to exercise number formats, underscores and optional segments, so that a
// difference between the two sets of triggers would show in the text.
TEST_F(ListingsSchema, BaselineTriggersIndexExactlyWhatTheCurrentTriggersIndex) {
  apply_baseline();
  exec(kInsertTemplate);
  exec(insert_listing_sql("L1", "Love Supreme",
                          {{"condition", "'Like_New'"},
                           {"price", "9.999"},
                           {"ebay_sku", "'S1'"},
                           {"ebay_item_id", "'123'"},
                           {"ebay_shipping_free", "1"},
                           {"ebay_package_depth", "3.25"},
                           {"ebay_refund_option", "'Money_Back'"},
                           {"ebay_reserve_price", "5"},
                           {"ebay_site_id", "77"},
                           {"ebay_promotion_priority_enabled", "1"},
                           {"ebay_promotion_priority_max_cpc", "0.4"},
                           {"category_name", "'Jazz'"},
                           {"item_specifics_json", "'{\"Record_Label\":\"Impulse\"}'"}}));
  // Taken before ensure(), while the row is still the one the baseline's insert trigger wrote.
  Json indexed_by_baseline = data_dump()["listings_fts"];
  ensure();
  // Changes no value but fires the update trigger, which writes the document again. Without it the
  // old row would stay, since an index of the current shape is kept, and the comparison would
  // prove nothing.
  exec("UPDATE listings SET title = title");
  EXPECT_EQ(data_dump()["listings_fts"], indexed_by_baseline);
}

TEST_F(ListingsSchema, IndexOfAnotherShapeIsRebuiltAndRefilled) {
  // One shape lacks a column, one has a column too many, and one differs only in the case of a
  // name.
  const char* shapes[] = {
      "CREATE VIRTUAL TABLE listings_fts USING fts5(id, title, description, category, details)",
      "CREATE VIRTUAL TABLE listings_fts USING fts5(id, title, description, category, details, item_specifics, extra)",
      "CREATE VIRTUAL TABLE listings_fts USING fts5(id, Title, description, category, details, item_specifics)",
  };
  for (const char* shape : shapes) {
    // Gives each shape a database of its own, since the fixture otherwise sets one up per test.
    TearDown();
    SetUp();
    ensure();
    exec(kInsertTemplate);
    exec(insert_listing_sql("L1", "Ascension"));
    exec(insert_listing_sql("L2", "Crescent"));
    // The replacement index starts empty although two listings exist, so the hits below can only
    // come from a refill.
    exec("DROP TABLE listings_fts");
    exec(shape);
    ensure();
    EXPECT_EQ(columns("listings_fts"),
              (std::vector<std::string>{"id", "title", "description", "category", "details", "item_specifics"}));
    EXPECT_EQ(matches("crescent"), std::vector<std::string>{"L2"}) << shape;
    // Exactly two rows: the refill must not index a listing twice.
    EXPECT_EQ(text("SELECT count(*) FROM listings_fts"), "2") << shape;
  }
}

TEST_F(ListingsSchema, IndexOfTheCurrentShapeKeepsItsRows) {
  ensure();
  exec(kInsertTemplate);
  exec(insert_listing_sql("L1", "Ascension"));
  // Text that no trigger would produce marks the row; if ensure() refilled the index, the mark
  // would be gone.
  exec("UPDATE listings_fts SET details = 'written by an older build' WHERE id = 'L1'");
  ensure();
  EXPECT_EQ(fts("details", "L1"), "written by an older build");
  EXPECT_EQ(text("SELECT count(*) FROM listings_fts"), "1");
}

TEST_F(ListingsSchema, MissingIndexWithNoListingsIsCreatedEmpty) {
  ensure();
  exec("DROP TABLE listings_fts");
  ensure();
  EXPECT_EQ(text("SELECT count(*) FROM listings_fts"), "0");
  // The triggers sit on listings, not on the index, and after the index has been dropped and
  // created again there must still be one of each.
  EXPECT_EQ(object_names("trigger"), (std::vector<std::string>{"listings_ad", "listings_ai", "listings_au"}));
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
