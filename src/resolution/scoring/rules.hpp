#pragma once
// The resolver rules: every constant of field-confidence scoring (source labels
// and families, field groups and roles, thresholds, caps, weights, the tuning
// defaults, the item-type phrases and the review message). The document ships
// with the page as frontend/resolver_rules.json, so the page and the backend read
// the same bytes; the backend decodes and checks it once on first use and then
// reads it without locking. A broken document is a broken build and ends the
// program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::resolution::scoring {

using RuleList = std::vector<std::string>;
using RuleTextMap = std::unordered_map<std::string, std::string>;

struct ResolverRuleLabels {
  RuleTextMap backend_source_labels;  // source key -> display label
  RuleTextMap source_family_keys;     // source key -> family; unlisted keys are their own family
};

struct ResolverRuleBackendFieldGroups {
  RuleList identifier;
  RuleList high_priority_text;
  RuleList identity_mismatch_guard;
};

struct ResolverRuleFieldGroups {
  ResolverRuleBackendFieldGroups backend_provenance;
};

struct ResolverRuleSourceResultRoles {
  RuleList identifier;
  RuleList identity_text;
  RuleList taxonomy;
  RuleList listing_state_excluded;
  RuleList metadata_only;
  RuleList product_attribute;
};

struct ResolverRuleSourceResultWeights {
  double identifier = 0;
  double identity_text = 0;
  double taxonomy = 0;
  double same_marketplace_taxonomy = 0;
  double product_attribute = 0;
  double target_category_attribute = 0;
  double listing_state_excluded = 0;
  double metadata_only = 0;
};

struct ResolverRuleSourceResultScoring {
  std::unordered_map<std::string, RuleList> aliases;  // canonical key -> alias keys
  ResolverRuleSourceResultRoles roles;
  RuleList excluded_fields;
  RuleList item_specific_fill_denylist;
  ResolverRuleSourceResultWeights default_weights;
};

struct ResolverRuleThresholds {
  double strong_comparison_source_min_score = 0;
  double title_mismatch_guard_max_overlap = 0;
  double listing_title_strong_overlap = 0;
  double listing_title_partial_overlap = 0;
};

struct ResolverRuleCaps {
  double title_mismatch_guard_score = 0;
  double field_conflict_score = 0;
  double type_mismatch_guard_score = 0;
  double format_mismatch_guard_score = 0;
  double unverified_identifier_score = 0;
  double score_floor = 0;
  double score_ceiling = 0;
};

struct ResolverRuleScoringComponentWeights {
  double within_source = 0;
  double cross_source_result = 0;
  double source_family = 0;
};

struct ResolverRuleScoringGuardLimits {
  double identifier = 0;
  double type = 0;
  double format = 0;
  double identity = 0;
  double single_source = 0;
};

struct ResolverRuleScoringPolicy {
  double confidence_ceiling_percent = 0;
  double single_source_max_percent = 0;
  ResolverRuleScoringComponentWeights component_weights;
  ResolverRuleScoringGuardLimits guard_limits;
};

struct ResolverRuleBoosts {
  double listing_title_strong = 0;
  double listing_title_partial = 0;
  double identifier_conflict_base_penalty = 0;
  double identifier_conflict_score_multiplier = 0;
  double identifier_conflict_penalty_max = 0;
};

struct ResolverRuleFieldWeights {
  double identifier = 0;
  double title = 0;
  double high_priority_text = 0;
  double default_weight = 0;
  double settings_divisor = 0;
};

struct ResolverRuleDefaultSettings {
  double consensus_boost = 0;
  double similarity_threshold = 0;
  double similarity_boost = 0;
  double similarity_penalty = 0;
  std::string source_weights_json;  // JSON held as text, as the settings store it
  std::string field_weights_json;
  std::string category_group_overrides_json;
  RuleList structured_source_priority;
};

struct ResolverRuleBackendDiscogsScores {
  double barcode = 0;
  double text = 0;
  double title = 0;
  double fallback = 0;
};

struct ResolverRuleBackendBestBuyScores {
  double upc = 0;
  double gtin = 0;
  double model = 0;
  double title = 0;
  double fallback = 0;
};

struct ResolverRuleBackendKerboAiScores {
  double identifier = 0;
  double title_or_description = 0;
  double item_specific = 0;
};

struct ResolverRuleFallbackScore {
  double fallback = 0;
};

