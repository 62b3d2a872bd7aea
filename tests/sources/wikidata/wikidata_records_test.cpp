// The Wikidata records as they are read from the proxy and from the listing
// column, and written back: the summary's null and left-out keys, its
// identity key, the tolerant entity reader and the search hit conversion.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sources/wikidata/wikidata_records.hpp"

namespace kerbonix::sources::wikidata {
namespace wikidata_records_test_detail {

// The id parameter is moved into the summary, so the url has to be built from summary.id. Reading
// the parameter after the move would give an unspecified string. Description, notes and history
// stay unset, and tests that need them add them.
WikidataSummary ready(std::string id) {
  WikidataSummary summary;
  summary.status = "ready";
  summary.id = std::move(id);
  summary.label = "Label";
  summary.url = "https://www.wikidata.org/wiki/" + *summary.id;
  summary.language = "en";
  summary.fields = WikidataFieldMap{{"genre", "rock"}};
  return summary;
}

TEST(WikidataSummaryRecord, WritesKeysInOrderNullsForAbsentAndNoEmptyHistory) {
  WikidataSummary summary;
  summary.status = "idle";
  summary.language = "en";
  // Text is compared rather than parsed JSON because key order is part of what is checked. Each
  // absent optional is written as null, while an empty history leaves its key out altogether.
  EXPECT_EQ(encode_wikidata_summary_json(summary),
            R"({"status":"idle","id":null,"label":null,"description":null,"url":null,"language":"en",)"
            R"("fields":null,"notes":null})");
  summary.fields = WikidataFieldMap{};
  summary.notes = std::vector<std::string>{};
  EXPECT_EQ(encode_wikidata_summary_json(summary),
            R"({"status":"idle","id":null,"label":null,"description":null,"url":null,"language":"en",)"
            R"("fields":{},"notes":[]})");
  // An empty map stays a present, empty map; null reads back as absent.
  auto back = parse_wikidata_summary_json(encode_wikidata_summary_json(summary));
  // ASSERT rather than EXPECT, since the lines below dereference the result and a failed parse has
  // no summary to look at.
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(back->fields.has_value());
  EXPECT_TRUE(back->fields->empty());
  // Keys left out here, such as id and used_results, are accepted like the null ones. Only status
  // has to be there.
  auto nulls = parse_wikidata_summary_json(R"({"status":"idle","fields":null,"notes":null})");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_FALSE(nulls->fields.has_value());
  EXPECT_FALSE(nulls->notes.has_value());
  EXPECT_TRUE(nulls->used_results.empty());
}

TEST(WikidataSummaryRecord, RefusesWhatTheColumnMayNotHold) {
  // Each text breaks one rule: status is required at every level, a history may be left out but
  // not null, members must have their own type down to map values and list items, a key may not
  // appear twice, and nothing but blanks may follow the object.
  const char* refused[] = {
      R"({"id":"Q1","label":"x","url":"u","language":"en","fields":{},"notes":[]})",  // no status
      R"({"status":"ready","used_results":null})",
      R"({"status":"ready","label":5})",
      R"({"status":"ready","fields":{"a":1}})",
      R"({"status":"ready","notes":[null]})",
      R"({"status":"ready","id":"Q1","id":"Q2"})",
      R"({"status":"ready"} x)",
      R"({"status":"ready","used_results":[{"id":"Q1"}]})",  // a nested one without status
  };
  for (const char* text : refused) EXPECT_FALSE(parse_wikidata_summary_json(text)) << text;
  // Unknown keys are skipped together with whatever is nested in them, and trailing blanks are no
  // error. This separates the tolerated extras from the refused texts above.
  EXPECT_TRUE(parse_wikidata_summary_json(R"({"status":"ready","other":{"deep":[1,2]}}  )"));
}

TEST(WikidataSummaryRecord, ANestedHistoryRoundTripsAndItsCloneIsIndependent) {
  // The chain is three deep: Q3 holds Q2, which holds Q1. Only Q1 has notes, so a level that was
  // dropped or swapped would show in the comparisons below.
  WikidataSummary oldest = ready("Q1");
  oldest.notes = std::vector<std::string>{"first"};
  WikidataSummary middle = ready("Q2");
  middle.used_results.push_back(oldest);
  WikidataSummary top = ready("Q3");
  top.used_results.push_back(middle);

  const std::string text = encode_wikidata_summary_json(top);
  // The history key appears as soon as the list has an entry, and the nested record starts with
  // the same status and id order as the top one.
  EXPECT_NE(text.find(R"("used_results":[{"status":"ready","id":"Q2")"), std::string::npos) << text;
  auto back = parse_wikidata_summary_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, top);

