/*
 * Turns the resolver's settings, held as a map from key to text, into the ResolverTuning that
 * scoring reads, and answers lookups on the result. Building starts from the loaded rules: number
 * settings replace single defaults, while JSON settings go through one reader each, and every
 * reader fills its own part of the tuning. Names are folded or normalised when stored and again
 * when looked up, so both sides must keep using the same helper. Run-time overrides are written
 * into the map as text before building, so they meet the same parsing and limits as stored
 * settings. Unreadable input does not stop a build; it falls back to defaults or is skipped.
 */
#include "resolution/scoring/tuning.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/hashing.hpp"
#include "common/setting_text.hpp"
#include "core/json.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/tuning_records.hpp"

namespace kerbonix::resolution::scoring {

namespace {

// The one form for source, role, group and weight names: trimmed, then lower-cased. Stored keys
// and looked-up names both pass through here, so a change on one side alone would make entries
// unreachable.
std::string fold(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

// The pointer refers into the map, so it holds only while that entry stays in place. Null means
// the key is absent, which callers treat differently from a present but empty text.
const std::string* find_value(const ResolverSettingValues& values, std::string_view key) {
  const auto it = values.find(std::string(key));
  return it == values.end() ? nullptr : &it->second;
}

// A number setting: the rules' default when absent or unreadable.
double number_setting(const ResolverSettingValues& values, std::string_view key, double fallback) {
  const std::string* text = find_value(values, key);
  if (!text) return fallback;
  return common::parse_decimal_number(trim_unicode_whitespace(*text)).value_or(fallback);
}

// A JSON setting: absent reads as "{}", unreadable JSON as an empty object.
// Objects come with their members in ascending name order, a repeated name
// holding its last value, so "the last one wins" is the same on every run.
Json json_setting(const ResolverSettingValues& values, std::string_view key) {
  const std::string* text = find_value(values, key);
  if (!text) return Json::object();
  auto parsed = records::parse_json_text(*text);
  return parsed ? std::move(*parsed) : Json::object();
}

// Members that are not JSON numbers are dropped, so "1.5" in quotes sets nothing. Names that fold
// together keep the last one read: {"EBAY": 2, "ebay": 1} yields ebay = 1, because upper case
// sorts first.
SourceWeights numeric_members(const Json& object) {
  SourceWeights out;
  for (const auto& [name, value] : object.items()) {
    if (value.is_number()) out.insert_or_assign(fold(name), value.get<double>());
  }
  return out;
}

// Accepts two shapes: a flat map of source to weight, or an object with "global" and
// "category_groups". Either of those names selects the second shape, and other top-level members
// are then ignored: {"global": {"a": 1}, "b": 2} loads a and drops b.
void read_source_weights(const Json& doc, ResolverTuning& tuning) {
  if (!doc.is_object()) return;
  if (doc.contains("global") || doc.contains("category_groups")) {
    if (const auto global = doc.find("global"); global != doc.end() && global->is_object()) {
      tuning.source_weights = numeric_members(*global);
    }
    if (const auto groups = doc.find("category_groups"); groups != doc.end() && groups->is_object()) {
      for (const auto& [name, group] : groups->items()) {
        if (!group.is_object()) continue;
        auto weights = numeric_members(group);
        // A group without a single numeric weight gets no entry, so a lookup for it finds nothing
        // instead of an empty weight map.
        if (!weights.empty()) tuning.category_group_source_weights.insert_or_assign(fold(name), std::move(weights));
      }
    }
    return;
  }
  tuning.source_weights = numeric_members(doc);
}

void read_field_weights(const Json& doc, ResolverTuning& tuning) {
  if (doc.is_object()) tuning.field_weights = numeric_members(doc);
}

// Gives the canonical source field key when there is one, else the normalised item-specific key.
// resolve_field_policy_override uses this same function on the field it asks about, which is what
// lets stored policies be found.
std::string policy_field_key(std::string_view name) {
  if (auto canonical = canonical_source_field_key("", name)) return std::move(*canonical);
  return item_specifics::normalize_item_specific_key(name);
}

// Puts every key of the layer (and of its nested layers) into the form the
// lookups use. Names that meet under one key: the later name in byte order wins.
ResolverFieldPolicyOverrides normalize_policy(const ResolverFieldPolicyOverrides& decoded) {
  ResolverFieldPolicyOverrides out;
  for (const auto& [name, entry] : decoded.fields) {
    std::string key = policy_field_key(name);
    // A name that reduces to nothing could not be addressed by a lookup, so its entry is left out;
    // roles and nested layers below follow the same rule.
    if (!key.empty()) out.fields.insert_or_assign(std::move(key), entry);
  }
  for (const auto& [name, entry] : decoded.roles) {
    std::string key = fold(name);
    if (!key.empty()) out.roles.insert_or_assign(std::move(key), entry);
  }
  const auto nested = [](const std::map<std::string, ResolverFieldPolicyOverrides>& in,
                         std::map<std::string, ResolverFieldPolicyOverrides>& to) {
    for (const auto& [name, layer] : in) {
      std::string key = fold(name);
      // Recursion gives the nested layer the same key forms. When two scope names fold to one key,
      // the later layer replaces the earlier one whole; their fields and roles are not merged.
      if (!key.empty()) to.insert_or_assign(std::move(key), normalize_policy(layer));
    }
  };
  nested(decoded.sources, out.sources);
  nested(decoded.marketplaces, out.marketplaces);
  nested(decoded.categories, out.categories);
  return out;
}

// A document that does not decode leaves the policy overrides as they were; no part of it is
// applied.
void read_field_policy(const Json& doc, ResolverTuning& tuning) {
  auto decoded = records::decode<ResolverFieldPolicyOverrides>(doc);
  if (decoded) tuning.field_policy_overrides = normalize_policy(*decoded);
}

void read_category_group_overrides(const Json& doc, ResolverTuning& tuning) {
  if (!doc.is_object()) return;
  for (const auto& [name, value] : doc.items()) {
    if (!value.is_string()) continue;
    const std::string group(trim_unicode_whitespace(value.get_ref<const std::string&>()));
    if (group.empty()) continue;
    const std::string key(trim_unicode_whitespace(name));
    // Each group is stored under the trimmed name and under its lower-case form, so an exact or a
    // lower-cased lookup finds it. With {"ABC": "x", "abc": "y"}, ABC keeps x, while abc is first
    // set to x and then overwritten with y. The group text keeps its own case.
    tuning.category_group_overrides.insert_or_assign(key, group);
    tuning.category_group_overrides.insert_or_assign(unicode_lowercase(key), group);
  }
}

void read_source_field_aliases(const Json& doc, ResolverTuning& tuning) {
  auto& out = tuning.source_field_aliases;
  if (doc.is_object()) {
    for (const auto& [source_name, fields] : doc.items()) {
      const std::string source = fold(source_name);
      if (source.empty() || !fields.is_object()) continue;
      // Collected per source first, because several field names can normalise to one key; their
      // names are then joined in a single list in reading order.
      std::unordered_map<std::string, std::vector<std::string>> by_field;
      for (const auto& [field_name, value] : fields.items()) {
        const std::string field = item_specifics::normalize_item_specific_key(field_name);
        if (field.empty()) continue;
        std::vector<std::string> names;
        if (value.is_string()) {
          item_specifics::push_unique_normalized_name(names, value.get_ref<const std::string&>());
        } else if (value.is_array()) {
          for (const auto& element : value) {
            if (element.is_string()) {
              item_specifics::push_unique_normalized_name(names, element.get_ref<const std::string&>());
            }
          }
        }
        // A field with no usable name must not create an empty list, since the check on by_field
        // below decides from its entries whether the source is stored at all.
        if (names.empty()) continue;
        auto& list = by_field[field];
        for (const auto& name : names) item_specifics::push_unique_normalized_name(list, name);
      }
      // Source names that fold together are not merged: the later one replaces the whole field map
      // of the earlier.
      if (!by_field.empty()) out.insert_or_assign(source, std::move(by_field));
    }
  }
  // The rules' names follow the setting's: a setting adds names, never removes them.
  for (const auto& [source_name, fields] : load_resolver_rules().source_field_aliases) {
    const std::string source = fold(source_name);
    for (const auto& [field_name, names] : fields) {
      // Indexing creates missing entries, so sources and fields known only to the rules are
      // present too, even when the setting was absent or not an object.
      auto& list = out[source][item_specifics::normalize_item_specific_key(field_name)];
      for (const auto& name : names) item_specifics::push_unique_normalized_name(list, name);
    }
  }
}

// Needs low <= high. The callers that pass the confidence ceiling as high rely on it being at
// least 1.
double clamp_between(double value, double low, double high) { return value < low ? low : (value > high ? high : value); }

void read_scoring_policy(const Json& doc, ResolverTuning& tuning) {
  ResolverScoringPolicyOverrides overrides;
  // When decoding fails the overrides stay empty, and every value below comes from the rules'
  // policy.
  if (auto decoded = records::decode<ResolverScoringPolicyOverrides>(doc)) overrides = std::move(*decoded);
  const auto& policy = load_resolver_rules().scoring_policy;
  const ResolverScoringComponentWeightOverrides weights = overrides.component_weights.value_or(
      ResolverScoringComponentWeightOverrides{});
  const ResolverScoringGuardLimitOverrides limits = overrides.guard_limits.value_or(ResolverScoringGuardLimitOverrides{});

  // Read before the other limits because they are all capped by it. A stored 120 becomes 99, and a
  // guard limit of 150 then becomes 99 as well; a ceiling of 60 pulls a guard limit of 80 down to
  // 60.
  const double ceiling = clamp_between(overrides.confidence_ceiling_percent.value_or(policy.confidence_ceiling_percent), 1, 99);
  tuning.confidence_ceiling_percent = ceiling;
  tuning.single_source_max_percent =
      std::min(std::max(overrides.single_source_max_percent.value_or(policy.single_source_max_percent), 0.0), ceiling);
  const auto limit = [ceiling](std::optional<double> value, double fallback) {
    return clamp_between(value.value_or(fallback), 0, ceiling);
  };
  tuning.guard_limits.identifier = limit(limits.identifier, policy.guard_limits.identifier);
  tuning.guard_limits.type = limit(limits.type, policy.guard_limits.type);
  tuning.guard_limits.format = limit(limits.format, policy.guard_limits.format);
  tuning.guard_limits.identity = limit(limits.identity, policy.guard_limits.identity);
  tuning.guard_limits.single_source = limit(limits.single_source, policy.guard_limits.single_source);

  // Each weight falls back on its own, so a setting may change one and leave the other two to the
  // rules.
  ResolverRuleScoringComponentWeights w{
      weights.within_source.value_or(policy.component_weights.within_source),
      weights.cross_source_result.value_or(policy.component_weights.cross_source_result),
      weights.source_family.value_or(policy.component_weights.source_family),
  };
  // Negative weights count as zero for this test only. {0, -1, 0} sums to 0 and is replaced by
  // equal weights; {2, -1, 0} sums to 2 and is kept exactly as read.
  const double positive_sum =
      std::max(w.within_source, 0.0) + std::max(w.cross_source_result, 0.0) + std::max(w.source_family, 0.0);
  // Weights that leave nothing to weigh with fall back to equal weights.
  if (positive_sum <= std::numeric_limits<double>::epsilon()) w = {1, 1, 1};
  tuning.component_weights = w;
}

}  // namespace

// Hashes the raw texts of the tuning keys in their fixed list order, so "0.5" and "0.50" give
// different fingerprints and settings outside the list have no effect. Changing the key order or
// the marker bytes changes every fingerprint.
std::string fingerprint_resolver_settings(const ResolverSettingValues& values) {
  std::string bytes;
  for (const auto key : kResolverTuningSettingKeys) {
    bytes.append(key);
    if (const std::string* value = find_value(values, key)) {
      // The marker keeps a present but empty value apart from an absent one.
      bytes.push_back('\x01');
      bytes.append(*value);
    } else {
      bytes.push_back('\x00');
    }
    // This byte cannot occur in valid UTF-8, so it ends each entry without being confused with
    // setting text.
    bytes.push_back('\xff');
  }
  return common::lower_hex(common::sha256_digest(bytes));
}

// Changes the map in place, so a fingerprint of the stored settings has to be taken before this
// call. Overrides that are not set leave the stored text alone.
void apply_resolver_tuning_overrides(ResolverSettingValues& values, const ResolverTuningOverrides& overrides) {
  const auto number = [&values](std::string_view key, const std::optional<double>& value) {
    if (value) values.insert_or_assign(std::string(key), common::format_plain_number(*value));
  };
  const auto text = [&values](std::string_view key, const std::optional<std::string>& value) {
    if (value) values.insert_or_assign(std::string(key), *value);
  };
  number("resolver_consensus_boost", overrides.resolver_consensus_boost);
  number("resolver_similarity_threshold", overrides.resolver_similarity_threshold);
  number("resolver_similarity_boost", overrides.resolver_similarity_boost);
  number("resolver_similarity_penalty", overrides.resolver_similarity_penalty);
  text("resolver_source_weights_json", overrides.resolver_source_weights_json);
  text("resolver_field_weights_json", overrides.resolver_field_weights_json);
  text("resolver_field_policy_overrides_json", overrides.resolver_field_policy_overrides_json);
  text("resolver_category_group_overrides_json", overrides.resolver_category_group_overrides_json);
  text("resolver_source_field_aliases_json", overrides.resolver_source_field_aliases_json);
  text("resolver_scoring_policy_json", overrides.resolver_scoring_policy_json);
}

ResolverTuning build_resolver_tuning(const ResolverSettingValues& values) {
  const auto& rules = load_resolver_rules();
  const auto& defaults = rules.default_settings;
  ResolverTuning tuning;
  tuning.structured_source_priority = defaults.structured_source_priority;
  tuning.effective_settings_fingerprint = fingerprint_resolver_settings(values);
  // Without overrides both fingerprints are the same; build_resolver_tuning_with_overrides
  // replaces this one afterwards.
  tuning.stored_settings_fingerprint = tuning.effective_settings_fingerprint;

  tuning.consensus_boost = number_setting(values, "resolver_consensus_boost", defaults.consensus_boost);
  // Only a stored threshold is limited; the rules' default stands as written.
  if (const std::string* text = find_value(values, "resolver_similarity_threshold")) {
    const auto read = common::parse_decimal_number(trim_unicode_whitespace(*text));
    // A stored "1.4" gives 1 and "-0.2" gives 0, while text that is no number gives the default.
    tuning.similarity_threshold = read ? clamp_between(*read, 0, 1) : defaults.similarity_threshold;
  } else {
    tuning.similarity_threshold = defaults.similarity_threshold;
  }
  tuning.similarity_boost = number_setting(values, "resolver_similarity_boost", defaults.similarity_boost);
  tuning.similarity_penalty = number_setting(values, "resolver_similarity_penalty", defaults.similarity_penalty);

  read_source_weights(json_setting(values, "resolver_source_weights_json"), tuning);
  read_field_weights(json_setting(values, "resolver_field_weights_json"), tuning);
  read_field_policy(json_setting(values, "resolver_field_policy_overrides_json"), tuning);
  read_category_group_overrides(json_setting(values, "resolver_category_group_overrides_json"), tuning);
  read_source_field_aliases(json_setting(values, "resolver_source_field_aliases_json"), tuning);
  read_scoring_policy(json_setting(values, "resolver_scoring_policy_json"), tuning);
  return tuning;
}

// Takes the map by value, so the overrides never reach the caller's settings. The stored
// fingerprint is computed before they are applied and assigned after the build, which would
// otherwise overwrite it with the effective one.
ResolverTuning build_resolver_tuning_with_overrides(ResolverSettingValues values,
                                                    const std::optional<ResolverTuningOverrides>& overrides) {
  const std::string stored = fingerprint_resolver_settings(values);
  if (overrides) apply_resolver_tuning_overrides(values, *overrides);
  ResolverTuning tuning = build_resolver_tuning(values);
  tuning.stored_settings_fingerprint = stored;
  return tuning;
}

// The exact key wins, even with a weight of 0; only then does a key such as "item_specifics.color"
// use the general "item_specifics" weight. The result is 0 when neither exists, so callers cannot
// tell that from a configured 0.
double tuning_field_weight_override(const ResolverTuning& tuning, std::string_view field_key) {
  const std::string key = fold(field_key);
  if (const auto it = tuning.field_weights.find(key); it != tuning.field_weights.end()) return it->second;
  if (key.starts_with("item_specifics.")) {
    if (const auto it = tuning.field_weights.find("item_specifics"); it != tuning.field_weights.end()) {
      return it->second;
    }
  }
  return 0;
}

// The rank is the position of the first match, counted from 0, which is why a missing name needs
// nullopt and not a number.
std::optional<std::size_t> structured_source_rank(const std::vector<std::string>& list, std::string_view name) {
  const std::string wanted = fold(name);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (fold(list[i]) == wanted) return i;
  }
  return std::nullopt;
}

namespace {

// Only the members that are set replace what earlier layers left, so include and weight can come
// from different layers. A weight of 5 is stored as 3.
void apply_policy_entry(const ResolverFieldPolicyOverride& entry, ResolverFieldPolicyOverride& result) {
  if (entry.include) result.include = entry.include;
  if (entry.weight) result.weight = clamp_between(*entry.weight, 0, 3);
}

void apply_policy_layer(const ResolverFieldPolicyOverrides& layer, const std::string& field, const std::string& role,
                        ResolverFieldPolicyOverride& result) {
  // Roles go first so that, within one layer, an entry for the field overrides the entry for its
  // role.
  if (const auto it = layer.roles.find(role); it != layer.roles.end()) apply_policy_entry(it->second, result);
  if (const auto it = layer.fields.find(field); it != layer.fields.end()) apply_policy_entry(it->second, result);
}

}  // namespace

// Layers apply from general to specific: top, source, marketplace, category group. The later layer
// wins for each member, even when it speaks only of the role: a top field weight of 2 followed by
// a source role weight of 0.5 gives 0.5, while an include set at the top remains. Members that no
// layer sets stay unset in the result.
ResolverFieldPolicyOverride resolve_field_policy_override(const ResolverTuning& tuning, std::string_view field_key,
                                                          std::string_view role, std::string_view source,
                                                          std::string_view marketplace,
                                                          std::optional<std::string_view> category_group) {
  const std::string field = policy_field_key(field_key);
  const std::string role_key = fold(role);
  ResolverFieldPolicyOverride result;
  const auto& top = tuning.field_policy_overrides;
  apply_policy_layer(top, field, role_key, result);
  // Only the top layer's scopes count; a scope's own scopes are never consulted.
  if (const auto it = top.sources.find(fold(source)); it != top.sources.end()) {
    apply_policy_layer(it->second, field, role_key, result);
  }
  if (const auto it = top.marketplaces.find(fold(marketplace)); it != top.marketplaces.end()) {
    apply_policy_layer(it->second, field, role_key, result);
  }
  if (category_group) {
    if (const auto it = top.categories.find(fold(*category_group)); it != top.categories.end()) {
      apply_policy_layer(it->second, field, role_key, result);
    }
  }
  return result;
}

}  // namespace kerbonix::resolution::scoring