struct ResolverRuleBackendWikipediaScores {
  double description = 0;
  double fallback = 0;
};

struct ResolverRuleBackendEbayScores {
  double identifier = 0;
  double title = 0;
  double description = 0;
  double item_specific = 0;
};

struct ResolverRuleBackendSourceScores {
  ResolverRuleBackendDiscogsScores discogs;
  ResolverRuleBackendBestBuyScores bestbuy;
  ResolverRuleBackendKerboAiScores kerboai;
  ResolverRuleFallbackScore wikidata;
  ResolverRuleBackendWikipediaScores wikipedia;
  ResolverRuleBackendEbayScores ebay;
  double fallback = 0;
};

struct ResolverRuleSourceScores {
  ResolverRuleBackendSourceScores backend_provenance;
};

struct ResolverProfilePhraseSignalRule {
  std::string phrase;  // lower-case words separated by single blanks
  std::string label;
  std::optional<std::string> identity_signal;
  std::optional<std::string> format_signal;
};

struct ResolverRuleIdentity {
  RuleList strong_signal_fields;
  RuleList trusted_signal_fields;
  RuleList signal_text_fields;
  RuleList identity_signal_order;
  RuleList format_signal_order;
  std::vector<ResolverProfilePhraseSignalRule> profile_phrase_signals;
};

struct ResolverRuleMessages {
  std::string unchecked_identifier_review;
};

struct ResolverPanelConfidenceRules {
  std::uint32_t scoring_version = 0;
  ResolverRuleLabels labels;
  ResolverRuleFieldGroups field_groups;
  // source key -> canonical field key -> the source's field names, in order
  std::unordered_map<std::string, std::unordered_map<std::string, RuleList>> source_field_aliases;
  ResolverRuleSourceResultScoring source_result_scoring;
  ResolverRuleThresholds thresholds;
  ResolverRuleCaps caps;
  ResolverRuleScoringPolicy scoring_policy;
  ResolverRuleBoosts boosts;
  ResolverRuleFieldWeights field_weights;
  ResolverRuleDefaultSettings default_settings;
  ResolverRuleSourceScores source_scores;
  ResolverRuleIdentity identity;
  ResolverRuleMessages messages;
};

// The page path of the shared document in the embedded assets.
inline constexpr std::string_view kResolverRulesAssetPath = "/resolver_rules.json";

// The document's exact bytes as embedded (ends the program when it is missing).
const std::string& resolver_rules_document_text();

// Decodes a whole document text; the error is the decoder's message.
Result<ResolverPanelConfidenceRules> decode_resolver_rules_document(std::string_view text);

// Checks the invariants scoring relies on; the error is the first failed
// check's message.
Result<void> validate_resolver_rules(const ResolverPanelConfidenceRules& rules);

// The one process-wide record, decoded and checked on first use from any
// thread; a document that fails either ends the program with the message.
const ResolverPanelConfidenceRules& load_resolver_rules();

// Lower-case hex SHA-256 of the document's exact bytes, computed once. Stored
// score cohorts are keyed by it, so the file must never be re-formatted.
const std::string& resolver_rules_digest();

// The phrase rules in matching order: most words first, then longest phrase,
// ties in document order, so a longer phrase claims its words before a shorter
// one can. Built once.
const std::vector<const ResolverProfilePhraseSignalRule*>& profile_phrase_order();
// That order over two phrases: the comparison form (normalize_match_text) with
// more words first, then the longer one in bytes.
bool profile_phrase_before(std::string_view a, std::string_view b);

// The role texts of source-result fields.
inline constexpr std::string_view kRoleListingStateExcluded = "listing_state_excluded";
inline constexpr std::string_view kRoleMetadataOnly = "metadata_only";
inline constexpr std::string_view kRoleIdentifier = "identifier";
inline constexpr std::string_view kRoleIdentityText = "identity_text";
inline constexpr std::string_view kRoleTaxonomy = "taxonomy";
inline constexpr std::string_view kRoleProductAttribute = "product_attribute";

// Whether the key (trimmed, lower-cased, blanks as "_") is one of the backend
// identifier fields.
bool is_identifier_field_key(std::string_view field_key);

// The role of a source-result field: the first role list holding the key
// (compared in normalize_field_key form); "product_attribute" otherwise.
std::string_view classify_source_field_role(std::string_view field_key);

}  // namespace kerbonix::resolution::scoring
