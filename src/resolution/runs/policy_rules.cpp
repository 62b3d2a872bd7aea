/*
 * Answers the policy questions with functions that keep no state and touch no database, and turns
 * loosely typed JSON into a typed request. parse_policy_change_request first settles which object
 * holds the request, then reads its members in two steps: first_present picks one spelling of the
 * name, and a json_value_to function converts what it finds. The default projections take a share
 * of the sample size and choose their key with the same high-impact test that guards the roles, so
 * a change to that test alters both. Out-of-range numbers are clamped or dropped, never cast
 * blindly.
 */
#include "resolution/runs/policy_rules.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/setting_text.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::resolution::runs {

namespace {

// Entries must be lower case, because the key is lower-cased before it is compared with them. The
// size is written out: one entry too many fails to compile, while one too few leaves an empty
// entry behind.
constexpr std::array<std::string_view, 7> kHighImpactSettings = {
    "resolver_consensus_boost",    "resolver_similarity_boost",   "resolver_similarity_threshold",
    "resolver_similarity_penalty", "resolver_field_weights_json", "resolver_source_weights_json",
    "resolver_require_identifier",
};

// The members of one request field, tried in order: the first one present
// decides, even when its value converts to nothing.
const Json* first_present(const Json& object, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    // On a value that is not an object, find gives end(), so the answer is null. The pointer
    // returned leads into the caller's Json and is good only as long as that lives.
    auto it = object.find(name);
    if (it != object.end()) return &*it;
  }
  return nullptr;
}

// A present but unusable value does not fall back to a later spelling: {"sample_size": [],
// "sampleSize": 50} read as an integer gives none, not 50. The converter has to return an
// optional, since nullopt is returned in its type.
template <class F>
auto read_first(const Json& object, std::initializer_list<std::string_view> names, F convert)
    -> decltype(convert(object)) {
  const Json* value = first_present(object, names);
  if (value == nullptr) return std::nullopt;
  return convert(*value);
}

std::optional<std::string> text_of(const Json& v) { return json_value_to_text(v); }
std::optional<std::int64_t> integer_of(const Json& v) { return json_value_to_integer(v); }
std::optional<double> real_of(const Json& v) { return json_value_to_real(v); }

// Half away from zero, saturated; none when not finite or past 2^63.
std::optional<std::int64_t> round_to_integer(double value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Exactly 2^63 passes this test and is saturated below; 2.5 becomes 3 and -2.5 becomes -3.
  if (!std::isfinite(value) || std::fabs(value) > kLimit) return std::nullopt;
  const double rounded = std::round(value);
  // Casting a double outside the int64 range is undefined behaviour, so both ends are caught
  // before the cast. 2^63 itself is one more than the largest int64.
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// Accepts two shapes: for transitions, [{"key": "a", "count": 3}] and {"a": 3} both give one entry
// a with 3. A missing member, or a value of another type, gives an empty list. Repeated keys are
// kept as separate entries.
std::vector<PolicyCount> parse_count_list(const Json* value, std::initializer_list<std::string_view> key_names) {
  std::vector<PolicyCount> out;
  if (value == nullptr) return out;
  if (value->is_array()) {
    for (const Json& element : *value) {
      if (!element.is_object()) continue;
      const auto key = read_first(element, key_names, text_of);
      if (!key) continue;
      // In the array shape an unreadable count becomes 0 and the entry stays, whereas the object
      // shape below drops such an entry. Negative counts become 0 in both.
      const auto count = read_first(element, {"count", "value"}, integer_of).value_or(0);
      out.push_back(PolicyCount{*key, std::max<std::int64_t>(count, 0)});
    }
  } else if (value->is_object()) {
    std::vector<std::pair<std::string, const Json*>> members;
    for (auto it = value->begin(); it != value->end(); ++it) members.emplace_back(it.key(), &it.value());
    // Sorting makes the order independent of how Json stores its members. It compares the names
    // before trimming, so " b" comes ahead of "a".
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, member] : members) {
      const std::string_view key = trim_unicode_whitespace(name);
      if (key.empty()) continue;
      const auto count = json_value_to_integer(*member);
      if (!count) continue;
      out.push_back(PolicyCount{std::string(key), std::max<std::int64_t>(*count, 0)});
    }
  }
  return out;
}

// A sample of 45 with a share of 0.1 gives 4.5, rounded to 5. A negative sample gives 0, as does a
// product too large to round.
std::int64_t rounded_share(std::int64_t sample_size, double share) {
  return std::max<std::int64_t>(round_to_integer(static_cast<double>(sample_size) * share).value_or(0), 0);
}

