// `wikidata_get_entity_details` through the real dispatch against the fake
// Wikidata proxy: the summary it builds from every value kind, the label
// batches of 50 sorted ids, the not-found and missing answers, and the
// cache with its stale fallback.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "sources/wikidata/wikidata_entity.hpp"
#include "support/fake_wikidata.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::wikidata {
namespace wikidata_entity_details_test_detail {

using kerbonix::testing::FakeWikidata;

// Calls the entity details command of a test app whose cloud is a fake Wikidata proxy, and checks
// both the answer and the requests that reached the proxy. A test scripts the entities and
// failures first, then calls the command; within one test the request counts and the cache rows
// add up over the calls, so the expected totals depend on their order. A replaced clock lets rows
// grow old without waiting. The last fixture runs the same command through the program's invoke
// and checks the printed text.
Json snak(std::string datatype, std::string type, Json value) {
  return Json{{"mainsnak",
               {{"snaktype", "value"}, {"datatype", std::move(datatype)},
                {"datavalue", {{"type", std::move(type)}, {"value", std::move(value)}}}}},
              {"rank", "normal"}, {"qualifiers", {{"P580", Json::array({Json{{"snaktype", "novalue"}}})}}}};
}

// Douglas Adams with one claim of every value kind.
Json douglas_adams() {
  Json claims = Json::object();
  claims["P569"] = Json::array({snak("time", "time", {{"time", "+1952-03-11T00:00:00Z"}, {"precision", 11}})});
  claims["P31"] = Json::array({snak("wikibase-item", "wikibase-entityid", {{"entity-type", "item"}, {"id", "Q5"}})});
  claims["P2048"] = Json::array(
      {snak("quantity", "quantity", {{"amount", "+1.96"}, {"unit", "http://www.wikidata.org/entity/Q11573"}})});
  // With English as the lookup language the French name must not appear in the field.
  claims["P1559"] = Json::array({snak("monolingualtext", "monolingualtext", {{"text", "Douglas Adams"}, {"language", "en"}}),
                                 snak("monolingualtext", "monolingualtext", {{"text", "Duglas"}, {"language", "fr"}})});
  // Written out by hand because snak() always declares a datatype, and a property declared as
  // globe-coordinate would be dropped from the fields.
  claims["P625"] = Json::array({Json{{"mainsnak",
                                      {{"snaktype", "value"},
                                       {"datavalue", {{"type", "globecoordinate"},
                                                      {"value", {{"latitude", 51.5074}, {"longitude", -0.1278}}}}}}}}});
  // An external id is dropped from the fields, while P212 on the next line has the same datatype
  // and is kept as the exception.
  claims["P213"] = Json::array({snak("external-id", "string", "0000 0000 8045 6315")});
  claims["P212"] = Json::array({snak("external-id", "string", "978-0-330-25864-7")});
  claims["P1477"] = Json::array({snak("string", "string", "Douglas Noël Adams")});
  Json entity = Json{{"type", "item"}, {"id", "Q42"}, {"claims", std::move(claims)}};
  entity["labels"] = {{"en", {{"language", "en"}, {"value", "Douglas Adams"}}},
                      {"de", {{"language", "de"}, {"value", "Douglas Adams (de)"}}}};
  entity["descriptions"] = {{"en", {{"language", "en"}, {"value", "English writer"}}}};
  // Nothing in the expected answer comes from the sitelinks; they are there to be ignored.
  entity["sitelinks"] = {{"enwiki", {{"title", "Douglas Adams"}}}};
  return entity;
}

void script_douglas_adams(FakeWikidata& wikidata) {
  wikidata.entity("Q42", douglas_adams());
  wikidata.entity("P569", FakeWikidata::labelled("en", "date of birth"));
  wikidata.entity("P31", FakeWikidata::labelled("en", "instance of"));
  wikidata.entity("P2048", FakeWikidata::labelled("en", "height"));
  wikidata.entity("P1559", FakeWikidata::labelled("en", "name in native language"));
  wikidata.entity("P625", FakeWikidata::labelled("en", "coordinate location"));
  wikidata.entity("P212", FakeWikidata::labelled("en", "ISBN-13"));
  wikidata.entity("Q5", FakeWikidata::labelled("en", "human"));
  wikidata.entity("Q11573", FakeWikidata::labelled("de", "Meter"));  // only another language
  // P213 and P1477 are not scripted: their label requests find them missing.
}

// Counts the cache rows stored for Wikidata. A failed query is recorded as a test failure and
// counts as 0.
std::size_t wikidata_rows(kerbonix::testing::TempApp& app) {
  auto row = db::pool_query_one(*app.state().db, "SELECT count(*) AS n FROM source_api_cache WHERE source = ?1",
                                "wikidata");
  EXPECT_TRUE(row);
  return row && *row ? static_cast<std::size_t>((*row)->get_int("n")) : 0;
}

// Field order carries no meaning: compared as plain maps.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// Replaces the UTC clock for as long as the object lives, starting at 09:00 on 1 June 2026 and
// moving on only through advance(). The callback holds a pointer to this object, so the destructor
// has to take the override away.
class WikidataClock {
 public:
  WikidataClock() {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{9};
    now_ns_ = start.time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); }, .steady = {}, .sleep = {}});
  }
  ~WikidataClock() { set_clock_override(ClockOverride{}); }
  // The nanosecond count is added to the raw ticks of SystemTime, so the two must have the same
  // unit.
  void advance(std::chrono::nanoseconds d) { now_ns_ += d.count(); }

 private:
  // Atomic, so that code reading the time on another thread does not race with advance().
  std::atomic<SystemTime::rep> now_ns_{0};
};

