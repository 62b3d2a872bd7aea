/*
 * Forms the text ids that name a prepared projection and turns a recorded projection id back into
 * the policy it stands for. Component lists become one length-prefixed text, which is then hashed
 * twice into a single id; the policy operation id stays readable text and is compared as such.
 * Nothing here keeps state, so equal inputs give equal ids, and a change to a constant, a label or
 * the order of components changes the ids formed from then on.
 */
#include "auto_fill/model/projection_ids.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>

#include "common/setting_words.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::model {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kRotateMultiplySeed = 0x84222325cbf29ce4ULL;
constexpr std::uint64_t kRotateMultiplyFactor = 0x9e3779b185ebca87ULL;
// The same 25 as kMaxValuesPerFieldLimit, written out again here, so a change to one does not
// reach the other.
constexpr std::uint64_t kMaxValuesPerFieldCap = 25;
constexpr char kUnitSeparator = '\x1f';

// The three policy fields that a support mode fixes together; `consensus` is none only for one
// source.
struct ModeRow {
  AutoFillSupportKind kind;
  std::uint64_t min_sources;
  std::optional<std::uint64_t> consensus;
};

// Four modes map onto three kinds: three_agreeing_sources shares its kind with agreeing_sources
// and differs only in needing 3 instead of 2 for both counts.
ModeRow mode_row(common::AutoFillValueSupportMode mode) {
  switch (mode) {
    case common::AutoFillValueSupportMode::one_source: return {AutoFillSupportKind::one_source, 1, std::nullopt};
    case common::AutoFillValueSupportMode::matching_results: return {AutoFillSupportKind::matching_results, 2, 2};
    case common::AutoFillValueSupportMode::agreeing_sources: return {AutoFillSupportKind::agreeing_sources, 2, 2};
    case common::AutoFillValueSupportMode::three_agreeing_sources:
      return {AutoFillSupportKind::agreeing_sources, 3, 3};
  }
  // Reached only by a value outside the enumerators; it gets the same row as the AutoFillPolicy
  // defaults.
  return {AutoFillSupportKind::agreeing_sources, 2, 2};
}

}  // namespace

std::uint64_t projection_fnv1a64(std::string_view text) {
  std::uint64_t h = kFnvOffsetBasis;
  // Read as unsigned: a sign-extended byte above 0x7f would flip the upper bits of the hash and
  // give another id.
  for (unsigned char b : text) {
    h ^= b;
    // Unsigned overflow wraps modulo 2^64, which the hash relies on. Empty text skips the loop and
    // returns the offset basis.
    h *= kFnvPrime;
  }
  return h;
}

std::uint64_t projection_rotate_multiply_hash(std::string_view text) {
  std::uint64_t h = kRotateMultiplySeed;
  for (unsigned char b : text) h = std::rotl(h ^ b, 5) * kRotateMultiplyFactor;
  return h;
}

std::string make_projection_id(std::string_view prefix, std::string_view hashed_text) {
  // Zero padding keeps each hash at 16 digits even when its leading digits are zero, so ids of one
  // prefix have one length.
  return fmt::format("{}-v1-{:016x}{:016x}", prefix, projection_fnv1a64(hashed_text),
                     projection_rotate_multiply_hash(hashed_text));
}

void append_length_prefixed_component(std::string& out, std::string_view component) {
  // The length counts bytes, not characters: "ab" becomes "2:ab", a two-byte "é" becomes "2:é",
  // and an empty component still leaves "0:".
  out += std::to_string(component.size());
  out += ':';
  out += component;
}

std::string canonical_projection_component_text(std::initializer_list<std::string_view> components) {
  std::string out;
  bool first = true;
  for (std::string_view component : components) {
    // The separator goes between components only: {"ab", ""} gives "2:ab", U+001F, "0:", while an
    // empty list gives empty text.
    if (!first) out += kUnitSeparator;
    first = false;
    append_length_prefixed_component(out, component);
  }
  return out;
}

std::string_view auto_fill_support_kind_label(AutoFillSupportKind kind) {
  switch (kind) {
    case AutoFillSupportKind::agreeing_sources: return "agreeing_sources";
    case AutoFillSupportKind::matching_results: return "matching_results";
    case AutoFillSupportKind::one_source: return "one_source";
  }
  return "agreeing_sources";
}

