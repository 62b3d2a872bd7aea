#pragma once
// A listing's chosen Wikidata entity as source-pipeline records. The listing
// keeps one WikidataSummary in `wikidata_summary_json` whose `used_results`
// is the history of chosen entities, newest last; this turns it into the
// (listing, wikidata) source result (candidates, evidence, selections) and
// keeps that history: a newly fetched entity is merged in, and the entry whose
// scope the coordinator saw claimed last comes on top.
//
// Callers merge, then (when the merge reports the entity selectable) promote,
// then build the snapshot. Everything is pure except the claim tickets the
// promotion reads.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/wikidata/wikidata_records.hpp"

namespace kerbonix {
struct SourceCoordinator;
}

namespace kerbonix::sources::wikidata {

// The candidate key of an entity id ("entity:Q42"): found in the text (an
// "entity:" prefix and text around it allowed) when it holds a Q followed by
// digits; none otherwise.
std::optional<std::string> wikidata_entity_key(std::string_view text);

// The field values an entry contributes: its `fields`, then "title" and
// "label" (the trimmed label) and "description" (the trimmed description)
// when those are not blank; entries with a blank key or value removed.
WikidataFieldMap wikidata_entry_field_values(const WikidataSummary& entry);

// Whether an entry can be selected: its status reads as success, it has a
// non-blank id, label or description, it has an id or `requested_id` is not
// blank, and its field values are not empty.
bool wikidata_summary_is_selectable(const WikidataSummary& entry, std::string_view requested_id);

// The (listing, wikidata) source result of `summary`. Candidates, evidence and
// selections come from its selectable entries (`used_results`, or the summary
// itself when that list is empty), in order. Without `use_origin` there is no
// selection at all.
pipeline::SourceResultSnapshot build_wikidata_result_snapshot(
    const WikidataSummary& summary, std::string_view requested_id, std::string_view language,
    std::string_view updated_at, std::optional<pipeline::SourceSelectionUseOrigin> use_origin);

struct WikidataMergedSummary {
  WikidataSummary summary;  // the fetched summary carrying the history
  bool selectable = false;  // the fetched summary itself can be selected
};

// The fetched summary with the stored history (the stored `used_results`, or
// the stored summary itself when it has none) as its `used_results`: entries
// that cannot be selected are dropped, and a selectable fetched entity
// replaces any entry of the same key and goes last.
WikidataMergedSummary merge_wikidata_used_results(const std::optional<WikidataSummary>& stored,
                                                  const WikidataSummary& fetched);

// Orders `used_results` by the latest claim ticket of each entry's candidate
// scope (stable: without claims the stored order stands) and puts a copy of
// the last entry on top, carrying the ordered list. An empty history is left
// alone.
void promote_latest_claimed_wikidata_result(SourceCoordinator& coordinator, const ListingId& listing_id,
                                            WikidataSummary& summary);

// Adds the identity key of every summary, trimmed and ASCII lower-cased
// (summaries without one add nothing).
void collect_wikidata_summary_keys(const std::vector<WikidataSummary>& summaries, std::set<std::string>& keys);

}  // namespace kerbonix::sources::wikidata
