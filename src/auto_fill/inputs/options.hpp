#pragma once
// The `options` of the Auto Fill commands: planning and applying share one
// record, clearing has its own. Every member is optional and the decoders set
// no default: what a missing option means is the command's decision. Texts are
// kept as sent (an empty text is present, not none). Both records open with the
// four members the field write options open with, in the same order.

#include <optional>
#include <string>

#include "records/fields.hpp"

namespace kerbonix::auto_fill::inputs {

// `get_auto_fill_plan` and `apply_auto_fill_values`.
struct ApplyAutoFillValuesOptions {
  std::optional<bool> dry_run;
  std::optional<bool> force;
  std::optional<std::string> if_updated_at;
  std::optional<std::string> operation_id;
  std::optional<bool> only_empty;
  std::optional<std::string> trigger_source;
  std::optional<std::string> plan_trace_id;
  std::optional<std::string> source_snapshot_hash;
  std::optional<bool> plan_when_disabled;
  std::optional<bool> persist_plan_snapshot;
  std::optional<bool> prepare_projection_bundle;
  std::optional<std::string> known_prepared_projection_core_id;
  std::optional<std::string> prepared_projection_bundle_id;
  std::optional<std::string> prepared_projection_id;
  std::optional<std::string> prepared_projection_overlay_variant_id;
  friend bool operator==(const ApplyAutoFillValuesOptions&, const ApplyAutoFillValuesOptions&) = default;
};

// `clear_auto_fill_values`. Its fifth member is `trigger_source`, where the
// apply options have `only_empty`.
struct ClearAutoFillValuesOptions {
  std::optional<bool> dry_run;
  std::optional<bool> force;
  std::optional<std::string> if_updated_at;
  std::optional<std::string> operation_id;
  std::optional<std::string> trigger_source;
  std::optional<std::string> prepared_projection_bundle_id;
  std::optional<std::string> source_snapshot_hash;
  friend bool operator==(const ClearAutoFillValuesOptions&, const ClearAutoFillValuesOptions&) = default;
};

}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::records {

// No member has a default, so the array form must hold every element.
template <>
inline constexpr auto kFields<auto_fill::inputs::ApplyAutoFillValuesOptions> = fields(
    "ApplyAutoFillValuesOptions", field("dry_run", &auto_fill::inputs::ApplyAutoFillValuesOptions::dry_run),
    field("force", &auto_fill::inputs::ApplyAutoFillValuesOptions::force),
    field("if_updated_at", &auto_fill::inputs::ApplyAutoFillValuesOptions::if_updated_at),
    field("operation_id", &auto_fill::inputs::ApplyAutoFillValuesOptions::operation_id),
    field("only_empty", &auto_fill::inputs::ApplyAutoFillValuesOptions::only_empty),
    field("trigger_source", &auto_fill::inputs::ApplyAutoFillValuesOptions::trigger_source),
    field("plan_trace_id", &auto_fill::inputs::ApplyAutoFillValuesOptions::plan_trace_id),
    field("source_snapshot_hash", &auto_fill::inputs::ApplyAutoFillValuesOptions::source_snapshot_hash),
    field("plan_when_disabled", &auto_fill::inputs::ApplyAutoFillValuesOptions::plan_when_disabled),
    field("persist_plan_snapshot", &auto_fill::inputs::ApplyAutoFillValuesOptions::persist_plan_snapshot),
    field("prepare_projection_bundle", &auto_fill::inputs::ApplyAutoFillValuesOptions::prepare_projection_bundle),
    field("known_prepared_projection_core_id",
          &auto_fill::inputs::ApplyAutoFillValuesOptions::known_prepared_projection_core_id),
    field("prepared_projection_bundle_id",
          &auto_fill::inputs::ApplyAutoFillValuesOptions::prepared_projection_bundle_id),
    field("prepared_projection_id", &auto_fill::inputs::ApplyAutoFillValuesOptions::prepared_projection_id),
    field("prepared_projection_overlay_variant_id",
          &auto_fill::inputs::ApplyAutoFillValuesOptions::prepared_projection_overlay_variant_id));

template <>
inline constexpr auto kFields<auto_fill::inputs::ClearAutoFillValuesOptions> = fields(
    "ClearAutoFillValuesOptions", field("dry_run", &auto_fill::inputs::ClearAutoFillValuesOptions::dry_run),
    field("force", &auto_fill::inputs::ClearAutoFillValuesOptions::force),
    field("if_updated_at", &auto_fill::inputs::ClearAutoFillValuesOptions::if_updated_at),
    field("operation_id", &auto_fill::inputs::ClearAutoFillValuesOptions::operation_id),
    field("trigger_source", &auto_fill::inputs::ClearAutoFillValuesOptions::trigger_source),
    field("prepared_projection_bundle_id",
          &auto_fill::inputs::ClearAutoFillValuesOptions::prepared_projection_bundle_id),
    field("source_snapshot_hash", &auto_fill::inputs::ClearAutoFillValuesOptions::source_snapshot_hash));

}  // namespace kerbonix::records