  std::vector<WikidataSummary> list{top};
  auto copy = clone_wikidata_summaries(list);
  // Equality is asserted before the copy is changed, because the indexing that follows relies on
  // both nested levels having been copied.
  ASSERT_EQ(copy, list);
  // The changes hit two depths of the copy: a note added to Q1 and the genre of Q2. If any level
  // were shared, the source list would then show two notes or "jazz".
  copy[0].used_results[0].used_results[0].notes->push_back("changed");
  (*copy[0].used_results[0].fields)["genre"] = "jazz";
  EXPECT_EQ(list[0].used_results[0].used_results[0].notes->size(), 1u);
  EXPECT_EQ(list[0].used_results[0].fields->at("genre"), "rock");

  // The JSON value holds the same members.
  const Json value = wikidata_summary_to_json_value(top);
  // The value form follows the text form: absent notes are present as null, and the innermost
  // record, having no history, lacks the used_results key.
  EXPECT_TRUE(value["notes"].is_null());
  EXPECT_FALSE(value["used_results"][0]["used_results"][0].contains("used_results"));
  auto decoded = decode_wikidata_summary(value);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, top);
}

TEST(WikidataSummaryRecord, DeepHistoryChainsAreRefusedRatherThanExhaustingTheStack) {
  std::string text;
  // Every round opens one object and one array, which the second loop closes again with "]}". The
  // text is therefore well-formed JSON, and only its 200 levels of history give a reason to refuse
  // it. The exact limit is not fixed by this test.
  for (int i = 0; i < 200; ++i) text += R"({"status":"ready","used_results":[)";
  text += R"({"status":"ready"})";
  for (int i = 0; i < 200; ++i) text += "]}";
  EXPECT_FALSE(parse_wikidata_summary_json(text));
}

TEST(WikidataSummaryKey, ChoosesIdThenUrlTrimmedAndAsciiLowered) {
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> url;
    std::optional<std::string> key;
  };
  // Presence decides before content does: a url is used only when the id is absent. An id of two
  // blanks therefore gives no key even though a usable url stands beside it. Lowering touches
  // ASCII letters alone, so the UTF-8 bytes of other letters pass through unchanged.
  const Case cases[] = {
      {" Q42 ", std::nullopt, "q42"},
      {std::nullopt, "  ABC/Q1 ", "abc/q1"},
      {"", "https://x/Q1", std::nullopt},  // a blank id hides the url
      {"  ", "https://x/Q1", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"\xC3\x84" "1", std::nullopt, "\xC3\x84" "1"},  // Ä keeps its case
      {"Q5", "https://x/Q9", "q5"},
  };
  for (const Case& c : cases) {
    WikidataSummary summary;
    summary.status = "ready";
    summary.id = c.id;
    summary.url = c.url;
    EXPECT_EQ(wikidata_summary_key(summary), c.key) << c.id.value_or("<none>") << " / " << c.url.value_or("<none>");
  }
}

