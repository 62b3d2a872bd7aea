// Decoding records and values from JSON values and JSON text: absence rules,
// defaults, aliases, array form, number forms, enums and variants, and the exact
// message of every failure.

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

// The worked example: a required text, an optional integer, a flag defaulting to false.
struct R {
  // No default and not optional, so an object without this key fails with a missing-field message,
  // and an array must hold at least its first element.
  std::string a;
  // In object form an absent key and a null both read as no value. In array form the element still
  // has to be there, because the field declares no default.
  std::optional<std::int64_t> b;
  // The initial value is the opposite of the declared default, which is false. A decoder that left
  // the member alone when the key is absent would give true and be noticed.
  bool c = true;
};

// alpha sorts before zeta, so naming zeta first for an empty object shows that the search for
// missing fields walks the declaration and not the sorted keys.
struct Declared {  // required fields declared in an order other than key order
  std::string zeta;
  std::string alpha;
};

// The three enums have two, seven and one enumerators because the unknown-variant message words
// its list differently for each length: "expected x or y", "expected one of x, y, z" and plain
// "expected x".
enum class Outcome { committed, superseded };
enum class Status { idle, running, success, empty, no_match, failed, unavailable };
enum class Lonely { only };

// Each defaulted member starts with a value other than its declared default: superseded against
// committed, "set" against no value, an empty list against one entry, 0 against 500. A member that
// merely kept its initial value would therefore show. status is the one field without a default.
struct Defaults {
  Outcome outcome = Outcome::superseded;
  std::string status;
  std::optional<std::string> tree = "set";
  std::vector<std::string> notes;
  std::int64_t limit = 0;
};

// created_at has an alias but no default, while support_count has both. That difference decides
// where the array form may stop.
struct Candidate {
  std::string source;
  std::optional<std::string> created_at;
  std::int64_t support_count = 0;
};

// raw takes a whole JSON value, null included, whereas extra reads null as no value.
struct Holder {
  Json raw;
  std::optional<Json> extra;
};

// n has no default, so an empty object inside a list raises a missing-field error one level below
// the record being decoded.
struct Inner {
  std::int64_t n = 0;
};
struct Outer {
  std::vector<Inner> items;
  std::map<std::string, std::string> labels;
};

// All members have defaults, so a table row can give a single key and reach the decoder of just
// that number type.
struct Numbers {
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  double f64 = 0;
};

// Variants.
struct Results {};
struct CandidateScope {
  std::string key;
};
struct LotScope {
  std::int64_t index = 0;
};
using Scope = std::variant<Results, CandidateScope, LotScope>;

// Neither this type nor Results has a field list below. They are alternatives without content,
// which is why Message takes ping as a bare text.
struct Ping {};
struct Point {
  std::int64_t x = 0;
};
using Message = std::variant<Ping, std::string, Point>;
using Loose = std::variant<std::int64_t, std::string>;

// A field whose JSON form is its own: an identifier given as a number or a text.
struct IdAsText {
  // The node's kind picks the form: an unsigned integer becomes its decimal text, so 42 gives
  // "42", a string is taken unchanged, and other kinds fail with the wording given here. An empty
  // return value means success, and out is written on the successful paths only. records::Status
  // is the library's result type, not the Status enum above.
  static records::Status decode(records::Node n, std::string& out) {
    if (n.kind() == records::Node::Kind::unsigned_integer) {
      out = std::to_string(n.unsigned_integer());
      return {};
    }
    if (n.kind() != records::Node::Kind::string) return kerbonix::fail(records::invalid_type(n, "an identifier"));
    out = n.string();
    return {};
  }
  // The added prefix makes the codec's work visible: an id of "7" is written as "id:7", which the
  // ordinary string encoding could not produce. Decoding does not strip it, so the two directions
  // are not inverses.
  static void encode(Json& out, const std::string& v) { out = "id:" + v; }
};
struct Tagged {
  std::string id;
};

}  // namespace

// These specialisations belong to a template in kerbonix::records, so they must be written in a
// namespace that encloses it. That is why the unnamed namespace closes before them and reopens
// after them. Each must also appear before the first use that would instantiate it.
template <>
inline constexpr auto kerbonix::records::kFields<Tagged> =
    records::fields("Tagged", records::field("id", &Tagged::id, records::codec<IdAsText>));
// The order of the fields is part of the format: it gives the array positions (a is 0, b is 1, c
// is 2) and the order in which missing fields are looked for.
template <>
inline constexpr auto kerbonix::records::kFields<R> =
    records::fields("R", records::field("a", &R::a), records::field("b", &R::b),
                    records::field("c", &R::c, records::default_value));
