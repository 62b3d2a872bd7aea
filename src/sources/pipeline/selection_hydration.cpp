/*
 * Rebuilds the stored selections of one listing, with one entry per source, from the rows of a
 * single query. A source whose stored state cannot be used is logged and marked invalid while the
 * others go on; a failed query, column read or row order check fails the whole call. For a usable
 * row the stored JSON is parsed, reconciled with the material revision and turned into
 * projections, one per result identity. Aliases are gathered twice for each selection: first to
 * find its evidence, then again to include the ids that evidence carries.
 */
#include "sources/pipeline/selection_hydration.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/row_columns.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::pipeline {


namespace {

// The cross join yields a row for each listed source even when nothing is stored, and no row at
// all for an unknown listing. The two presence columns are needed because COALESCE makes a missing
// row look like revision 0. The source order must agree with kAllSourceIds, which the reader
// checks row by row.
constexpr std::string_view kHydrationQuery =
    "WITH source_ids(source_id, source_order) AS (\n"
    "  VALUES ('kerboai', 0), ('discogs', 1), ('bestbuy', 2), ('ebay', 3), ('wikipedia', 4), ('wikidata', 5)\n"
    ")\n"
    "SELECT listing.id AS listing_id, source_ids.source_id AS source_id,\n"
    "       CASE WHEN material.listing_id IS NULL THEN 0 ELSE 1 END AS material_row_present,\n"
    "       CASE WHEN authority.listing_id IS NULL THEN 0 ELSE 1 END AS authority_row_present,\n"
    "       COALESCE(material.material_revision, 0) AS material_revision,\n"
    "       COALESCE(material.projection_revision, 0) AS projection_revision,\n"
    "       authority.authority_json, authority.authority_revision, authority.based_on_material_revision\n"
    "  FROM listings AS listing\n"
    " CROSS JOIN source_ids\n"
    "  LEFT JOIN listing_source_results AS material\n"
    "    ON material.listing_id = listing.id AND material.source_id = source_ids.source_id\n"
    "  LEFT JOIN listing_source_selection_authority AS authority\n"
    "    ON authority.listing_id = listing.id AND authority.source_id = source_ids.source_id\n"
    " WHERE listing.id = ?1\n"
    " ORDER BY source_ids.source_order ASC";

constexpr std::string_view kIncompleteState = "Incomplete persisted source material/selection authority state.";

// The identity texts a Wikipedia selection captured in its metadata, in order.
std::vector<std::string> captured_selection_identity(const SourceSelection& selection) {
  std::vector<std::string> out;
  // Absent metadata, or metadata that is not an object, gives an empty list and no error.
  if (!selection.metadata || !selection.metadata->is_object()) return out;
  for (std::string_view name : {"resolved_title", "title", "requested_title", "candidate_key", "url", "page_id"}) {
    auto it = selection.metadata->find(name);
    if (it == selection.metadata->end()) continue;
    std::string text;
    if (it->is_string()) {
      text = it->get<std::string>();
    } else if (it->is_number_integer()) {
      // Numbers are accepted as well as strings, so a page_id of 123 and one of "123" both become
      // "page:123". Values of other types are skipped.
      text = std::to_string(it->get<std::int64_t>());
    } else if (it->is_number()) {
      text = it->dump();
    } else {
      continue;
    }
    out.push_back(name == "page_id" ? "page:" + text : text);
  }
  return out;
}

// A text that cannot be read as an identity gives nothing, and the alias collection skips it.
// selection_identity treats the same case as a failure, because a selection cannot do without one.
std::optional<std::string> identity_text(SourceId source, std::string_view text) {
  if (source == SourceId::wikipedia) return normalize_source_result_id(source, trim_unicode_whitespace(text));
  auto parsed = parse_candidate_scope_key(source, text);
  if (!parsed) return std::nullopt;
  return parsed->first;
}

Result<std::string> selection_identity(SourceId source, const SourceSelection& selection) {
  const std::string source_text(source_id_text(source));
  // The title captured in the metadata takes precedence; the candidate id is used only when the
  // metadata yields no title key.
  if (source == SourceId::wikipedia) {
    const std::string chosen = find_wikipedia_title_key(captured_selection_identity(selection))
                                   .value_or(selection.candidate_id.value_or(""));
    auto key = normalize_source_result_id(source, trim_unicode_whitespace(chosen));
    if (!key) return fail("Persisted wikipedia selection has no canonical result identity.");
    return *key;
  }
  if (!selection.candidate_id) return fail("Persisted " + source_text + " selection has no canonical result identity.");
  auto parsed = parse_candidate_scope_key(source, *selection.candidate_id);
  if (!parsed) return fail("Persisted " + source_text + " selection has no canonical result identity.");
  return parsed->first;
}

}  // namespace

