/*
 * Gathers a listing's stored source results, or proposed ones in their place, and turns each
 * snapshot that has evidence into evidence entries. load_listing_source_evidence reads the rows
 * and the score cohort, settles on one snapshot per source, builds its entries, and then has
 * retain_backed_used_results prune the whole list. The source availability read at the start
 * decides which rows count; it is read again at the end, and a difference fails the load.
 * context_evidence cuts the result down to what the provenance context takes.
 */
#include "resolution/provenance/evidence_loading.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "db/row_columns.hpp"
#include "records/decode.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_keys.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::resolution::provenance {
namespace {

// The left join keeps a result that has no selection authority; its authority columns then come
// back null. Newest results come first and the source id settles equal times, so entries are
// appended in a repeatable order.
constexpr std::string_view kEvidenceSql =
    "SELECT result.source_id, result.snapshot_json, result.updated_at,\n"
    "                    result.material_revision, authority.authority_json,\n"
    "                    authority.based_on_material_revision\n"
    "             FROM listing_source_results AS result\n"
    "             LEFT JOIN listing_source_selection_authority AS authority\n"
    "               ON authority.listing_id = result.listing_id\n"
    "              AND authority.source_id = result.source_id\n"
    "             WHERE result.listing_id = ?1\n"
    "             ORDER BY result.updated_at DESC, result.source_id ASC";

std::string row_message(std::string_view head, std::string_view listing_id, std::string_view source) {
  return std::string(head) + " for listing " + std::string(listing_id) + ", source " + std::string(source);
}

// When nothing is stored for the listing, a default-constructed availability stands in, so the
// first and the final read can still be compared.
Result<settings::SourceAvailability> availability_of(db::Pool& pool, std::string_view listing_id) {
  auto loaded = TRY(settings::load_listing_source_availability(pool, listing_id));
  return loaded.value_or(settings::SourceAvailability{});
}

Result<std::int64_t> read_integer(const db::RowColumns& col, std::string_view name) {
  const db::Value value = TRY(col.value(name));
  if (const auto* n = std::get_if<std::int64_t>(&value)) return *n;
  return fail("column " + std::string(name) + " is not an integer");
}

// Null is tested first because read_integer fails on whatever is not an integer. The authority's
// revision is null when the join found no authority row.
Result<std::optional<std::int64_t>> read_nullable_integer(const db::RowColumns& col, std::string_view name) {
  if (TRY(col.is_null(name))) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{TRY(read_integer(col, name))};
}

}  // namespace

// Copies, so the caller keeps its evidence and the diagnostics with it. The source ids leave the
// set sorted and without duplicates.
ContextEvidence context_evidence(const ListingSourceEvidence& evidence) {
  return ContextEvidence{.entries = evidence.entries,
                         .evidence_sources = {evidence.evidence_sources.begin(), evidence.evidence_sources.end()}};
}

// The presence of a key is enough; a "selection" that holds null counts too.
bool has_snapshot_selection_keys(const Json& value) {
  return value.is_object() &&
         (value.contains("evidence") || value.contains("selection") || value.contains("selections"));
}

void retain_backed_used_results(std::vector<resolution::scoring::SourceEvidenceEntry>& entries,
                                std::span<const std::string> available_sources) {
  // Only these families are offered as support; an available source of another family is left out
  // of the set.
  static const std::set<std::string> kKnown{"kerboai", "discogs", "bestbuy", "ebay", "wikidata", "wikimedia",
                                            "wikipedia"};
  std::set<std::string> families;
  for (const auto& source : available_sources) {
    std::string family = sources::pipeline::source_family_key(source);
    if (kKnown.contains(family)) families.insert(std::move(family));
  }
  std::erase_if(entries, [&](const resolution::scoring::SourceEvidenceEntry& entry) {
    const auto has = [&](std::string_view reason) {
      return std::find(entry.reasons.begin(), entry.reasons.end(), reason) != entry.reasons.end();
    };
    // An entry with both reasons was used by hand and stays, even without a score or support. One
    // with "Used source result" alone must pass the check below. Both reasons are matched as exact
    // text.
    const bool automatic_used = has("Used source result") && !has("manual_used_result");
    if (!automatic_used) return false;
    return !entry.score || !has_cross_family_support(entry.source, entry.supporting_source_families, families);
  });
}

