/*
 * Builds the starting score of one proposed value as a running sum, and records beside it the
 * reasons, notes and component rows that explain the sum. score_source_candidate drives the flow:
 * base score and evidence label, notes, title bonus, source weight, field weight, and last the
 * caps. The helpers above it keep no state and supply the label, the word overlap, the weight
 * lookup and the JSON rows. Thresholds, boosts and caps come from the resolver rules, while the
 * weights come from the tuning passed in.
 */
#include "resolution/scoring/candidate_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/rules.hpp"
#include "resolution/scoring/source_rules.hpp"

namespace kerbonix::resolution::scoring {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Tuning lookups use this form, so a key stored in the tuning with capitals or outer spaces would
// not be found.
std::string fold(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

bool is_absent(std::optional<std::string_view> text) {
  return !text || trim_unicode_whitespace(*text).empty();
}

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// "+2.0", "-0.5": always signed, one decimal.
std::string signed_one_decimal(double value) {
  // Fixed notation of a very large magnitude can outgrow the buffer; to_chars then reports an
  // error and the text becomes "+0.0".
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.0");
  if (!text.starts_with('-')) text.insert(text.begin(), '+');
  return text;
}

// Lengths are in bytes. "remaster" and "remastered" pair up (8 and 10, limit 16), while "cat" and
// "cats" do not because the shorter has only 3.
bool near_pair(std::string_view a, std::string_view b) {
  const std::string_view shorter = a.size() <= b.size() ? a : b;
  const std::string_view longer = a.size() <= b.size() ? b : a;
  if (shorter.size() < 4 || longer.size() > 2 * shorter.size()) return false;
  return longer.starts_with(shorter) || longer.ends_with(shorter);
}

}  // namespace

// The source is compared as given, so "Discogs" with a capital gets "Source match" even though
// tuning_source_weight folds case. A kind with outer spaces likewise gets its source's general
// label.
std::string evidence_label(std::string_view source, std::string_view field_key,
                           std::optional<std::string_view> discogs_query_source,
                           std::optional<std::string_view> bestbuy_match_type) {
  if (source == "discogs") {
    const std::string_view kind = discogs_query_source.value_or("");
    if (kind == "text") return "Artist + title match";
    if (kind == "title") return "Title-only match";
    if (kind == "barcode") return "Exact barcode match";
    return "Discogs match";
  }
  if (source == "bestbuy") {
    const std::string_view kind = bestbuy_match_type.value_or("");
    if (kind == "model") return "Model number match";
    if (kind == "title") return "Title match";
    if (kind == "gtin" || kind == "upc") return "Exact UPC match";
    return "Best Buy match";
  }
  if (source == "kerboai") {
    if (is_identifier_field_key(field_key)) return "KerboAI identifier";
    if (field_key == "title" || field_key == "description") return "KerboAI photo text";
    return "KerboAI item specific";
  }
  if (source == "ebay") {
    if (is_identifier_field_key(field_key)) return "eBay results identifier";
    if (field_key == "description") return "eBay results description";
    if (field_key == "title") return "eBay results title";
    return "eBay results item specific";
  }
  if (source == "wikidata") return "Wikidata structured field";
  if (source == "wikipedia") return field_key == "description" ? "Wikipedia summary" : "Wikipedia match";
  return "Source match";
}

Json score_component_entry(std::string_view label, double contribution, std::optional<double> value,
                           std::optional<double> weight) {
  // Members in byte order of their names, as every run-time object is written.
  Json entry = Json::object();
  entry["contribution"] = number_or_null(contribution);
  entry["label"] = std::string(label);
  // An absent value or weight leaves its member out; one that is present but not finite keeps the
  // member, as null.
  if (value) entry["value"] = number_or_null(*value);
  if (weight) entry["weight"] = number_or_null(*weight);
  return entry;
}

double title_token_similarity(std::string_view a, std::string_view b) {
  const std::string compact_a = records::lower_compact_alphanumeric(a);
  const std::string compact_b = records::lower_compact_alphanumeric(b);
  // Without the empty test, two texts that both compact to nothing would count as identical and
  // score 1.
  if (!compact_a.empty() && compact_a == compact_b) return 1.0;
  const auto tokens_a = value_match_tokens(a);
  const auto tokens_b = value_match_tokens(b);
  if (tokens_a.empty() || tokens_b.empty()) return 0;

  // Exact matches are taken before near ones so that a near word cannot use up a word that has an
  // exact partner. With A "star starman" and B "starman stars", both words of A match; in a single
  // pass "star" would take "starman" and leave "starman" with nothing.
  std::vector<bool> used_a(tokens_a.size(), false);
  std::vector<bool> used_b(tokens_b.size(), false);
  std::size_t matched = 0;
  for (std::size_t i = 0; i < tokens_a.size(); ++i) {
    for (std::size_t j = 0; j < tokens_b.size(); ++j) {
      if (!used_b[j] && tokens_a[i] == tokens_b[j]) {
        // Marking both sides pairs each word at most once, so a word repeated in A but present
        // once in B counts once.
        used_a[i] = used_b[j] = true;
        ++matched;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < tokens_a.size(); ++i) {
    if (used_a[i]) continue;
    for (std::size_t j = 0; j < tokens_b.size(); ++j) {
      if (!used_b[j] && (tokens_a[i] == tokens_b[j] || near_pair(tokens_a[i], tokens_b[j]))) {
        used_b[j] = true;
        ++matched;
        break;
      }
    }
  }
  if (matched == 0) return 0;
  const double m = static_cast<double>(matched);
  // Size of the union: 3 and 4 words with 2 matched give 7 - 2 = 5, and so 2 / 5 = 0.4. Matches
  // cannot exceed the smaller list, which keeps the divisor at least as large as the longer list.
  const double divisor = static_cast<double>(tokens_a.size() + tokens_b.size()) - m;
  const double jaccard = divisor == 0 ? 0 : m / divisor;
  // One shared word earns no containment credit; otherwise a one-word value found in a five-word
  // title would get 0.8 instead of 0.2.
  if (matched == 1) return jaccard;
  const double smaller = static_cast<double>(std::min(tokens_a.size(), tokens_b.size()));
  // Rewards a short text contained in a long one: 3 words all found among 8 give 0.375 by union
  // but 0.8 here. Containment alone stops at 0.8, so only the union measure can go higher.
  return std::max(jaccard, 0.8 * m / smaller);
}

double tuning_source_weight(const ResolverTuning& tuning, std::string_view source,
                            std::optional<std::string_view> category_group) {
  const std::string key = fold(source);
  // Either lookup may miss and then adds nothing. A global weight of 1.5 with a group weight of
  // -0.5 gives 1.0.
  double weight = 0;
  if (const auto it = tuning.source_weights.find(key); it != tuning.source_weights.end()) weight += it->second;
  if (category_group) {
    const auto group = tuning.category_group_source_weights.find(fold(*category_group));
    if (group != tuning.category_group_source_weights.end()) {
      if (const auto it = group->second.find(key); it != group->second.end()) weight += it->second;
    }
  }
  return weight;
}

SourceCandidateScore score_source_candidate(const SourceCandidateQuery& query, const ResolverTuning& tuning) {
  const auto& rules = load_resolver_rules();
  SourceCandidateScore out;
  // The sum stays uncapped until the end, so each later step must change both the score and the
  // component rows to keep them in agreement.
  double score = source_base_score(query.source, query.field_key, query.discogs_query_source, query.bestbuy_match_type);
  out.reasons.push_back(
      evidence_label(query.source, query.field_key, query.discogs_query_source, query.bestbuy_match_type));
  out.score_components.push_back(score_component_entry("Base source signal", score, score, std::nullopt));

  // These notes only inform the reader; the category group affects the score through the source
  // weight below.
  if (!is_absent(query.category_group)) {
    out.notes.push_back("Item type: " + std::string(trim_unicode_whitespace(*query.category_group)) + ".");
  }
  if (query.source == "discogs" && !is_absent(query.discogs_query_source)) {
    out.notes.push_back("Discogs query source: " + std::string(trim_unicode_whitespace(*query.discogs_query_source)));
  }
  if (query.source == "bestbuy" && !is_absent(query.bestbuy_match_type)) {
    out.notes.push_back("Best Buy match type: " + std::string(trim_unicode_whitespace(*query.bestbuy_match_type)));
  }

  const bool title_like = is_high_priority_text_field_key(query.field_key) || fold(query.field_key) == "country";
  if (title_like && !trim_unicode_whitespace(query.listing_title).empty()) {
    const double overlap = title_token_similarity(query.listing_title, query.value);
    std::optional<double> bonus;
    // The stronger threshold is tested first and at most one bonus applies. An overlap below both
    // leaves no reason and no row.
    if (overlap >= rules.thresholds.listing_title_strong_overlap) {
      out.reasons.emplace_back("Strong title token match");
      bonus = rules.boosts.listing_title_strong;
    } else if (overlap >= rules.thresholds.listing_title_partial_overlap) {
      out.reasons.emplace_back("Partial title token match");
      bonus = rules.boosts.listing_title_partial;
    }
    if (bonus) {
      score += *bonus;
      // The overlap is shown as a percentage, 0.4 as 40, while the contribution is the fixed bonus
      // and does not scale with it.
      out.score_components.push_back(score_component_entry("Title token overlap", *bonus, overlap * 100, *bonus));
    }
  }

  const double source_weight = tuning_source_weight(tuning, query.source, query.category_group);
  // The comparison is false for NaN too, so such a weight is skipped and never reaches the sum.
  if (std::fabs(source_weight) > kEpsilon) {
    out.reasons.push_back("Source weight " + signed_one_decimal(source_weight));
    out.score_components.push_back(
        score_component_entry("Source weight adjustment", source_weight, std::nullopt, source_weight));
    score += source_weight;
  }
  const double field_weight_adjustment = tuning_field_weight_override(tuning, query.field_key);
  if (std::fabs(field_weight_adjustment) > kEpsilon) {
    out.reasons.push_back("Field weight " + signed_one_decimal(field_weight_adjustment));
    out.score_components.push_back(score_component_entry("Field weight adjustment", field_weight_adjustment,
                                                         std::nullopt, field_weight_adjustment));
    score += field_weight_adjustment;
  }

  // NaN falls to the floor.
  const double floored = score >= rules.caps.score_floor ? score : rules.caps.score_floor;
  // The ceiling is applied last and wins if the two caps ever cross. The component rows keep their
  // uncapped amounts, so their total can differ from this score.
  out.score = std::min(rules.caps.score_ceiling, floored);
  return out;
}

}  // namespace kerbonix::resolution::scoring