// Returns the aliases sorted and without duplicates, which the alias count in the rebuild relies
// on. The list may contain `key` itself, and the caller takes it out.
std::vector<std::string> collect_selection_aliases(SourceId source, std::string_view key,
                                                   const SourceSelection& selection,
                                                   const std::vector<SourceEvidenceCandidate>& evidence) {
  std::vector<std::string> texts;
  if (selection.candidate_id) texts.push_back(*selection.candidate_id);
  // Each entry's id is taken without checking that it belongs to the selection, so the caller must
  // pass evidence already picked for it.
  for (const auto& entry : evidence) {
    if (entry.result_id) texts.push_back(*entry.result_id);
  }
  if (source == SourceId::wikipedia) {
    for (auto& text : captured_selection_identity(selection)) texts.push_back(std::move(text));
  }
  const auto lot = source == SourceId::discogs ? parse_discogs_lot_candidate_key(key) : std::nullopt;
  std::set<std::string> out;
  for (const auto& text : texts) {
    auto identity = identity_text(source, text);
    if (!identity) continue;
    // An identity without the "lot:" prefix does not say which lot it belongs to, so it gets the
    // lot index of `key`. If `key` is not a lot key there is no index to give, and the text is
    // dropped.
    if (source == SourceId::discogs && !identity->starts_with("lot:")) {
      if (!lot) continue;
      identity = discogs_lot_candidate_key_text(lot->lot_index, *identity);
    }
    out.insert(std::move(*identity));
  }
  return {out.begin(), out.end()};
}

// Fails as a whole on the first selection without an identity, partition, field evidence or, when
// observed, a valid score. No partial list is returned.
Result<std::vector<SourceAuthoritySelectionProjection>> rebuild_persisted_selection_authority(
    SourceId source, const SourceSelectionAuthority& authority) {
  const std::string source_text(source_id_text(source));
  std::vector<std::string> order;
  std::map<std::string, SourceSelection> kept;
  auto visit = [&](const SourceSelection& selection) -> Result<void> {
    const std::string identity = TRY(selection_identity(source, selection));
    auto it = kept.find(identity);
    if (it == kept.end()) {
      kept.emplace(identity, selection);
      order.push_back(identity);
    } else if (it->second.use_origin == SourceSelectionUseOrigin::observed &&
               selection.use_origin != SourceSelectionUseOrigin::observed) {
      it->second = selection;
    }
    return {};
  };
  for (const auto& selection : authority.selections) TRY_VOID(visit(selection));
  // The primary selection comes after the list, so it adds an entry only if its identity is not
  // listed yet, or replaces an observed one.
  if (authority.selection) TRY_VOID(visit(*authority.selection));

  std::vector<SourceAuthoritySelectionProjection> rebuilt;
  for (const auto& identity : order) {
    const SourceSelection& selection = kept.at(identity);
    auto scope = parse_candidate_scope_key(source, identity);
    if (!scope) return fail("Persisted " + source_text + " selection partition is invalid.");
    // The evidence is not known yet, so the first alias set comes from the selection alone. The
    // identity is added because the aliases need not contain it.
    const auto provisional = collect_selection_aliases(source, identity, selection, {});
    std::set<std::string> known(provisional.begin(), provisional.end());
    known.insert(identity);
    std::vector<SourceEvidenceCandidate> evidence =
        selected_evidence_for_keys(source, known, authority.selected_evidence);
    // One entry with fields is enough; the others may be empty.
    if (std::ranges::none_of(evidence, [](const auto& e) { return !e.field_values.empty(); })) {
      return fail("Persisted " + source_text + " selection " + identity + " has no captured evidence.");
    }
    const bool observed = selection.use_origin == SourceSelectionUseOrigin::observed;
    if (observed && !is_valid_assessment_score(selection.assessment_score)) {
      return fail("Persisted observed " + source_text + " selection " + identity + " has no valid score.");
    }
    SourceAuthoritySelectionProjection projection;
    projection.result_id = identity;
    // This second pass sees the chosen evidence, so the result ids found there become aliases too.
    projection.aliases = remove_text_from_list(collect_selection_aliases(source, identity, selection, evidence), identity);
    projection.partition = scope->second;
    projection.authority_generation = 1;
    // A selection stored without an origin becomes manual, and only observed ones carry a score
    // and supporting sources onward.
    projection.use_origin = observed ? SourceSelectionUseOrigin::observed : SourceSelectionUseOrigin::manual;
    if (observed) {
      projection.assessment_score = selection.assessment_score;
      projection.supporting_source_ids = selection.supporting_source_ids;
    }
    projection.evidence = std::move(evidence);
    rebuilt.push_back(std::move(projection));
  }

  // An alias stays only when one selection lists it and none is known by it.
  std::map<std::string, std::size_t> listed;
  std::set<std::string> identities;
  for (const auto& p : rebuilt) {
    identities.insert(p.result_id);
    for (const auto& alias : p.aliases) ++listed[alias];  // each list holds an alias once
  }
  // This needs a second loop: the counts and identities are complete only after all projections
  // are built. An alias listed by two selections has count 2 and is dropped from both.
  for (auto& p : rebuilt) p.aliases = retain_batch_unique_texts(std::move(p.aliases), listed, identities);
  // Sorting by result id makes the output independent of the order in which the selections were
  // stored.
  std::ranges::sort(rebuilt, {}, &SourceAuthoritySelectionProjection::result_id);
  return rebuilt;
}