TEST(WikidataEntityReader, ReadsOnlyWhatItUsesAndRefusesBadShapes) {
  // A response without the entities key reads as an empty map, whereas an explicit null for the
  // same key is among the refused texts below.
  auto empty = parse_wikidata_entity_response_json("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->entities.empty());

  // Q1 covers an entity marked missing, Q2 the partly filled shapes, and Q3 an ordinary label.
  // Sitelinks and qualifiers hold nested values that the reader has to step over without losing
  // its place in the claims.
  auto read = parse_wikidata_entity_response_json(R"({"entities":{
      "Q1":{"id":"Q1","missing":""},
      "Q2":{"labels":{},"descriptions":null,"sitelinks":{"enwiki":{"title":"x"}},
            "claims":{"P1":[{"rank":"normal","qualifiers":{"P2":[1,{"a":[]}]}},
                             {"mainsnak":{"datavalue":{"type":"string","value":null}}},
                             {"mainsnak":{"snaktype":"value","datavalue":null}}]}},
      "Q3":{"labels":{"en":{"language":"en","value":"three"}}}}})");
  ASSERT_TRUE(read) << read.error();
  const auto& q1 = read->entities.at("Q1");
  // The marker's value is an empty string, so whether it is present carries the meaning. Testing
  // its text for emptiness would take Q1 for a known entity.
  EXPECT_TRUE(q1.missing.has_value());
  EXPECT_FALSE(q1.labels || q1.descriptions || q1.claims);
  const auto& q2 = read->entities.at("Q2");
  ASSERT_TRUE(q2.labels.has_value());
  // An empty labels object stays present and empty, while the null descriptions become absent.
  EXPECT_TRUE(q2.labels->empty());
  EXPECT_FALSE(q2.descriptions.has_value());
  const auto& claims = q2.claims->at("P1");
  ASSERT_EQ(claims.size(), 3u);
  EXPECT_EQ(claims[0].mainsnak, WikidataSnak{});  // no mainsnak: the empty snak
  EXPECT_EQ(claims[0].rank, "normal");
  EXPECT_EQ(claims[1].mainsnak.snaktype, "");
  ASSERT_TRUE(claims[1].mainsnak.datavalue.has_value());
  // Null means different things at two depths. Inside a datavalue it is kept as a JSON null value,
  // but in place of the datavalue it makes the whole datavalue absent.
  EXPECT_TRUE(claims[1].mainsnak.datavalue->value.is_null());
  EXPECT_FALSE(claims[2].mainsnak.datavalue.has_value());
  EXPECT_EQ(read->entities.at("Q3").labels->at("en").value, "three");

  // Leaving a part out is often accepted where a wrong one is not: a claim may lack its mainsnak
  // but not hold null there. A datavalue needs both type and value, and a label needs its value.
  // Repeated keys and a second document after the first are refused too.
  const char* refused[] = {
      R"({"entities":null})",
      R"({"entities":"Q1"})",
      R"({"entities":{"Q1":{"claims":{"P1":[{"mainsnak":null}]}}}})",
      R"({"entities":{"Q1":{"claims":{"P1":[{"rank":3}]}}}})",
      R"({"entities":{"Q1":{"claims":{"P1":[{"mainsnak":{"snaktype":null}}]}}}})",
      R"({"entities":{"Q1":{"claims":{"P1":[{"mainsnak":{"datavalue":{"type":"string"}}}]}}}})",
      R"({"entities":{"Q1":{"claims":{"P1":[{"mainsnak":{"datavalue":{"value":"x"}}}]}}}})",
      R"({"entities":{"Q1":{"labels":{"en":{"language":"en"}}}}})",
      R"({"entities":{"Q1":{"missing":"","missing":""}}})",
      R"({"entities":{}} {})",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_wikidata_entity_response_json(text)) << text;
}

TEST(WikidataSearchHitConversion, LabelFallsBackToTheIdOnlyWhenAbsent) {
  struct Case {
    WikidataSearchResultRaw raw;
    WikidataSearchResult converted;
  };
  // An empty label from the search is a label and is kept, as Q2 shows. Only Q1, which has none,
  // gets its id as label.
  const Case cases[] = {
      {{"Q1", std::nullopt, std::nullopt}, {"Q1", "Q1", std::nullopt}},
      {{"Q2", "", std::nullopt}, {"Q2", "", std::nullopt}},
      {{"Q3", "Douglas Adams", "writer"}, {"Q3", "Douglas Adams", "writer"}},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_wikidata_search_hit(c.raw), c.converted) << c.raw.id;
}