Result<ListingSourceEvidence> load_listing_source_evidence(db::Pool& pool, std::string_view listing_id,
                                                           std::span<const ProposedSourceResult> proposed,
                                                           const sources::pipeline::SourceAutoUseThresholds& thresholds) {
  const settings::SourceAvailability initial = TRY(availability_of(pool, listing_id));
  std::vector<db::Row> rows;
  sources::pipeline::ActiveScoreCohort cohort;
  {
    // Rows and cohort come from one connection, whose scope ends before the parsing and before
    // availability_of goes back to the pool.
    auto conn = TRY(pool.acquire());
    rows = TRY(conn->query(kEvidenceSql, listing_id));
    cohort = TRY(sources::pipeline::load_active_score_cohort(*conn, listing_id));
  }

  // The map points into the caller's span and is keyed by trimmed source id; for a repeated id the
  // last proposal wins. Proposals are looked up only from stored rows, so one without a row adds
  // nothing.
  std::unordered_map<std::string, const ProposedSourceResult*> proposals;
  for (const auto& p : proposed) proposals[std::string(trim_unicode_whitespace(p.source_id))] = &p;

  ListingSourceEvidence out;
  for (const auto& row : rows) {
    const db::RowColumns col(row);
    const std::string source_id = TRY(col.text("source_id"));
    const std::optional<SourceId> known = parse_source_id(source_id);
    // Skipped before the other columns are read, so a broken snapshot of an unknown or unavailable
    // source cannot fail the load.
    if (!known || !initial.contains(*known)) continue;
    const std::string snapshot_json = TRY(col.text("snapshot_json"));
    const std::string updated_at = TRY(col.text("updated_at"));
    const std::int64_t material_revision = TRY(read_integer(col, "material_revision"));
    const std::optional<std::string> authority_json = TRY(col.nullable_text("authority_json"));
    const std::optional<std::int64_t> based_on = TRY(read_nullable_integer(col, "based_on_material_revision"));

    const std::string s(trim_unicode_whitespace(source_id));
    const ProposedSourceResult* proposal = nullptr;
    if (auto it = proposals.find(s); it != proposals.end()) proposal = it->second;
    // A proposal is tied to the material it was prepared from. If it was based on revision 4 and
    // the row now holds 5, the load fails instead of mixing the two.
    if (proposal && proposal->base_material_revision != material_revision) {
      return fail("Source-result material changed before proposed evidence preparation for listing " +
                             std::string(listing_id) + ", source " + s + ".");
    }
    std::optional<std::string> time;
    if (proposal) time = records::trim_optional_text(proposal->updated_at);
    if (!time) time = records::trim_optional_text(updated_at);

    sources::pipeline::SourceResultSnapshot snapshot;
    if (proposal) {
      snapshot = proposal->snapshot;
    } else if (auto parsed = sources::pipeline::effective_source_snapshot(listing_id, source_id, snapshot_json,
                                                                         material_revision, authority_json, based_on)) {
      snapshot = std::move(*parsed);
    } else {
      // No effective snapshot could be made from the stored text. Parsing it as plain JSON
      // separates broken JSON, a harmless summary-only document and a wrong schema.
      auto plain = records::parse_json_text(snapshot_json);
      if (!plain) {
        return fail(row_message("Invalid source-result snapshot JSON", listing_id, s) + ": " +
                               plain.error().message);
      }
      const Json* summary = plain->is_object() && plain->contains("summary") ? &plain->at("summary") : nullptr;
      // For example, {"summary": {"fields": {}}} is skipped, but the same object with a
      // "selections" key is reported as an invalid schema.
      const bool summary_only = summary && summary->is_object() && summary->contains("fields") &&
                                summary->at("fields").is_object() && !has_snapshot_selection_keys(*plain);
      // A summary-only document carries no evidence candidates; it adds nothing.
      if (summary_only) continue;
      return fail(row_message("Invalid source-result snapshot schema", listing_id, s));
    }

    if (snapshot.evidence.empty()) {
      if (!sources::pipeline::validate_selected_result_evidence(snapshot)) {
        return fail(row_message("Invalid source-result snapshot", listing_id, s) +
                               ": selected result has no evidence");
      }
      // When a proposal supplied the snapshot, the stored text has not been parsed yet; it must
      // still be valid JSON for the row to be skipped quietly.
      if (auto plain = records::parse_json_text(snapshot_json); !plain) {
        return fail(row_message("Invalid source-result snapshot JSON", listing_id, s) + ": " +
                               plain.error().message);
      }
      continue;
    }

    // Recorded before the entries are built, so the source counts as having evidence even if its
    // entries are pruned later.
    out.evidence_sources.insert(s);
    std::optional<std::string> handed = time;
    // The snapshot's own time is the last resort, after the proposal's and the row's. It has to be
    // read here, before the snapshot is moved into the builder.
    if (!handed && snapshot.updated_at) handed = records::trim_optional_text(*snapshot.updated_at);
    SourceEvidenceEntries built =
        build_source_evidence_entries(source_id, std::move(snapshot), handed, thresholds, cohort);
    for (auto& entry : built.entries) out.entries.push_back(std::move(entry));
    merge_source_normalization_summaries(out.diagnostics, std::move(built.report.source_summaries));
  }

  std::vector<std::string> available;
  // Support is judged against all sources available at the start, including those that have no
  // evidence.
  for (SourceId source : initial) available.emplace_back(source_id_text(source));
  retain_backed_used_results(out.entries, available);

  const settings::SourceAvailability final_availability = TRY(availability_of(pool, listing_id));
  if (final_availability != initial) {
    return fail("Listing source availability changed while resolving evidence for listing " +
                           std::string(listing_id) + ".");
  }
  return out;
}

}  // namespace kerbonix::resolution::provenance
