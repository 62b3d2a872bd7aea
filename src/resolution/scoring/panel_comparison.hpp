#pragma once
// The scoring context of one listing: what its stored source results, its own
// item specifics and its category say, gathered once before any field is
// scored, and what the page sends for one run laid over it. Nothing here
// compares or scores; nothing fails (unreadable stored JSON counts as absent).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

using item_specifics::CategoryAspectIndex;

// The listing columns scoring reads (the `_json` ones hold JSON text).
struct ScoringListingRow {
  std::string title;
  std::string item_specifics_json;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::optional<std::string> ai_raw_json;
  std::optional<std::string> ai_specifics_raw_json;
  std::optional<std::string> discogs_summary_json;
  std::optional<std::string> wikipedia_summary_json;
  std::optional<std::string> wikidata_summary_json;
  std::optional<std::string> bestbuy_summary_json;
  std::optional<std::string> ebay_results_json;
  std::optional<std::string> job_updated_at;
  std::optional<std::string> bestbuy_updated_at;
  std::optional<std::string> ebay_results_updated_at;
};

using TextMap = std::unordered_map<std::string, std::string>;

struct SourcePanelComparison {
  std::vector<SourcePanelComparisonEntry> entries;
  std::string listing_title;
  std::string target_marketplace = "ebay";
  std::vector<std::string> requested_field_keys;
  CategoryAspectIndex category_aspects;
  std::optional<std::string> discogs_query_source;
  std::optional<std::string> bestbuy_match_type;
  std::optional<std::string> kerboai_brand;
  std::optional<std::string> kerboai_model;
  std::optional<std::string> category_group;
  TextMap listing_item_specifics;  // names as stored
  TextMap kerboai_fields;          // "title" and "description" at most
  TextMap kerboai_item_specifics;
  TextMap kerboai_merged_item_specifics;
  TextMap discogs_fields;
  TextMap wikipedia_fields;
  TextMap wikidata_fields;
  TextMap bestbuy_fields;
  TextMap ebay_fields;
  TextMap source_updated_at;  // source key -> when its stored result was written
  std::unordered_set<std::string> excluded_sources;
  std::unordered_set<std::string> field_keys;  // canonical keys, never empty
};

// ---- JSON and text helpers ----

// A boolean's "true"/"false", a number's JSON text, a string trimmed (none when
// blank); none for null, lists and objects.
std::optional<std::string> json_value_to_text(const Json& value);
// The members that json_value_to_text turns into texts, names unchanged; empty
// for anything but an object.
TextMap json_object_text_map(const Json& value);
// None for an absent, blank or invalid text.
std::optional<Json> parse_optional_json_text(const std::optional<std::string>& text);
// Invalid JSON counts as an empty object.
TextMap parse_item_specifics_text_map(std::string_view text);
// The stored analysis' title/description and its item specifics, only when it
// says "success": true.
std::pair<TextMap, TextMap> read_kerboai_analysis_fields(const std::optional<std::string>& text);
// The first segment of a category path in key form ("Cell Phones &
// Accessories > …" gives "cell_phones_accessories"); none when nothing is left.
std::optional<std::string> normalize_first_path_segment(std::string_view path);

// ---- category group ----

// The tuning's category group override for the listing's stored category (id,
// then name, then the longest path prefix), else the path's first segment.
std::optional<std::string> listing_category_group(const ResolverTuning& tuning, const ScoringListingRow& listing);
// The same on explicit texts, each trimmed first.
std::optional<std::string> category_group_for(const ResolverTuning& tuning,
                                              const std::optional<std::string>& category_id,
                                              const std::optional<std::string>& category_name,
                                              const std::optional<std::string>& category_path);

// ---- building the comparison ----

SourcePanelComparison build_source_panel_comparison(const ScoringListingRow& listing, const ResolverTuning& tuning,
                                                    const std::optional<std::string>& title_hint);

// The listing comparison with the page's view of one run laid over it: its
// provenance candidates and comparison candidates as entries (the latter stand
// in for every stored source result), its category, title, marketplace and
// category field keys.
SourcePanelComparison build_source_panel_field_provenance(const ScoringListingRow& listing,
                                                          const ResolverTuning& tuning,
                                                          const ResolverPanelLocalInput& local_input,
                                                          const std::optional<std::string>& title_hint);

// Takes the named sources out: each (trimmed, lower-cased, not blank) is
// recorded as excluded, its update time dropped and its stored values emptied.
void exclude_panel_sources(SourcePanelComparison& comparison, const std::vector<std::string>& sources);

// Every aspect name of the index enters the field keys; the index replaces the
// comparison's.
SourcePanelComparison with_resolve_fields_options(SourcePanelComparison comparison, CategoryAspectIndex index);

// Each admissible key's item-specific part joins the requested keys (once per
// normalised form) and its canonical key the field keys.
SourcePanelComparison with_requested_field_keys(SourcePanelComparison comparison, const std::vector<std::string>& keys);

// ---- scoring field keys ----

// Normalised field key -> the name that introduced it, in key order.
using ScoringFieldKeys = std::map<std::string, std::string>;

// title, description, the listing's item specifics, the requested keys and the
// category's aspect names, each through insert_scoring_field_key.
ScoringFieldKeys collect_scoring_field_keys(const SourcePanelComparison& comparison);

// The one admission rule of a field name: its item-specific part must have a
// key and not be an excluded, metadata-only or fill-denied field; the first
// name of a key wins. True when it added an entry.
bool insert_scoring_field_key(ScoringFieldKeys& keys, std::string_view name);

// Whether a field name is admitted at all (the test insert_scoring_field_key
// makes before looking at the map).
bool is_admissible_scoring_field_name(std::string_view name);

}  // namespace kerbonix::resolution::scoring
