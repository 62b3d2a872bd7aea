/*
 * Collects the values that stored sources and evidence entries propose for one field, and returns
 * them scored, explained and sorted. A CandidateBuilder passes one shared list through its steps:
 * stored results, entry values, values derived from release year and format, then removal of
 * duplicates. Source consensus, title similarity and the item-type guard follow, since they
 * compare candidates with one another. Names are found through aliases, normalised keys and
 * category aspects, and values must pass the taxonomy. Stored-source records depend on the
 * comparison alone, so a caller may build them once for several fields.
 */
#include "resolution/scoring/field_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/candidate_scoring.hpp"
#include "resolution/scoring/comparison_helpers.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/identifier_codes.hpp"
#include "resolution/scoring/item_type.hpp"
#include "resolution/scoring/rules.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

using item_specifics::normalize_item_specific_key;

// Boosts and penalties no larger than this count as zero, so rounding residue in the tuning
// changes no score.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr std::string_view kTransformedReason = "Taxonomy-validated value transformation";
constexpr std::string_view kDerivedReason = "Taxonomy-validated derived value";

// The form in which source names are compared and looked up, so " eBay " and "ebay" are one
// source.
std::string fold(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

// NaN falls to the floor; other scores are held between the floor and ceiling of the resolver
// rules. A score taken straight from an entry is not clamped until a boost or penalty touches it.
double clamp_score(double score) {
  const auto& caps = load_resolver_rules().caps;
  if (std::isnan(score)) return caps.score_floor;
  return std::min(caps.score_ceiling, std::max(caps.score_floor, score));
}

// Key under which two spellings count as one value: "XYZ-12" and "xyz 12" both give "xyz12".
// Whatever is not an ASCII letter or digit after lower-casing vanishes, so a value made only of
// such characters gives an empty key and drop_duplicates discards its candidate.
std::string reduced_value(std::string_view value) {
  std::string out;
  for (char c : unicode_lowercase(value)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

// Rounds to a whole percent: 0.666 gives "67".
std::string percent_text(double fraction) { return std::to_string(std::llround(fraction * 100.0)); }

// A map's entries in byte order of their names: where the first alike name
// wins, the same one always does.
template <class Map>
std::vector<const typename Map::value_type*> ordered_entries(const Map& map) {
  // Holds pointers into the map, not copies, so the list may be used only while the map lives
  // unchanged.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::ranges::sort(entries, [](const auto* a, const auto* b) { return a->first < b->first; });
  return entries;
}

// Looks for the target field among a source's values in three stages, from surest to loosest: the
// alias names, the target's own normalised key, then the category aspect. It is a template so that
// stored maps and the fields of evidence entries share one lookup. The match carries the name
// found in the map, which evidence references and the taxonomy need.
template <class Map>
std::optional<SourceFieldMatch> find_value_in(std::string_view source, const Map& values, std::string_view target_field,
                                              const ResolverTuning& tuning, const CategoryAspectIndex& aspects) {
  if (values.empty()) return std::nullopt;
  const auto entries = ordered_entries(values);
  auto first_normalized = [&](const std::string& key) -> std::optional<SourceFieldMatch> {
    for (const auto* entry : entries) {
      if (normalized_key_from_field_path(entry->first) == key) return SourceFieldMatch{entry->first, entry->second};
    }
    return std::nullopt;
  };
  // Each name is tried exactly and then by normalised key before the next name gets its turn, so
  // an earlier alias matched loosely beats a later one matched exactly.
  for (const auto& name : source_field_alias_names(tuning, source, target_field)) {
    if (auto it = values.find(name); it != values.end()) return SourceFieldMatch{it->first, it->second};
    const std::string key = normalized_key_from_field_path(name);
    if (key.empty()) continue;
    if (auto match = first_normalized(key)) return match;
  }
  const std::string target_key = normalized_key_from_field_path(target_field);
  // An empty key would match any entry whose own name normalises to nothing, so the search ends
  // here.
  if (target_key.empty()) return std::nullopt;
  if (auto match = first_normalized(target_key)) return match;

  const auto aspect = category_aspect_name_for(aspects, target_field);
  if (!aspect) return std::nullopt;
  const std::string aspect_key = normalized_key_from_field_path(*aspect);
  if (aspect_key.empty()) return std::nullopt;
  std::optional<SourceFieldMatch> found;
  for (const auto* entry : entries) {
    // An entry qualifies in two ways: its name belongs to the target's aspect, or the taxonomy can
    // derive the target's value from it. The raw value is returned either way; prepare repeats the
    // derivation later.
    const auto entry_aspect = category_aspect_name_for(aspects, entry->first);
    const bool qualifies = (entry_aspect && normalized_key_from_field_path(*entry_aspect) == aspect_key) ||
                           derive_field_value_from_source_field(aspects, target_field, entry->first, entry->second);
    if (!qualifies) continue;
    if (found) return std::nullopt;  // two entries of the aspect: neither is sure
    found = SourceFieldMatch{entry->first, entry->second};
  }
  return found;
}

// Merges an entry's reasons into a candidate's: all of them sorted, each once.
void merge_entry_reasons(std::vector<std::string>& reasons, const std::vector<std::string>& entry_reasons) {
  // With nothing to merge, the reasons keep the order in which scoring gave them. Otherwise the
  // sort has to precede unique, which removes only neighbouring repeats.
  if (entry_reasons.empty()) return;
  reasons.insert(reasons.end(), entry_reasons.begin(), entry_reasons.end());
  std::ranges::sort(reasons);
  reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
}

// Builds the candidates of one field. It keeps references and a view of the field key, so the
// comparison, tuning, stored records and key text must outlive it. Because build moves the list
// out, one builder serves one call.
class CandidateBuilder {
 public:
  CandidateBuilder(const SourcePanelComparison& comparison, std::string_view field_key, const ResolverTuning& tuning,
                   const StoredSourceRecords& stored_sources)
      : comparison_(comparison), field_key_(field_key), tuning_(tuning), stored_sources_(stored_sources) {}

  // The order of the steps matters. Stored results go in before entries, and direct values before
  // derived ones, because drop_duplicates keeps the first of equals. The guard runs after the
  // boosts so that none of them can lift a candidate back above its cap, and sorting waits until
  // no step changes the candidates any more.
  std::vector<FieldValueCandidate> build() {
    add_stored_results();
    for (const auto& entry : comparison_.entries) add_entry_value(entry);
    for (const auto& entry : comparison_.entries) {
      for (std::string_view source_field : {"release_year", "format"}) add_derived_value(entry, source_field);
    }
    drop_duplicates();
    add_consensus();
    adjust_title_similarity();
    guard_item_types();
    sort_field_value_candidates(candidates_, tuning_);
    return std::move(candidates_);
  }

 private:
  struct Scored {
    std::string value;
    std::optional<Json> transformation;
  };

  // Taxonomy, white space and the identifier fit; none when the value is refused.
  std::optional<Scored> prepare(std::string_view source_field, std::string_view value) const {
    // A derivation from another field is tried first, and the plain transformation only when there
    // is none. When both give nothing, the value is refused and no candidate arises.
    const auto& index = comparison_.category_aspects;
    auto transformed = derive_field_value_from_source_field(index, field_key_, source_field, value);
    if (!transformed) transformed = transform_category_value(index, field_key_, source_field, value);
    if (!transformed) return std::nullopt;
    std::string collapsed = records::collapse_whitespace(transformed->value);
    // The fit is tested on the collapsed text because that is the text the candidate will carry.
    if (collapsed.empty() || !identifier_value_fits_field(field_key_, collapsed)) return std::nullopt;
    return Scored{std::move(collapsed), std::move(transformed->transformation)};
  }

  // Scores a prepared value by how its source found the item. The comparison's own Discogs query
  // source and Best Buy match type apply unless an entry brings its own, so two Discogs entries
  // found in different ways can score differently.
  SourceCandidateScore score(std::string_view source, std::string_view value,
                             const std::optional<std::string>& query_source_override) const {
    const std::string folded = fold(source);
    std::optional<std::string_view> discogs = comparison_.discogs_query_source
                                                  ? std::optional<std::string_view>(*comparison_.discogs_query_source)
                                                  : std::nullopt;
    std::optional<std::string_view> bestbuy = comparison_.bestbuy_match_type
                                                  ? std::optional<std::string_view>(*comparison_.bestbuy_match_type)
                                                  : std::nullopt;
    // The override replaces only the hint of the source being scored; for sources other than these
    // two it has no effect.
    if (query_source_override && folded == "discogs") discogs = *query_source_override;
    if (query_source_override && folded == "bestbuy") bestbuy = *query_source_override;
    SourceCandidateQuery query{
        .source = source,
        .field_key = field_key_,
        .value = value,
        .listing_title = comparison_.listing_title,
        .discogs_query_source = discogs,
        .bestbuy_match_type = bestbuy,
        .category_group =
            comparison_.category_group ? std::optional<std::string_view>(*comparison_.category_group) : std::nullopt,
    };
    return score_source_candidate(query, tuning_);
  }

  // Common path for stored results: an absent or refused value adds nothing. The score is computed
  // from the prepared value, not the raw one, so it matches what the candidate shows.
  void push_source_candidate(std::string_view source, std::string_view source_field,
                             const std::optional<std::string>& value, std::string_view evidence_ref) {
    if (!value) return;
    auto prepared = prepare(source_field, *value);
    if (!prepared) return;
    SourceCandidateScore scored = score(source, prepared->value, std::nullopt);
    FieldValueCandidate candidate;
    candidate.source = std::string(source);
    candidate.value = std::move(prepared->value);
    candidate.reasons = std::move(scored.reasons);
    if (prepared->transformation) candidate.reasons.emplace_back(kTransformedReason);
    candidate.score_components = std::move(scored.score_components);
    candidate.notes = std::move(scored.notes);
    candidate.evidence_ref = std::string(evidence_ref);
    // The times are looked up by folded name, so the keys of source_updated_at must be trimmed and
    // lower-cased. Without a match the candidate simply has no time.
    if (auto it = comparison_.source_updated_at.find(fold(source)); it != comparison_.source_updated_at.end()) {
      candidate.created_at = it->second;
    }
    candidate.taxonomy_transformation = std::move(prepared->transformation);
    candidate.score = scored.score;
    candidates_.push_back(std::move(candidate));
  }

  // Needs the literal key: the title and description branches use fixed names and consult neither
  // aliases nor aspects.
  static std::optional<std::string> exact(const TextMap& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }

  // The evidence reference ends in the name that matched, not in the field asked for: a brand
  // found under "label" in the Discogs fields is referenced as "discogs.summary.fields.label".
  void push_found(std::string_view source, const TextMap& map, std::string_view prefix) {
    if (auto match = find_value_in(source, map, field_key_, tuning_, comparison_.category_aspects)) {
      push_source_candidate(source, match->name, match->value, std::string(prefix) + match->name);
    }
  }

  // Title and description read fixed keys and return early, so the general lookup below serves the
  // other fields. Evidence entries are searched for titles and descriptions as well, but later, in
  // add_entry_value.
  void add_stored_results() {
    const auto& c = comparison_;
    if (field_key_ == "title") {
      auto discogs_title = exact(c.discogs_fields, "title");
      // Without a title of its own, Discogs gets one joined from artist and release: "A" and "B"
      // give "A - B". Both parts must be present, or no title is proposed.
      if (!discogs_title) {
        auto artist = exact(c.discogs_fields, "artist");
        auto release = exact(c.discogs_fields, "release_title");
        if (artist && release) discogs_title = *artist + " - " + *release;
      }
      push_source_candidate("discogs", "title", discogs_title, "discogs.summary.suggested_title");
      push_source_candidate("kerboai", "title", exact(c.kerboai_fields, "title"), "kerboai.response.data.title");
      push_source_candidate("wikipedia", "title", exact(c.wikipedia_fields, "title"), "wikipedia.summary.title");
      push_source_candidate("wikidata", "label", exact(c.wikidata_fields, "label"), "wikidata.summary.label");
      push_source_candidate("bestbuy", "name", exact(c.bestbuy_fields, "name"), "bestbuy.summary.fields.name");
      push_source_candidate("ebay", "title", exact(c.ebay_fields, "title"), "ebay.results.fields.title");
      return;
    }
    if (field_key_ == "description") {
      push_source_candidate("kerboai", "description", exact(c.kerboai_fields, "description"),
                            "kerboai.response.data.description");
      push_source_candidate("wikipedia", "description", exact(c.wikipedia_fields, "description"),
                            "wikipedia.summary.extract");
      push_source_candidate("wikidata", "description", exact(c.wikidata_fields, "description"),
                            "wikidata.summary.description");
      // Long and short text become separate candidates. Their evidence references differ, so both
      // survive drop_duplicates even when the texts are equal.
      push_source_candidate("bestbuy", "long_description", exact(c.bestbuy_fields, "long_description"),
                            "bestbuy.summary.fields.long_description");
      push_source_candidate("bestbuy", "short_description", exact(c.bestbuy_fields, "short_description"),
                            "bestbuy.summary.fields.short_description");
      push_source_candidate("ebay", "description", exact(c.ebay_fields, "description"),
                            "ebay.results.fields.description");
      return;
    }
    push_found("discogs", c.discogs_fields, "discogs.summary.fields.");
    // The merged specifics are searched only when the item specifics hold no match. A match that
    // prepare then refuses still counts as found, so it does not lead to the merged ones.
    if (auto match = find_value_in("kerboai", c.kerboai_item_specifics, field_key_, tuning_, c.category_aspects)) {
      push_source_candidate("kerboai", match->name, match->value,
                            "kerboai.response.data.item_specifics." + match->name);
    } else {
      push_found("kerboai", c.kerboai_merged_item_specifics, "kerboai.product_details.");
    }
    push_found("wikidata", c.wikidata_fields, "wikidata.summary.fields.");
    push_found("wikipedia", c.wikipedia_fields, "wikipedia.summary.fields.");
    push_found("bestbuy", c.bestbuy_fields, "bestbuy.summary.fields.");
    push_found("ebay", c.ebay_fields, "ebay.results.fields.");
  }

  // The candidate an entry's value gives, scored as the entry's source found it.
  FieldValueCandidate entry_candidate(const SourcePanelComparisonEntry& entry, const SourceFieldMatch& match,
                                      Scored prepared) const {
    SourceCandidateScore scored = score(entry.source, prepared.value, entry.query_source);
    FieldValueCandidate candidate;
    candidate.support_count = entry.support_count;
    candidate.source_result_count = entry.source_result_count;
    candidate.source = entry.source;
    candidate.value = std::move(prepared.value);
    candidate.reasons = std::move(scored.reasons);
    // Merging sorts the scoring reasons in with the entry's own. The taxonomy reasons are appended
    // by the callers afterwards and therefore stay last.
    merge_entry_reasons(candidate.reasons, entry.reasons);
    candidate.score_components = std::move(scored.score_components);
    candidate.notes = std::move(scored.notes);
    if (entry.evidence_ref) candidate.evidence_ref = *entry.evidence_ref + "." + match.name;
    candidate.created_at = entry.created_at;
    candidate.result_id = entry.result_id;
    candidate.taxonomy_transformation = std::move(prepared.transformation);
    // An entry's own score wins over the computed one, while reasons, components and notes still
    // include what score() returned.
    candidate.score = entry.score ? *entry.score : scored.score;
    return candidate;
  }

  void add_entry_value(const SourcePanelComparisonEntry& entry) {
    auto match = find_value_in(entry.source, entry.fields, field_key_, tuning_, comparison_.category_aspects);
    if (!match) return;
    auto prepared = prepare(match->name, match->value);
    if (!prepared) return;
    // Read before prepared is moved from, so the check does not depend on a moved-from value.
    const bool transformed = prepared->transformation.has_value();
    FieldValueCandidate candidate = entry_candidate(entry, *match, std::move(*prepared));
    if (transformed) candidate.reasons.emplace_back(kTransformedReason);
    candidates_.push_back(std::move(candidate));
  }

  // Looks up the source field, not the field being built, and asks the taxonomy whether its value
  // implies one for this field. Unlike prepare, it has no plain transformation to fall back on, so
  // an entry whose year or format implies nothing adds no candidate.
  void add_derived_value(const SourcePanelComparisonEntry& entry, std::string_view source_field) {
    auto match = find_value_in(entry.source, entry.fields, source_field, tuning_, comparison_.category_aspects);
    if (!match) return;
    auto derived = derive_category_value(comparison_.category_aspects, field_key_, match->name, match->value);
    if (!derived) return;
    std::string collapsed = records::collapse_whitespace(derived->value);
    if (collapsed.empty() || !identifier_value_fits_field(field_key_, collapsed)) return;
    FieldValueCandidate candidate =
        entry_candidate(entry, *match, Scored{std::move(collapsed), std::move(derived->transformation)});
    candidate.reasons.emplace_back(kDerivedReason);
    candidates_.push_back(std::move(candidate));
  }

  // Keeps the first candidate for each combination of source, reference and reduced value. The
  // same value from two results of one source stays twice, because the references differ; "XYZ-12"
  // and "xyz 12" from one result become one.
  void drop_duplicates() {
    std::set<std::string> seen;
    std::vector<FieldValueCandidate> kept;
    kept.reserve(candidates_.size());
    for (auto& candidate : candidates_) {
      const std::string source = fold(candidate.source);
      const std::string value = reduced_value(candidate.value);
      if (source.empty() || value.empty()) continue;
      // The result id goes before the evidence reference, so with an id, values read from
      // different fields of one result can still be recognised as duplicates.
      const std::string& reference = candidate.result_id
                                         ? *candidate.result_id
                                         : (candidate.evidence_ref ? *candidate.evidence_ref : std::string());
      std::string key = source;
      // The zero byte separates the parts, so that "ab" with "c" and "a" with "bc" do not form the
      // same key.
      key.push_back('\0');
      key += reference;
      key.push_back('\0');
      key += value;
      if (seen.insert(std::move(key)).second) kept.push_back(std::move(candidate));
    }
    candidates_ = std::move(kept);
  }

  // Raises values that at least two source families propose. Families are gathered in a set per
  // reduced value before any score changes, so three results from one family count once and earn
  // nothing, while one result from each of two families lifts both candidates.
  void add_consensus() {
    std::unordered_map<std::string, std::set<std::string>> families;
    for (const auto& candidate : candidates_) {
      std::string family = sources::pipeline::source_family_key(candidate.source);
      if (!family.empty()) families[reduced_value(candidate.value)].insert(std::move(family));
    }
    // A negligible boost becomes exactly zero, but the reason, component and note are still added:
    // the agreement is reported even when it moves no score.
    const double boost = std::abs(tuning_.consensus_boost) > kEpsilon ? tuning_.consensus_boost : 0.0;
    for (auto& candidate : candidates_) {
      const std::size_t count = families[reduced_value(candidate.value)].size();
      if (count < 2) continue;
      candidate.score = clamp_score(candidate.score + boost);
      candidate.reasons.emplace_back("Matches other sources");
      // The component records the configured boost, also where the ceiling cuts the real gain.
      candidate.score_components.push_back(
          score_component_entry("Cross-source consensus", boost, static_cast<double>(count), boost));
      candidate.notes.push_back(std::to_string(count) + " source families proposed this value.");
    }
  }

  // Compares titles or descriptions by shared tokens and adjusts each by its closest match. At
  // least two candidates are needed, since a lone one would have a best similarity of 0 and be
  // penalised for having no company.
  void adjust_title_similarity() {
    if ((field_key_ != "title" && field_key_ != "description") || candidates_.size() < 2) return;
    // Values outside 0 to 1 are pulled in, so 1.4 acts as 1. Zero, or anything below it, turns the
    // step off.
    const double threshold = std::clamp(tuning_.similarity_threshold, 0.0, 1.0);
    if (threshold == 0.0) return;
    const double boost = tuning_.similarity_boost;
    // The sign in the tuning does not matter: -5 and 5 both take 5 off. The boost keeps its sign.
    const double penalty = std::abs(tuning_.similarity_penalty);
    const bool boosts = std::abs(boost) > kEpsilon;
    const bool penalises = penalty > kEpsilon;
    if (!boosts && !penalises) return;
    // The best match per candidate, over all others including those of the same source. One close
    // title is enough: similarities of 0.2 and 0.8 give 0.8, which with a threshold of 0.7 earns
    // the boost.
    std::vector<double> best(candidates_.size(), 0.0);
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      for (std::size_t j = 0; j < candidates_.size(); ++j) {
        if (i == j) continue;
        const double similarity = title_token_similarity(candidates_[i].value, candidates_[j].value);
        if (similarity > best[i]) best[i] = similarity;
      }
    }
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      auto& candidate = candidates_[i];
      const double h = best[i];
      if (h >= threshold && boosts) {
        candidate.score = clamp_score(candidate.score + boost);
        candidate.reasons.push_back("Aligned with other sources (" + percent_text(h) + "%)");
        candidate.score_components.push_back(
            score_component_entry("Title similarity alignment", boost, h * 100, boost));
      } else if (h < threshold && penalises) {
        candidate.score = clamp_score(candidate.score - penalty);
        candidate.reasons.push_back("Low agreement with other sources (" + percent_text(h) + "%)");
        candidate.score_components.push_back(
            score_component_entry("Title similarity penalty", -penalty, h * 100, -penalty));
      }
    }
  }

  // Memoised per (source, value): every candidate compares itself with every other.
  const ItemTypeProfile& profile_of(const std::string& source, const std::string& value) {
    // The profile covers the source's stored fields with the proposed value laid over this field.
    // The comparison and field key stay fixed for the builder's life, so source and value are a
    // sufficient cache key. When no pairs come back, the field key and value alone form the
    // profile.
    auto [it, inserted] = profiles_.try_emplace({source, value});
    if (inserted) {
      auto pairs = candidate_source_field_pairs(comparison_, source, field_key_, value);
      if (pairs.empty()) pairs.emplace_back(field_key_, value);
      it->second = build_item_type_profile(pairs);
    }
    return it->second;
  }

  // Caps a candidate whose kind of item contradicts what another source describes. Each candidate
  // is compared with one record per other source, taken from stored data or from the other
  // candidates. Scores change in place, so later candidates see the already capped scores of
  // earlier ones.
  void guard_item_types() {
    const auto& caps = load_resolver_rules().caps;
    const std::string own_key = normalize_item_specific_key(field_key_);
    // The stored sources are the same for every candidate of the field.
    std::vector<SourceComparisonRecord> stored;
    // Turns each stored source into a record with its value for this field. The key is normalised
    // like the keys build_candidate_source_records stores; a source without the field still takes
    // part through its profile.
    for (const auto& source : stored_sources_) {
      std::optional<std::string> value;
      for (const auto& [key, text] : source.fields) {
        if (key == own_key) value = text;
      }
      stored.push_back(
          SourceComparisonRecord{source.source_name, source.label, std::move(value), source.profile, 1000.0});
    }
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      auto& candidate = candidates_[i];
      const std::string own_source = fold(candidate.source);
      const ItemTypeProfile own = profile_of(candidate.source, candidate.value);
      // Keyed by folded source name, so each source has one voice, and the records reach the
      // mismatch search in name order.
      std::map<std::string, SourceComparisonRecord> records;
      for (const auto& record : stored) {
        // A candidate is never checked against its own source, neither here nor in the loop below.
        if (record.source_name != own_source) records.insert_or_assign(record.source_name, record);
      }
      for (std::size_t j = 0; j < candidates_.size(); ++j) {
        const auto& other = candidates_[j];
        const std::string other_source = fold(other.source);
        if (j == i || other_source == own_source) continue;
        // A proposed value replaces the stored record of its source. When one source has several
        // candidates, the last in the list stands for it.
        records.insert_or_assign(other_source,
                                 SourceComparisonRecord{other_source, source_display_label(other.source), other.value,
                                                        profile_of(other.source, other.value), other.score});
      }
      std::vector<SourceComparisonRecord> ordered;
      ordered.reserve(records.size());
      for (auto& [_, record] : records) ordered.push_back(std::move(record));
      const auto mismatch = find_item_type_mismatch(own, ordered);
      if (!mismatch) continue;
      const bool format = mismatch->kind == ItemTypeMismatchKind::format;
      const double cap = format ? caps.format_mismatch_guard_score : caps.type_mismatch_guard_score;
      // A score at or below the cap is left alone, so the guard never raises one and adds no
      // reason there. NaN compares false with everything, hence the separate test that lets it be
      // replaced by the cap.
      if (!(candidate.score > cap) && !std::isnan(candidate.score)) continue;
      const double old_score = candidate.score;
      candidate.score = cap;
      candidate.reasons.push_back(std::string(format ? "Format conflicts with" : "Item type conflicts with") + " " +
                                  mismatch->label);
      // The component holds the actual change: a score of 90 under a cap of 60 is recorded as -30.
      candidate.score_components.push_back(score_component_entry(
          format ? "Format mismatch guard" : "Item-type mismatch guard", cap - old_score, cap, cap - old_score));
      candidate.notes.push_back("Looks like " + mismatch->own_type_text + ", while " + mismatch->label +
                                " looks like " + mismatch->other_type_text + ".");
    }
  }

  const SourcePanelComparison& comparison_;
  std::string_view field_key_;
  const ResolverTuning& tuning_;
  const StoredSourceRecords& stored_sources_;
  std::vector<FieldValueCandidate> candidates_;
  std::map<std::pair<std::string, std::string>, ItemTypeProfile> profiles_;
};

}  // namespace

