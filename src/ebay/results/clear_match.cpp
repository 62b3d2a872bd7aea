/*
 * Takes a match or the stored results away from a listing in one order of steps: claim the eBay
 * authority, wait for the listing write lock, take the commit lock, then read the stored state.
 * The claim comes first so that a newer one made during the wait shows when the commit lock is
 * taken, and the older request then answers with what is stored. Clearing a match edits the
 * decoded payload and writes payload, overrides and source result itself, while clearing the
 * results builds an idle payload and leaves the writing to commit_ebay_results_json.
 */
#include "ebay/results/clear_match.hpp"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/browse_client.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "ebay/results/match_helpers.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "ebay/results/results_store.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::results {

namespace sp = sources::pipeline;

namespace clear_detail {

constexpr std::string_view kRunResultsFirst = "Run eBay results before clearing a match.";

// A cleared match changes the stored results but not the listing itself: its
// own updated_at stays.
constexpr std::string_view kStoreMatchSql =
    "UPDATE listings\n"
    "   SET ebay_results_json = ?1,\n"
    "       ebay_results_updated_at = ?2\n"
    " WHERE id = ?3";

// The braces fill the fields by position, so the order here has to follow the order in which
// SourceResultRevisions declares them.
sp::SourceResultRevisions revisions_of(const EbayResultsSourceState& stored) {
  return {stored.material_revision, stored.projection_revision, stored.authority_revision,
          stored.based_on_material_revision};
}

// The stored ebay_results_json of the listing; the listing's not-found text
// without a row.
Result<std::optional<std::string>> read_stored_results_text(db::Pool& pool, const ListingId& listing_id) {
  auto conn = TRY(pool.acquire());
  auto row = TRY(conn->query_one("SELECT ebay_results_json FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  // A NULL column is a success without text, kept apart from the missing row above, which is an
  // error.
  return TRY(row->nullable_text("ebay_results_json"));
}

// The candidate scope an item id claims: its eBay result key.
std::optional<SourceResultPartition> item_scope(std::string_view text) {
  auto key = sp::normalize_source_result_id(SourceId::ebay, text);
  if (!key) return std::nullopt;
  return SourceResultPartition::candidate(std::move(*key));
}

void add_item_scope(std::vector<SourceResultPartition>& scopes, std::string_view text) {
  // Text that gives no key adds nothing, and an id and a URL that normalize to the same key add a
  // single scope.
  auto scope = item_scope(text);
  if (scope && !source_scope_keys_contain(*scope, scopes)) scopes.push_back(std::move(*scope));
}

// The ticket of the latest authority claim on the item's candidate scope, 0
// when it was never claimed.
std::uint64_t item_claim_ticket(SourceCoordinator& coordinator, const ListingId& listing_id,
                                const api::EbayBrowseItemDetails& item) {
  auto scope = item_scope(item.item_id);
  // Ticket 0 ranks an item without a usable id with the unclaimed ones, so remaining_match needs
  // no special case for it.
  if (!scope) return 0;
  return source_coordinator::authority_claim_ticket(coordinator, listing_id, SourceId::ebay, *scope);
}

// The override-key forms of the cleared keys.
std::set<std::string> override_forms(const std::set<std::string>& keys) {
  std::set<std::string> forms;
  for (const auto& key : keys) {
    if (auto form = sp::normalize_match_override_key(SourceId::ebay, key)) forms.insert(std::move(*form));
  }
  return forms;
}

// True when the text has the same override form as one of the cleared keys. Both sides go through
// normalize_match_override_key, so different spellings of one key still meet. Absent text and text
// without a form count as not cleared.
bool names_cleared_key(const std::set<std::string>& forms, const std::optional<std::string>& text) {
  if (!text) return false;
  auto form = sp::normalize_match_override_key(SourceId::ebay, *text);
  return form && forms.contains(*form);
}

// The match left once the cleared items are gone: none when nothing remains;
// otherwise the user's match over the remaining items, in their order, with
// the one whose scope was claimed last as `selected` (the later item when the
// tickets are equal, so without claims the last one).
std::optional<api::EbayResultMatchInfo> remaining_match(SourceCoordinator& coordinator, const ListingId& listing_id,
                                                        const std::vector<api::EbayBrowseItemDetails>& matched,
                                                        const std::set<std::string>& cleared_keys) {
  const std::set<std::string> forms = override_forms(cleared_keys);
  std::vector<api::EbayBrowseItemDetails> remaining;
  for (const auto& item : matched) {
    // Id and URL are tested separately because the cleared key may have come from either; one hit
    // is enough to drop the item.
    if (names_cleared_key(forms, item.item_id) || names_cleared_key(forms, item.item_url)) continue;
    remaining.push_back(item);
  }
  if (remaining.empty()) return std::nullopt;
  std::size_t primary = 0;
  std::uint64_t primary_ticket = 0;
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    const std::uint64_t ticket = item_claim_ticket(coordinator, listing_id, remaining[i]);
    // With tickets 4, 9, 9 the choice moves from index 0 to 1 to 2, since an equal ticket also
    // replaces the holder; with 9, 4 it stays at 0. Starting from ticket 0 lets unclaimed items
    // take part.
    if (ticket >= primary_ticket) {
      primary = i;
      primary_ticket = ticket;
    }
  }
  // Copied before the list is moved into build_selected_match_info, which picks the last item as
  // selected; that pick is then replaced with this one.
  api::EbayBrowseItemDetails selected = remaining[primary];
  api::EbayResultMatchInfo match = build_selected_match_info(std::move(remaining));
  match.selected = std::move(selected);
  return match;
}

// The stored selections without the cleared ones; the primary is the remaining
// selection whose scope was claimed last, as for the payload's match.
sp::SourceSelectionAuthority remaining_authority(SourceCoordinator& coordinator, const ListingId& listing_id,
                                                 const sp::SourceMatchClearTarget& target,
                                                 const std::set<std::string>& cleared_keys) {
  sp::SourceResultSnapshot snapshot;
  sp::remove_cleared_selections(snapshot, target, cleared_keys);
  // The promotion works on a copy and just its selection is taken back, so whatever else it
  // changes in the snapshot does not reach what is stored.
  sp::SourceResultSnapshot ordered = snapshot;
  sp::promote_latest_claimed_selection(coordinator, listing_id, SourceId::ebay, ordered);
  snapshot.selection = std::move(ordered.selection);
  return sp::split_source_selection_authority(std::move(snapshot)).second;
}

}  // namespace clear_detail

// Works from two views of the stored state: the matched items in the payload and the selected keys
// of the eBay source result. The cleared keys are taken out of both, so that the two agree after
// the commit. Returns before the transaction write nothing to the listing.
Result<sp::SourceMutationResponse> ebay_clear_match(AppState& state, platform::AppHandle& app,
                                                    const ListingId& listing_id,
                                                    const std::optional<std::string>& item_id,
                                                    sp::SourceMatchClearOrigin origin,
                                                    sp::SourceSelectionClearScope scope) {
  SourceCoordinator& coordinator = *state.source_coordinator;
  db::Pool& pool = *state.db;

  // A given item claims its candidate scope; no item (or a blank one) the
  // whole eBay source.
  std::optional<std::string> target;
  if (item_id && !is_unicode_blank(*item_id)) target = std::string(trim_unicode_whitespace(*item_id));
  // An id that is not blank but gives no key also claims the whole source, yet target stays set,
  // so the steps below still work from that one id.
  const SourceResultPartition claim_scope =
      target ? clear_detail::item_scope(*target).value_or(SourceResultPartition::results())
             : SourceResultPartition::results();
  const SourceAuthorityToken token =
      source_coordinator::claim_source_authority(coordinator, listing_id, claim_scope, SourceId::ebay);

  // The handle is a named local declared before the guard, so the mutex outlives the lock on it.
  // The write lock comes before the commit lock here and in clear_ebay_results; taking them the
  // other way round in one place could deadlock.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);

  auto answer_with_stored = [&](sp::SourceFinalizeStatus status) -> Result<sp::SourceMutationResponse> {
    const EbayResultsSourceState stored = TRY(load_ebay_results_source_state(pool, listing_id.view(), status));
    return sp::build_mutation_response(token, clear_detail::revisions_of(stored), stored.projection_revision, status,
                                       records::encode(stored.payload));
  };

  // Gives no guard when a newer claim has taken over. Once held, it lives to the end of the
  // function, so the reads, the commit and the notification run under it.
  auto commit_guard = source_coordinator::lock_source_authority_token(token);
  if (!commit_guard) return answer_with_stored(sp::SourceFinalizeStatus::stale);

  const std::optional<std::string> stored_text = TRY(clear_detail::read_stored_results_text(pool, listing_id));
  if (!stored_text) return fail(ErrorKind::invalid_input, std::string(clear_detail::kRunResultsFirst));
  auto decoded = api::decode_ebay_results_payload(*stored_text);
  if (!decoded) return fail(ErrorKind::invalid_input, std::string(clear_detail::kRunResultsFirst));
  api::EbayResultsPayload payload = std::move(*decoded);
  const std::vector<api::EbayBrowseItemDetails> matched = selected_ebay_result_items(payload.match_info);

  // The item the given id names among the matched ones, and every key it goes
  // by, held for this claim so that a later claim on any of them wins.
  const api::EbayBrowseItemDetails* named = nullptr;
  if (target) {
    named = api::find_matching_browse_item(matched, *item_id);
    std::vector<SourceResultPartition> keys;
    clear_detail::add_item_scope(keys, *item_id);
    if (named) {
      clear_detail::add_item_scope(keys, named->item_id);
      if (named->item_url) clear_detail::add_item_scope(keys, *named->item_url);
    }
    if (!source_coordinator::claim_authority_scope_keys(token, keys)) {
      return answer_with_stored(sp::SourceFinalizeStatus::stale);
    }
  }

  const bool automation = origin == sp::SourceMatchClearOrigin::automation;
  const bool all_scope = scope == sp::SourceSelectionClearScope::all;
  sp::SourceMatchClearTarget selected =
      TRY(sp::load_selected_candidate_keys(pool, listing_id.view(), SourceId::ebay, automation, all_scope));
  // A match stored before the listing had an eBay source result counts as
  // selected by the user.
  if (!selected.has_stored_result && selected.covers_all_origins) {
    collect_ebay_result_keys(matched, selected.candidate_keys);
  }

  std::set<std::string> cleared_keys;
  if (!target) {
    cleared_keys = selected.candidate_keys;
  } else {
    // A selection may be stored under the given id, eBay's own id or the item URL, so all three
    // are looked up among the selected keys. When the id names no matched item, it is tried alone.
    std::vector<std::string> wanted{*target};
    if (named) {
      wanted.push_back(named->item_id);
      if (named->item_url) wanted.push_back(*named->item_url);
    }
    cleared_keys = sp::collect_candidate_key_set(SourceId::ebay, wanted, selected.candidate_keys);
  }
  // Leaves before updated_at is renewed, so a clear that finds nothing does not make the results
  // look newer.
  if (cleared_keys.empty()) return answer_with_stored(sp::SourceFinalizeStatus::unchanged);

  payload.match_info = clear_detail::remaining_match(coordinator, listing_id, matched, cleared_keys);
  payload.updated_at = now_rfc3339();

  std::vector<sp::SourceMatchOverrideMutation> overrides;
  for (const auto& key : cleared_keys) overrides.emplace_back(sp::SourceMatchOverrideClear{key, origin});
  const sp::SourceFinalizeOptions options = sp::new_source_finalize_options_with_event("finalized");
  const std::string payload_text = api::serialize_ebay_results_payload(payload);
  std::optional<sp::SourceSelectionAuthority> authority;
  std::optional<sp::SourceResultSnapshot> material;
  // Exactly one of the two is filled: a listing with a source result gets its selections
  // rewritten, one without gets a whole result made from the payload as edited above. The
  // transaction relies on this when it dereferences material.
  if (selected.has_stored_result) {
    authority = clear_detail::remaining_authority(coordinator, listing_id, selected, cleared_keys);
  } else {
    material = build_ebay_results_snapshot(payload, sp::SourceSelectionUseOrigin::manual);
  }

  // The write may run more than once, so what it stores is prepared outside and the closure moves
  // nothing out of its captures. A failing step leaves the closure before the later ones run.
  const sp::SourceResultRevisions written = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<sp::SourceResultRevisions> {
      TRY(sp::set_source_match_override(conn, listing_id.view(), SourceId::ebay, overrides));
      TRY(conn.execute(clear_detail::kStoreMatchSql, payload_text, payload.updated_at, listing_id));
      if (authority)
        return sp::finalize_source_selection_authority(conn, listing_id.view(), SourceId::ebay, *authority, options);
      return sp::finalize_source_result_material(conn, listing_id.view(), SourceId::ebay, *material, options);
    });
  }));
  sp::notify_source_finalize_committed(app, listing_id, SourceId::ebay, written.projection_revision, options);
  return sp::build_mutation_response(token, written, written.projection_revision, sp::SourceFinalizeStatus::applied,
                                     records::encode(payload));
}

