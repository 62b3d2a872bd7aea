#pragma once
// The ids that address a prepared Auto Fill projection: every one is a prefix,
// "-v1-" and 32 lower-case hex digits, two 64-bit hashes of a text built from
// the id's components. The front end sends them back and the backend forms
// them again to check that nothing moved underneath.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "auto_fill/model/policy.hpp"
#include "records/fields.hpp"

namespace kerbonix::auto_fill::model {

inline constexpr std::string_view kProjectionBundleIdPrefix = "auto-fill-projection-bundle";
inline constexpr std::string_view kOverlayVariantIdPrefix = "auto-fill-overlay-variant";
inline constexpr std::string_view kOverlayPolicyIdPrefix = "auto-fill-overlay-policy";
inline constexpr std::string_view kPreparedCommitIdPrefix = "auto-fill-prepared-commit";
inline constexpr std::string_view kDecisionsIdPrefix = "auto-fill-decisions";
inline constexpr std::string_view kProjectionCoreIdPrefix = "auto-fill-projection-core";

// FNV-1a 64 of the bytes.
std::uint64_t projection_fnv1a64(std::string_view text);
// Rotate-left-5-and-multiply hash, seeded with the FNV basis's halves swapped.
std::uint64_t projection_rotate_multiply_hash(std::string_view text);

// prefix + "-v1-" + 16 hex digits of each hash of `hashed_text`.
std::string make_projection_id(std::string_view prefix, std::string_view hashed_text);

// Appends the component as its byte length in decimal, ":" and the component,
// so that no choice of component texts can make two lists join alike.
void append_length_prefixed_component(std::string& out, std::string_view component);
// The components written as above and joined with U+001F.
std::string canonical_projection_component_text(std::initializer_list<std::string_view> components);

// "agreeing_sources", "matching_results" or "one_source".
std::string_view auto_fill_support_kind_label(AutoFillSupportKind kind);

// prefix|mode=<label>|min=<n>|consensus=<n or off>|max=<n>: what a prepared
// core records as the projection id of each max-values setting.
std::string auto_fill_policy_operation_id(std::string_view prefix, const AutoFillPolicy& policy);

// The policy of one recorded projection of a prepared core, rebuilt from the
// safety step's mode (max read within 1..25, the rest from `base`); none when
// the mode is unknown or the rebuilt id is not the recorded one byte for byte.
std::optional<AutoFillPolicy> auto_fill_policy_for_operation(const AutoFillPolicy& base, std::string_view prefix,
                                                             std::string_view safety_step,
                                                             std::string_view recorded_projection_id,
                                                             std::uint64_t recorded_max_values_per_field);

// The operation id of a write that applies a prepared projection; the three
// ids are trimmed first.
std::string auto_fill_prepared_commit_id(std::string_view bundle_id, std::string_view projection_id,
                                         std::string_view overlay_variant_id);

// Hashes "allow_custom=<bool>|refill_source=<source>" (source trimmed and
// ASCII lower-cased) itself, not its length-prefixed form.
std::string auto_fill_overlay_policy_id(const AutoFillPolicy& policy);

// The text the bundle id is the projection id of: the seven components
// length-prefixed and joined with U+001F; all but the flag trimmed first.
std::string join_projection_identity_parts(std::string_view core_id, std::string_view listing_updated_at,
                                           std::string_view source_snapshot_hash, std::string_view foundation_key,
                                           bool rules_enabled, std::string_view overlay_policy_id,
                                           std::string_view decisions_id);

// Tells the front end which prepared projection a write used.
struct AutoFillPreparedProjectionReceipt {
  std::string bundle_id;
  std::string projection_id;
  std::string overlay_variant_id;
  std::string based_on_listing_updated_at;
  std::string source_snapshot_hash;
  friend bool operator==(const AutoFillPreparedProjectionReceipt&, const AutoFillPreparedProjectionReceipt&) = default;
};

// Replaces any receipt the write result held already.
void set_prepared_projection_receipt(std::optional<AutoFillPreparedProjectionReceipt>& receipt,
                                     std::string_view bundle_id, std::string_view projection_id,
                                     std::string_view overlay_variant_id,
                                     std::string_view based_on_listing_updated_at,
                                     std::string_view source_snapshot_hash);

}  // namespace kerbonix::auto_fill::model

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::auto_fill::model::AutoFillPreparedProjectionReceipt> =
    records::fields(
        "AutoFillPreparedProjectionReceipt",
        records::field("bundle_id", &auto_fill::model::AutoFillPreparedProjectionReceipt::bundle_id),
        records::field("projection_id", &auto_fill::model::AutoFillPreparedProjectionReceipt::projection_id),
        records::field("overlay_variant_id", &auto_fill::model::AutoFillPreparedProjectionReceipt::overlay_variant_id),
        records::field("based_on_listing_updated_at",
                       &auto_fill::model::AutoFillPreparedProjectionReceipt::based_on_listing_updated_at),
        records::field("source_snapshot_hash", &auto_fill::model::AutoFillPreparedProjectionReceipt::source_snapshot_hash));
