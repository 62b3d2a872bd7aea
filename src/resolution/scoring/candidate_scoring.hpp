#pragma once
// The starting score of one proposed value, before agreement between sources
// counts: the source's base score, a bonus for words shared with the listing
// title, and the seller's source and field weights; with the evidence label the
// user sees first and one explanation entry per contribution.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

struct SourceCandidateScore {
  std::vector<std::string> reasons;  // the evidence label first
  std::vector<Json> score_components;
  double score = 0;
  std::vector<std::string> notes;
};

struct SourceCandidateQuery {
  std::string_view source;
  std::string_view field_key;
  std::string_view value;
  std::string_view listing_title;
  std::optional<std::string_view> discogs_query_source;
  std::optional<std::string_view> bestbuy_match_type;
  std::optional<std::string_view> category_group;
};

SourceCandidateScore score_source_candidate(const SourceCandidateQuery& query, const ResolverTuning& tuning);

// {"contribution", "label", "value"?, "weight"?}; a number that is not finite
// is written as null.
Json score_component_entry(std::string_view label, double contribution, std::optional<double> value,
                           std::optional<double> weight);

// How much of B's words A's words find, 0…1; near words (one a prefix or
// suffix of the other, at least 4 bytes, at most twice as long) count. Not
// symmetric: the near pass walks A's words.
double title_token_similarity(std::string_view a, std::string_view b);

// The tuning's global weight of the source plus its weight in the category
// group, when one is given.
double tuning_source_weight(const ResolverTuning& tuning, std::string_view source,
                            std::optional<std::string_view> category_group);

// The exact evidence label of a value (no folding but the identifier test).
std::string evidence_label(std::string_view source, std::string_view field_key,
                           std::optional<std::string_view> discogs_query_source,
                           std::optional<std::string_view> bestbuy_match_type);

}  // namespace kerbonix::resolution::scoring
