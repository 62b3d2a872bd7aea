/*
 * Turns the JSON rules document embedded in the program into checked scoring rules and answers
 * questions about phrases and field keys from them. The tables in the first half map JSON keys to
 * struct members for the record decoder. On first use the document text is found among the assets,
 * decoded, validated and kept in a function-local static; a document that fails any of these steps
 * ends in fatal rather than an error for the caller. The phrase order and the role index are
 * derived from those rules once and kept the same way, while the digest is taken from the raw
 * text.
 */
#include "resolution/scoring/rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/hashing.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "platform/assets.hpp"
#include "records/decode.hpp"
#include "records/fields.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/field_keys.hpp"

namespace kerbonix::records {
using namespace kerbonix::resolution::scoring;  // NOLINT: the record tables below name many of its types

// The string is the key as spelled in the JSON, the pointer the member it fills, so a member can
// be renamed freely but a key only together with the document. The specialisations sit in the
// records namespace because kFields is specialised there, and must come before the decode call
// further down that instantiates them.
template <>
inline constexpr auto kFields<ResolverRuleLabels> =
    fields("ResolverRuleLabels", field("backendSourceLabels", &ResolverRuleLabels::backend_source_labels),
           field("sourceFamilyKeys", &ResolverRuleLabels::source_family_keys));

template <>
inline constexpr auto kFields<ResolverRuleBackendFieldGroups> =
    fields("ResolverRuleBackendFieldGroups", field("identifier", &ResolverRuleBackendFieldGroups::identifier),
           field("highPriorityText", &ResolverRuleBackendFieldGroups::high_priority_text),
           field("identityMismatchGuard", &ResolverRuleBackendFieldGroups::identity_mismatch_guard));

template <>
inline constexpr auto kFields<ResolverRuleFieldGroups> =
    fields("ResolverRuleFieldGroups", field("backendProvenance", &ResolverRuleFieldGroups::backend_provenance));

// A field name may stand in more than one of these lists; classify_source_field_role settles that
// by its checking order, not by the order of this table.
template <>
inline constexpr auto kFields<ResolverRuleSourceResultRoles> =
    fields("ResolverRuleSourceResultRoles", field("identifier", &ResolverRuleSourceResultRoles::identifier),
           field("identityText", &ResolverRuleSourceResultRoles::identity_text),
           field("taxonomy", &ResolverRuleSourceResultRoles::taxonomy),
           field("listingStateExcluded", &ResolverRuleSourceResultRoles::listing_state_excluded),
           field("metadataOnly", &ResolverRuleSourceResultRoles::metadata_only),
           field("productAttribute", &ResolverRuleSourceResultRoles::product_attribute));

// Has a weight for each of the six roles, plus two finer cases that are not roles of their own:
// sameMarketplaceTaxonomy and targetCategoryAttribute.
template <>
inline constexpr auto kFields<ResolverRuleSourceResultWeights> =
    fields("ResolverRuleSourceResultWeights", field("identifier", &ResolverRuleSourceResultWeights::identifier),
           field("identityText", &ResolverRuleSourceResultWeights::identity_text),
           field("taxonomy", &ResolverRuleSourceResultWeights::taxonomy),
           field("sameMarketplaceTaxonomy", &ResolverRuleSourceResultWeights::same_marketplace_taxonomy),
           field("productAttribute", &ResolverRuleSourceResultWeights::product_attribute),
           field("targetCategoryAttribute", &ResolverRuleSourceResultWeights::target_category_attribute),
           field("listingStateExcluded", &ResolverRuleSourceResultWeights::listing_state_excluded),
           field("metadataOnly", &ResolverRuleSourceResultWeights::metadata_only));

template <>
inline constexpr auto kFields<ResolverRuleSourceResultScoring> =
    fields("ResolverRuleSourceResultScoring", field("aliases", &ResolverRuleSourceResultScoring::aliases),
           field("roles", &ResolverRuleSourceResultScoring::roles),
           field("excludedFields", &ResolverRuleSourceResultScoring::excluded_fields),
           field("itemSpecificFillDenylist", &ResolverRuleSourceResultScoring::item_specific_fill_denylist),
           field("defaultWeights", &ResolverRuleSourceResultScoring::default_weights));

template <>
inline constexpr auto kFields<ResolverRuleThresholds> = fields(
    "ResolverRuleThresholds",
    field("strongComparisonSourceMinScore", &ResolverRuleThresholds::strong_comparison_source_min_score),
    field("titleMismatchGuardMaxOverlap", &ResolverRuleThresholds::title_mismatch_guard_max_overlap),
    field("listingTitleStrongOverlap", &ResolverRuleThresholds::listing_title_strong_overlap),
    field("listingTitlePartialOverlap", &ResolverRuleThresholds::listing_title_partial_overlap));

// unverifiedIdentifierScore repeats the identifier limit of ResolverRuleScoringGuardLimits. Change
// both together, or validate_resolver_rules rejects the document.
template <>
inline constexpr auto kFields<ResolverRuleCaps> =
    fields("ResolverRuleCaps", field("titleMismatchGuardScore", &ResolverRuleCaps::title_mismatch_guard_score),
           field("fieldConflictScore", &ResolverRuleCaps::field_conflict_score),
           field("typeMismatchGuardScore", &ResolverRuleCaps::type_mismatch_guard_score),
           field("formatMismatchGuardScore", &ResolverRuleCaps::format_mismatch_guard_score),
           field("unverifiedIdentifierScore", &ResolverRuleCaps::unverified_identifier_score),
           field("scoreFloor", &ResolverRuleCaps::score_floor), field("scoreCeiling", &ResolverRuleCaps::score_ceiling));

template <>
inline constexpr auto kFields<ResolverRuleScoringComponentWeights> = fields(
    "ResolverRuleScoringComponentWeights", field("withinSource", &ResolverRuleScoringComponentWeights::within_source),
    field("crossSourceResult", &ResolverRuleScoringComponentWeights::cross_source_result),
    field("sourceFamily", &ResolverRuleScoringComponentWeights::source_family));

template <>
inline constexpr auto kFields<ResolverRuleScoringGuardLimits> =
    fields("ResolverRuleScoringGuardLimits", field("identifier", &ResolverRuleScoringGuardLimits::identifier),
           field("type", &ResolverRuleScoringGuardLimits::type),
           field("format", &ResolverRuleScoringGuardLimits::format),
           field("identity", &ResolverRuleScoringGuardLimits::identity),
           field("singleSource", &ResolverRuleScoringGuardLimits::single_source));

// Both percents are on a 0 to 100 scale and are tied together by validation: the ceiling lies
// strictly between 0 and 100, and the single-source limit is above 0 and no higher than the
// ceiling.
template <>
inline constexpr auto kFields<ResolverRuleScoringPolicy> = fields(
    "ResolverRuleScoringPolicy",
    field("confidenceCeilingPercent", &ResolverRuleScoringPolicy::confidence_ceiling_percent),
    field("singleSourceMaxPercent", &ResolverRuleScoringPolicy::single_source_max_percent),
    field("componentWeights", &ResolverRuleScoringPolicy::component_weights),
    field("guardLimits", &ResolverRuleScoringPolicy::guard_limits));

template <>
inline constexpr auto kFields<ResolverRuleBoosts> =
    fields("ResolverRuleBoosts", field("listingTitleStrong", &ResolverRuleBoosts::listing_title_strong),
           field("listingTitlePartial", &ResolverRuleBoosts::listing_title_partial),
           field("identifierConflictBasePenalty", &ResolverRuleBoosts::identifier_conflict_base_penalty),
           field("identifierConflictScoreMultiplier", &ResolverRuleBoosts::identifier_conflict_score_multiplier),
           field("identifierConflictPenaltyMax", &ResolverRuleBoosts::identifier_conflict_penalty_max));

// The key "default" maps to default_weight because default is a C++ keyword and cannot name a
// member.
template <>
inline constexpr auto kFields<ResolverRuleFieldWeights> =
    fields("ResolverRuleFieldWeights", field("identifier", &ResolverRuleFieldWeights::identifier),
           field("title", &ResolverRuleFieldWeights::title),
           field("highPriorityText", &ResolverRuleFieldWeights::high_priority_text),
           field("default", &ResolverRuleFieldWeights::default_weight),
           field("settingsDivisor", &ResolverRuleFieldWeights::settings_divisor));

// The three members ending in Json hold JSON text inside a JSON string, so decoding the document
// does not look into them. validate_resolver_rules parses each one separately, which proves the
// syntax but not that the content has the expected shape.
template <>
inline constexpr auto kFields<ResolverRuleDefaultSettings> =
    fields("ResolverRuleDefaultSettings", field("consensusBoost", &ResolverRuleDefaultSettings::consensus_boost),
           field("similarityThreshold", &ResolverRuleDefaultSettings::similarity_threshold),
           field("similarityBoost", &ResolverRuleDefaultSettings::similarity_boost),
           field("similarityPenalty", &ResolverRuleDefaultSettings::similarity_penalty),
           field("sourceWeightsJson", &ResolverRuleDefaultSettings::source_weights_json),
           field("fieldWeightsJson", &ResolverRuleDefaultSettings::field_weights_json),
           field("categoryGroupOverridesJson", &ResolverRuleDefaultSettings::category_group_overrides_json),
           field("structuredSourcePriority", &ResolverRuleDefaultSettings::structured_source_priority));

template <>
inline constexpr auto kFields<ResolverRuleBackendDiscogsScores> =
    fields("ResolverRuleBackendDiscogsScores", field("barcode", &ResolverRuleBackendDiscogsScores::barcode),
           field("text", &ResolverRuleBackendDiscogsScores::text),
           field("title", &ResolverRuleBackendDiscogsScores::title),
           field("fallback", &ResolverRuleBackendDiscogsScores::fallback));

template <>
inline constexpr auto kFields<ResolverRuleBackendBestBuyScores> =
    fields("ResolverRuleBackendBestBuyScores", field("upc", &ResolverRuleBackendBestBuyScores::upc),
           field("gtin", &ResolverRuleBackendBestBuyScores::gtin),
           field("model", &ResolverRuleBackendBestBuyScores::model),
           field("title", &ResolverRuleBackendBestBuyScores::title),
           field("fallback", &ResolverRuleBackendBestBuyScores::fallback));

template <>
inline constexpr auto kFields<ResolverRuleBackendKerboAiScores> =
    fields("ResolverRuleBackendKerboAiScores", field("identifier", &ResolverRuleBackendKerboAiScores::identifier),
           field("titleOrDescription", &ResolverRuleBackendKerboAiScores::title_or_description),
           field("itemSpecific", &ResolverRuleBackendKerboAiScores::item_specific));

template <>
inline constexpr auto kFields<ResolverRuleFallbackScore> =
    fields("ResolverRuleFallbackScore", field("fallback", &ResolverRuleFallbackScore::fallback));

template <>
inline constexpr auto kFields<ResolverRuleBackendWikipediaScores> =
    fields("ResolverRuleBackendWikipediaScores", field("description", &ResolverRuleBackendWikipediaScores::description),
           field("fallback", &ResolverRuleBackendWikipediaScores::fallback));

template <>
inline constexpr auto kFields<ResolverRuleBackendEbayScores> =
    fields("ResolverRuleBackendEbayScores", field("identifier", &ResolverRuleBackendEbayScores::identifier),
           field("title", &ResolverRuleBackendEbayScores::title),
           field("description", &ResolverRuleBackendEbayScores::description),
           field("itemSpecific", &ResolverRuleBackendEbayScores::item_specific));

template <>
inline constexpr auto kFields<ResolverRuleBackendSourceScores> =
    fields("ResolverRuleBackendSourceScores", field("discogs", &ResolverRuleBackendSourceScores::discogs),
           field("bestbuy", &ResolverRuleBackendSourceScores::bestbuy),
           field("kerboai", &ResolverRuleBackendSourceScores::kerboai),
           field("wikidata", &ResolverRuleBackendSourceScores::wikidata),
           field("wikipedia", &ResolverRuleBackendSourceScores::wikipedia),
           field("ebay", &ResolverRuleBackendSourceScores::ebay),
           field("fallback", &ResolverRuleBackendSourceScores::fallback));

template <>
inline constexpr auto kFields<ResolverRuleSourceScores> =
    fields("ResolverRuleSourceScores", field("backendProvenance", &ResolverRuleSourceScores::backend_provenance));

// The phrase also decides the rule's place in profile_phrase_order, by its word count and length
// after normalisation.
template <>
inline constexpr auto kFields<ResolverProfilePhraseSignalRule> =
    fields("ResolverProfilePhraseSignalRule", field("phrase", &ResolverProfilePhraseSignalRule::phrase),
           field("label", &ResolverProfilePhraseSignalRule::label),
           field("identitySignal", &ResolverProfilePhraseSignalRule::identity_signal),
           field("formatSignal", &ResolverProfilePhraseSignalRule::format_signal));

// The elements of profilePhraseSignals are pointed to by profile_phrase_order, so the decoded
// vector must not be changed or moved once the rules are loaded.
template <>
inline constexpr auto kFields<ResolverRuleIdentity> =
    fields("ResolverRuleIdentity", field("strongSignalFields", &ResolverRuleIdentity::strong_signal_fields),
           field("trustedSignalFields", &ResolverRuleIdentity::trusted_signal_fields),
           field("signalTextFields", &ResolverRuleIdentity::signal_text_fields),
           field("identitySignalOrder", &ResolverRuleIdentity::identity_signal_order),
           field("formatSignalOrder", &ResolverRuleIdentity::format_signal_order),
           field("profilePhraseSignals", &ResolverRuleIdentity::profile_phrase_signals));

template <>
inline constexpr auto kFields<ResolverRuleMessages> =
    fields("ResolverRuleMessages", field("uncheckedIdentifierReview", &ResolverRuleMessages::unchecked_identifier_review));

// The root of the document and the type decode_resolver_rules_document asks for; its nested
// records are described by the tables above. A new section needs its own table as well as an entry
// here.
template <>
inline constexpr auto kFields<ResolverPanelConfidenceRules> =
    fields("ResolverPanelConfidenceRules", field("scoringVersion", &ResolverPanelConfidenceRules::scoring_version),
           field("labels", &ResolverPanelConfidenceRules::labels),
           field("fieldGroups", &ResolverPanelConfidenceRules::field_groups),
           field("sourceFieldAliases", &ResolverPanelConfidenceRules::source_field_aliases),
           field("sourceResultScoring", &ResolverPanelConfidenceRules::source_result_scoring),
           field("thresholds", &ResolverPanelConfidenceRules::thresholds),
           field("caps", &ResolverPanelConfidenceRules::caps),
           field("scoringPolicy", &ResolverPanelConfidenceRules::scoring_policy),
           field("boosts", &ResolverPanelConfidenceRules::boosts),
           field("fieldWeights", &ResolverPanelConfidenceRules::field_weights),
           field("defaultSettings", &ResolverPanelConfidenceRules::default_settings),
           field("sourceScores", &ResolverPanelConfidenceRules::source_scores),
           field("identity", &ResolverPanelConfidenceRules::identity),
           field("messages", &ResolverPanelConfidenceRules::messages));
}  // namespace kerbonix::records