std::optional<double> parse_finite(std::string_view text) {
  const auto value = common::parse_decimal_number(trim_unicode_whitespace(text));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

bool is_high_impact_policy_setting(std::string_view key) {
  const std::string normalized = ascii_lower(trim_unicode_whitespace(key));
  if (normalized.empty()) return false;
  if (std::find(kHighImpactSettings.begin(), kHighImpactSettings.end(), normalized) != kHighImpactSettings.end()) {
    return true;
  }
  // A substring test, so a longer key such as "my_critical_identifier_mode" counts as well.
  return normalized.find("critical_identifier") != std::string::npos;
}

// Letter case matters here: "Power User" fails as it stands, but passes once
// normalize_policy_actor_role has made it "power_user".
bool is_privileged_policy_role(std::string_view role) {
  const std::string_view trimmed = trim_unicode_whitespace(role);
  return trimmed == "power_user" || trimmed == "admin";
}

std::string normalize_policy_actor_role(std::optional<std::string_view> role) {
  if (!role) return "user";
  std::string out = ascii_lower(trim_unicode_whitespace(*role));
  // Runs after the trim, so outer spaces vanish instead of turning into underscores. Two inner
  // spaces give two underscores, and a blank role gives an empty string, not "user".
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

bool is_policy_credential_setting(std::string_view key) {
  const std::string_view trimmed = trim_unicode_whitespace(key);
  return trimmed == services::kCloudAppTokenKey || services::is_legacy_secret_setting_key(trimmed);
}

std::optional<std::string> json_value_to_text(const Json& value) { return records::json_scalar_to_string(value); }

std::optional<std::int64_t> json_value_to_integer(const Json& value) {
  if (value.is_string()) {
    return common::parse_whole_number(trim_unicode_whitespace(value.get_ref<const std::string&>()));
  }
  // Must come before the is_number_integer test, which is also true for unsigned numbers; reading
  // a large one as int64 there would wrap to a negative value.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    // Values just above the int64 maximum round to 2^63 as a double and saturate; clearly larger
    // ones, such as 2^64 - 1, give none.
    return round_to_integer(static_cast<double>(u));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return round_to_integer(value.get<double>());
  return std::nullopt;
}

std::optional<double> json_value_to_real(const Json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
  }
  if (value.is_string()) return parse_finite(value.get_ref<const std::string&>());
  return std::nullopt;
}

Result<PolicyChangeRequest> parse_policy_change_request(const Json& argument) {
  if (!argument.is_object()) return fail(std::string(decision_ledger::kContractIncomplete));
  const Json* request = &argument;
  // One setting or value member on the outer object is enough to make it the request, and a
  // wrapped object is then ignored. With {"value": "5", "change_request": {...}} the outer object
  // is read, and the call fails because it names no setting.
  if (first_present(argument, {"setting", "key", "to_value", "toValue", "nextValue", "value"}) == nullptr) {
    const Json* inner = first_present(argument, {"change_request"});
    // Tried only when "change_request" is absent; one that is present but not an object does not
    // lead on to this spelling.
    if (inner == nullptr) inner = first_present(argument, {"changeRequest"});
    if (inner != nullptr && inner->is_object()) request = inner;
  }
  const Json& r = *request;
  auto setting = read_first(r, {"setting", "key"}, text_of);
  auto to_value = read_first(r, {"to_value", "toValue", "nextValue", "value"}, text_of);
  if (!setting || !to_value) return fail(std::string(decision_ledger::kContractIncomplete));

  PolicyChangeRequest out;
  out.setting = std::move(*setting);
  out.to_value = std::move(*to_value);
  out.transitions = parse_count_list(first_present(r, {"transitions", "projected_transitions", "projectedTransitions"}),
                                     {"transition_key", "transitionKey", "key"});
  out.risks = parse_count_list(first_present(r, {"risks", "projected_risks", "projectedRisks"}),
                               {"risk_code", "riskCode", "code"});
  out.policy_change_id = read_first(r, {"policy_change_id", "policyChangeId"}, text_of);
  out.because_summary = read_first(r, {"because_summary", "becauseSummary"}, text_of);
  out.window_start = read_first(r, {"window_start_utc", "windowStartUtc", "window_start", "windowStart"}, text_of);
  out.window_end = read_first(r, {"window_end_utc", "windowEndUtc", "window_end", "windowEnd"}, text_of);
  // From here on, a missing member and one that can't be converted both end as none, so the caller
  // can't tell them apart.
  out.sample_size = read_first(r, {"sample_size", "sampleSize"}, integer_of);
  out.projection_confidence = read_first(r, {"projection_confidence", "projectionConfidence"}, real_of);
  out.precision_delta_pct = read_first(r, {"precision_delta_pct", "precisionDeltaPct"}, real_of);
  out.recall_delta_pct = read_first(r, {"recall_delta_pct", "recallDeltaPct"}, real_of);
  out.confidence_interval_pct = read_first(r, {"confidence_interval_pct", "confidenceIntervalPct"}, real_of);
  return out;
}

// For the ordinary setting "Foo_Bar" and a sample of 200 this gives "foo_bar_change" with 20. The
// entry is returned even when its count is 0.
std::vector<PolicyCount> default_policy_transitions(std::string_view setting, std::int64_t sample_size) {
  std::string key = is_high_impact_policy_setting(setting)
                        ? std::string("review_to_auto_apply")
                        : ascii_lower(trim_unicode_whitespace(setting)) + "_change";
  return {PolicyCount{std::move(key), rounded_share(sample_size, 0.1)}};
}

std::vector<PolicyCount> default_policy_risks(std::string_view setting, std::int64_t sample_size) {
  std::string code = is_high_impact_policy_setting(setting) ? "auto_apply_regression" : "policy_change_uncertainty";
  // A sample of 200 gives 6, while a sample of 10 gives 0.3, which rounds to 0.
  return {PolicyCount{std::move(code), rounded_share(sample_size, 0.03)}};
}

std::optional<double> policy_change_percent(const std::optional<std::string>& from_value, std::string_view to_value) {
  if (!from_value) return std::nullopt;
  const auto from = parse_finite(*from_value);
  const auto to = parse_finite(to_value);
  if (!from || !to) return std::nullopt;
  // From 0.8 to 0.6 is -25 percent. The epsilon test keeps a start value at or next to zero from
  // being a divisor; from 0 to 0.25 the last line gives 25.
  if (std::fabs(*from) > DBL_EPSILON) return (*to - *from) / *from * 100.0;
  return *to * 100.0;
}

}  // namespace kerbonix::resolution::runs
