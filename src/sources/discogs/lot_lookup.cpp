/*
 * Looks up one lot item on Discogs and stores the result as that item's entry and as the listing's
 * lot material. lookup_discogs_lot_item begins the operation, reads the listing, template and
 * analysis, and produces a finding, either from a search or as a plain status. Only then does it
 * take the listing's write lock and call finalize_discogs_lot_material, which checks that the item
 * is unchanged, writes the entry and rebuilds the material in one commit. The token taken at the
 * start links the two phases: if another operation took over meanwhile, the answer is the stored
 * projection marked stale.
 */
#include "sources/discogs/lot_lookup.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/fallbacks.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "records/encode.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"
#include "services/not_found.hpp"
#include "services/settings_access.hpp"
#include "settings/source_automation_gates.hpp"
#include "sources/discogs/discogs_client.hpp"
#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_listing_store.hpp"
#include "sources/discogs/lookup_query.hpp"
#include "sources/discogs/lot_entries.hpp"
#include "sources/discogs/match_outcome.hpp"
#include "sources/discogs/match_summaries.hpp"
#include "sources/discogs/search_plan.hpp"
#include "sources/discogs/source_result_helpers.hpp"
#include "sources/discogs/source_snapshot.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "templates/template_store.hpp"

namespace kerbonix::sources::discogs {

namespace lot_lookup_detail {

namespace sp = ::kerbonix::sources::pipeline;

inline constexpr std::string_view kMaxItemsSettingKey = "kerboai_multi_item_max_items";

// What the lookup found for the item: the summary stored as its entry's
// "summary", and the documents of a search that ran.
struct LotLookupFinding {
  Json summary;
  std::optional<Json> raw;  // {"master", "release"}, only after a search
};

// Used when no search result exists. Leaving `raw` empty keeps the "raw" member out of the stored
// entry, which tells such an entry apart from a search that found nothing.
LotLookupFinding status_finding(std::string_view status, std::string_view note) {
  return LotLookupFinding{discogs_lot_status_summary(status, note), std::nullopt};
}

// The cleared-match memory of the listing holds the candidate.
Result<bool> lot_candidate_was_cleared(db::Pool& pool, const ListingId& listing_id, std::string_view key) {
  // Both ways of clearing count alike. The key must match exactly, so the caller has to build it
  // in the form in which overrides are stored.
  auto row = TRY(db::pool_query_one(pool,
                                    "SELECT COUNT(*) FROM listing_source_match_overrides\n"
                                    " WHERE listing_id = ?1 AND source_id = ?2 AND candidate_key = ?3\n"
                                    "   AND action IN ('cleared', 'auto_cleared')",
                                    listing_id.str(), std::string(source_id_text(SourceId::discogs)),
                                    std::string(key)));
  // A missing row is read as not cleared; a database error has already left through TRY.
  return row && row->get_int(0) > 0;
}

// The search and its outcome once the item has something to search for.
Result<LotLookupFinding> search_lot_item(db::Pool& pool, const ::kerbonix::discogs::DiscogsAccess& access,
                                         const ListingId& listing_id, const listings::Listing& listing,
                                         const Json& field_sources, bool title_available,
                                         const DiscogsListingSearchRequest& request, std::int64_t lot_index) {
  auto searched = plan_discogs_listing_search(request, pool, access);
  // A failed search is a finding, not an error: its message becomes the note of an "unavailable"
  // summary, which is stored like any other. Database errors in the steps below end the lookup
  // instead.
  if (!searched) return status_finding("unavailable", searched.error().message);
  DiscogsListingSearchResult result = *std::move(searched);

  // A candidate the user cleared for this item is not offered as its match again.
  if (const std::optional<std::string> selected = discogs_selected_candidate_key(result.match)) {
    // Overrides are stored in lower case.
    const std::string override_key = sp::discogs_lot_candidate_key_text(lot_index, ascii_lower(*selected));
    if (TRY(lot_candidate_was_cleared(pool, listing_id, override_key))) {
      // This has to happen before the selection, summary and raw documents are built, since they
      // are all drawn from `result`.
      clear_discogs_search_selection(result);
    }
  }

  // The item is judged by itself: the whole listing's title and specifics
  // are not the item's.
  listings::Listing item_view = listing;
  item_view.title.clear();
  item_view.item_specifics_json = "{}";
  const DiscogsSourceSelection selection =
      build_discogs_source_selection(item_view, result, field_sources, title_available);

  LotLookupFinding finding;
  finding.summary = build_discogs_match_outcome(result, selection);
  Json raw = Json::object();
  // Both members are present after a search, null when there is no document, so the shape of "raw"
  // does not depend on what was found.
  raw["master"] = result.master ? *result.master : Json(nullptr);
  raw["release"] = result.release ? *result.release : Json(nullptr);
  finding.raw = std::move(raw);
  return finding;
}

// Stored and answered alike, every object's members in ascending order.
Json lot_entry_json(std::int64_t lot_index, const Json& kerboai_input, LotLookupFinding finding) {
  Json entry = Json::object();
  entry["index"] = lot_index;
  entry["kerboai_input"] = kerboai_input;
  entry["summary"] = std::move(finding.summary);
  // A search without documents stores "raw" with two nulls, while a status finding has no "raw" at
  // all.
  if (finding.raw) entry["raw"] = std::move(*finding.raw);
  return records::normalized_json(entry);
}

}  // namespace lot_lookup_detail

std::size_t discogs_lot_max_items(const std::optional<std::string>& setting) {
  return static_cast<std::size_t>(kerboai::multi_item_max_items(setting));
}

Json discogs_lot_status_summary(std::string_view status, std::string_view note) {
  Json summary = Json::object();
  summary["notes"] = Json::array({std::string(note)});
  summary["status"] = std::string(status);
  return summary;
}

// Precondition: the caller already holds the listing's write lock, as the commit is told below.
// The entry must belong to `lot_index`, and `kerboai_input` must be the item exactly as it was
// read when the lookup began, because it is compared with the stored analysis again here.
Result<LotFinalizeOutcome> finalize_discogs_lot_material(platform::AppHandle& app, const AppState& state,
                                                         const SourceMaterialToken& token,
                                                         const ListingId& listing_id, std::int64_t lot_index,
                                                         const Json& entry, const Json& kerboai_input,
                                                         std::string_view updated_at) {
  using namespace lot_lookup_detail;
  // Normalised so that the member order matches the ascending order used for entries.
  const std::optional<std::string> summary_text = records::normalized_json(build_discogs_lot_summary()).dump();
  if (lot_index < 0) return fail(ErrorKind::invalid_input, std::string(kInvalidLotMaterialLaneMessage));

  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::discogs;
  commit.lane = SourceMaterialLane::discogs_lot(lot_index);
  commit.token = &token;
  // Tells the commit that the lock is taken. Calling this function without the lock would leave
  // the listing's write unguarded.
  commit.listing_write_lock = sp::ListingWriteLockHold::held_by_caller;
  commit.options = sp::new_source_finalize_options();
  // The closures here and below capture by reference, and the commit holds a pointer to the token.
  // That holds up because `commit` is used only within this call, while the arguments are alive.
  commit.currency = [&, listing_present = sp::require_listing_row(listing_id)](db::Connection& conn)
      -> db::DbResult<bool> {
    (void)TRY(listing_present(conn));
    // A new analysis changed the item while the lookup searched: its
    // result belongs to an item that is no longer there.
    return discogs_lot_input_still_current(conn, listing_id.view(), lot_index, kerboai_input);
  };
  // The order matters: the entry is written first and the column is read back on the same
  // connection, so the snapshot includes the new entry beside those of the other items. Building
  // it from `entry` alone would drop the rest of the lot from the material.
  commit.pre_finalize = [&](db::Connection& conn, sp::SourceResultSnapshot& snapshot) -> db::DbResult<void> {
    TRY_VOID(write_discogs_lot_entry(conn, listing_id.view(), entry, summary_text, updated_at));
    // The material is the whole lot as now stored, every key scoped to its item.
    auto row = TRY(conn.query_one("SELECT discogs_lot_json FROM listings WHERE id = ?1", listing_id.str()));
    std::optional<std::string> stored;
    if (row) stored = (*row).opt_text(0);
    // Unreadable stored text gives an empty list here, so the snapshot is then built from no
    // entries.
    const std::vector<Json> entries = parse_optional_json_list(stored).value_or(std::vector<Json>{});
    snapshot = build_discogs_lot_source_result(entries, std::string(updated_at));
    return {};
  };

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  // The revisions stay at their defaults here; a caller must test `superseded` before using them.
  if (committed->superseded) return LotFinalizeOutcome{.superseded = true, .revisions = {}};
  return LotFinalizeOutcome{.superseded = false, .revisions = committed->revisions};
}

Result<pipeline::SourceProjectionResponse> lookup_discogs_lot_item(platform::AppHandle& app, const AppState& state,
                                                                   const ListingId& listing_id,
                                                                   std::int64_t lot_index) {
  using namespace lot_lookup_detail;
  if (lot_index < 0) return fail(ErrorKind::invalid_input, std::string(kInvalidLotIndexMessage));
  db::Pool& pool = *state.db;

  // Begun before the listing is read, so a lookup of the same item that
  // starts later, or a new analysis, always wins over this one.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, listing_id, SourceId::discogs, SourceMaterialLane::discogs_lot(lot_index));

  // From here to the search, each failed check returns an error and stores nothing; the entry of
  // an earlier lookup stays as it was.
  std::optional<listings::Listing> found = TRY(listings::read_listing(pool, listing_id.view()));
  if (!found) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  const listings::Listing& listing = *found;
  std::optional<listings::Template> tmpl = TRY(templates::find_template(pool, listing.template_id));
  if (!tmpl) return fail(ErrorKind::not_found, std::string(services::kListingTemplateNotFound));

  const Json field_sources = merge_field_sources(tmpl->field_sources_json, listing.field_sources_override_json);
  const bool title_available = discogs_title_available(*tmpl, field_sources);
  // The listing's own override takes part in this decision together with the template's services,
  // so the template alone does not settle whether Discogs may be used.
  if (!settings::is_source_available_for_listing(tmpl->services_json, listing.field_sources_override_json,
                                                 SourceId::discogs)) {
    return fail(ErrorKind::invalid_input, std::string(kDiscogsOffForListingMessage));
  }

  if (!listing.ai_raw_json) return fail(ErrorKind::invalid_input, std::string(kNoKerboAiDataMessage));
  const std::string& ai_raw_json = *listing.ai_raw_json;
  const kerboai::AnalyzeResponse analysis =
      TRY(kerboai::unreadable_kerboai_data_error(parse_stored_kerboai_analysis(ai_raw_json)));
  if (!analysis.success) return fail(ErrorKind::invalid_input, std::string(kKerboAiDataUnavailableMessage));

  // The limit applies to positions: with a limit of 10, index 9 can be looked up and index 10 ends
  // in the not-found error below.
  const std::size_t max_items = discogs_lot_max_items(TRY(services::read_setting_value(pool, kMaxItemsSettingKey)));
  std::optional<DiscogsLotItem> item;
  for (DiscogsLotItem& candidate : collect_discogs_lot_items(analysis, max_items)) {
    // Compared by the recorded position, not the place in the vector, since empty entries are
    // skipped: with entry 1 empty, index 2 sits in second place.
    if (static_cast<std::int64_t>(candidate.index) == lot_index) {
      item = std::move(candidate);
      break;
    }
  }
  if (!item) return fail(ErrorKind::not_found, std::string(kNoKerboAiLotItemMessage));
  // The raw item is fetched beside the decoded one for two uses: it is stored in the entry as
  // "kerboai_input", and the commit compares it with the analysis stored by then.
  const std::optional<Json> kerboai_input =
      kerboai_lot_item_input(ai_raw_json, static_cast<std::size_t>(lot_index));
  if (!kerboai_input) return fail(ErrorKind::not_found, std::string(kNoKerboAiLotItemMessage));

  // Missing cloud settings, no Discogs connection and too little to search with are outcomes
  // rather than errors: each becomes a status summary and is committed like a search result. The
  // checks run in this order, so the first obstacle is the one reported.
  LotLookupFinding finding;
  const std::optional<services::CloudIntegrationsAccess> cloud = TRY(services::load_cloud_integrations_access(pool));
  if (!cloud) {
    finding = status_finding("settings_incomplete", ::kerbonix::discogs::kCloudUsageNotConfiguredMessage);
  } else if (!TRY(::kerbonix::discogs::check_discogs_connected(pool))) {
    finding = status_finding("not_connected", kDiscogsLotNotConnectedNote);
  } else {
    const DiscogsListingSearchRequest request = build_discogs_lot_search_request(*item);
    if (!discogs_search_request_has_query(request)) {
      finding = status_finding("no_query", kDiscogsLotNoQueryNote);
    } else {
      const ::kerbonix::discogs::DiscogsAccess access{cloud->base_url, cloud->token, services::shared_http_client()};
      // The slow part runs before the write lock is taken, so other writes to the listing can go
      // on meanwhile. The token and the input comparison at commit catch what changes in that
      // time.
      finding = TRY(search_lot_item(pool, access, listing_id, listing, field_sources, title_available, request, lot_index));
    }
  }
  const Json entry = lot_entry_json(lot_index, *kerboai_input, finding);
  // Taken after the search, so the time marks when the result was ready; the entry write and the
  // material snapshot share this one value.
  const std::string updated_at = now_rfc3339();

  // Held through the commit and, when another operation took over, the read
  // of what it stored; never during the search.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  // The guard is declared after the lock handle and so is destroyed first, releasing the mutex
  // while the handle still keeps it reachable.
  std::unique_lock listing_guard(*write_lock);
  const LotFinalizeOutcome outcome =
      TRY(finalize_discogs_lot_material(app, state, token, listing_id, lot_index, entry, *kerboai_input, updated_at));
  if (outcome.superseded) {
    return load_discogs_lot_projection(state, listing_id.view(), lot_index, pipeline::SourceFinalizeStatus::stale);
  }
  pipeline::SourceProjectionResponse response;
  response.status = pipeline::SourceFinalizeStatus::applied;
  response.projection_revision = outcome.revisions.projection_revision;
  // The answer carries this item's summary only, although the committed material covers the whole
  // lot.
  response.projection = entry["summary"];
  return response;
}

}  // namespace kerbonix::sources::discogs