class WikidataEntityDetails : public ::testing::Test {
 protected:
  Result<Json> details(const Json& args) { return app.invoke("wikidata_get_entity_details", args); }

  // The member order matters: the clock is replaced before the app starts and restored after the
  // app is gone, and the fake proxy is built on the app's cloud, so it comes after the app.
  WikidataClock clock;
  kerbonix::testing::TempApp app;
  FakeWikidata wikidata{app.cloud()};
};

TEST_F(WikidataEntityDetails, EveryValueKindBecomesAField) {
  script_douglas_adams(wikidata);
  // The id is trimmed and put in upper case; the request below carries ids=Q42.
  auto answer = details(Json{{"entityId", " q42 "}});
  ASSERT_TRUE(answer) << answer.error();
  // Each field appears under its label and under a snake_case alias. height is already its own
  // alias and appears once, P1477 has no label and goes by its id, and P213 is missing as an
  // external id. The unit has a German label alone, which is used as it is.
  const Json expected = Json::parse(R"({
    "status": "ready", "id": "Q42", "label": "Douglas Adams", "description": "English writer",
    "url": "https://www.wikidata.org/wiki/Q42", "language": "en",
    "fields": {
      "date of birth": "1952-03-11", "date_of_birth": "1952-03-11",
      "instance of": "human", "instance_of": "human",
      "height": "1.96 Meter",
      "name in native language": "Douglas Adams", "name_in_native_language": "Douglas Adams",
      "coordinate location": "51.5074, -0.1278", "coordinate_location": "51.5074, -0.1278",
      "ISBN-13": "978-0-330-25864-7", "isbn_13": "978-0-330-25864-7",
      "P1477": "Douglas Noël Adams", "p1477": "Douglas Noël Adams"
    },
    "notes": null})");
  EXPECT_EQ(unordered(*answer), unordered(expected));

  ASSERT_EQ(wikidata.count(FakeWikidata::kEntity), 1u);
  const auto request = wikidata.requests(FakeWikidata::kEntity)[0];
  // No language was given, so en is asked for; %7C is the encoded bar between the props.
  EXPECT_EQ(request.query,
            "action=wbgetentities&format=json&ids=Q42&props=labels%7Cdescriptions%7Cclaims&languages=en"
            "&languagefallback=1");
  EXPECT_EQ(request.header("X-Usage-Action"), "wikidata.request");
  EXPECT_EQ(request.header("Authorization"), "Bearer test-cloud-token");
  // Every property (P213's external id included) and every named unit and entity, in one sorted batch.
  ASSERT_EQ(wikidata.count(FakeWikidata::kLabels), 1u);
  // The ids sort as text, which puts P2048 before P31. P580 is named in the qualifiers of the
  // claims but is not asked for, so qualifiers play no part.
  EXPECT_EQ(wikidata.requested_ids(FakeWikidata::kLabels)[0],
            (std::vector<std::string>{"P1477", "P1559", "P2048", "P212", "P213", "P31", "P569", "P625", "Q11573",
                                      "Q5"}));
  EXPECT_EQ(wikidata.requests(FakeWikidata::kLabels)[0].param("props"), "labels");

  // The second time everything comes from the cache.
  auto again = details(Json{{"entityId", "Q42"}, {"language", "EN"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(unordered(*again), unordered(expected));
  // The total is still one entity request and one label request: Q42 with EN leads to the same
  // cache rows as the padded lower-case id without a language.
  EXPECT_EQ(wikidata.total(), 2u);
}

TEST_F(WikidataEntityDetails, ReferencedIdsAreSortedThenCutIntoBatchesOf50) {
  Json values = Json::array();
  // The property P1 needs a label as well, which together with the 119 entities makes 120 ids.
  std::set<std::string> expected_ids{"P1"};
  for (int i = 0; i < 119; ++i) {
    // 37 and 119 share no factor, so the remainders run through 0 to 118 once each in a mixed
    // order: Q1000, Q1037, Q1074, Q1111, Q1029 and so on.
    const std::string id = "Q" + std::to_string(1000 + (i * 37) % 119);  // sent out of order
    values.push_back(snak("wikibase-item", "wikibase-entityid", {{"id", id}}));
    expected_ids.insert(id);
  }
  ASSERT_EQ(expected_ids.size(), 120u);
  wikidata.entity("Q1", Json{{"claims", {{"P1", values}}}});
  for (const auto& id : expected_ids) wikidata.entity(id, FakeWikidata::labelled("en", "label of " + id));

  auto answer = details(Json{{"entityId", "Q1"}, {"language", "en"}});
  ASSERT_TRUE(answer) << answer.error();
  const auto batches = wikidata.requested_ids(FakeWikidata::kLabels);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 50u);
  EXPECT_EQ(batches[1].size(), 50u);
  EXPECT_EQ(batches[2].size(), 20u);
  std::vector<std::string> sent;
  for (const auto& batch : batches) sent.insert(sent.end(), batch.begin(), batch.end());
  // Joined together, the batches give the sorted set again, so sorting happens before the cut and
  // no id is lost or sent twice.
  EXPECT_EQ(sent, std::vector<std::string>(expected_ids.begin(), expected_ids.end()));
  // The first six distinct values, by their labels.
  const std::string first = "label of Q" + std::to_string(1000);
  // The values keep the order of the claims, not that of the sorted ids, so Q1037 comes second. P1
  // is labelled too, hence the field name.
  EXPECT_TRUE((*answer)["fields"]["label of P1"].get<std::string>().starts_with(first + ", label of Q1037"));

  // The batch keys are stable: with the entity row gone, only the entity is asked again.
  ASSERT_TRUE(db::pool_execute(*app.state().db, "DELETE FROM source_api_cache WHERE cache_key = ?1",
                               wikidata_entity_cache_key("Q1", "en")));
  ASSERT_TRUE(details(Json{{"entityId", "Q1"}}));
  EXPECT_EQ(wikidata.count(FakeWikidata::kEntity), 2u);
  // The entity is fetched again and yields the same ids, so the three label batches have the same
  // keys as before and are answered from the cache.
  EXPECT_EQ(wikidata.count(FakeWikidata::kLabels), 3u);
}

TEST_F(WikidataEntityDetails, ClaimsNamingNoIdsAndMissingEntitiesAskNoLabels) {
  // The label exists in French alone and the lookup is in English, so any entry has to do.
  wikidata.entity("Q7", Json{{"labels", {{"fr", {{"value", "sept"}}}}}});
  auto bare = details(Json{{"entityId", "Q7"}});
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ((*bare)["label"], "sept");
  EXPECT_TRUE((*bare)["description"].is_null());
  EXPECT_EQ((*bare)["fields"], Json::object());

  auto gone = details(Json{{"entityId", "Q404"}, {"language", " DE "}});  // answered with a missing marker
  ASSERT_TRUE(gone) << gone.error();
  // A missing entity is a successful answer with its own status, not an error, and it carries the
  // trimmed, lower-case language.
  EXPECT_EQ(*gone, Json::parse(R"({"status":"not_found","id":"Q404","label":null,"description":null,
                                   "url":"https://www.wikidata.org/wiki/Q404","language":"de","fields":{},
                                   "notes":null})"));
  EXPECT_EQ(wikidata.count(FakeWikidata::kLabels), 0u);
  EXPECT_EQ(wikidata.count(FakeWikidata::kEntity), 2u);
}

TEST_F(WikidataEntityDetails, IdsAndAnswersItCannotUseFailWithTheirMessage) {
  // Here the answer leaves the entity out instead of marking it as missing, and that is an error.
  wikidata.omit("Q9");
  auto absent = details(Json{{"entityId", "Q9"}});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message, "Missing Wikidata entity data.");

  // No id, an id that is a number and a language that is a number: none of them is converted or
  // replaced by a default.
  for (const Json& args : {Json::object(), Json{{"entityId", 42}}, Json{{"entityId", "Q1"}, {"language", 5}}}) {
    EXPECT_FALSE(details(args)) << args.dump();
  }
  // Counted after the calls above, so that only the garbled answer can change the number.
  const std::size_t rows = wikidata_rows(app);
  wikidata.fail(FakeWikidata::kEntity, 200, "not json");
  auto garbled = details(Json{{"entityId", "Q8"}});
  ASSERT_FALSE(garbled);
  // The reply had status 200, but a body that cannot be read must not be stored, or later calls
  // would find it in the cache.
  EXPECT_EQ(wikidata_rows(app), rows);
}