namespace kerbonix::resolution::scoring {

namespace {

// Ends in "must ", so each message continues with a bare verb: "declare a scoring version" reads
// "shared resolver confidence rules must declare a scoring version".
constexpr std::string_view kPrefix = "shared resolver confidence rules must ";

// Both views are copied into strings first, since a string_view cannot be joined with + directly.
std::string rules_message(std::string_view rest) { return std::string(kPrefix) + std::string(rest); }

// Runs inside the initialiser of the static in load_resolver_rules. Nothing called from here may
// ask for the loaded rules, since re-entering a static's initialiser on the same thread is
// undefined; that is why validation takes the rules as a parameter.
ResolverPanelConfidenceRules load_checked_rules() {
  auto decoded = decode_resolver_rules_document(resolver_rules_document_text());
  // The decoder's message lacks the common prefix, so it is added here; validation errors already
  // carry it and are passed on unchanged. The code below dereferences the result and so depends on
  // fatal not returning.
  if (!decoded) fatal(rules_message("be valid JSON: ") + decoded.error().message);
  if (auto valid = validate_resolver_rules(*decoded); !valid) fatal(valid.error().message);
  // The value lives inside the Result, so without the explicit move the whole rule set would be
  // copied.
  return std::move(*decoded);
}

// Counts spaces plus one, which is right only for words parted by single spaces with none at the
// ends: "box set" gives 2, but a doubled space would give 3. Pass it text that
// normalize_match_text has produced.
std::size_t word_count(std::string_view normalized) {
  // Without this an empty phrase would count as one word.
  if (normalized.empty()) return 0;
  return static_cast<std::size_t>(std::count(normalized.begin(), normalized.end(), ' ')) + 1;
}

// Folds only A to Z; bytes of non-ASCII characters must be identical to match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Besides being a quick exit, equal lengths keep b[i] in range in the loop, which is bounded by
  // the size of a alone.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The range test does not depend on the locale, and avoids std::tolower, which is undefined
    // for negative char values such as UTF-8 bytes where char is signed.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The text is copied out of the assets once, and the reference stays good until the program's
// statics are destroyed. Both the decoder and the digest read it, so they see the same bytes.
const std::string& resolver_rules_document_text() {
  static const std::string text = [] {
    // By exact path: the page lookup falls back to index.html for unknown paths.
    for (const auto& asset : platform::embedded_assets()) {
      if (std::string_view(asset.path) == kResolverRulesAssetPath) return platform::asset_bytes(asset);
    }
    // Reached only when no asset has the path. The lambda has no value to return here, so this too
    // needs fatal not to return.
    fatal(rules_message("be embedded as ") + std::string(kResolverRulesAssetPath));
  }();
  return text;
}

// Decodes without judging the values: a document with scoring version 0 can succeed here and is
// turned down by validate_resolver_rules. Errors come back in the Result, so text other than the
// embedded document can be tried without ending the program.
Result<ResolverPanelConfidenceRules> decode_resolver_rules_document(std::string_view text) {
  return records::decode_text<ResolverPanelConfidenceRules>(text);
}

// Stops at the first rule broken, so the error names one problem even when there are several. It
// reads nothing but its argument, which lets it run before the shared rules exist.
Result<void> validate_resolver_rules(const ResolverPanelConfidenceRules& rules) {
  // Zero stands for a version that was not declared, so real versions start at 1.
  if (rules.scoring_version == 0) return fail(rules_message("declare a scoring version"));
  if (rules.labels.backend_source_labels.empty()) return fail(rules_message("declare backend source labels"));
  if (rules.field_groups.backend_provenance.identifier.empty()) {
    return fail(rules_message("declare backend identifier fields"));
  }
  const auto& scoring = rules.source_result_scoring;
  if (scoring.excluded_fields.empty()) return fail(rules_message("declare excluded source result fields"));
  if (scoring.item_specific_fill_denylist.empty()) {
    return fail(rules_message("declare the item-specific fill denylist"));
  }
  const auto& defaults = rules.default_settings;
  if (defaults.structured_source_priority.empty()) return fail(rules_message("declare default source priority"));
  // Only whether the text parses matters here; the parsed value is dropped. The same holds for the
  // two checks that follow.
  if (!records::parse_json_text(defaults.source_weights_json)) {
    return fail(rules_message("declare valid default source weights JSON"));
  }
  if (!records::parse_json_text(defaults.field_weights_json)) {
    return fail(rules_message("declare valid default field weights JSON"));
  }
  if (!records::parse_json_text(defaults.category_group_overrides_json)) {
    return fail(rules_message("declare valid default category override JSON"));
  }
  const auto& policy = rules.scoring_policy;
  // Written so that NaN fails each comparison and so the check.
  const double ceiling = policy.confidence_ceiling_percent;
  // Both ends are excluded: 0 and 100 fail while 99.5 passes. A candidate can therefore never be
  // given a full 100 percent under this ceiling.
  if (!(ceiling > 0 && ceiling < 100)) return fail(rules_message("declare a visible confidence ceiling under 100"));
  const double single = policy.single_source_max_percent;
  // The limit may equal the ceiling: with a ceiling of 95, a limit of 95 passes and 96 fails. The
  // ceiling has to be checked first, as it is the upper bound here.
  if (!(single > 0 && single <= ceiling)) return fail(rules_message("declare a valid single-source limit"));
  // The same limit is stored in two sections of the document; this catches an edit to one of them
  // alone.
  const double gap = std::fabs(rules.caps.unverified_identifier_score - policy.guard_limits.identifier);
  // The tolerance is absolute and tiny, so for values of 1 or more it amounts to exact equality:
  // 45 against 45.1 fails. Two infinities fail as well, because their difference is NaN.
  if (!(gap < std::numeric_limits<double>::epsilon())) {
    return fail(rules_message("keep unchecked identifier limits aligned"));
  }
  // Trimmed first, so a message of nothing but whitespace counts as missing.
  if (trim_unicode_whitespace(rules.messages.unchecked_identifier_review).empty()) {
    return fail(rules_message("declare unchecked identifier copy"));
  }
  return {};
}

// Callers need no error path, since a bad document never gets past the first call. The returned
// reference may be kept: the rules are const and stay in place, which the pointers in
// profile_phrase_order rely on.
const ResolverPanelConfidenceRules& load_resolver_rules() {
  // A function-local static is initialised once; other threads wait for it.
  static const ResolverPanelConfidenceRules rules = load_checked_rules();
  return rules;
}

// Hashes the document's bytes, not the decoded rules, so reordering keys or changing whitespace
// gives a new digest even when the scoring stays the same. It does not trigger decoding or
// validation.
const std::string& resolver_rules_digest() {
  static const std::string digest = common::lower_hex(common::sha256_digest(resolver_rules_document_text()));
  return digest;
}

// Puts the phrase with more words first, and the longer one first when the word counts are equal.
// If normalisation leaves them as they are, "box set" (2 words, 7 bytes) comes before "remastered"
// (1 word, 10 bytes).
bool profile_phrase_before(std::string_view a, std::string_view b) {
  const std::string na = records::normalize_match_text(a);
  const std::string nb = records::normalize_match_text(b);
  // Pairs compare by their first member and then the second, and > makes both descending. Equal
  // pairs give false in either direction, as a sort comparison must.
  return std::pair(word_count(na), na.size()) > std::pair(word_count(nb), nb.size());
}

// The pointers refer to elements of the loaded rules, so the list owns nothing. Walking it in
// order meets a phrase of several words before any shorter one it contains.
const std::vector<const ResolverProfilePhraseSignalRule*>& profile_phrase_order() {
  static const std::vector<const ResolverProfilePhraseSignalRule*> order = [] {
    std::vector<const ResolverProfilePhraseSignalRule*> out;
    // Must bind by reference: with a copy, the stored address would dangle after each pass.
    for (const auto& rule : load_resolver_rules().identity.profile_phrase_signals) out.push_back(&rule);
    // Stable, so phrases with the same word count and length keep their order from the document.
    // Each comparison normalises both phrases again, a cost paid once because the result is kept.
    std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) {
      return profile_phrase_before(a->phrase, b->phrase);
    });
    return out;
  }();
  return order;
}