template <>
inline constexpr auto kerbonix::records::kFields<Declared> = records::fields(
    "Declared", records::field("zeta", &Declared::zeta), records::field("alpha", &Declared::alpha));
// Texts are matched to enumerators by position, with no enumerator written beside its text.
// Reordering or inserting enumerators needs the same change here, or values would silently swap
// names.
template <>
inline constexpr auto kerbonix::records::kEnumTexts<Outcome> = records::enum_texts<Outcome>("committed", "superseded");
template <>
inline constexpr auto kerbonix::records::kEnumTexts<Status> = records::enum_texts<Status>(
    "idle", "running", "success", "empty", "no_match", "failed", "unavailable");
template <>
inline constexpr auto kerbonix::records::kEnumTexts<Lonely> = records::enum_texts<Lonely>("only");
// Three ways to state a default: a constant through default_to, the empty value of the type
// through default_value, and a function through default_with. The list needs the function because
// a vector holding elements cannot be kept in a constexpr object.
template <>
inline constexpr auto kerbonix::records::kFields<Defaults> = records::fields(
    "Defaults", records::field("outcome", &Defaults::outcome, records::default_to(Outcome::committed)),
    records::field("status", &Defaults::status),
    records::field("tree", &Defaults::tree, records::default_value),
    records::field("notes", &Defaults::notes,
                   records::default_with([] { return std::vector<std::string>{"none yet"}; })),
    records::field("limit", &Defaults::limit, records::default_to(500)));
// The first name is the field's own key, used when encoding and in messages; the alias is a second
// key accepted when decoding.
template <>
inline constexpr auto kerbonix::records::kFields<Candidate> = records::fields(
    "Candidate", records::field("source", &Candidate::source),
    records::field("createdAt", &Candidate::created_at, records::alias("created_at")),
    records::field("supportCount", &Candidate::support_count, records::alias("support_count"),
                   records::default_value));
template <>
inline constexpr auto kerbonix::records::kFields<Holder> =
    records::fields("Holder", records::field("raw", &Holder::raw), records::field("extra", &Holder::extra));
template <>
inline constexpr auto kerbonix::records::kFields<Inner> = records::fields("Inner", records::field("n", &Inner::n));
// With labels defaulted, the tests can leave it out when they aim at a fault inside items.
template <>
inline constexpr auto kerbonix::records::kFields<Outer> = records::fields(
    "Outer", records::field("items", &Outer::items), records::field("labels", &Outer::labels, records::default_value));
template <>
inline constexpr auto kerbonix::records::kFields<Numbers> = records::fields(
    "Numbers", records::field("i64", &Numbers::i64, records::default_value),
    records::field("u64", &Numbers::u64, records::default_value),
    records::field("u32", &Numbers::u32, records::default_value),
    records::field("i32", &Numbers::i32, records::default_value),
    records::field("f64", &Numbers::f64, records::default_value));
template <>
inline constexpr auto kerbonix::records::kFields<CandidateScope> =
    records::fields("CandidateScope", records::field("key", &CandidateScope::key));
template <>
inline constexpr auto kerbonix::records::kFields<LotScope> =
    records::fields("LotScope", records::field("index", &LotScope::index));
// After the name and the tag key come the tag texts, in the order of the variant's alternatives.
// The third text, discogs_lot, thus selects LotScope although the two names differ.
template <>
inline constexpr auto kerbonix::records::kVariant<Scope> =
    records::internally_tagged("Scope", "kind", "results", "candidate", "discogs_lot");
template <>
inline constexpr auto kerbonix::records::kFields<Point> = records::fields("Point", records::field("x", &Point::x));
// Here the text is itself the key around the content, as in {"text": "hi"}, so no tag key is
// given. The texts again follow the order of the alternatives.
template <>
inline constexpr auto kerbonix::records::kVariant<Message> = records::externally_tagged("Message", "ping", "text", "point");
// With no texts to choose by, the order of the alternatives in Loose decides which one is tried
// first.
template <>
inline constexpr auto kerbonix::records::kVariant<Loose> = records::untagged("Loose");

