// The snapshot of what automatic scoring's gate hangs on: equal snapshots
// before and after scoring mean the gate's settings did not move, so every
// rewrite of a row the gate follows must show, and unrelated rows must not.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db/sqlite.hpp"
#include "resolution/runs/score_authority.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::resolution::runs {
namespace {

class ScoreAuthority : public ::testing::Test {
 protected:
  void exec(std::string_view sql) { db.exec(sql); }
  void SetUp() override {
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x', '["discogs","ebay","wikipedia"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', '', 0, '', '{}', 'x', 'x');
    )sql");
  }
  ScoreAuthoritySnapshot load(std::set<SourceId> sources = {SourceId::kerboai, SourceId::discogs, SourceId::ebay}) {
    auto conn = db.pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto snapshot = load_score_authority_settings(**conn, ListingId::read(" L1 ").value(), sources);
    if (!snapshot) throw std::runtime_error(snapshot.error().message);
    return *snapshot;
  }
  testing::TempSchemaDb db{"kerbonix-score-authority"};
};

TEST_F(ScoreAuthority, EmptySourceSetGivesEmptySnapshot) { EXPECT_TRUE(load({}).empty()); }

TEST_F(ScoreAuthority, GateRowFollowsScopeAndLookupOrder) {
  exec(R"sql(INSERT INTO settings (key, value, updated_at) VALUES
      ('discogs_auto_score_enabled', 'true', 't1'),
      ('listing_automation:L1:ebay_auto_score_enabled', 'false', 't1');)sql");
  auto per_source = load();
  ASSERT_TRUE(per_source[SourceId::discogs].gate_row);
  EXPECT_EQ(per_source[SourceId::discogs].gate_row->key, "discogs_auto_score_enabled");
  EXPECT_TRUE(per_source[SourceId::discogs].enabled);
  ASSERT_TRUE(per_source[SourceId::ebay].gate_row);
  EXPECT_EQ(per_source[SourceId::ebay].gate_row->key, "listing_automation:L1:ebay_auto_score_enabled");
  EXPECT_FALSE(per_source[SourceId::ebay].enabled);
  EXPECT_FALSE(per_source[SourceId::discogs].scope_row);

  // The master row comes before the global per-source row.
  exec("INSERT INTO settings (key, value, updated_at) VALUES ('source_panel_auto_score_enabled', 'false', 't2')");
  EXPECT_EQ(load()[SourceId::discogs].gate_row->key, "source_panel_auto_score_enabled");

  // In one scope for all sources (the listing's own choice), every source follows the master row.
  exec(R"sql(INSERT INTO settings (key, value, updated_at) VALUES
      ('listing_automation:L1:source_panel_automation_scope_mode', 'all_sources', 't');)sql");
  auto all = load();
  for (SourceId source : {SourceId::kerboai, SourceId::discogs, SourceId::ebay}) {
    ASSERT_TRUE(all[source].gate_row) << source_id_text(source);
    EXPECT_EQ(all[source].gate_row->key, "source_panel_auto_score_enabled");
    EXPECT_TRUE(all[source].peer_rows.empty());
  }
}

TEST_F(ScoreAuthority, RewritesOfFollowedRowsShowAndOthersDoNot) {
  exec(R"sql(INSERT INTO settings (key, value, updated_at) VALUES
      ('discogs_auto_score_enabled', 'true', 't1'),
      ('ebay_auto_score_enabled', 'true', 't1'),
      ('wikipedia_auto_score_enabled', 'true', 't1');)sql");
  const auto before = load();

  // Same value, new time: Discogs moved, eBay did not; KerboAI (its own gate
  // off in per-source scope) follows its available peers, so it moved too.
  exec("UPDATE settings SET updated_at = 't2' WHERE key = 'discogs_auto_score_enabled'");
  auto after = load();
  EXPECT_NE(after[SourceId::discogs], before.at(SourceId::discogs));
  EXPECT_EQ(after[SourceId::ebay], before.at(SourceId::ebay));
  EXPECT_NE(after[SourceId::kerboai], before.at(SourceId::kerboai));

  // Wikipedia is never a peer of KerboAI.
  const auto settled = load();
  exec("UPDATE settings SET updated_at = 't3' WHERE key = 'wikipedia_auto_score_enabled'");
  EXPECT_EQ(load(), settled);

  // With its own gate on, KerboAI follows no peer.
  exec("INSERT INTO settings (key, value, updated_at) VALUES ('kerboai_auto_score_enabled', 'true', 't1')");
  const auto own = load();
  EXPECT_TRUE(own.at(SourceId::kerboai).peer_rows.empty());
  exec("UPDATE settings SET updated_at = 't4' WHERE key = 'ebay_auto_score_enabled'");
  EXPECT_EQ(load().at(SourceId::kerboai), own.at(SourceId::kerboai));
}

TEST_F(ScoreAuthority, ListingScopeRowMovesEverySource) {
  exec(R"sql(INSERT INTO settings (key, value, updated_at) VALUES
      ('listing_automation:L1:source_panel_automation_scope_mode', 'per_source', 't1');)sql");
  const auto before = load();
  ASSERT_TRUE(before.at(SourceId::ebay).scope_row);
  exec("DELETE FROM settings WHERE key = 'listing_automation:L1:source_panel_automation_scope_mode'");
  const auto after = load();
  for (const auto& [source, gate] : before) EXPECT_NE(after.at(source), gate) << source_id_text(source);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