Result<SourceAuthorityHydration> hydrate_source_selection_authority(db::Pool& pool, const ListingId& listing_id) {
  SourceAuthorityHydration hydration;
  hydration.listing_id = listing_id.str();
  auto rows = TRY(db::pool_query(pool, kHydrationQuery, hydration.listing_id));
  // An existing listing gives one row per source, so any other count is reported as listing not
  // found.
  if (rows.size() != std::size(kAllSourceIds)) return fail(std::string(services::kListingNotFound));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const db::RowColumns col(rows[i]);
    const std::string source_text = TRY(col.text("source_id"));
    const auto source = parse_source_id(source_text);
    // A mismatch fails the whole call, since it means the query and kAllSourceIds disagree and not
    // that one source has bad data.
    if (!source || *source != kAllSourceIds[i]) return fail("Source selection hydration order is invalid.");
    SourceAuthorityHydrationEntry entry;
    entry.source_id = source_text;
    const bool material = TRY(col.get_int("material_row_present")) == 1;
    const bool authority_row = TRY(col.get_int("authority_row_present")) == 1;
    const std::int64_t material_revision = TRY(col.get_int("material_revision"));
    // The revisions are filled in before the status is decided, so an invalid entry carries them
    // too.
    entry.projection_revision = TRY(col.get_int("projection_revision"));
    const auto authority_json = TRY(col.nullable_text("authority_json"));
    entry.authority_revision = TRY(col.opt_int("authority_revision"));
    const auto based_on = TRY(col.opt_int("based_on_material_revision"));

    // Changes the entry in place and does not leave the loop, so the entry is still added with its
    // diagnostic.
    auto invalid = [&](std::string diagnostic) {
      entry.status = SourceAuthorityHydrationEntry::Status::invalid;
      entry.diagnostic = std::move(diagnostic);
      log_error("Source selection authority hydration skipped for listing {} source {}: {}", hydration.listing_id,
                entry.source_id, entry.diagnostic);
    };
    // Neither row means nothing was stored, which is not an error. Both rows with a positive
    // authority revision and JSON are read; every other mix, such as a material row alone or
    // revision 0, ends as invalid.
    if (!material && !authority_row) {
      entry.status = SourceAuthorityHydrationEntry::Status::missing;
    } else if (material && authority_row && entry.authority_revision && *entry.authority_revision > 0 &&
               authority_json) {
      auto parsed = parse_source_selection_authority_json(*authority_json);
      if (!parsed) {
        invalid("Invalid selection authority for " + entry.source_id + ": " + parsed.error().message);
      } else {
        // Without a recorded base revision, the authority is taken as based on the current
        // material revision.
        auto reconciled = reconcile_source_selection_authority(std::move(*parsed), material_revision,
                                                                   based_on.value_or(material_revision));
        auto selections = rebuild_persisted_selection_authority(*source, reconciled);
        if (!selections) {
          invalid(selections.error().message);
        } else {
          // The status is set only once the rebuild has succeeded, so an authoritative entry has
          // its full list of selections, which may be empty.
          entry.status = SourceAuthorityHydrationEntry::Status::authoritative;
          entry.selections = std::move(*selections);
        }
      }
    } else {
      invalid(std::string(kIncompleteState));
    }
    hydration.sources.push_back(std::move(entry));
  }
  return hydration;
}

}  // namespace kerbonix::sources::pipeline