// The entry point for one field. Records passed in must come from the same comparison, or the
// item-type guard would judge against another listing; with null they are built for this call.
std::vector<FieldValueCandidate> field_value_candidates_for_key(const SourcePanelComparison& comparison,
                                                                std::string_view field_key,
                                                                const ResolverTuning& tuning,
                                                                const StoredSourceRecords* stored_sources) {
  if (stored_sources != nullptr) return CandidateBuilder(comparison, field_key, tuning, *stored_sources).build();
  // A named local, because the builder keeps only a reference to the records while build runs.
  const StoredSourceRecords built = build_candidate_source_records(comparison);
  return CandidateBuilder(comparison, field_key, tuning, built).build();
}

// Makes one record per stored source that has at least one usable pair; the rest are skipped, so
// the guard meets no blank profiles from here. The names are already in folded form, which
// guard_item_types relies on when it compares them.
StoredSourceRecords build_candidate_source_records(const SourcePanelComparison& comparison) {
  StoredSourceRecords records;
  for (std::string_view source : {"kerboai", "discogs", "wikipedia", "wikidata", "bestbuy", "ebay"}) {
    auto pairs = candidate_source_field_pairs(comparison, source);
    if (pairs.empty()) continue;
    StoredSourceRecord record;
    record.source_name = std::string(source);
    record.label = source_display_label(source);
    // The profile is built before the pairs are moved into the record.
    record.profile = build_item_type_profile(pairs);
    record.fields = std::move(pairs);
    records.push_back(std::move(record));
  }
  return records;
}

