/*
 * Fills the command table by calling the registration function of each command group in turn. A
 * group adds its own names, argument types and handlers; this code knows only the functions, not
 * the commands behind them. The table is the one thing passed along, and no call returns anything
 * to check. For example, rotate_photo gets into the table because
 * register_photo_transform_commands is called here and adds it together with the other photo
 * transforms.
 */
#include "commands/register.hpp"

#include "services/command_table.hpp"
#include "commands/analysis/analyze_images_command.hpp"
#include "commands/auto_fill/apply_command.hpp"
#include "commands/analysis/specifics_commands.hpp"
#include "commands/auto_fill/clear_command.hpp"
#include "commands/auto_fill/write_outcomes_command.hpp"
#include "commands/bestbuy/bestbuy_listing_commands.hpp"
#include "commands/bestbuy/bestbuy_match_commands.hpp"
#include "commands/cloud/cloud_commands.hpp"
#include "commands/diagnostic_log/diagnostic_append_command.hpp"
#include "commands/diagnostic_log/diagnostic_export_commands.hpp"
#include "commands/bestbuy/bestbuy_search_command.hpp"
#include "commands/browser/browser_commands.hpp"
#include "commands/diagnostic_log/diagnostic_query_commands.hpp"
#include "commands/diagnostic_log/diagnostic_session_commands.hpp"
#include "commands/discogs/discogs_apply_command.hpp"
#include "commands/discogs/discogs_clear_command.hpp"
#include "commands/discogs/discogs_connection_commands.hpp"
#include "commands/discogs/discogs_listing_search_commands.hpp"
#include "commands/discogs/discogs_lookup_commands.hpp"
#include "commands/wikidata/wikidata_lookup_commands.hpp"
#include "commands/discogs/discogs_lot_commands.hpp"
#include "commands/wikipedia/wikipedia_listing_commands.hpp"
#include "commands/wikidata/wikidata_listing_commands.hpp"
#include "commands/ebay/category_browse_commands.hpp"
#include "commands/ebay/category_commands.hpp"
#include "commands/ebay/category_policy_commands.hpp"
#include "commands/ebay/category_inference_commands.hpp"
#include "commands/ebay/browse_item_commands.hpp"
#include "commands/ebay/ebay_apply_match_command.hpp"
#include "commands/ebay/ebay_clear_commands.hpp"
#include "commands/ebay/ebay_commands.hpp"
#include "commands/ebay/ebay_results_commands.hpp"
#include "commands/ebay/promotion_commands.hpp"
#include "commands/field_confidence/field_confidence_commands.hpp"
#include "commands/field_resolution/policy_commands.hpp"
#include "commands/field_resolution/runs_commands.hpp"
#include "commands/field_resolution/apply_commands.hpp"
#include "commands/imports/imports_commands.hpp"
#include "commands/jobs/jobs_commands.hpp"
#include "commands/listings/item_snapshot_commands.hpp"
#include "commands/listings/lifecycle_commands.hpp"
#include "commands/listings/listings_commands.hpp"
#include "commands/listings/publish_commands.hpp"
#include "commands/listings/sync/sync_commands.hpp"
#include "commands/photos/library_commands.hpp"
#include "commands/photos/transform_commands.hpp"
#include "commands/resolution/cohort_commands.hpp"
#include "commands/resolution/field_resolution_commands.hpp"
#include "commands/resolution/resolution_commands.hpp"
#include "commands/resolution/score_commands.hpp"
#include "commands/auto_fill/plan_command.hpp"
#include "commands/settings/register_settings.hpp"
#include "commands/sources/source_selection_commands.hpp"
#include "commands/templates/templates_commands.hpp"
#include "commands/wikipedia/wikipedia_lookup_commands.hpp"

namespace kerbonix::commands {

// A new group needs both its include above and a call in this list. With the include alone the
// program still builds, but the group's commands are never added by this function.
void register_all(services::CommandTable& table) {
  register_settings_commands(table);
  register_diagnostic_session_commands(table);
  // Also brings in the listing editing commands, which this function calls nowhere else. Adding a
  // separate call for them here would register the same names twice.
  register_listings_commands(table);
  // The sync, snapshot, lifecycle and publishing commands are not part of
  // register_listings_commands, so each of these groups needs its own line.
  register_listings_sync_commands(table);
  register_item_snapshot_commands(table);
  register_listing_lifecycle_commands(table);
  register_publish_commands(table);
  register_jobs_commands(table);
  register_templates_commands(table);
  register_source_selection_commands(table);
  // Covers changes to a photo's image only. Folders, assignment and deletion come from
  // register_photo_library_commands, further down.
  register_photo_transform_commands(table);
  register_imports_commands(table);
  register_cloud_commands(table);
  // The Discogs, Wikidata, Wikipedia and Best Buy groups are interleaved from here on, so search
  // the whole list before adding a call for one of them.
  register_discogs_apply_command(table);
  register_discogs_connection_commands(table);
  register_discogs_lookup_commands(table);
  register_wikidata_lookup_commands(table);
  register_discogs_listing_search_commands(table);
  register_discogs_lot_commands(table);
  register_discogs_clear_command(table);
  register_bestbuy_search_command(table);
  register_wikipedia_lookup_commands(table);
  register_wikipedia_listing_commands(table);
  register_bestbuy_listing_commands(table);
  register_wikidata_listing_commands(table);
  register_bestbuy_match_commands(table);
  register_ebay_commands(table);
  register_promotion_commands(table);
  // The eBay category commands are split over four calls, and dropping one removes only that part
  // of them.
  register_ebay_category_commands(table);
  register_ebay_category_browse_commands(table);
  register_ebay_category_policy_commands(table);
  register_ebay_category_inference_commands(table);
  register_ebay_results_commands(table);
  register_ebay_browse_item_commands(table);
  register_ebay_apply_match_command(table);
  register_ebay_clear_commands(table);
  register_photo_library_commands(table);
  register_analyze_images_command(table);
  // No included header is named after this function, so look for its declaration by the function
  // name and not by a file path.
  register_analysis_followup_commands(table);
  register_resolution_commands(table);
  // The policy and run groups below have similar names but are separate calls; this one does not
  // stand in for them.
  register_field_resolution_commands(table);
  register_cohort_commands(table);
  register_score_commands(table);
  register_field_confidence_commands(table);
  register_field_resolution_policy_commands(table);
  register_field_resolution_run_commands(table);
  // Easily mistaken for register_auto_fill_apply_command a few lines down. They are two different
  // functions, and both calls are needed.
  register_apply_commands(table);
  register_clear_auto_fill_command(table);
  register_write_outcomes_command(table);
  register_auto_fill_apply_command(table);
  register_auto_fill_plan_command(table);
  // The diagnostic session commands were already registered near the top; these three calls add
  // the append, query and export groups.
  register_diagnostic_append_command(table);
  register_diagnostic_query_commands(table);
  register_diagnostic_export_commands(table);
  register_browser_commands(table);
}

}  // namespace kerbonix::commands