Result<sp::SourceProjectionResponse> clear_ebay_results(AppState& state, platform::AppHandle& app,
                                                        const ListingId& listing_id,
                                                        sp::SourceMatchClearOrigin origin) {
  db::Pool& pool = *state.db;
  // The results lane is the one a search writes through: this operation
  // supersedes a search still running, whose commit then stores nothing.
  const SourceMaterialAuthorityTokens tokens = source_coordinator::begin_source_material_and_authority_claim(
      *state.source_coordinator, listing_id, SourceId::ebay, SourceMaterialLane::results());

  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);

  auto answer_with_stored = [&]() -> Result<sp::SourceProjectionResponse> {
    const EbayResultsSourceState stored =
        TRY(load_ebay_results_source_state(pool, listing_id.view(), sp::SourceFinalizeStatus::stale));
    return sp::SourceProjectionResponse{sp::SourceFinalizeStatus::stale, stored.projection_revision,
                                        records::encode(stored.payload)};
  };

  // Both halves of the claim have to hold: the material token stands for the results lane, the
  // authority token for the selections. Losing either one means nothing is written.
  auto commit_guard = source_coordinator::lock_source_material_operation(tokens.material);
  if (!commit_guard || !tokens.authority.is_current()) return answer_with_stored();

  // A listing whose text yields no payload goes on with no matched items, whereas ebay_clear_match
  // fails there: emptying the results needs none to exist.
  const std::optional<api::EbayResultsPayload> stored =
      api::parse_optional_ebay_results_payload(TRY(clear_detail::read_stored_results_text(pool, listing_id)));
  const std::vector<api::EbayBrowseItemDetails> matched =
      selected_ebay_result_items(stored ? stored->match_info : std::nullopt);

  const bool automation = origin == sp::SourceMatchClearOrigin::automation;
  sp::SourceMatchClearTarget selected =
      TRY(sp::load_selected_candidate_keys(pool, listing_id.view(), SourceId::ebay, automation, false));
  // Results stored before the listing had an eBay source result: their match
  // was the user's, and only the user's clear records it.
  if (!selected.has_stored_result && !automation) collect_ebay_result_keys(matched, selected.candidate_keys);
  const std::vector<std::string> requested(selected.candidate_keys.begin(), selected.candidate_keys.end());
  const std::set<std::string> keys = sp::collect_candidate_key_set(SourceId::ebay, requested, selected.candidate_keys);
  std::vector<sp::SourceMatchOverrideMutation> overrides;
  for (const auto& key : keys) overrides.emplace_back(sp::SourceMatchOverrideClear{key, origin});

  // One time serves the payload and the listing, so the two do not differ by the moment between
  // two clock reads.
  const std::string now = now_rfc3339();
  api::EbayResultsPayload payload = api::empty_ebay_results_payload(now);
  payload.status = "idle";

  EbayResultsCommitRequest request;
  request.options =
      automation ? sp::new_source_finalize_options() : sp::new_source_finalize_options_with_event("finalized");
  request.snapshot = build_ebay_results_snapshot(payload, sp::SourceSelectionUseOrigin::observed);
  request.listing_id = listing_id.str();
  request.override_changes = std::move(overrides);
  // Copied, not moved, because the answer below falls back on this payload when the commit returns
  // none.
  request.payload = payload;
  request.listing_updated_at = now;
  // An automation clear leaves the user's match where it is.
  request.preserve_match = automation;

  EbayResultsCommitOutcome outcome = commit_ebay_results_json(state, app, std::move(request));
  if (auto* committed = std::get_if<EbayResultsCommitted>(&outcome)) {
    // The commit's own payload comes first since it can hold the match kept by preserve_match,
    // which the idle payload built here lacks.
    return sp::SourceProjectionResponse{sp::SourceFinalizeStatus::applied, committed->revisions.projection_revision,
                                        records::encode(committed->payload.value_or(payload))};
  }
  // Being superseded inside the commit is answered like a lost claim above: stale, with what is
  // stored now.
  if (std::holds_alternative<EbayResultsSuperseded>(outcome)) return answer_with_stored();
  return fail(std::get<Error>(std::move(outcome)));
}

}  // namespace kerbonix::ebay::results