TEST(WikidataSearchAnswer, ParsesThePageKeepingOrderAndContinuation) {
  auto page = parse_wikidata_search_response(
      R"({"search":[{"id":"Q2","extra":1},{"id":"Q1","label":"one","description":"d"}],"search-continue":7})");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->results.size(), 2u);
  // The expected record stands in parentheses because the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(page->results[0], (WikidataSearchResult{"Q2", "Q2", std::nullopt}));
  EXPECT_EQ(page->results[1], (WikidataSearchResult{"Q1", "one", "d"}));
  EXPECT_EQ(page->next_offset, 7);

  // An answer without a search key is an empty last page, not an error, and is written with an
  // explicit null offset.
  auto bare = parse_wikidata_search_response("{}");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->results.empty());
  EXPECT_FALSE(bare->next_offset);
  EXPECT_EQ(encode_wikidata_search_response_json(*bare), R"({"results":[],"next_offset":null})");
  EXPECT_EQ(encode_wikidata_search_response_json({{{"Q1", "Q1", std::nullopt}}, std::nullopt}),
            R"({"results":[{"id":"Q1","label":"Q1","description":null}],"next_offset":null})");

  // The continuation has to be a whole number that fits 64 signed bits: 9223372036854775808 is one
  // above the largest such value, and 1.5 is refused rather than rounded.
  const char* refused[] = {
      R"({"search":[{"label":"x"}]})",  // a hit without id fails the whole page
      R"({"search":null})",
      R"({"search":[],"search-continue":1.5})",
      R"({"search":[],"search-continue":9223372036854775808})",
      R"({"search":[]} {"search":[]})",
      "not json",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_wikidata_search_response(text)) << text;
}

TEST(WikidataSearchAnswer, AStoredPageReadsBackFromItsJsonValue) {
  const WikidataSearchResponse page{{{"Q1", "one", "d"}, {"Q2", "Q2", std::nullopt}}, 25};
  // The stored form has its own decoder, since it uses results and next_offset where the proxy's
  // answer has search and search-continue.
  auto back = decode_wikidata_search_response(wikidata_search_response_to_json_value(page));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, page);
  // The decoder also takes a page as an array of its members in order: first the results, then the
  // offset, here an empty list and null.
  auto array = decode_wikidata_search_response(Json::array({Json::array(), nullptr}));
  ASSERT_TRUE(array) << array.error();
  EXPECT_TRUE(array->results.empty());
  EXPECT_FALSE(decode_wikidata_search_response(Json{{"results", {{{"id", "Q1"}}}}}));  // label required here
}

TEST(WikidataSearchEvidence, TrimsAndSkipsHitsWithNothingToSay) {
  // Blanks count as nothing, so a hit needs a label or a description with text left after
  // trimming. Its id alone gives no evidence.
  EXPECT_FALSE(wikidata_search_candidate({"Q1", "  ", std::nullopt}));
  EXPECT_FALSE(wikidata_search_candidate({"Q1", "", " \t"}));
  auto only_description = wikidata_search_candidate({"Q7", " ", "  a city "});
  ASSERT_TRUE(only_description);
  // A blank label is left out of the field values instead of being replaced by the id, and no
  // title appears either.
  EXPECT_EQ(only_description->field_values, (std::map<std::string, std::string>{{"description", "a city"}}));
  auto full = wikidata_search_candidate({"Q42", " Douglas Adams ", std::nullopt});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->source_id, "wikidata");
  EXPECT_EQ(full->source_family, "wikimedia");
  EXPECT_EQ(full->display_label, "Wikidata");
  EXPECT_EQ(full->result_id, "Q42");
  EXPECT_EQ(full->evidence_kind, "search_result");
  EXPECT_EQ(full->support_count, 1);
  EXPECT_FALSE(full->score);
  EXPECT_EQ(full->raw_ref, "wikidata.search.Q42");
  // The trimmed label fills both label and title, and the absent description adds no key.
  EXPECT_EQ(full->field_values,
            (std::map<std::string, std::string>{{"label", "Douglas Adams"}, {"title", "Douglas Adams"}}));
}

TEST(WikidataKeyedRecords, KeepsOnlyRecordsWithoutAWikidataKeyInOrder) {
  using Ids = std::pair<std::optional<std::string>, std::optional<std::string>>;
  // The second record is keyed by its first half and the fourth by its second half, so either half
  // is enough to drop a record. Blank or empty text counts as no key.
  std::vector<Ids> records{{std::nullopt, std::nullopt}, {"Q42", std::nullopt}, {"  ", std::nullopt},
                           {std::nullopt, "entity:Q5"}, {"", ""}};
  // The explicit return type makes the accessor hand back a reference to the record's pair.
  // Without it the lambda would return a copy.
  const auto kept = drop_wikidata_keyed_records(records, [](const Ids& r) -> const Ids& { return r; });
  EXPECT_EQ(kept, (std::vector<Ids>{{std::nullopt, std::nullopt}, {"  ", std::nullopt}, {"", ""}}));
}

}  // namespace wikidata_records_test_detail
}  // namespace kerbonix::sources::wikidata
