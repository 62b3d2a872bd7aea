/*
 * Checks how migration 7 rewrites old settings keys by running it on real database files. A table
 * of cases supplies the rows to insert and the rows to expect; for each one a helper builds a
 * database up to migration 6, inserts the old rows, migrates through 7 and reads the settings
 * table back as text. Inserting between the two runs is what gives migration 7 something to
 * convert. Since the whole table is compared, an old key left behind fails a case just as a
 * missing new one does.
 */
#include <gtest/gtest.h>

#include "db/migrations.hpp"
#include "startup_test_support.hpp"

namespace kerbonix::db::testing {
namespace {

// Migration 7 over a settings table of an earlier build: each case is the rows
// before and the whole table after.
struct Case {
  const char* name;
  // Pasted unescaped after VALUES, so it needs at least one parenthesised tuple, commas between
  // tuples and none after the last.
  const char* rows;  // VALUES list of (key, value, updated_at)
  // Compared by position, so a new entry must be placed in key order. An empty list means the
  // table must end up with no rows at all.
  std::vector<std::string> expected;  // "key|value|updated_at", ordered by key
};

// Uses EXPECT checks because gtest's ASSERT macros need a void function; after a failed step the
// later ones still run, so the first failure reported is the one to look at.
std::vector<std::string> run_case(const Case& c) {
  // Declared before the pool so that it is destroyed after it.
  TempDir dir;
  auto file = dir.path() / "kerbonix.db";
  auto pool = open_pool(file);
  EXPECT_TRUE(run_migrations(*pool, migrations_through(6)));
  // Goes in by file path rather than through the pool, once migration 6 has left a settings table
  // to fill.
  exec_unchecked(file, std::string("INSERT INTO settings (key, value, updated_at) VALUES ") + c.rows);
  auto run = run_migrations(*pool, migrations_through(7));
  // The error text is only evaluated when the check fails.
  EXPECT_TRUE(run) << run.error();
  // Has no WHERE clause, so rows the migration should leave alone are checked too.
  return lines(*pool, "SELECT key, value, updated_at FROM settings ORDER BY key");
}

TEST(MigrationSeven, RetiresLegacySettings) {
  // Timestamps are mostly short tags that show which old row a new one came from. In the first
  // case 'Simple' at t1 becomes threshold 70, two sources and no required identifier, all stamped
  // t1, while L2 keeps its own 5 at t9 over the profile's value. In the warning cases an enabled
  // source beats a disabled one even when lower, so 60 wins over 80, and the new switch row takes
  // the later threshold time, t2, not the t3 of an old switch row.
  const Case cases[] = {
      {"profiles by scope, case and blanks folded",
       "('confidence_control_profile', 'Simple', 't1'),"
       "('listing_automation:L1:confidence_control_profile', '  EXPERT ', 't2'),"
       "('listing_automation:L2:confidence_control_profile', 'balanced', 't3'),"
       "('listing_automation:L2:resolver_min_sources', '5', 't9'),"
       "('listing_automation:L1:confidence_explainability_mode', 'full', 't4'),"
       "('confidence_recommendations_enabled', 'true', 't5')",
       {"auto_apply_confidence_threshold|70|t1", "listing_automation:L1:auto_apply_confidence_threshold|92|t2",
        "listing_automation:L1:resolver_min_sources|2|t2", "listing_automation:L1:resolver_require_identifier|true|t2",
        "listing_automation:L2:auto_apply_confidence_threshold|80|t3",
        "listing_automation:L2:resolver_min_sources|5|t9",
        "listing_automation:L2:resolver_require_identifier|false|t3", "resolver_min_sources|2|t1",
        "resolver_require_identifier|false|t1"}},
      {"last-used rows go without being carried over",
       "('listing_automation:last_used:confidence_control_profile', 'expert', 't1'),"
       "('listing_automation:last_used:kerboai_auto_use_threshold', '40', 't1')",
       {}},
      {"confirm switches fold into one global setting",
       "('confirm_listing_delete', 'true', '2024-01-01'),"
       "('confirm_photo_library_delete', ' Off ', '2024-03-01'),"
       "('listing_automation:L1:confirm_listing_delete', 'false', 't')",
       {"confirm_delete_actions|false|2024-03-01", "listing_automation:L1:confirm_listing_delete|false|t"}},
      {"confirm switches that are on",
       "('confirm_listing_delete', 'yes please', '2024-01-01')",
       {"confirm_delete_actions|true|2024-01-01"}},
      {"hover settings renamed with their times",
       "('ebay_find_on_hover', 'false', 't1'),"
       "('listing_automation:L1:source_find_on_hover_default', 'true', 't2'),"
       "('wikidata_search_on_hover', 'true', 'keep'),"
       "('wikidata_find_on_hover', 'false', 't3')",
       {"ebay_search_on_hover|false|t1", "listing_automation:L1:source_search_on_hover_default|true|t2",
        "wikidata_search_on_hover|true|keep"}},
      {"per-source thresholds collapse, earliest source first, existing row wins",
       "('ebay_auto_use_threshold', '75', 't1'),"
       "('discogs_auto_use_threshold', '60', 't2'),"
       "('listing_automation:L1:ebay_auto_use_threshold', '70', 't3'),"
       "('listing_automation:L1:kerboai_auto_use_threshold', '90', 't4'),"
       "('listing_automation:L2:wikidata_match_filter_threshold_enabled', 'true', 't5'),"
       "('listing_automation:L3:bestbuy_auto_use_threshold', '10', 't6'),"
       "('listing_automation:L3:source_panel_auto_use_threshold', '55', 'keep')",
       {"listing_automation:L1:source_panel_auto_use_threshold|90|t4",
        "listing_automation:L2:source_panel_match_filter_threshold_enabled|true|t5",
        "listing_automation:L3:source_panel_auto_use_threshold|55|keep", "source_panel_auto_use_threshold|75|t1"}},
      {"warning: enabled ebay 60 beats disabled discogs 80",
       "('ebay_match_warning_threshold', '60', 't1'),"
       "('discogs_match_warning_threshold', '80', 't2'),"
       "('discogs_match_warning_threshold_enabled', 'false', 't3')",
       {"source_panel_match_warning_threshold|60|t1", "source_panel_match_warning_threshold_enabled|true|t2"}},
      {"warning: both disabled, the higher one",
       "('ebay_match_warning_threshold', '60', 't1'),"
       "('ebay_match_warning_threshold_enabled', 'OFF', 't1'),"
       "('discogs_match_warning_threshold', '80', 't2'),"
       "('discogs_match_warning_threshold_enabled', '0', 't3')",
       {"source_panel_match_warning_threshold|80|t2", "source_panel_match_warning_threshold_enabled|false|t2"}},
      {"warning: disabled ebay 90, enabled discogs 60, per listing",
       "('listing_automation:L1:ebay_match_warning_threshold', '90', 't1'),"
       "('listing_automation:L1:ebay_match_warning_threshold_enabled', 'no', 't1'),"
       "('listing_automation:L1:discogs_match_warning_threshold', '60', 't2'),"
       "('listing_automation:L1:discogs_match_warning_threshold_enabled', ' Yes', 't2')",
       {"listing_automation:L1:source_panel_match_warning_threshold|60|t2",
        "listing_automation:L1:source_panel_match_warning_threshold_enabled|true|t2"}},
      {"warning: no switch row, enabled when above zero",
       "('bestbuy_match_warning_threshold', '0', 't1'),"
       "('wikipedia_match_warning_threshold', 'abc', 't2')",
       {"source_panel_match_warning_threshold|0|t1", "source_panel_match_warning_threshold_enabled|false|t2"}},
      {"unrelated keys that merely end alike are kept",
       "('my_ebay_auto_use_threshold', '1', 't'),"
       "('listing_automation:L1:my_ebay_auto_use_threshold', '2', 't')",
       {"listing_automation:L1:my_ebay_auto_use_threshold|2|t", "my_ebay_auto_use_threshold|1|t"}},
  };
  // Each case gets its own database, so keys such as L1 can recur without mixing.
  for (const auto& c : cases) {
    // Adds the case name to failures raised inside the helper as well, which could not otherwise
    // be told apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_case(c), c.expected);
  }
}

}  // namespace
}  // namespace kerbonix::db::testing
