// Resolving a chosen Discogs release or master into a matched outcome, with
// scripted documents standing in for the cached Discogs requests.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "services/app_state.hpp"
#include "sources/discogs/lookup_query.hpp"
#include "sources/discogs/release_resolution.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::discogs {
namespace release_resolution_test {

using ::testing::ElementsAre;

// Documents by id, and the fetches made in order ("release:1", "master:2").
struct ScriptedDiscogs {
  std::map<std::int64_t, Json> releases;
  std::map<std::int64_t, Json> masters;
  std::vector<std::string> calls;

  // The fetchers hold this object and its maps by reference, so it must outlive them, and a
  // document added later is still found.
  DiscogsDocumentFetchers fetchers() {
    auto one = [this](const char* kind, std::map<std::int64_t, Json>& documents) {
      return [this, kind, &documents](std::int64_t id) -> Result<Json> {
        // The call is recorded before the lookup, so a fetch that fails shows up in the list too.
        calls.push_back(std::string(kind) + ":" + std::to_string(id));
        auto it = documents.find(id);
        // An id without a document acts like a request answered with 404; a later test expects
        // this exact message to come through.
        if (it == documents.end()) return fail("Discogs request failed (404 Not Found): {\"message\":\"Not found\"}");
        return it->second;
      };
    };
    return {one("release", releases), one("master", masters)};
  }
};

// Only id and kind are set, which leaves the other members for the resolution to fill in.
DiscogsCandidate resolution_candidate(std::int64_t id, std::string kind) {
  DiscogsCandidate candidate;
  candidate.id = id;
  candidate.kind = std::move(kind);
  return candidate;
}

TEST(DiscogsReleaseResolution, WhichDocumentsAreFetched) {
  struct Case {
    const char* name;
    DiscogsCandidate candidate;
    std::vector<std::string> calls;
    bool has_release;
    bool has_master;
  };
  // The second document is fetched only when the first links to it with a positive JSON integer.
  // Release 10 names master 20, so both are read; the 0, the float 20.0 and the text "10" stop
  // after one fetch. The kind is compared exactly, so "Release" with a capital takes the master
  // path and asks for master 21.
  const std::vector<Case> cases = {
      {"release with its master", resolution_candidate(10, "release"), {"release:10", "master:20"}, true, true},
      {"release whose master id is 0", resolution_candidate(11, "release"), {"release:11"}, true, false},
      {"release whose master id is a float", resolution_candidate(12, "release"), {"release:12"}, true, false},
      {"master with its main release", resolution_candidate(20, "master"), {"master:20", "release:10"}, true, true},
      {"master whose main release is text", resolution_candidate(21, "master"), {"master:21"}, false, true},
      {"capital Release is resolved as a master", resolution_candidate(21, "Release"), {"master:21"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new script for each case starts with an empty call list.
    ScriptedDiscogs discogs;
    discogs.releases[10] = Json::parse(R"({"title":"Release Ten","master_id":20,"genres":["Rock"]})");
    discogs.releases[11] = Json::parse(R"({"title":"Release Eleven","master_id":0})");
    discogs.releases[12] = Json::parse(R"({"title":"Release Twelve","master_id":20.0})");
    discogs.masters[20] = Json::parse(R"({"title":"Master Twenty","main_release":10,"styles":["Punk"]})");
    discogs.masters[21] = Json::parse(R"({"title":"Master 21","main_release":"10"})");
    auto result = resolve_discogs_candidate(c.candidate, discogs.fetchers(), {}, {}, "manual", nullptr);
    ASSERT_TRUE(result) << result.error();
    // The whole list is compared, so a repeated, extra or misplaced fetch fails the case.
    EXPECT_EQ(discogs.calls, c.calls);
    EXPECT_EQ(result->release.has_value(), c.has_release);
    EXPECT_EQ(result->master.has_value(), c.has_master);
    EXPECT_EQ(result->status, "matched");
    EXPECT_TRUE(result->notes.empty());
  }
}

TEST(DiscogsReleaseResolution, AFailedFetchEndsItWithTheFetchMessage) {
  ScriptedDiscogs discogs;
  // The release is found but links to master 99, which has no document. The failed second fetch
  // fails the whole resolution; the release alone is not returned.
  discogs.releases[10] = Json::parse(R"({"master_id":99})");
  auto second = resolve_discogs_candidate(resolution_candidate(10, "release"), discogs.fetchers(), {}, {}, "manual",
                                          nullptr);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Discogs request failed (404 Not Found): {\"message\":\"Not found\"}");
  auto first = resolve_discogs_candidate(resolution_candidate(5, "master"), discogs.fetchers(), {}, {}, "manual",
                                         nullptr);
  ASSERT_FALSE(first);
  // Both runs share one call list. Nothing follows "master:5", so a failed first fetch is not
  // followed by a second.
  EXPECT_THAT(discogs.calls, ElementsAre("release:10", "master:99", "master:5"));
}

TEST(DiscogsReleaseResolution, CompletesTheCandidateAndWritesTheEvidence) {
  ScriptedDiscogs discogs;
  discogs.releases[10] = Json::parse(R"({"title":"Release Title","uri":"https://discogs.example/release/10",
      "resource_url":"api/releases/10","master_id":20,"thumb":" r-thumb ","year":1997,
      "images":[{"type":"secondary","uri":"r-cover"}]})");
  discogs.masters[20] = Json::parse(R"({"title":"Master Title","uri":"https://discogs.example/master/20",
      "main_release":10,"year":1979,"images":[{"type":"primary","uri":"m-cover","uri150":"m-thumb"}]})");

  // A master (in capitals) takes the master's texts and pictures first.
  DiscogsCandidate master = resolution_candidate(20, "MASTER");
  // A title of blanks counts as missing, so the resolution is expected to fill it.
  master.title = "   ";
  master.score = 99;
  master.reasons = std::vector<std::string>{"master_id_match"};
  auto result = resolve_discogs_candidate(master, discogs.fetchers(), {}, {}, "manual", nullptr);
  ASSERT_TRUE(result) << result.error();
  // The title and uri come from the master. The resource_url comes from the release, since the
  // master document has none. The pictures are the release's "r-cover" and "r-thumb", the latter
  // trimmed, although the master has pictures of its own. The kind stays "MASTER" as given, and
  // the score and reasons are kept.
  EXPECT_EQ(result->match, Json::parse(R"({"candidates":[],"diagnostics":[],"query":null,"query_source":"manual",
      "selected":{"cover_image":"r-cover","id":20,"kind":"MASTER","reasons":["master_id_match"],
      "resource_url":"api/releases/10","score":99.0,"thumb":"r-thumb","title":"Master Title",
      "uri":"https://discogs.example/master/20"}})"));
  // The fields describe the release even though a master was chosen: the year is 1997 and not the
  // master's 1979, and it is stored as text.
  EXPECT_EQ(result->fields.at("release_year"), "1997");
  EXPECT_EQ(result->fields.at("release_title"), "Release Title");

  // A release keeps its own texts, prefers the release's, and carries the
  // request, the candidates and the attempts it was given.
  DiscogsCandidate release = resolution_candidate(10, "release");
  // This value differs from the uri in the release document, so it shows that a text the candidate
  // already has is not overwritten.
  release.uri = "own-uri";
  DiscogsListingSearchRequest request;
  request.release_id = 10;
  request.label = "Harvest";
  DiscogsSearchResult hit;
  hit.id = 10;
  hit.kind = "release";
  const std::vector<Json> attempts = {Json::parse(R"({"step":"barcode_release"})")};
  auto with_query = resolve_discogs_candidate(release, discogs.fetchers(), {hit}, attempts, "release_id", &request);
  ASSERT_TRUE(with_query) << with_query.error();
  const Json& match = with_query->match;
  EXPECT_EQ(match.at("selected").at("title"), "Release Title");
  EXPECT_EQ(match.at("selected").at("uri"), "own-uri");
  EXPECT_EQ(match.at("selected").at("cover_image"), "r-cover");
  // A candidate without a score still gets the member, set to null.
  EXPECT_TRUE(match.at("selected").at("score").is_null());
  EXPECT_EQ(match.at("query_source"), "release_id");
  // The request is written under the evidence's own names: its label appears as "record_label",
  // and the query source is repeated inside the query as "source".
  EXPECT_EQ(match.at("query").at("release_id"), 10);
  EXPECT_EQ(match.at("query").at("record_label"), "Harvest");
  EXPECT_EQ(match.at("query").at("source"), "release_id");
  ASSERT_EQ(match.at("candidates").size(), 1u);
  EXPECT_EQ(match.at("candidates")[0].at("kind"), "release");
  // The hit had only its id and kind set, so the 18 members show that the unset ones are written
  // out as well.
  EXPECT_EQ(match.at("candidates")[0].size(), 18u);
  EXPECT_EQ(match.at("diagnostics"), Json::parse(R"([{"step":"barcode_release"}])"));

  // Without a query source the member is still written, as null.
  auto no_source = resolve_discogs_candidate(release, discogs.fetchers(), {}, {}, std::nullopt, nullptr);
  ASSERT_TRUE(no_source) << no_source.error();
  EXPECT_TRUE(no_source->match.at("query_source").is_null());
}

TEST(DiscogsPositiveId, OnlyJsonIntegersAboveZero) {
  // Zero, a negative number, the float 12.0, text and null are all refused, and so is a missing
  // member. The value of "g" is a valid unsigned integer but does not fit a signed 64-bit id, so
  // it is refused and not wrapped; "h" is the largest value that fits.
  const Json document = Json::parse(
      R"({"a":12345,"b":0,"c":-3,"d":12.0,"e":"123","f":null,"g":18446744073709551615,"h":9223372036854775807})");
  EXPECT_EQ(discogs_positive_id(document, "a"), 12345);
  for (const char* name : {"b", "c", "d", "e", "f", "g", "missing"}) {
    EXPECT_EQ(discogs_positive_id(document, name), std::nullopt) << name;
  }
  EXPECT_EQ(discogs_positive_id(document, "h"), INT64_MAX);
  // A document that is not an object has no members to look up and gives no id instead of
  // throwing.
  EXPECT_EQ(discogs_positive_id(Json::array({1}), "a"), std::nullopt);
}

}  // namespace release_resolution_test
}  // namespace kerbonix::sources::discogs

