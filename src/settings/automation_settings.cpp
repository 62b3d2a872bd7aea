/*
 * Validates the settings screen's batch for one listing, recognises listing-scoped row keys, and
 * turns stored setting texts into typed values. The batch path checks the listing id first, then
 * gives each key a value rule and stores the canonical spelling that rule produces, stopping at
 * the first failure. The typed reads work on a map whose listing precedence has already been
 * applied, and replace absent or unreadable texts with defaults instead of failing. The id checks
 * are shared by the batch and the key parser, so both refuse the same unsaved listings.
 */
#include "settings/automation_settings.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/utf8_text.hpp"
#include "common/setting_text.hpp"
#include "common/setting_words.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::settings {

namespace {

using auto_fill::model::AutoFillValueSupportMode;

constexpr std::array<std::string_view, 6> kAutomationSources = {"kerboai",   "discogs",  "bestbuy",
                                                                "wikipedia", "wikidata", "ebay"};

constexpr std::array<std::string_view, 3> kGlobalSwitchKeys = {
    "source_panel_auto_search_enabled", "source_panel_auto_score_enabled", "source_panel_auto_use_enabled"};

// There is no lookup mode key for kerboai, so the batch refuses "kerboai_auto_lookup_mode" as
// unsupported.
constexpr std::array<std::string_view, 5> kLookupModeKeys = {"discogs_auto_lookup_mode", "bestbuy_auto_lookup_mode",
                                                             "wikipedia_auto_lookup_mode", "wikidata_auto_lookup_mode",
                                                             "ebay_auto_lookup_mode"};

constexpr std::string_view kSupportModeKey = "auto_fill_value_support_mode";
constexpr std::string_view kLegacyMinSupportKey = "source_result_consensus_min_support";
constexpr std::string_view kScopeModeKey = "source_panel_automation_scope_mode";

// How the batch command canonicalises the value of each key it accepts.
enum class BatchValueRule { support_mode, switch_word, lookup_mode, scope_mode };

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Decides which keys the batch accepts, a much smaller set than the listing-scopable keys:
// thresholds, for example, get no rule. Each key accepted here is also in
// kListingScopableSettingKeys; a new one must be added there too, or the key parser will not
// recognise its listing row.
std::optional<BatchValueRule> batch_value_rule(std::string_view key) {
  if (key == kSupportModeKey) return BatchValueRule::support_mode;
  // The master lookup serves only as a test here: it has a result exactly for the per-source score
  // and use switches.
  if (contains(kGlobalSwitchKeys, key) || source_automation_global_key(key)) return BatchValueRule::switch_word;
  if (contains(kLookupModeKeys, key)) return BatchValueRule::lookup_mode;
  if (key == kScopeModeKey) return BatchValueRule::scope_mode;
  return std::nullopt;
}

// Lets " All_Sources " match "all_sources"; letters outside ASCII keep their case.
std::string trimmed_ascii_lower(std::string_view text) { return ascii_lower(trim_unicode_whitespace(text)); }

Result<std::string> canonical_batch_value(BatchValueRule rule, std::string_view value) {
  switch (rule) {
    case BatchValueRule::support_mode: {
      auto mode = auto_fill::model::parse_auto_fill_value_support_mode(value);
      // Parsing and then writing the mode back as text stores one spelling per mode, whatever
      // accepted form came in.
      if (!mode) return fail(std::string(kInvalidSupportModeMessage));
      return std::string(auto_fill::model::auto_fill_value_support_mode_text(*mode));
    }
    case BatchValueRule::switch_word: {
      auto flag = common::parse_setting_tristate(value);
      if (!flag) return fail(std::string(kInvalidBooleanMessage));
      return std::string(*flag ? "true" : "false");
    }
    case BatchValueRule::lookup_mode: {
      std::string word = trimmed_ascii_lower(value);
      // Unlike a plain switch, a lookup mode has a third word, "inherit", which is stored as it
      // stands.
      if (word != "true" && word != "false" && word != "inherit") return fail(std::string(kInvalidLookupModeMessage));
      return word;
    }
    case BatchValueRule::scope_mode: {
      std::string word = trimmed_ascii_lower(value);
      if (word != "per_source" && word != "all_sources") return fail(std::string(kInvalidScopeModeMessage));
      return word;
    }
  }
  // Each rule returns from its own case, so this is reached only if a new rule is added without
  // one.
  fatal("unknown automation batch value rule");
}

// Expects a trimmed id: a single space would not count as empty here.
bool is_unpersisted_listing_id(std::string_view trimmed_id) {
  return trimmed_id.empty() || trimmed_id.starts_with("pending-") || trimmed_id == "last_used";
}

// The view points into the map's own string, so it is valid only while that entry is neither
// changed nor removed.
std::optional<std::string_view> lookup(const AutomationSettingValues& values, std::string_view key) {
  auto it = values.find(std::string(key));
  if (it == values.end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace

bool is_listing_scopable_setting_key(std::string_view key) { return contains(kListingScopableSettingKeys, key); }

Result<AutomationSettingsBatch> normalize_automation_settings_batch(const ListingId& listing_id,
                                                                    std::span<const AutomationSettingWrite> settings) {
  AutomationSettingsBatch batch;
  // The listing is checked before the settings, so a request that has both a bad id and no
  // settings reports the id.
  batch.listing_id = TRY(validate_persisted_listing_scope(listing_id));
  if (settings.empty()) return fail(std::string(kEmptyBatchMessage));
  std::unordered_set<std::string> seen;
  batch.entries.reserve(settings.size());
  for (const AutomationSettingWrite& write : settings) {
    // Trimmed before the rule lookup and the duplicate check, so "ebay_auto_use_enabled" with and
    // without a trailing space counts as the same key twice.
    std::string key(trim_unicode_whitespace(write.key));
    const auto rule = batch_value_rule(key);
    if (!rule) return fail(std::string(kUnsupportedKeyMessagePrefix) + key);
    // The set gets its own copy, because the key is moved into the entry below. A duplicate fails
    // the whole batch even if both values agree.
    if (!seen.insert(key).second) return fail(std::string(kDuplicateKeyMessage));
    std::string value = TRY(canonical_batch_value(*rule, write.value));
    batch.entries.push_back({std::move(key), std::move(value)});
  }
  return batch;
}

Result<ListingId> validate_persisted_listing_scope(const ListingId& listing_id) {
  if (!is_persisted_listing_scope(listing_id.view())) return fail(std::string(kInvalidPersistedScopeMessage));
  return listing_id;
}

// A colon is refused because the row key is split at the first colon after the prefix. An id "a:b"
// would be read back as listing "a" with a setting key starting "b:", which is not scopable.
bool is_persisted_listing_scope(std::string_view trimmed_id) {
  return !is_unpersisted_listing_id(trimmed_id) && trimmed_id.find(':') == std::string_view::npos;
}

std::optional<ListingAutomationSettingKey> parse_listing_automation_setting_key(std::string_view key) {
  return parse_trimmed_listing_automation_setting_key(trim_unicode_whitespace(key));
}

std::optional<ListingAutomationSettingKey> parse_trimmed_listing_automation_setting_key(std::string_view trimmed) {
  if (!trimmed.starts_with(kListingAutomationPrefix)) return std::nullopt;
  const std::string_view rest = trimmed.substr(kListingAutomationPrefix.size());
  // For "listing_automation:42:ebay_auto_use_enabled" the rest is "42:ebay_auto_use_enabled",
  // which splits into "42" and the setting key.
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view listing_id = trim_unicode_whitespace(rest.substr(0, colon));
  const std::string_view setting_key = rest.substr(colon + 1);
  // The id was trimmed above but the setting key was not, so a space right after the colon makes
  // the exact match fail.
  if (is_unpersisted_listing_id(listing_id) || !is_listing_scopable_setting_key(setting_key)) return std::nullopt;
  return ListingAutomationSettingKey{std::string(listing_id), std::string(setting_key)};
}

// The source must be followed by exactly one of the two suffixes:
// "ebay_category_auto_apply_enabled" starts with a source yet has no master. The masters start
// with no source name, so they have none either. The returned views refer to string literals and
// stay valid after the call.
std::optional<std::string_view> source_automation_global_key(std::string_view key) {
  for (std::string_view source : kAutomationSources) {
    if (!key.starts_with(source)) continue;
    const std::string_view suffix = key.substr(source.size());
    if (suffix == "_auto_score_enabled") return "source_panel_auto_score_enabled";
    if (suffix == "_auto_use_enabled") return "source_panel_auto_use_enabled";
  }
  return std::nullopt;
}

bool is_per_source_automation_scope(const AutomationSettingValues& values) {
  auto mode = lookup(values, kScopeModeKey);
  return !(mode && trimmed_ascii_lower(*mode) == "all_sources");
}

ThresholdSettingValue read_threshold_setting(const AutomationSettingValues& values, std::string_view value_key,
                                             std::string_view enabled_key, double default_value, bool default_enabled) {
  double value = default_value;
  const auto value_text = lookup(values, value_key);
  if (value_text) {
    auto parsed = common::parse_decimal_number(trim_unicode_whitespace(*value_text));
    // Text that is not a finite number leaves the default in place. The finite test matters
    // because clamp would let a NaN through.
    if (parsed && std::isfinite(*parsed)) value = *parsed;
  }
  // Applies to the default as well as to stored values: "150" becomes 100 and "-5" becomes 0.
  value = std::clamp(value, 0.0, 100.0);
  bool enabled = false;
  if (auto enabled_text = lookup(values, enabled_key)) {
    enabled = auto_fill::model::parse_bool_setting(*enabled_text, false);
  } else {
    // With no enabled row, a positive value is on if the default says so or a value row exists.
    // For a default of 70 that is off, no rows gives 70 and disabled, while a stored "55" gives 55
    // and enabled.
    enabled = value > 0.0 && (default_enabled || value_text.has_value());
  }
  return ThresholdSettingValue{value, enabled ? value : 0.0, enabled};
}

SourceMatchThreshold effective_source_match_threshold(const AutomationSettingValues& values) {
  const ThresholdSettingValue auto_use = read_threshold_setting(values, "source_panel_auto_use_threshold",
                                                                "source_panel_auto_use_threshold_enabled", 70.0, true);
  const ThresholdSettingValue match_filter = read_threshold_setting(
      values, "source_panel_match_filter_threshold", "source_panel_match_filter_threshold_enabled", 70.0, false);
  // With both on, the stricter one counts: 60 and 80 give 80. With no rows at all, only auto-use
  // is on by default, so the result is enabled at 70.
  if (auto_use.enabled && match_filter.enabled) return {true, std::max(auto_use.value, match_filter.value)};
  if (match_filter.enabled) return {true, match_filter.value};
  // When both are off this still carries the auto-use value, so callers must look at the enabled
  // flag before using it.
  return {auto_use.enabled, auto_use.value};
}

AutoFillValueSupportMode effective_value_support_mode(std::optional<std::string_view> mode_text,
                                                      std::optional<std::string_view> legacy_text) {
  if (mode_text) {
    auto mode = auto_fill::model::parse_auto_fill_value_support_mode(*mode_text);
    // Only a mode other than agreeing_sources settles the matter here. A stored agreeing_sources
    // goes on to the legacy count, so with a count of "3" the result is three_agreeing_sources.
    if (mode && *mode != AutoFillValueSupportMode::agreeing_sources) return *mode;
  }
  if (!legacy_text) return AutoFillValueSupportMode::agreeing_sources;
  auto count = common::parse_whole_number(trim_unicode_whitespace(*legacy_text));
  if (!count) return AutoFillValueSupportMode::agreeing_sources;
  // Zero and negative counts also mean one source; 3 and above share the last mode.
  if (*count <= 1) return AutoFillValueSupportMode::one_source;
  if (*count == 2) return AutoFillValueSupportMode::agreeing_sources;
  return AutoFillValueSupportMode::three_agreeing_sources;
}

AutoFillValueSupportMode read_effective_value_support_mode(const AutomationSettingValues& values) {
  return effective_value_support_mode(lookup(values, kSupportModeKey), lookup(values, kLegacyMinSupportKey));
}

Result<std::vector<SourceId>> parse_source_id_list(std::span<const std::string> texts) {
  // Output order of the list, not the coordinator's enum order.
  static constexpr std::array<SourceId, 6> kListOrder = {SourceId::kerboai,   SourceId::discogs,  SourceId::bestbuy,
                                                         SourceId::wikipedia, SourceId::wikidata, SourceId::ebay};
  // Flags are indexed by position in kListOrder, so a source named twice, or under both of its
  // spellings, sets one flag and appears once.
  std::array<bool, 6> named{};
  for (const std::string& text : texts) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    const std::string word = unicode_lowercase(trimmed);
    std::optional<SourceId> source;
    if (word == "kerboai" || word == "kerbo_ai")
      source = SourceId::kerboai;
    else if (word == "discogs")
      source = SourceId::discogs;
    else if (word == "bestbuy" || word == "best_buy")
      source = SourceId::bestbuy;
    else if (word == "ebay")
      source = SourceId::ebay;
    else if (word == "wikipedia")
      source = SourceId::wikipedia;
    else if (word == "wikidata")
      source = SourceId::wikidata;
    // The message quotes the trimmed text in its original case, not the lowercased word. Sources
    // recognised before it are discarded with the failure.
    if (!source) return fail("Unsupported source id: " + std::string(trimmed));
    for (std::size_t i = 0; i < kListOrder.size(); ++i) {
      if (kListOrder[i] == *source) named[i] = true;
    }
  }
  std::vector<SourceId> out;
  // Walking the fixed order makes the result independent of the input order: "ebay", "kerboai"
  // comes out as kerboai, ebay. An empty input gives an empty list, not an error.
  for (std::size_t i = 0; i < kListOrder.size(); ++i) {
    if (named[i]) out.push_back(kListOrder[i]);
  }
  return out;
}

}  // namespace kerbonix::settings
