/*
 * Checks how one listing's stored source-result rows turn into evidence entries: which rows are
 * read, which are passed over, how a broken one ends the load and how a proposed result takes a
 * stored row's place. EvidenceDb writes rows into a temporary database, and load() reads them back
 * through load_listing_source_evidence. The last test needs no database: it filters a vector of
 * entries in place with retain_backed_used_results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolution/provenance/evidence_loading.hpp"
#include "resolution/provenance/provenance_db.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using testing::ProvenanceDb;

// The result r1 carries no score, so it is the manual use_origin on its selection that lets it
// become an entry.
constexpr const char* kManualDiscogs =
    R"({"status":"success","notes":[],"candidates":[],)"
    R"("evidence":[{"result_id":"r1","evidence_kind":"scored_result","field_values":{"artist":"Coltrane"}}],)"
    R"("selection":{"candidate_id":"r1","reasons":[],"metadata":{"use_origin":"manual"}}})";

class EvidenceDb : public ProvenanceDb {
 public:
  // The base constructor has already inserted template t1, so this update finds its row. Rows from
  // a source outside this list, such as bestbuy, are not available to L1.
  EvidenceDb() { exec(R"sql(UPDATE templates SET services_json = '["discogs","kerboai"]' WHERE id = 't1')sql"); }

  // created_at is always the marker 'c', so a test can tell that an entry's date was taken from
  // updated_at.
  void add_result(std::string_view source, std::string_view snapshot, std::string_view updated_at = "2026-01-03",
                  int revision = 1) {
    auto conn = pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto done = (*conn)->execute(
        "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
        "material_revision) VALUES ('L1', ?1, 'success', ?2, ?3, 'c', ?4)",
        source, snapshot, updated_at, revision);
    if (!done) throw std::runtime_error(done.error().message);
  }

  // With no proposals only the stored rows count. The error is handed back, not thrown, because
  // tests compare its message.
  Result<ListingSourceEvidence> load(std::span<const ProposedSourceResult> proposed = {}) {
    return load_listing_source_evidence(pool(), "L1", proposed, {});
  }
};

TEST(EvidenceLoading, UsableRowsBecomeEntriesAndOthersAreSkippedUnread) {
  EvidenceDb db;
  db.add_result("discogs", kManualDiscogs);
  db.add_result("bestbuy", "not json");  // not available to the listing
  db.add_result("myspace", "not json");  // no such source
  // Available and valid JSON, but without evidence: it fails nothing, yet gives no entry and does
  // not appear in evidence_sources.
  db.add_result("kerboai", R"({"summary":{"fields":{"title":"x"}}})");
  auto loaded = db.load();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->entries.size(), 1u);
  EXPECT_EQ(loaded->entries[0].fields.at("artist"), "Coltrane");
  EXPECT_EQ(loaded->entries[0].created_at, std::optional<std::string>("2026-01-03"));
  EXPECT_EQ(loaded->evidence_sources, (std::set<std::string>{"discogs"}));
  EXPECT_EQ(loaded->diagnostics.source_evidence_count, 1u);
}

TEST(EvidenceLoading, BrokenRowsFailTheWholeLoad) {
  struct Case {
    const char* name;
    const char* snapshot;
    const char* message_start;
  };
  // The three cases fail at successive stages: parsing the text, matching it to the schema, and
  // finding evidence for the selected id.
  const Case cases[] = {
      {"not JSON", "{oops", "Invalid source-result snapshot JSON for listing L1, source discogs: "},
      {"wrong schema", R"({"evidence":"no"})", "Invalid source-result snapshot schema for listing L1, source discogs"},
      {"selected without evidence",
       R"({"status":"success","notes":[],"candidates":[],"evidence":[],)"
       R"("selection":{"candidate_id":"r1","reasons":[]}})",
       "Invalid source-result snapshot for listing L1, source discogs: selected result has no evidence"},
  };
  for (const auto& c : cases) {
    EvidenceDb db;
    // This row is usable by itself, so a load that merely skipped the broken row would succeed and
    // fail the test.
    db.add_result("kerboai", kManualDiscogs);
    db.add_result("discogs", c.snapshot);
    auto loaded = db.load();
    ASSERT_FALSE(loaded) << c.name;
    // Only the start is compared, because the parse error goes on after its colon with detail that
    // the table leaves open.
    EXPECT_TRUE(loaded.error().message.starts_with(c.message_start)) << c.name << ": " << loaded.error();
  }
}

TEST(EvidenceLoading, ProposedResultsStandInForTheirStoredRow) {
  EvidenceDb db;
  db.add_result("discogs", kManualDiscogs, "2026-01-03", 4);
  ProposedSourceResult proposal;
  // The source id must be trimmed to match the stored discogs row, and the blank updated_at falls
  // back to that row's date, 2026-01-03.
  proposal.source_id = " discogs ";
  proposal.updated_at = " ";
  // Must equal the stored row's material_revision, which is 4 here; the second half of the test
  // breaks this.
  proposal.base_material_revision = 4;
  proposal.snapshot.evidence.resize(1);
  proposal.snapshot.evidence[0].result_id = "r2";
  proposal.snapshot.evidence[0].field_values = {{"artist", "Davis"}};
  proposal.snapshot.selection.emplace();
  proposal.snapshot.selection->candidate_id = "r2";
  proposal.snapshot.selection->metadata = Json{{"use_origin", "manual"}};
  ProposedSourceResult elsewhere = proposal;
  elsewhere.source_id = "kerboai";  // no stored row: ignored
  const std::vector proposals{proposal, elsewhere};
  auto loaded = db.load(proposals);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->entries.size(), 1u);
  EXPECT_EQ(loaded->entries[0].fields.at("artist"), "Davis");
  EXPECT_EQ(loaded->entries[0].created_at, std::optional<std::string>("2026-01-03"));

  std::vector moved{proposal};
  // The stored row is at revision 4, so a proposal prepared from revision 3 is stale. The load
  // fails instead of using the proposal or quietly falling back to the stored row.
  moved[0].base_material_revision = 3;
  auto stale = db.load(moved);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(),
            "Source-result material changed before proposed evidence preparation for listing L1, source discogs.");
}

TEST(EvidenceLoading, AutomaticUsedResultsNeedScoreAndCrossFamilySupport) {
  auto entry = [](std::vector<std::string> reasons, std::optional<double> score, std::vector<std::string> families) {
    resolution::scoring::SourceEvidenceEntry e;
    e.source = "discogs";
    e.reasons = std::move(reasons);
    e.score = score;
    e.supporting_source_families = std::move(families);
    return e;
  };
  // In order: used without a score is dropped; used without a score but picked by hand stays; 80
  // with two available families stays; 80 with ebay, which is not available, has only discogs left
  // and is dropped; an entry that was never used is not tested and stays.
  std::vector<resolution::scoring::SourceEvidenceEntry> entries{
      entry({"Used source result"}, std::nullopt, {"bestbuy", "discogs"}),
      entry({"Used source result", "manual_used_result"}, std::nullopt, {}),
      entry({"Used source result"}, 80, {"bestbuy", "discogs"}),
      entry({"Used source result"}, 80, {"ebay", "discogs"}),
      entry({"Scored source result"}, std::nullopt, {}),
  };
  // "best buy" has to match the family "bestbuy", or the third entry would lose its second family
  // and be dropped.
  const std::vector<std::string> available{"discogs", "best buy"};
  retain_backed_used_results(entries, available);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].reasons.size(), 2u);
  EXPECT_EQ(entries[1].score, std::optional<double>(80));
  EXPECT_EQ(entries[2].reasons, std::vector<std::string>{"Scored source result"});
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