// A default policy with prefix "p" gives "p|mode=agreeing_sources|min=2|consensus=2|max=5". The
// identifier, custom-specifics and refill fields are left out, so policies differing only in those
// share an id.
std::string auto_fill_policy_operation_id(std::string_view prefix, const AutoFillPolicy& policy) {
  const std::string consensus =
      policy.consensus_min_support ? std::to_string(*policy.consensus_min_support) : std::string("off");
  return fmt::format("{}|mode={}|min={}|consensus={}|max={}", prefix, auto_fill_support_kind_label(policy.support_kind),
                     policy.min_sources, consensus, policy.max_values_per_field);
}

std::optional<AutoFillPolicy> auto_fill_policy_for_operation(const AutoFillPolicy& base, std::string_view prefix,
                                                             std::string_view safety_step,
                                                             std::string_view recorded_projection_id,
                                                             std::uint64_t recorded_max_values_per_field) {
  const std::optional<common::AutoFillValueSupportMode> mode = common::parse_auto_fill_value_support_mode(safety_step);
  if (!mode) return std::nullopt;
  const ModeRow row = mode_row(*mode);
  AutoFillPolicy policy = base;
  policy.support_kind = row.kind;
  policy.min_sources = row.min_sources;
  policy.consensus_min_support = row.consensus;
  // A recorded 0 becomes 1 and 40 becomes 25. The id below is built from the clamped number, so a
  // recorded id that says max=40 does not match.
  policy.max_values_per_field = std::clamp<std::uint64_t>(recorded_max_values_per_field, 1, kMaxValuesPerFieldCap);
  // Guards only the four fields the id spells out; the others come from `base` unchecked.
  if (auto_fill_policy_operation_id(prefix, policy) != recorded_projection_id) return std::nullopt;
  return policy;
}

std::string auto_fill_prepared_commit_id(std::string_view bundle_id, std::string_view projection_id,
                                         std::string_view overlay_variant_id) {
  return make_projection_id(kPreparedCommitIdPrefix,
                            canonical_projection_component_text({trim_unicode_whitespace(bundle_id),
                                                                 trim_unicode_whitespace(projection_id),
                                                                 trim_unicode_whitespace(overlay_variant_id)}));
}

std::string auto_fill_overlay_policy_id(const AutoFillPolicy& policy) {
  // An absent source counts as empty text, so the default policy hashes
  // "allow_custom=true|refill_source=".
  const std::string refill_source =
      ascii_lower(trim_unicode_whitespace(policy.refill_source.value_or(std::string())));
  const std::string text = fmt::format("allow_custom={}|refill_source={}",
                                       policy.create_custom_item_specifics ? "true" : "false", refill_source);
  return make_projection_id(kOverlayPolicyIdPrefix, text);
}

std::string join_projection_identity_parts(std::string_view core_id, std::string_view listing_updated_at,
                                           std::string_view source_snapshot_hash, std::string_view foundation_key,
                                           bool rules_enabled, std::string_view overlay_policy_id,
                                           std::string_view decisions_id) {
  // Position tells the components apart, since no names are written into the text; the order has
  // to stay fixed for ids to compare.
  return canonical_projection_component_text(
      {trim_unicode_whitespace(core_id), trim_unicode_whitespace(listing_updated_at),
       trim_unicode_whitespace(source_snapshot_hash), trim_unicode_whitespace(foundation_key),
       rules_enabled ? "true" : "false", trim_unicode_whitespace(overlay_policy_id),
       trim_unicode_whitespace(decisions_id)});
}

void set_prepared_projection_receipt(std::optional<AutoFillPreparedProjectionReceipt>& receipt,
                                     std::string_view bundle_id, std::string_view projection_id,
                                     std::string_view overlay_variant_id,
                                     std::string_view based_on_listing_updated_at,
                                     std::string_view source_snapshot_hash) {
  // Copies each view, so the receipt owns its texts and may outlive the caller's buffers. They are
  // stored untrimmed, unlike in the ids above.
  receipt = AutoFillPreparedProjectionReceipt{std::string(bundle_id), std::string(projection_id),
                                              std::string(overlay_variant_id),
                                              std::string(based_on_listing_updated_at),
                                              std::string(source_snapshot_hash)};
}

}  // namespace kerbonix::auto_fill::model