// Only the key is reshaped, so " Catalog Number " is looked up as "catalog_number". The entries in
// the rules are matched as written apart from ASCII case, and therefore need underscores where a
// key has spaces.
bool is_identifier_field_key(std::string_view field_key) {
  std::string key = unicode_lowercase(trim_unicode_whitespace(field_key));
  // Replaces spaces one for one, after trimming so that outer spaces leave no underscores; two
  // spaces in a row become two underscores, and hyphens stay.
  std::replace(key.begin(), key.end(), ' ', '_');
  for (const auto& entry : load_resolver_rules().field_groups.backend_provenance.identifier) {
    // The key is already lowercase, so ignoring case here serves entries written with capitals.
    if (equals_ignoring_ascii_case(key, entry)) return true;
  }
  return false;
}

// The returned view refers to a role constant, not to the argument, so it outlives the key passed
// in.
std::string_view classify_source_field_role(std::string_view field_key) {
  // Built once from the rules: every normalised name to the role of the first
  // list that names it, the lists taken in the order they are checked.
  static const std::unordered_map<std::string, std::string_view> index = [] {
    const auto& roles = load_resolver_rules().source_result_scoring.roles;
    // The order is the precedence: a name in both the metadata-only and the taxonomy list is
    // metadata only, and the listing-state exclusion beats every other role. Reordering these
    // lines changes how such names are classified.
    const std::pair<const RuleList*, std::string_view> lists[] = {
        {&roles.listing_state_excluded, kRoleListingStateExcluded},
        {&roles.metadata_only, kRoleMetadataOnly},
        {&roles.identifier, kRoleIdentifier},
        {&roles.identity_text, kRoleIdentityText},
        {&roles.taxonomy, kRoleTaxonomy},
    };
    std::unordered_map<std::string, std::string_view> out;
    for (const auto& [list, role] : lists) {
      // try_emplace leaves an existing key alone, which is what makes the first list win;
      // assigning instead would let the last one win. Two spellings that normalise to the same key
      // share one entry.
      for (const auto& entry : *list) out.try_emplace(normalize_field_key(entry), role);
    }
    return out;
  }();
  // The key goes through the same normalisation as the stored names; otherwise spelling variants
  // would miss their entry.
  const auto found = index.find(normalize_field_key(field_key));
  // A name in none of the lists above, unknown names included, is a product attribute, so the
  // function always returns a role.
  return found == index.end() ? kRoleProductAttribute : found->second;
}

}  // namespace kerbonix::resolution::scoring
