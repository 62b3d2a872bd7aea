// Claims rendered as listing fields: the text of each value kind, which
// properties and claims are kept, the six-value cap, de-duplication, the
// language preference of monolingual texts and the snake_case aliases.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "sources/wikidata/wikidata_entity.hpp"

namespace kerbonix::sources::wikidata {
namespace wikidata_claim_fields_test_detail {

// Builds Wikidata claims in memory and checks how they turn into text, fields and lists of ids,
// without a database or a network. The small builders fill in the snak around a value, and the
// tests vary datatype, rank and snak type to reach the rules that keep or drop a claim. A map from
// id to label is passed in with the claims; it names both the fields and the units and entities
// inside the values. The later tests cover the two steps around this, collecting the ids that need
// labels and choosing one label among languages.
WikidataClaim claim(std::string type, Json value, std::optional<std::string> datatype = std::nullopt,
                    std::optional<std::string> rank = std::nullopt) {
  WikidataClaim c;
  // The builders make claims that hold a value; tests for other snak types change this field
  // afterwards.
  c.mainsnak.snaktype = "value";
  c.mainsnak.datatype = std::move(datatype);
  c.mainsnak.datavalue = WikidataDataValue{std::move(type), std::move(value)};
  c.rank = std::move(rank);
  return c;
}

// The datatype is always declared here, so a property whose first claim comes from this builder
// passes the datatype filter.
WikidataClaim text(std::string value, std::optional<std::string> rank = std::nullopt) {
  return claim("string", Json(std::move(value)), "string", std::move(rank));
}

WikidataClaim monolingual(std::string value, std::string language) {
  return claim("monolingualtext", Json{{"text", std::move(value)}, {"language", std::move(language)}},
               "monolingualtext");
}

// A discarded precision leaves the key out altogether. It serves as the marker because a null
// would still be stored as a value.
Json time_value(std::string time, Json precision) {
  Json v = Json{{"time", std::move(time)}};
  if (!precision.is_discarded()) v["precision"] = std::move(precision);
  return v;
}

TEST(WikidataClaimRendering, EachValueKindRendersAsTheTableSays) {
  // Q12 and Q6 are left out on purpose, so the cases that use them show the fallback to the bare
  // id.
  const WikidataReferenceLabels labels{{"Q11", "metre"}, {"Q5", "human"}};
  const Json none = Json(Json::value_t::discarded);
  // An expected nullopt means that the value cannot be rendered, which is not the same as an empty
  // text: an empty string renders as "".
  struct Case {
    const char* what;
    std::string type;
    Json value;
    std::optional<std::string> text;
  };
  // Times lose their leading plus and everything from the T on, then are cut by precision: 9 or
  // less leaves the year, 10 the month, 11 or more the day. A precision that is absent, not an
  // integer or too large leaves the day. The minus of an early year stays and does not count
  // against the cut, so -0044-03-15 becomes -0044. Amounts drop all leading pluses, so ++7 gives
  // 7, and a usable unit follows after a space. Coordinates have four decimals.
  const Case cases[] = {
      {"day", "time", time_value("+1952-03-11T00:00:00Z", 11), "1952-03-11"},
      {"month", "time", time_value("+1952-03-11T00:00:00Z", 10), "1952-03"},
      {"year", "time", time_value("+1952-03-11T00:00:00Z", 9), "1952"},
      {"century", "time", time_value("+1952-03-11T00:00:00Z", 7), "1952"},
      {"negative precision", "time", time_value("+1952-03-11T00:00:00Z", -3), "1952"},
      {"beyond days", "time", time_value("+1952-03-11T00:00:00Z", 14), "1952-03-11"},
      {"no precision", "time", time_value("+1952-03-11T00:00:00Z", none), "1952-03-11"},
      {"fraction precision", "time", time_value("+1952-03-11T00:00:00Z", 9.0), "1952-03-11"},
      {"text precision", "time", time_value("+1952-03-11T00:00:00Z", "9"), "1952-03-11"},
      {"huge precision", "time", time_value("+1952-03-11T00:00:00Z", Json(18446744073709551615ULL)), "1952-03-11"},
      {"before the era", "time", time_value("-0044-03-15T00:00:00Z", 11), "-0044-03-15"},
      {"before the era, year", "time", time_value("-0044-03-15T00:00:00Z", 9), "-0044"},
      {"no T", "time", time_value("+2001", 11), "2001"},
      {"short for its cut", "time", time_value("+12T00:00:00Z", 10), "12"},
      {"only signs", "time", time_value("+-T00", 11), std::nullopt},
      {"time not text", "time", Json{{"time", 1952}}, std::nullopt},
      {"string", "string", Json("978-0"), "978-0"},
      {"empty string", "string", Json(""), ""},
      {"string not text", "string", Json(5), std::nullopt},
      {"unitless quantity", "quantity", Json{{"amount", "+12"}, {"unit", "1"}}, "12"},
      {"labelled unit", "quantity", Json{{"amount", "+1.5"}, {"unit", "http://www.wikidata.org/entity/Q11"}},
       "1.5 metre"},
      {"unlabelled unit", "quantity", Json{{"amount", "+1.5"}, {"unit", "http://www.wikidata.org/entity/Q12"}},
       "1.5 Q12"},
      {"unit ends in a slash", "quantity", Json{{"amount", "3"}, {"unit", "http://x/"}}, "3"},
      {"negative amount", "quantity", Json{{"amount", "-0.50"}}, "-0.50"},
      {"only a plus", "quantity", Json{{"amount", "+"}}, ""},
      {"amount not text", "quantity", Json{{"amount", 12}}, std::nullopt},
      {"unit not text", "quantity", Json{{"amount", "++7"}, {"unit", 1}}, "7"},
      {"monolingual", "monolingualtext", Json{{"text", "Hallo"}, {"language", "de"}}, "Hallo"},
      {"monolingual without text", "monolingualtext", Json{{"language", "de"}}, std::nullopt},
      {"coordinates", "globecoordinate", Json{{"latitude", 51.50735}, {"longitude", -0.12776}}, "51.5074, -0.1278"},
      {"whole coordinates", "globecoordinate", Json{{"latitude", 51}, {"longitude", -0.5}}, "51.0000, -0.5000"},
      // Exact binary ties go to the even digit; 2.00125 lies a hair above its decimal.
      {"ties to even", "globecoordinate", Json{{"latitude", 0.03125}, {"longitude", -0.09375}}, "0.0312, -0.0938"},
      {"rounding from the exact value", "globecoordinate", Json{{"latitude", 2.00125}, {"longitude", 0}},
       "2.0013, 0.0000"},
      {"coordinate not a number", "globecoordinate", Json{{"latitude", "51"}, {"longitude", 0}}, std::nullopt},
      {"labelled entity", "wikibase-entityid", Json{{"id", "Q5"}}, "human"},
      {"unlabelled entity", "wikibase-entityid", Json{{"id", "Q6"}}, "Q6"},
      {"entity without id", "wikibase-entityid", Json{{"numeric-id", 6}}, std::nullopt},
      {"null value", "string", Json(nullptr), std::nullopt},
      {"type case matters", "String", Json("x"), std::nullopt},
      {"unknown type", "external-id", Json("x"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_wikidata_claim_value(WikidataDataValue{c.type, c.value}, labels), c.text) << c.what;
  }
}

TEST(WikidataUnitId, TakesTheTrimmedTailOfTheUnit) {
  EXPECT_EQ(wikidata_unit_entity_id(std::nullopt), std::nullopt);
  // Wikidata writes the unit of a plain number as "1", so it names no entity.
  EXPECT_EQ(wikidata_unit_entity_id("1"), std::nullopt);
  EXPECT_EQ(wikidata_unit_entity_id("http://www.wikidata.org/entity/Q11"), "Q11");
  // Without a slash the whole text is the tail, and it is trimmed.
  EXPECT_EQ(wikidata_unit_entity_id(" Q7 "), "Q7");
  EXPECT_EQ(wikidata_unit_entity_id("http://x/"), std::nullopt);
  // Trimming comes before the check for an empty tail, so spaces after the last slash do not count
  // as an id.
  EXPECT_EQ(wikidata_unit_entity_id("http://x/  "), std::nullopt);
}

TEST(WikidataClaimFields, KeepsSixDistinctLiveValuesInOrder) {
  WikidataClaims claims;
  // rock repeats Rock when case is ignored and Pop is deprecated, so neither uses up a place. The
  // six kept are Rock, Jazz, a, b, c and d, and e falls to the cap.
  claims["P1"] = {text("Rock"), text("rock"), text("Pop", "deprecated"), text("Jazz"), text("a"), text("b"),
                  text("c"), text("d"), text("e")};
  claims["P2"] = {text("")};
  WikidataClaim novalue;
  novalue.mainsnak.snaktype = "novalue";
  novalue.mainsnak.datatype = "string";
  // One claim has no value and the other is deprecated. With no live value left the property gets
  // no field at all, unlike P2, whose live value is empty.
  claims["P3"] = {novalue, text("", "deprecated")};
  const auto fields = build_wikidata_claim_fields(claims, {{"P1", "genre"}, {"P2", "note"}}, "en");
  EXPECT_EQ(fields.at("genre"), "Rock, Jazz, a, b, c, d");
  EXPECT_EQ(fields.at("note"), "");  // an empty value is a value
  EXPECT_FALSE(fields.contains("P3"));
  // A property without a label is named by its id and gets a lower-case alias, so both names must
  // be absent.
  EXPECT_FALSE(fields.contains("p3"));
}

TEST(WikidataClaimFields, PropertiesAreKeptByTheirFirstDeclaredDatatype) {
  WikidataClaims claims;
  const Json coordinate = Json{{"latitude", 1}, {"longitude", 2}};
  // The first declared datatype decides for the whole property: globe-coordinate is not kept, so
  // the text claim after it is lost too.
  claims["P10"] = {claim("globecoordinate", coordinate, "globe-coordinate"), text("later kept type")};
  claims["P11"] = {claim("globecoordinate", coordinate)};                      // no datatype anywhere: kept
  // The first claim declares no datatype, so the search goes on to the second, and external-id
  // drops both values.
  claims["P12"] = {claim("string", Json("x")), claim("string", Json("y"), "external-id")};
  claims["P212"] = {claim("string", Json("978-3-16"), "external-id")};          // always kept
  claims["P13"] = {claim("wikibase-entityid", Json{{"id", "Q5"}}, "wikibase-item")};
  const auto fields = build_wikidata_claim_fields(claims, {{"Q5", "human"}}, "en");
  EXPECT_FALSE(fields.contains("P10"));
  EXPECT_EQ(fields.at("P11"), "1.0000, 2.0000");
  EXPECT_FALSE(fields.contains("P12"));
  EXPECT_EQ(fields.at("P212"), "978-3-16");
  EXPECT_EQ(fields.at("P13"), "human");
}

TEST(WikidataClaimFields, MonolingualTextsPreferTheLookupLanguage) {
  WikidataClaims claims;
  // en-GB counts as English, so the French text gives way. The plain string has no language and is
  // kept beside the match.
  claims["P1476"] = {monolingual("Colour", "en-GB"), monolingual("Couleur", "fr"), text("plain")};
  // Neither text is in the lookup language, so there is nothing to prefer and both stay.
  claims["P1477"] = {monolingual("Farbe", "de"), monolingual("Couleur", "fr")};
  claims["P1478"] = {monolingual("Eng", "eng"), monolingual("Fr", "fr")};
  // The padded upper-case language checks that it is trimmed and lowered before it is compared.
  const auto fields = build_wikidata_claim_fields(claims, {{"P1476", "title"}, {"P1477", "other"}}, " EN ");
  EXPECT_EQ(fields.at("title"), "Colour, plain");
  EXPECT_EQ(fields.at("other"), "Farbe, Couleur");
  EXPECT_EQ(fields.at("P1478"), "Eng, Fr");  // "eng" is not an English variant
}

TEST(WikidataClaimFields, NamesGetSnakCaseAliasesThatNeverReplaceAField) {
  WikidataClaims claims;
  // P569 has no label in this test, so its field is named P569 with the alias p569.
  claims["P569"] = {claim("time", time_value("+1952-03-11T00:00:00Z", 11), "time")};
  claims["P50"] = {text("Douglas Adams")};
  claims["P51"] = {text("taken")};
  const auto fields =
      build_wikidata_claim_fields(claims, {{"P50", "Date of Birth"}, {"P51", "date_of_birth"}}, "en");
  EXPECT_EQ(fields.at("P569"), "1952-03-11");
  EXPECT_EQ(fields.at("p569"), "1952-03-11");
  EXPECT_EQ(fields.at("Date of Birth"), "Douglas Adams");
  EXPECT_EQ(fields.at("date_of_birth"), "taken");
  // Two names for P569 and one each for P50 and P51; the label date_of_birth is its own alias and
  // adds nothing.
  EXPECT_EQ(fields.size(), 4u);
}

TEST(WikidataReferencedIds, CollectsPropertiesUnitsAndEntitiesWhateverTheRank) {
  EXPECT_TRUE(collect_wikidata_referenced_ids({}).empty());
  WikidataClaims claims;
  // A deprecated claim gives no field, yet the id in it is still collected.
  claims["P31"] = {claim("wikibase-entityid", Json{{"id", "Q5"}}, "wikibase-item", "deprecated")};
  claims["P2048"] = {claim("quantity", Json{{"amount", "+2"}, {"unit", "http://www.wikidata.org/entity/Q11573"}}),
                     claim("quantity", Json{{"amount", "+2"}, {"unit", "1"}})};
  WikidataClaim somevalue = claim("wikibase-entityid", Json{{"id", "Q9"}});
  // The claim keeps its datavalue with Q9, so the absence of Q9 from the result shows that the
  // snak type is checked first.
  somevalue.mainsnak.snaktype = "somevalue";
  claims["P7"] = {somevalue, claim("wikibase-entityid", Json{{"id", 9}})};
  // P7 is listed although neither of its claims names a usable id, because the property itself
  // needs a label. The unit "1" adds nothing.
  EXPECT_EQ(collect_wikidata_referenced_ids(claims), (std::set<std::string>{"P2048", "P31", "P7", "Q11573", "Q5"}));
}

TEST(WikidataLabelChoice, TakesTheLanguageElseAnyEntry) {
  EXPECT_EQ(pick_wikidata_label_text(std::nullopt, "en"), std::nullopt);
  EXPECT_EQ(pick_wikidata_label_text(WikidataLabelMap{}, "en"), std::nullopt);
  EXPECT_EQ(pick_wikidata_label_text(WikidataLabelMap{{"de", {"Hund"}}}, "en"), "Hund");
  EXPECT_EQ(pick_wikidata_label_text(WikidataLabelMap{{"de", {"Hund"}}, {"en", {"dog"}}}, "en"), "dog");
  // The key is matched exactly, so EN does not stand in for en when both are there.
  EXPECT_EQ(pick_wikidata_label_text(WikidataLabelMap{{"EN", {"DOG"}}, {"en", {"dog"}}}, "en"), "dog");
}

}  // namespace wikidata_claim_fields_test_detail
}  // namespace kerbonix::sources::wikidata
