// Two apps in one process share no engine state: what one app's resolution
// cached is a miss in the other.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

void add_listing(testing::TempApp& app) {
  testing::exec_fixture_sql(*app.state().db, R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json)
    VALUES ('t1', 'Music', '[{"key":"record_label"},{"key":"format"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      discogs_summary_json, wikidata_summary_json, created_at, updated_at)
    VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Record Label":"Blue Note","Format":"CD"}',
      '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}', '{"fields":{"record_label":"Blue Note"}}',
      'x', '2026-01-01T00:00:00.000Z');
  )sql");
}

struct Counts {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

Counts resolution_cache_counts(testing::TempApp& app) {
  const auto& cache = resolution::runs::resolution_runs_state(app.state()).resolution_cache;
  return {cache.hits(), cache.misses()};
}

void refresh(testing::TempApp& app) {
  auto answer = app.invoke("refresh_listing_field_provenance", Json{{"listingId", "L1"}});
  ASSERT_TRUE(answer) << answer.error();
}

TEST(SeparateApps, AResolutionCachedInOneAppIsAMissInTheOther) {
  testing::TempApp first;
  testing::TempApp second;
  add_listing(first);
  add_listing(second);

  refresh(first);
  refresh(first);
  const Counts first_after = resolution_cache_counts(first);
  ASSERT_GE(first_after.hits, 1u) << "the repeated refresh resolves from the first app's cache";
  EXPECT_EQ(resolution::runs::resolution_runs_state(first.state()).resolution_cache.size(), 1u);

  // Same listing, same inputs: the second app still resolves afresh.
  EXPECT_EQ(resolution_cache_counts(second), Counts{});
  refresh(second);
  const Counts second_after = resolution_cache_counts(second);
  EXPECT_EQ(second_after.hits, 0u);
  EXPECT_GE(second_after.misses, 1u);
  EXPECT_EQ(resolution_cache_counts(first), first_after) << "the second app's look-ups never reach the first's cache";
}

}  // namespace
}  // namespace kerbonix