TEST(WikidataEntityDetailsAccess, ABlankIdFailsBeforeTheTokenIsLookedFor) {
  kerbonix::testing::TempApp::Options options;
  // The fixture's app has a token, so this test builds its own without one.
  options.cloud_token = std::nullopt;
  kerbonix::testing::TempApp app(options);
  FakeWikidata wikidata(app.cloud());
  auto blank = app.invoke("wikidata_get_entity_details", Json{{"entityId", "  "}});
  ASSERT_FALSE(blank);
  // With both the id and the token missing, the message is about the id, which shows which check
  // comes first.
  EXPECT_EQ(blank.error().message, "Missing Wikidata entity id.");
  auto no_token = app.invoke("wikidata_get_entity_details", Json{{"entityId", "Q1"}});
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().message, "Connect Kerbonix usage in Settings \u2192 Integrations.");
  EXPECT_EQ(wikidata.total(), 0u);
}

TEST_F(WikidataEntityDetails, StatusDecidesBetweenTheAgedRowAndTheMessage) {
  script_douglas_adams(wikidata);
  auto first = details(Json{{"entityId", "Q42"}});
  ASSERT_TRUE(first) << first.error();
  // 400 days is long enough that the rows no longer answer by themselves and the proxy is asked
  // again.
  clock.advance(std::chrono::hours{24 * 400});

  // Both the entity and the label batch stand in on 503, from rows a year old.
  wikidata.fail(FakeWikidata::kEntity, 503, "busy");
  wikidata.fail(FakeWikidata::kLabels, 503, "busy");
  auto fallback = details(Json{{"entityId", "Q42"}});
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(*fallback, *first);

  // The aged row for Q42 is still there, but a 404 does not fall back to it; its own message is
  // returned.
  wikidata.fail(FakeWikidata::kEntity, 404, "gone");
  auto refused = details(Json{{"entityId", "Q42"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Wikidata lookup failed (404 Not Found): gone");

  wikidata.fail(FakeWikidata::kEntity, 503, "busy");
  // The status is 503 again, but Q43 was never stored, so there is nothing to fall back to.
  auto no_row = details(Json{{"entityId", "Q43"}});
  ASSERT_FALSE(no_row);
  EXPECT_EQ(no_row.error().message, "Wikidata lookup failed (503 Service Unavailable): busy");

  // A new entity whose labels were never stored: the batch's own message.
  wikidata.fail(FakeWikidata::kEntity, 0);
  wikidata.entity("Q50", Json{{"claims", {{"P999", Json::array({snak("string", "string", "x")})}}}});
  auto no_labels = details(Json{{"entityId", "Q50"}});
  ASSERT_FALSE(no_labels);
  EXPECT_EQ(no_labels.error().message, "Wikidata labels failed (503 Service Unavailable): busy");
  // The first lookup, the fallback and Q50 each asked for one batch; the 404 and Q43 ended at the
  // entity.
  EXPECT_EQ(wikidata.count(FakeWikidata::kLabels), 3u);
}

TEST_F(WikidataEntityDetails, AFreshRowThatNoLongerDecodesIsAskedForAgain) {
  wikidata.entity("Q7", FakeWikidata::labelled("en", "seven"));
  const auto key = wikidata_entity_cache_key("Q7", "en");
  // The row is written just now, so age cannot be why it is passed over: entities is an array
  // here, which does not decode as an entity answer.
  ASSERT_TRUE(pipeline::upsert_source_api_cache(*app.state().db, "wikidata", key, R"({"entities":[]})"));
  auto answer = details(Json{{"entityId", "Q7"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["label"], "seven");
  EXPECT_EQ(wikidata.count(FakeWikidata::kEntity), 1u);
  auto row = pipeline::read_source_api_cache(*app.state().db, "wikidata", key);
  ASSERT_TRUE(row && *row);
  // The new answer has replaced the unusable row, so the next call need not ask again.
  EXPECT_NE(**row, R"({"entities":[]})");
}

// The details as a script asks for them: `kerbonix invoke` against the fake cloud.
class WikidataEntityDetailsInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  WikidataEntityDetailsInvoke() : ProgramFixture("kerbonix-wikidata-details") {}

  // Declared before the fake Wikidata, which is built on it.
  kerbonix::testing::FakeCloud cloud_;
  FakeWikidata wikidata_{cloud_};
};

TEST_F(WikidataEntityDetailsInvoke, PrintsTheSummaryWithItsKeysInOrder) {
  // Points the program's data folder at the fake cloud, so it has to come before the run.
  start_data_folder_at(cloud_.base_url());
  wikidata_.entity("Q42", Json{{"labels", {{"en", {{"value", "Douglas Adams"}}}}},
                               {"claims", {{"P569", Json::array({snak("time", "time",
                                                                      {{"time", "+1952-03-11T00:00:00Z"},
                                                                       {"precision", 9}})})}}}});
  const Outcome shown = run({"invoke", "wikidata_get_entity_details", R"({"entityId":"Q42"})"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The line ending that the program prints after the JSON is removed, in either style.
  std::string out = shown.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Compared as text, so the order of the keys counts here, unlike in the tests that use
  // unordered(). Precision 9 cuts the date to its year, and P569 has no scripted label, so its id
  // and the lower-case alias name the field.
  EXPECT_EQ(out,
            R"({"status":"ready","id":"Q42","label":"Douglas Adams","description":null,)"
            R"("url":"https://www.wikidata.org/wiki/Q42","language":"en","fields":{"P569":"1952","p569":"1952"},)"
            R"("notes":null})");
  EXPECT_EQ(wikidata_.count(FakeWikidata::kLabels), 1u);
}

}  // namespace wikidata_entity_details_test_detail
}  // namespace kerbonix::sources::wikidata