namespace kerbonix::sources::discogs {
namespace release_resolution_cloud_test {

using kerbonix::testing::FakeDiscogsDatabase;

class DiscogsReleaseSummaryFetch : public ::testing::Test {
 protected:
  // This is a separate step and not part of the setup, so a test can begin without a connection.
  void connect() {
    app.put_setting("discogs_connected", "true");
    app.put_setting("discogs_username", "digger");
    app.put_setting("discogs_connection_last_checked_at", now_rfc3339());
  }

  // This takes the path through the app's database, so the connection check and the cache take
  // part, unlike in the scripted tests above.
  Result<DiscogsListingSearchResult> fetch(std::int64_t id, std::string kind) {
    DiscogsCandidate candidate;
    candidate.id = id;
    candidate.kind = std::move(kind);
    return fetch_discogs_release_summary(*app.state().db, candidate, {}, {}, "manual", nullptr);
  }

  kerbonix::testing::TempApp app;
  // Members are built in the order they are declared, so this one has to come after the app whose
  // cloud it uses.
  FakeDiscogsDatabase discogs{app.cloud()};
};

TEST_F(DiscogsReleaseSummaryFetch, AReleaseAndItsMasterComeThroughTheCacheOnce) {
  connect();
  // The master_id leads to the second document below. The catalog number is only in the release
  // and the genre only in the master, so the fields checked in the loop need both.
  discogs.document("releases", 2344,
                   Json::parse(R"({"id":2344,"title":"Abbey Road","master_id":24047,"country":"UK",
                                   "labels":[{"name":"Apple Records","catno":"PCS 7088"}]})"));
  discogs.document("masters", 24047, Json::parse(R"({"id":24047,"title":"Abbey Road","genres":["Rock"]})"));
  // The second round has to give the same result without new requests, which the counts after the
  // loop confirm.
  for (int round = 0; round < 2; ++round) {
    auto result = fetch(2344, "release");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, "matched");
    EXPECT_EQ(result->fields.at("catalog_number"), "PCS 7088");
    EXPECT_EQ(result->fields.at("genre"), "Rock");
    EXPECT_EQ(result->match.at("selected").at("title"), "Abbey Road");
  }
  EXPECT_EQ(discogs.count("releases/2344"), 1u);
  EXPECT_EQ(discogs.count("masters/24047"), 1u);
}

TEST_F(DiscogsReleaseSummaryFetch, NotConnectedOrAFailedMasterEndsIt) {
  // The check time is current, so the refusal comes from the "false" setting.
  app.put_setting("discogs_connected", "false");
  app.put_setting("discogs_connection_last_checked_at", now_rfc3339());
  auto refused = fetch(1, "release");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Discogs is not connected. Connect Discogs in Settings.");
  // The connection is checked before anything is sent to Discogs.
  EXPECT_EQ(discogs.total(), 0u);

  // This overwrites the "false" from above, so the next fetch gets as far as the requests.
  connect();
  discogs.document("releases", 7, Json::parse(R"({"id":7,"master_id":8})"));
  // Release 7 loads and names master 8, whose request fails. As with the scripted fetchers, that
  // ends the whole fetch with the master's error.
  discogs.fail("masters/8", 404);
  auto failed = fetch(7, "release");
  ASSERT_FALSE(failed);
  // Only the part up to the status code is looked for, so the check does not depend on the wording
  // after it.
  EXPECT_NE(failed.error().message.find("Discogs request failed (404"), std::string::npos) << failed.error();
}

}  // namespace release_resolution_cloud_test
}  // namespace kerbonix::sources::discogs