namespace {

// A JSON value whose members keep their written order, as the command layer hands them over.
Json value(std::string_view text) { return Json::parse(text); }

// Turns a result into one text to compare. Success yields "<decoded>", so an input that is wrongly
// accepted shows as a mismatch and the error of a successful result is not touched.
template <class T>
std::string error_of(const kerbonix::Result<T>& r) {
  return r ? std::string("<decoded>") : r.error().message;
}

// message is the complete expected text, or "<decoded>" in a row whose input must be accepted.
struct ErrorCase {
  const char* json;
  const char* message;
};

// ---- the worked example and object-form rules ----

TEST(RecordObjectForm, WorkedExampleDecodes) {
  auto r = records::decode<R>(value(R"({"c": true, "a": "x"})"));
  // ASSERT rather than EXPECT, because the lines after it dereference the result; a failed decode
  // has to end the test here.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->a, "x");
  EXPECT_FALSE(r->b);
  EXPECT_TRUE(r->c);

  r = records::decode<R>(value(R"({"a": "x", "b": null})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->b);
  EXPECT_FALSE(r->c) << "an absent defaulted field takes its default, not the member's initial value";

  // Unknown keys and keys differing only in case are skipped with their values.
  r = records::decode<R>(value(R"({"A": 1, "a": "y", "foo": [1, {"a": 2}], "C": "no"})"));
  // Had "A" or "C" been matched without regard to case, the number 1 or the text "no" would have
  // caused a type error. Success shows that both were skipped, and c falls back to false.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->a, "y");
  EXPECT_FALSE(r->c);
}

// The texts are first parsed into JSON values, so these messages carry no position. The DecodeText
// tests below cover the same faults with line and column.
TEST(RecordObjectForm, FailuresNameTheFirstFaultExactly) {
  const ErrorCase cases[] = {
      {R"({"b": 1})", "missing field `a`"},
      {R"({"a": "x", "c": null})", "invalid type: null, expected a boolean"},
      {R"({"a": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"a": null})", "invalid type: null, expected a string"},
      // A faulty entry is reported before a missing field.
      {R"({"b": true})", "invalid type: boolean `true`, expected i64"},
      // Entries are met in key order, whatever order the value holds them in.
      {R"({"b": "x", "a": 5})", "invalid type: integer `5`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct R"},
      {R"(3.5)", "invalid type: floating point `3.5`, expected struct R"},
      {R"(null)", "invalid type: null, expected struct R"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(records::decode<R>(value(c.json))), c.message) << c.json;
  }
}

// With zeta supplied the search moves on to alpha, so one missing field is reported at a time.
TEST(RecordObjectForm, MissingRequiredFieldsAreNamedInDeclarationOrder) {
  EXPECT_EQ(error_of(records::decode<Declared>(value("{}"))), "missing field `zeta`");
  EXPECT_EQ(error_of(records::decode<Declared>(value(R"({"zeta": "z"})"))), "missing field `alpha`");
}

TEST(RecordObjectForm, ErrorsInsideNestedValuesCarryNoPath) {
  // The fault sits in the third list element, yet the message gives neither the index nor the key;
  // callers cannot learn the place from it.
  EXPECT_EQ(error_of(records::decode<Outer>(value(R"({"items": [{"n": 1}, {"n": 2}, {"n": "3"}]})"))),
            "invalid type: string \"3\", expected i64");
  EXPECT_EQ(error_of(records::decode<Outer>(value(R"({"items": [{"n": 1}, {}]})"))), "missing field `n`");
  EXPECT_EQ(error_of(records::decode<Outer>(value(R"({"items": [], "labels": {"a": "x", "b": 2}})"))),
            "invalid type: integer `2`, expected a string");
  // An array is accepted in place of a record but not in place of a map, because a map has no
  // declared order to give its elements names.
  EXPECT_EQ(error_of(records::decode<Outer>(value(R"({"items": [], "labels": []})"))),
            "invalid type: sequence, expected a map");
  EXPECT_EQ(error_of(records::decode<Outer>(value(R"({"items": null})"))), "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of(records::decode<Outer>(value(R"({"items": [7]})"))),
            "invalid type: integer `7`, expected struct Inner");
}

// ---- array form ----

TEST(RecordArrayForm, ElementsFollowDeclarationOrder) {
  // Two elements are enough for three fields, since c at position 2 has a default.
  auto r = records::decode<R>(value(R"(["x", 2])"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->a, "x");
  EXPECT_EQ(r->b, 2);
  EXPECT_FALSE(r->c);

  // One element is too few because b, at position 1, has no default. The reported length is where
  // reading ran out, while the count after "with" is the number of declared fields.
  const ErrorCase cases[] = {
      {R"(["x"])", "invalid length 1, expected struct R with 3 elements"},
      {R"([])", "invalid length 0, expected struct R with 3 elements"},
      {R"(["x", null, true, 4])", "invalid length 4, expected fewer elements in array"},
      {R"([5, 2])", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(records::decode<R>(value(c.json))), c.message) << c.json;
  }
  // A record with one field uses the singular "element" in the message.
  EXPECT_EQ(error_of(records::decode<Inner>(value("[]"))), "invalid length 0, expected struct Inner with 1 element");
}

TEST(RecordArrayForm, DefaultsFillOnlyTheEndAndCountPositions) {
  // A defaulted first element does not shorten the array: the required second is position 1.
  EXPECT_EQ(error_of(records::decode<Defaults>(value("[]"))), "invalid length 1, expected struct Defaults with 5 elements");
  // The first two positions are given and the last three, tree, notes and limit, come from their
  // defaults.
  auto d = records::decode<Defaults>(value(R"(["superseded", "ok"])"));
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->outcome, Outcome::superseded);
  EXPECT_FALSE(d->tree) << "an optional field's default is no value";
  EXPECT_EQ(d->notes, std::vector<std::string>{"none yet"});
  EXPECT_EQ(d->limit, 500);
}

TEST(RecordArrayForm, AnOptionalFieldWithoutDefaultStillNeedsItsElement) {
  // b is optional but has no default: the array must reach it.
  EXPECT_EQ(error_of(records::decode<Candidate>(value(R"(["s"])"))),
            "invalid length 1, expected struct Candidate with 3 elements");
  // An explicit null fills position 1, and support_count at position 2 may then be left out
  // because it has a default.
  auto c = records::decode<Candidate>(value(R"(["s", null])"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->created_at);
  EXPECT_EQ(c->support_count, 0);
}

// ---- defaults ----

TEST(FieldDefaults, AbsentTakesTheDefaultButNullIsRefused) {
  auto d = records::decode<Defaults>(value(R"({"status": "ok"})"));
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->outcome, Outcome::committed);
  EXPECT_FALSE(d->tree);
  EXPECT_EQ(d->notes, std::vector<std::string>{"none yet"});
  EXPECT_EQ(d->limit, 500);

  // A defaulted optional takes null as no value.
  d = records::decode<Defaults>(value(R"({"status": "ok", "tree": null, "notes": []})"));
  ASSERT_TRUE(d) << d.error();
  EXPECT_FALSE(d->tree);
  // The default stands in for an absent key, not for an empty list: a list that was given empty
  // stays empty.
  EXPECT_TRUE(d->notes.empty());

  // A null for a defaulted field goes to the decoder of the field's type, so the wording changes
  // with the type: an enum expects a string or map, a list a sequence, a number i64.
  EXPECT_EQ(error_of(records::decode<Defaults>(value(R"({"status": "ok", "outcome": null})"))),
            "invalid type: null, expected string or map");
  EXPECT_EQ(error_of(records::decode<Defaults>(value(R"({"status": "ok", "notes": null})"))),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of(records::decode<Defaults>(value(R"({"status": "ok", "limit": null})"))),
            "invalid type: null, expected i64");
}

// ---- aliases ----

TEST(FieldAliases, EitherKeyFillsTheFieldButNotBoth) {
  // The aliases fill the members exactly as the fields' own keys would.
  auto c = records::decode<Candidate>(value(R"({"source": "s", "created_at": "t", "support_count": 3})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->created_at, "t");
  EXPECT_EQ(c->support_count, 3);

  c = records::decode<Candidate>(value(R"({"source": "s", "createdAt": "u"})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->created_at, "u");

  // Both spellings: the duplicate names the field's own key, whichever is met second.
  EXPECT_EQ(error_of(records::decode<Candidate>(value(R"({"source": "s", "created_at": "a", "createdAt": "b"})"))),
            "duplicate field `createdAt`");
  // A JSON value is walked in key order, and "C" sorts before "_", so supportCount is met first
  // and the alias second. The message still names supportCount.
  EXPECT_EQ(error_of(records::decode<Candidate>(value(R"({"source": "s", "supportCount": 1, "support_count": 2})"))),
            "duplicate field `supportCount`");
  // An alias never stands in for a different case.
  c = records::decode<Candidate>(value(R"({"source": "s", "Created_at": "x"})"));
  // Created_at matches neither spelling, so it is skipped like an unknown key and the optional
  // field stays empty.
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->created_at);
}

// ---- number forms ----

TEST(NumberForms, IntegersAreRangeCheckedAndNeverConvertedFromFloatsOrTexts) {
  // "Invalid value" means the right kind but out of range, "invalid type" the wrong kind.
  // 9223372036854775808 is one above the i64 limit but still parses as an unsigned integer, so it
  // is a range fault. 18446744073709551616 is one above the u64 limit, parses as a float and so
  // becomes a type fault. 3.0 and 1e3 are floats by their writing although their values are whole.
  const ErrorCase cases[] = {
      {R"({"i64": 3.0})", "invalid type: floating point `3.0`, expected i64"},
      {R"({"i64": "12"})", "invalid type: string \"12\", expected i64"},
      {R"({"i64": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i64": 18446744073709551616})", "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {R"({"u64": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"u64": 1e3})", "invalid type: floating point `1000.0`, expected usize"},
      {R"({"u32": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"i32": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"f64": "1.5"})", "invalid type: string \"1.5\", expected f64"},
      {R"({"f64": null})", "invalid type: null, expected f64"},
      {R"({"f64": true})", "invalid type: boolean `true`, expected f64"},
      {R"({"f64": 1e-7})", "<decoded>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(records::decode<Numbers>(value(c.json))), c.message) << c.json;
  }

  // Each integer sits at the edge of its type or, for i32, just below zero. The float member takes
  // the integer 3: whole numbers convert to floating point, but not the other way round.
  auto n = records::decode<Numbers>(value(
      R"({"i64": -9223372036854775808, "u64": 18446744073709551615, "u32": 4294967295, "i32": -1, "f64": 3})"));
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->i64, INT64_MIN);
  EXPECT_EQ(n->u64, UINT64_MAX);
  EXPECT_EQ(n->u32, 4294967295u);
  EXPECT_EQ(n->i32, -1);
  EXPECT_EQ(n->f64, 3.0);

  // 32-bit floats round to nearest, and past their range to infinity.
  EXPECT_EQ(records::decode<float>(Json(0.1)).value(), 0.1f);
  // 3.4028235e38 lies slightly above the largest float, about 3.40282347e38, but well within half
  // a step of it, so it rounds down to that value instead of overflowing.
  EXPECT_EQ(records::decode<float>(Json(3.4028235e38)).value(), std::numeric_limits<float>::max());
  // Overflow in the narrowing to 32 bits is not an error here; the sign is kept.
  EXPECT_EQ(records::decode<float>(Json(-1e300)).value(), -std::numeric_limits<float>::infinity());

  // Values built in code hold non-negative integers as signed; they still decode.
  EXPECT_EQ(records::decode<std::uint64_t>(Json(std::int64_t{7})).value(), 7u);
}

TEST(ScalarDecoders, TextsAndBooleansAreNeverConverted) {
  // These values are built directly, without a parse. Besides the refusal, the rows fix how each
  // kind is described: scalars with their content, sequences and maps by kind alone.
  const std::pair<Json, const char*> strings[] = {
      {Json(1), "invalid type: integer `1`, expected a string"},
      {Json(true), "invalid type: boolean `true`, expected a string"},
      {Json::array(), "invalid type: sequence, expected a string"},
      {Json::object(), "invalid type: map, expected a string"},
      {Json(-4), "invalid type: integer `-4`, expected a string"},
      {Json(0.25), "invalid type: floating point `0.25`, expected a string"},
  };
  for (const auto& [v, message] : strings) EXPECT_EQ(error_of(records::decode<std::string>(v)), message) << v.dump();

  // No truth value is read out of a text or a number, not even from "true" or 1.
  EXPECT_EQ(error_of(records::decode<bool>(Json("true"))), "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(error_of(records::decode<bool>(Json(1))), "invalid type: integer `1`, expected a boolean");
  // Control characters, quotes and backslashes are escaped in the description.
  EXPECT_EQ(error_of(records::decode<bool>(Json("a\"b\\c\n\x01"))),
            "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected a boolean");
}

// ---- JSON value members ----

TEST(JsonValueMembers, KeptWholeWithObjectKeysAscending) {
  auto h = records::decode<Holder>(value(R"({"raw": {"z": 1, "a": {"y": [true, {"d": 1, "c": 2}], "b": null}}})"));
  ASSERT_TRUE(h) << h.error();
  // Sorting reaches objects at every depth, including the one inside the list, while the list
  // itself keeps true before the object.
  EXPECT_EQ(h->raw.dump(), R"({"a":{"b":null,"y":[true,{"c":2,"d":1}]},"z":1})");
  EXPECT_FALSE(h->extra);

  // A required JSON value holds null; absent, it is missing.
  h = records::decode<Holder>(value(R"({"raw": null, "extra": null})"));
  ASSERT_TRUE(h) << h.error();
  // For a required JSON value null is content, so a caller cannot treat a null raw as a sign that
  // the key was missing.
  EXPECT_TRUE(h->raw.is_null());
  EXPECT_FALSE(h->extra) << "an optional JSON value takes null as no value";
  EXPECT_EQ(error_of(records::decode<Holder>(value("{}"))), "missing field `raw`");
}

// ---- enums ----

TEST(UnitEnums, StringOrSingleKeyObject) {
  EXPECT_EQ(records::decode<Outcome>(Json("superseded")).value(), Outcome::superseded);
  // The object form names the enumerator by its key, and the key's value has to be null because an
  // enumerator has no content.
  EXPECT_EQ(records::decode<Status>(value(R"({"failed": null})")).value(), Status::failed);

  // An empty object and one with two keys share a message, since both break the single-key rule.
  // That rule comes before the names: two valid names together are still refused. Matching
  // respects case, so Committed is unknown.
  const std::pair<const char*, const char*> cases[] = {
      {R"("Committed")", "unknown variant `Committed`, expected `committed` or `superseded`"},
      {R"({"superseded": 1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"committed": null, "superseded": null})", "invalid value: map, expected map with a single key"},
      {R"({"other": null})", "unknown variant `other`, expected `committed` or `superseded`"},
      {R"(7)", "invalid type: integer `7`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["committed"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& [json, message] : cases) {
    EXPECT_EQ(error_of(records::decode<Outcome>(value(json))), message) << json;
  }
  EXPECT_EQ(error_of(records::decode<Status>(Json("Idle"))),
            "unknown variant `Idle`, expected one of `idle`, `running`, `success`, `empty`, `no_match`, "
            "`failed`, `unavailable`");
  EXPECT_EQ(error_of(records::decode<Lonely>(Json("x"))), "unknown variant `x`, expected `only`");

  // The direct lookup by text takes no JSON and fails with the same message as the decoder, so
  // callers may use either and report alike.
  EXPECT_EQ(records::enum_from_text<Status>("no_match").value(), Status::no_match);
  EXPECT_EQ(error_of(records::enum_from_text<Outcome>("Manual")),
            "unknown variant `Manual`, expected `committed` or `superseded`");
  EXPECT_EQ(records::enum_text(Status::unavailable), "unavailable");
}

// ---- variants ----

TEST(TaggedVariants, InternallyTagged) {
  // The tag may stand anywhere in the object. Here it follows the key member, and the unknown
  // member extra is skipped as in a plain record.
  auto s = records::decode<Scope>(value(R"({"key": "k1", "kind": "candidate", "extra": 1})"));
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(std::holds_alternative<CandidateScope>(*s));
  EXPECT_EQ(std::get<CandidateScope>(*s).key, "k1");
  // key holds a number, which CandidateScope would refuse. Success shows that the members are not
  // looked at once the tag selects an alternative without fields.
  s = records::decode<Scope>(value(R"({"kind": "results", "key": 5})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(std::holds_alternative<Results>(*s)) << "a unit variant ignores other members";

  // The tag is settled first, so an object without kind fails on that even when its other members
  // would fit. There is no array form here, because the tag is found by its key.
  const ErrorCase cases[] = {
      {R"({"key": "k"})", "missing field `kind`"},
      {R"({"kind": 1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind": "nope"})", "unknown variant `nope`, expected one of `results`, `candidate`, `discogs_lot`"},
      {R"({"kind": "candidate"})", "missing field `key`"},
      {R"({"kind": "discogs_lot", "index": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"("results")", "invalid type: string \"results\", expected internally tagged enum Scope"},
      {R"(["candidate", "k"])", "invalid type: sequence, expected internally tagged enum Scope"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(records::decode<Scope>(value(c.json))), c.message) << c.json;
  }
}

TEST(TaggedVariants, ExternallyTagged) {
  auto m = records::decode<Message>(Json("ping"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(std::holds_alternative<Ping>(*m));
  m = records::decode<Message>(value(R"({"text": "hi"})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(std::get<std::string>(*m), "hi");
  // The content under the key is decoded like a record on its own, so Point may arrive in array
  // form: [4] gives x the value 4.
  m = records::decode<Message>(value(R"({"point": [4]})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(std::get<Point>(*m).x, 4);

  // An alternative with content cannot be a bare text, and one without content takes null but not
  // an empty object. The key is compared with case, so Text is not text.
  const ErrorCase cases[] = {
      {R"("text")", "invalid type: unit variant, expected newtype variant"},
      {R"({"ping": {}})", "invalid type: map, expected unit"},
      {R"({"text": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"Text": "x"})", "unknown variant `Text`, expected one of `ping`, `text`, `point`"},
      {R"({"ping": null, "text": "x"})", "invalid value: map, expected map with a single key"},
      {R"(false)", "invalid type: boolean `false`, expected string or map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(records::decode<Message>(value(c.json))), c.message) << c.json;
  }
}

TEST(TaggedVariants, UntaggedTriesAlternativesInOrder) {
  // Nothing is converted on the way, so 5 stops at the integer while "5" fails there and goes on
  // to the text. The errors of the single attempts are dropped in favour of one general message.
  EXPECT_EQ(std::get<std::int64_t>(records::decode<Loose>(Json(5)).value()), 5);
  EXPECT_EQ(std::get<std::string>(records::decode<Loose>(Json("5")).value()), "5");
  EXPECT_EQ(error_of(records::decode<Loose>(Json(true))), "data did not match any variant of untagged enum Loose");
  EXPECT_EQ(error_of(records::decode<Loose>(Json(1.5))), "data did not match any variant of untagged enum Loose");
}

// ---- lists and maps ----

TEST(Collections, ListsKeepOrderAndMapsTakeKeysAsWritten) {
  auto list = records::decode<std::vector<std::string>>(value(R"(["b", "a", "b"])"));
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(error_of(records::decode<std::vector<std::string>>(value(R"(["a", 1, "c"])"))),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of(records::decode<std::vector<std::string>>(Json("a"))), "invalid type: string \"a\", expected a sequence");

  // The spaces and the capital letter in " Key " survive, which is why it and "key" are two
  // entries and not one.
  auto map = records::decode<std::unordered_map<std::string, std::string>>(value(R"({" Key ": "v", "key": "w"})"));
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at(" Key "), "v");

  auto opt = records::decode<std::optional<std::vector<std::int64_t>>>(Json(nullptr));
  ASSERT_TRUE(opt) << opt.error();
  // Two layers are involved: opt says whether decoding worked, *opt whether there is a value. A
  // null gives success with nothing inside.
  EXPECT_FALSE(*opt);
}

TEST(FieldCodecs, AFieldWithItsOwnFormUsesItBothWays) {
  EXPECT_EQ(records::decode<Tagged>(value(R"({"id": 42})")).value().id, "42");
  // The codec is used for the array position as well as for the key.
  EXPECT_EQ(records::decode<Tagged>(value(R"(["x"])")).value().id, "x");
  // The codec's own error gains a position when reading from text; column 11 is the last letter of
  // true.
  EXPECT_EQ(error_of(records::decode_text<Tagged>(R"({"id": true})")),
            "invalid type: boolean `true`, expected an identifier at line 1 column 11");
  EXPECT_EQ(records::encode_text(Tagged{"7"}), R"({"id":"id:7"})");
}

// ---- straight from JSON text ----

TEST(DecodeText, RepeatedKeysFailForRecordFieldsOnly) {
  // Column 12 is the closing quote of the second "a": the fault is raised once the key has been
  // read, before its value.
  EXPECT_EQ(error_of(records::decode_text<R>(R"({"a":"x","a":"y"})")), "duplicate field `a` at line 1 column 12");
  EXPECT_EQ(error_of(records::decode_text<Candidate>(R"({"source":"s","created_at":"a","createdAt":"b"})")),
            "duplicate field `createdAt` at line 1 column 42");

  // Read into a JSON value first, the later value wins.
  auto parsed = records::parse_json_text(R"({"a":"x","a":"y"})");
  // By the time the record decoder sees the value one member is left, so the repetition can no
  // longer be noticed. Where duplicates matter, decode straight from the text.
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(records::decode<R>(*parsed).value().a, "y");

  // Maps and JSON values take the later value without error.
  auto outer = records::decode_text<Outer>(R"({"items":[],"labels":{"k":"1","k":"2"}})");
  ASSERT_TRUE(outer) << outer.error();
  EXPECT_EQ(outer->labels.at("k"), "2");
  auto holder = records::decode_text<Holder>(R"({"raw":{"k":1,"b":2,"k":3}})");
  ASSERT_TRUE(holder) << holder.error();
  EXPECT_EQ(holder->raw.dump(), R"({"b":2,"k":3})");
}

TEST(DecodeText, MessagesEndWithWhereReadingStopped) {
  // Columns count bytes from 1. A scalar is reported at its last byte, so 5 in the first row is at
  // column 7. A sequence is reported one byte earlier than its bracket, column 6 for a bracket at
  // 7, because the bracket has only been looked at. Empty input stops at column 0. Four elements
  // for R give "trailing characters" here, where a JSON value gives "invalid length 4".
  const ErrorCase cases[] = {
      {R"({"a": 5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"{\n  \"a\": true\n}", "invalid type: boolean `true`, expected a string at line 2 column 11"},
      {"{\"a\": [1]}", "invalid type: sequence, expected a string at line 1 column 6"},
      {"{\"a\":\"x\",\n\"a\" :1}", "duplicate field `a` at line 2 column 4"},
      {"{}", "missing field `a` at line 1 column 2"},
      {"{\"a\":\"x\"} x", "trailing characters at line 1 column 11"},
      {"{\"a\":\"x\"}\n\n", "<decoded>"},
      {R"(["x",null,true,4])", "trailing characters at line 1 column 16"},
      {R"(["x"])", "invalid length 1, expected struct R with 3 elements at line 1 column 5"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":\"x\"", "EOF while parsing an object at line 1 column 8"},
      {R"({"a":"x",})", "trailing comma at line 1 column 10"},
      {R"({a:1})", "key must be a string at line 1 column 2"},
      {"{\"a\":\"x\ty\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {R"({"a":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"a":"x", "b": 01})", "invalid number at line 1 column 17"},
      {R"({"a":"x", "b": 1e400})", "number out of range at line 1 column 20"},
      {"{\"a\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
      // A malformed character stops reading at the first byte that cannot continue it.
      {"{\"a\":\"\xC3\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"a\":\"\xE0\x80\xAF\"}", "invalid unicode code point at line 1 column 8"},  // overlong "/"
      {"{\"a\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 8"},  // surrogate
      {"{\"a\":\"\xF0\x9F\x98", "EOF while parsing a string at line 1 column 9"},
      {R"({"a":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 12"},
      {R"({"a":"x","c":tru})", "expected ident at line 1 column 17"},
  };
  // The inputs are C strings, so each ends at its first zero byte; a row with an embedded zero
  // byte would be cut short.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(records::decode_text<R>(c.json)), c.message) << c.json;
  }
}

TEST(DecodeText, NestingDeeperThan128Fails) {
  // The parentheses matter: they select the constructor taking a count and a character, while
  // braces would mean a list of characters.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto ok = records::decode_text<Json>(nested(128));
  ASSERT_TRUE(ok) << ok.error();
  // The 129th opening bracket is refused as it is met, hence column 129; the closing half is not
  // reached.
  EXPECT_EQ(error_of(records::decode_text<Json>(nested(129))), "recursion limit exceeded at line 1 column 129");
  // Objects and lists share one depth count: after 128 brackets the brace is level 129, even
  // though the object is empty.
  EXPECT_EQ(error_of(records::parse_json_text(std::string(128, '[') + "{}" + std::string(128, ']'))),
            "recursion limit exceeded at line 1 column 129");
}

TEST(DecodeText, NumberKindsFollowTheirWriting) {
  struct Case {
    const char* text;
    Json::value_t kind;
    const char* dump;
  };
  // The writing decides the kind: a fraction or an exponent makes a float, a minus sign a signed
  // integer, other whole numbers are unsigned. Two exceptions appear: -0 becomes unsigned 0, and
  // whole numbers beyond 64 bits turn into floats. 1e-400 underflows quietly to 0.0, although
  // 1e400 is an error. The last row joins two surrogate escapes into one four-byte character.
  const Case cases[] = {
      {"10", Json::value_t::number_unsigned, "10"},
      {"-5", Json::value_t::number_integer, "-5"},
      {"-0", Json::value_t::number_unsigned, "0"},
      {"1.0", Json::value_t::number_float, "1.0"},
      {"1e2", Json::value_t::number_float, "100.0"},
      {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e+18"},
      {"1e-400", Json::value_t::number_float, "0.0"},
      {"\"\\ud83d\\ude00\\u00e9\"", Json::value_t::string, "\"\xF0\x9F\x98\x80\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    auto v = records::parse_json_text(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    // The kind is compared apart from the dump because a signed and an unsigned integer print
    // alike.
    EXPECT_EQ(v->type(), c.kind) << c.text;
    EXPECT_EQ(records::json_text(*v), c.dump) << c.text;
  }
}

TEST(DecodeText, VariantsAndEnumsFromText) {
  EXPECT_EQ(std::get<CandidateScope>(records::decode_text<Scope>(R"({"kind":"candidate","key":"k"})").value()).key, "k");
  // The position is that of the closing quote of the tag's text, column 11, not of the end of the
  // object.
  EXPECT_EQ(error_of(records::decode_text<Scope>(R"({"kind":"x"})")),
            "unknown variant `x`, expected one of `results`, `candidate`, `discogs_lot` at line 1 column 11");
  EXPECT_EQ(error_of(records::decode_text<Outcome>(R"("nope")")),
            "unknown variant `nope`, expected `committed` or `superseded` at line 1 column 6");
  EXPECT_EQ(records::decode_text<Outcome>(R"({"superseded":null})").value(), Outcome::superseded);
}

}  // namespace