// Lists the names to try in order of preference: the target itself, then the aliases the tuning
// gives for this source. The outer table is looked up by folded source and the inner one by
// normalised field key, so tuning keys in another form are not found.
std::vector<std::string> source_field_alias_names(const ResolverTuning& tuning, std::string_view source,
                                                  std::string_view target_field) {
  std::vector<std::string> names;
  item_specifics::push_unique_normalized_name(names, trim_unicode_whitespace(target_field));
  auto by_source = tuning.source_field_aliases.find(fold(source));
  if (by_source == tuning.source_field_aliases.end()) return names;
  auto by_field = by_source->second.find(normalize_item_specific_key(target_field));
  if (by_field == by_source->second.end()) return names;
  for (const auto& name : by_field->second) item_specifics::push_unique_normalized_name(names, name);
  return names;
}

std::optional<SourceFieldMatch> find_source_field_value(std::string_view source, const TextMap& values,
                                                        std::string_view target_field, const ResolverTuning& tuning,
                                                        const CategoryAspectIndex& category_aspects) {
  return find_value_in(source, values, target_field, tuning, category_aspects);
}

// Flattens a source's stored maps into pairs with normalised keys, in key order, leaving out blank
// keys and texts. An unknown source has no maps and yields at most the pair passed in.
std::vector<std::pair<std::string, std::string>> candidate_source_field_pairs(const SourcePanelComparison& comparison,
                                                                              std::string_view source,
                                                                              std::optional<std::string_view> field_key,
                                                                              std::optional<std::string_view> value) {
  const std::string folded = fold(source);
  std::vector<const TextMap*> maps;
  if (folded == "ebay") {
    maps = {&comparison.ebay_fields};
  } else if (folded == "kerboai") {
    // Order is precedence: the later map overwrites the earlier, so a merged item specific
    // replaces a plain field with the same key.
    maps = {&comparison.kerboai_fields, &comparison.kerboai_item_specifics, &comparison.kerboai_merged_item_specifics};
  } else if (folded == "discogs") {
    maps = {&comparison.discogs_fields};
  } else if (folded == "bestbuy") {
    maps = {&comparison.bestbuy_fields};
  } else if (folded == "wikidata") {
    maps = {&comparison.wikidata_fields};
  } else if (folded == "wikipedia") {
    maps = {&comparison.wikipedia_fields};
  }
  std::map<std::string, std::string> pairs;
  for (const TextMap* map : maps) {
    for (const auto* entry : ordered_entries(*map)) {
      std::string key = normalize_item_specific_key(entry->first);
      const std::string_view text = trim_unicode_whitespace(entry->second);
      if (key.empty() || text.empty()) continue;
      pairs.insert_or_assign(std::move(key), std::string(text));
    }
  }
  // Laid over last, so a proposed value stands in for the stored one. It needs both key and value;
  // a blank one leaves the stored data as it is.
  if (field_key && value) {
    std::string key = normalize_item_specific_key(*field_key);
    const std::string_view text = trim_unicode_whitespace(*value);
    if (!key.empty() && !text.empty()) pairs.insert_or_assign(std::move(key), std::string(text));
  }
  return {pairs.begin(), pairs.end()};
}

// The sort is stable, so candidates the comparison ranks as equal keep the order they were
// gathered in.
void sort_field_value_candidates(std::vector<FieldValueCandidate>& candidates, const ResolverTuning& tuning) {
  std::ranges::stable_sort(candidates, [&](const FieldValueCandidate& a, const FieldValueCandidate& b) {
    return value_candidate_before(a, b, tuning.structured_source_priority);
  });
}

}  // namespace kerbonix::resolution::scoring
