// Flattened members: a member that is itself a record has its fields read and
// written as the enclosing record's own, in JSON objects, in the array form and
// in database rows; keys as declared or in camelCase.

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/column_reader.hpp"
#include "db/sqlite.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace records = kerbonix::records;
namespace db = kerbonix::db;
using kerbonix::Json;

namespace flattened {

// Checks that a record nested in another is encoded and decoded as if its fields were declared
// directly in the outer one. The `kFields` tables describe the chain: Offer flattens Delivery,
// which flattens Parcel, and the same tables drive JSON objects, JSON arrays and SQLite rows.
// Several tests share `kOffer`, whose text, seven-element array and database row must all give
// back the same value. OfferForm reuses the Delivery table under camelCase keys. Failures are
// compared as exact messages, with an empty message for success.
struct Parcel {
  std::optional<double> parcel_weight;
  std::string parcel_size;
  friend bool operator==(const Parcel&, const Parcel&) = default;
};

// Holds a flattened member of its own: the parcel's fields come after the cost.
struct Delivery {
  std::string ship_service;
  double ship_cost = 0;
  Parcel parcel;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

struct Offer {
  std::string id;
  Delivery delivery;
  bool done = false;
  std::optional<std::string> note;
  friend bool operator==(const Offer&, const Offer&) = default;
};

struct OfferForm {
  std::string id;
  Delivery delivery;
  friend bool operator==(const OfferForm&, const OfferForm&) = default;
};

}  // namespace flattened

namespace kerbonix::records {
// The size carries a default: left out, it becomes "M". The weight needs none in JSON, where an
// absent optional reads as empty.
template <>
inline constexpr auto kFields<flattened::Parcel> =
    fields("Parcel", field("parcel_weight", &flattened::Parcel::parcel_weight),
           field("parcel_size", &flattened::Parcel::parcel_size, default_to("M")));
// The alias is a second spelling accepted on reading; writing and error messages keep `ship_cost`.
// The array form depends on the parcel being flattened last.
template <>
inline constexpr auto kFields<flattened::Delivery> =
    fields("Delivery", field("ship_service", &flattened::Delivery::ship_service),
           field("ship_cost", &flattened::Delivery::ship_cost, alias("cost_of_shipping")),
           flatten(&flattened::Delivery::parcel));
// Position matters: with the delivery expanded between `id` and `done`, the order is id, two
// shipping fields, two parcel fields, done, note.
template <>
inline constexpr auto kFields<flattened::Offer> =
    fields("Offer", field("id", &flattened::Offer::id), flatten(&flattened::Offer::delivery),
           field("done", &flattened::Offer::done, default_value), field("note", &flattened::Offer::note));
// The key style is chosen where the member is flattened, so one Delivery table serves snake_case
// in Offer and camelCase here, down to the nested parcel and the alias.
template <>
inline constexpr auto kFields<flattened::OfferForm> =
    fields("OfferForm", field("id", &flattened::OfferForm::id),
           flatten(&flattened::OfferForm::delivery, camel_case_keys));
}  // namespace kerbonix::records

namespace {

using flattened::Offer;
using flattened::OfferForm;

// Gives an empty string for success, so one equality check covers both the cases that read and
// those that fail.
template <class T>
std::string message_of(const kerbonix::Result<T>& r) {
  return r ? std::string() : r.error().message;
}

const Offer kOffer{"o1", {"post", 2.5, {1.5, "S"}}, true, std::nullopt};
constexpr std::string_view kOfferText =
    R"({"id":"o1","ship_service":"post","ship_cost":2.5,"parcel_weight":1.5,"parcel_size":"S","done":true,"note":null})";

TEST(FlattenedMembers, FieldsStandWhereTheMemberStandsAndReadBack) {
  EXPECT_EQ(records::encode_text(kOffer), kOfferText) << "one flat object, the parts' fields in their place";

  auto back = records::decode_text<Offer>(kOfferText);
  // Stops the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(back) << message_of(back);
  EXPECT_EQ(*back, kOffer);

  // The array form is flat as well: one element per field, in the same order.
  auto from_array = records::decode_text<Offer>(R"(["o1","post",2.5,1.5,"S",true,null])");
  ASSERT_TRUE(from_array) << message_of(from_array);
  EXPECT_EQ(*from_array, kOffer);
  // The expected length counts flattened fields: 1 for `id`, 4 for the delivery and 2 for `done`
  // and `note` make 7.
  EXPECT_EQ(message_of(records::decode<Offer>(Json::parse(R"(["o1","post"])"))),
            "invalid length 2, expected struct Offer with 7 elements");
}

TEST(FlattenedMembers, CamelCaseKeysAreDerivedFromTheDeclaredOnes) {
  const OfferForm form{"f1", {"post", 2.5, {std::nullopt, "L"}}};
  EXPECT_EQ(records::encode_text(form),
            R"({"id":"f1","shipService":"post","shipCost":2.5,"parcelWeight":null,"parcelSize":"L"})");

  auto by_alias = records::decode<OfferForm>(
      Json::parse(R"({"id":"f1","shipService":"post","costOfShipping":2.5,"parcelWeight":null,"parcelSize":"L"})"));
  ASSERT_TRUE(by_alias) << message_of(by_alias);
  EXPECT_EQ(*by_alias, form) << "the alias is read in camelCase too";

  // The declared spellings are not the form's keys: they are skipped like any unknown key.
  EXPECT_EQ(message_of(records::decode<OfferForm>(Json::parse(
                R"({"id":"f1","ship_service":"post","shipCost":1,"parcelWeight":null})"))),
            "missing field `shipService`");
}

TEST(FlattenedMembers, AKeyTwiceIsRefusedAcrossTheParts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Duplicates are looked for in the text, because a parsed Json object keeps one value per key.
  // The column is that of the repeated key's closing quote: `{"id":"o",` takes 10 characters,
  // `"ship_service":"a",` 19 more, and the 14 of the second key end at 43. An alias counts as the
  // same field, so the second case names `ship_cost`.
  const Case cases[] = {
      {R"({"id":"o","ship_service":"a","ship_service":"b","ship_cost":1,"parcel_weight":null,"note":null})",
       "duplicate field `ship_service` at line 1 column 43"},
      {R"({"id":"o","ship_service":"a","ship_cost":1,"cost_of_shipping":2,"parcel_weight":null,"note":null})",
       "duplicate field `ship_cost` at line 1 column 61"},
      {R"({"id":"o","ship_service":"a","ship_cost":1,"parcel_weight":1,"parcel_weight":2,"note":null})",
       "duplicate field `parcel_weight` at line 1 column 76"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(records::decode_text<Offer>(c.text)), c.message) << c.text;
}

TEST(FlattenedMembers, MissingAndUnknownKeysFollowTheFieldsOwnRules) {
  struct Case {
    const char* json;
    const char* message;  // empty when the object reads
  };
  // The text under `Ship_cost` would be a type error if keys were matched without regard to case.
  const Case cases[] = {
      // A part's defaulted and optional fields may be left out.
      {R"({"id":"o","ship_service":"a","ship_cost":1,"note":null})", ""},
      // Its required ones may not, and are named in declaration order.
      {R"({"id":"o","note":null})", "missing field `ship_service`"},
      {R"({"id":"o","ship_service":"a","note":null})", "missing field `ship_cost`"},
      // The member's own name is no key: a nested object is skipped as unknown.
      {R"({"id":"o","delivery":{"ship_service":"a","ship_cost":1},"note":null})", "missing field `ship_service`"},
      // Unknown keys are skipped with their values.
      {R"({"id":"o","ship_service":"a","ship_cost":1,"note":"n","extra":[1,2],"Ship_cost":"x"})", ""},
      {R"({"id":"o","ship_service":"a","ship_cost":"1","note":null})",
       "invalid type: string \"1\", expected f64"},
  };
  for (const Case& c : cases) {
    auto r = records::decode<Offer>(Json::parse(c.json));
    EXPECT_EQ(message_of(r), c.message) << c.json;
  }
  auto r = records::decode<Offer>(Json::parse(R"({"id":"o","ship_service":"a","ship_cost":1,"note":null})"));
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_EQ(r->delivery.parcel.parcel_size, "M") << "an absent defaulted field of a part takes its default";
  EXPECT_FALSE(r->delivery.parcel.parcel_weight);
  EXPECT_FALSE(r->done);
}

class FlattenedRows : public ::testing::Test {
 protected:
  // The row holds the values of `kOffer` in SQLite's types: `done` as 1, the absent note as NULL.
  // A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c) << c.error().message;
    conn_ = std::move(*c);
    ASSERT_TRUE(conn_.exec("CREATE TABLE offers (id TEXT, ship_service TEXT, ship_cost REAL, parcel_weight REAL, "
                           "parcel_size TEXT, done INTEGER, note TEXT)"));
    ASSERT_TRUE(conn_.exec("INSERT INTO offers VALUES ('o1', 'post', 2.5, 1.5, 'S', 1, NULL)"));
  }

  kerbonix::Result<Offer> read(std::string_view select) {
    auto rows = conn_.query(std::string(select));
    EXPECT_TRUE(rows && rows->size() == 1);
    return db::read_row<Offer>(rows->front());
  }

  // An in-memory database lasts as long as its connection, and each test gets its own fixture
  // object, so no test sees another's table.
  db::Connection conn_;
};

TEST_F(FlattenedRows, ThePartsColumnsAreFoundByName) {
  auto in_order = read("SELECT * FROM offers");
  ASSERT_TRUE(in_order) << message_of(in_order);
  EXPECT_EQ(*in_order, kOffer);

  // No column stands at its declared position here, so reading by index would fail.
  auto shuffled = read("SELECT note, parcel_size, done, ship_cost, id, parcel_weight, ship_service FROM offers");
  ASSERT_TRUE(shuffled) << message_of(shuffled);
  EXPECT_EQ(*shuffled, kOffer);
}

TEST_F(FlattenedRows, APartsMissingColumnIsNamedUnlessItHasADefault) {
  EXPECT_EQ(message_of(read("SELECT id, ship_service, parcel_weight, parcel_size, done, note FROM offers")),
            "column `ship_cost` is missing from the row");
  auto r = read("SELECT id, ship_service, ship_cost, parcel_weight, done, note FROM offers");
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_EQ(r->delivery.parcel.parcel_size, "M");
  // `parcel_size` is missing too but has a default, so the complaint is about the text literal
  // selected as the cost.
  EXPECT_EQ(message_of(read("SELECT id, ship_service, 'x' AS ship_cost, parcel_weight, done, note FROM offers")),
            "column `ship_cost` holds TEXT, expected REAL");
}

}  // namespace
