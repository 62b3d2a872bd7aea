/*
 * Holds a policy change preview in two shapes: the flat row as SQLite stores it, and the fuller
 * object handed to the front end, which adds nested groups, count maps and the child rows.
 * Transition and risk rows live apart from the preview and point back to it through preview_id, so
 * a full preview is put together from three kinds of row. The functions declared in the middle
 * decode such rows, load or create a preview and encode it as JSON. The kFields tables at the end
 * pair struct members with text names; a member added to a struct stays out of its table until it
 * is listed there too.
 */
#pragma once
// Policy change previews: a proposed change of one setting, stored with its
// projected effect and a confirmation token, which the apply command must
// present. Previewing changes no setting.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/fields.hpp"

namespace kerbonix::resolution::runs {

// One row of field_resolution_policy_previews, every column.
struct FieldResolutionPolicyPreviewRow {
  std::string id;
  std::string policy_change_id;
  std::string setting;
  // Optional because the setting may have no value to start from; policy_change_percent takes the
  // same optional form and gives no percentage for a missing start value.
  std::optional<std::string> from_value;
  std::string to_value;
  std::optional<std::string> window_start_utc;
  std::optional<std::string> window_end_utc;
  // Defaults to 0, not to none, so a missing sample and an empty one look alike here. The default
  // projections in policy_rules.cpp scale with a sample size, and a size of 0 gives them counts of
  // 0.
  std::int64_t sample_size = 0;
  std::optional<double> projection_confidence;
  std::string because_summary;
  std::optional<double> precision_delta_pct;
  std::optional<double> recall_delta_pct;
  std::optional<double> confidence_interval_pct;
  std::optional<std::string> rollback_snapshot_id;
  // An integer because SQLite has no boolean type; FieldResolutionPolicyPreview carries the same
  // name as a bool, so the two can't be copied member by member without a conversion.
  std::int64_t rollback_available = 0;
  std::string created_at;
  // None until the change is applied, so its presence tells an applied preview from an open one.
  std::optional<std::string> applied_at;
  std::string confirm_token;
  std::string requested_by_role;
  std::optional<std::string> requested_by_actor_id;
};

// One counted kind of projected change. A preview may have several of these rows, tied to it by
// preview_id, while id names the single row. For a high-impact setting whose request lists no
// transitions, the default key is "review_to_auto_apply".
struct FieldResolutionPolicyTransition {
  std::string id;
  std::string preview_id;
  std::string transition_key;
  std::int64_t count = 0;
};

// The same shape as a transition but with a risk_code, kept as its own type so that the two kinds
// of row can't be mixed up. The default codes are "auto_apply_regression" for a high-impact
// setting and "policy_change_uncertainty" for others.
struct FieldResolutionPolicyRisk {
  std::string id;
  std::string preview_id;
  std::string risk_code;
  std::int64_t count = 0;
};

// Either bound may be missing on its own, so a reader has to test both before treating the window
// as closed.
struct PolicyEvaluationWindow {
  std::optional<std::string> start_utc;
  std::optional<std::string> end_utc;
  std::int64_t sample_size = 0;
};

// Three separate optionals: none means no figure is known, which is different from a known change
// of 0 percent.
struct PolicyQualityImpact {
  std::optional<double> precision_delta_pct;
  std::optional<double> recall_delta_pct;
  std::optional<double> confidence_interval_pct;
};

// A stored preview as the front end receives it.
struct FieldResolutionPolicyPreview {
  std::string id;
  std::string policy_change_id;
  std::string setting;
  std::optional<std::string> from_value;  // trimmed
  std::string to_value;
  // The nested counterpart of the flat window_start_utc, window_end_utc and sample_size members
  // below. The field table lists both forms, so code that fills a preview has to set both and keep
  // them in step.
  PolicyEvaluationWindow evaluation_window;
  // A map holds one count per key, so rows that share a transition_key can't stand side by side
  // here; the transitions vector below can hold them separately, with their ids. Iteration runs in
  // key order, not in row order.
  std::map<std::string, std::int64_t> projected_transitions;
  std::map<std::string, std::int64_t> risk_counts;
  // The nested counterpart of the flat precision, recall and confidence interval members below;
  // the two forms have to be kept in step as well.
  PolicyQualityImpact expected_quality_impact;
  std::optional<std::string> window_start_utc;
  std::optional<std::string> window_end_utc;
  std::int64_t sample_size = 0;
  std::optional<double> projection_confidence;
  std::string because_summary;
  std::optional<double> precision_delta_pct;
  std::optional<double> recall_delta_pct;
  std::optional<double> confidence_interval_pct;
  std::optional<std::string> rollback_snapshot_id;
  // Set once applied, and always for a high-impact setting.
  bool rollback_available = false;
  std::string created_at;
  std::optional<std::string> applied_at;
  std::string confirm_token;
  std::string requested_by_role;
  std::optional<std::string> requested_by_actor_id;
  std::vector<FieldResolutionPolicyTransition> transitions;
  std::vector<FieldResolutionPolicyRisk> risks;
};

// Returns a Result so that a row that can't be decoded reaches the caller as a failure instead of
// a half-filled struct.
Result<FieldResolutionPolicyPreviewRow> decode_policy_preview_row(const db::Row& row);
// Every column of the preview with that id, at most one row.
db::DbResult<std::optional<db::Row>> select_policy_preview_row(db::Connection& conn, std::string_view preview_id);
Result<FieldResolutionPolicyTransition> decode_policy_transition_row(const db::Row& row);
Result<FieldResolutionPolicyRisk> decode_policy_risk_row(const db::Row& row);

// The preview with that id and its rows; none when no preview has the id.
Result<std::optional<FieldResolutionPolicyPreview>> load_policy_preview(db::Pool& pool, std::string_view preview_id);

// The stored role and actor id of the person using this installation. The
// role is "admin", "power_user" or "user"; a missing role setting means
// "power_user", a missing actor "local_user".
struct PolicyActor {
  // The default for a missing role setting differs from normalize_policy_actor_role, which turns a
  // missing role into "user". "power_user" counts as privileged in is_privileged_policy_role and
  // "user" does not, so swapping one default for the other changes who may alter high-impact
  // settings.
  std::string role;
  std::string actor_id;
};
Result<PolicyActor> load_policy_actor(db::Pool& pool);

// Reads the request out of `argument`, projects its effect, stores the preview
// with a new confirmation token and answers the stored preview.
Result<FieldResolutionPolicyPreview> preview_policy_change(db::Pool& pool, const Json& argument);

// Takes no pool, so it works from the struct as it was loaded; a preview applied since then has to
// be loaded again before its new state can show.
Json serialize_policy_preview(const FieldResolutionPolicyPreview& preview);

}  // namespace kerbonix::resolution::runs

namespace kerbonix::records {

// The tables sit in kerbonix::records because an explicit specialization must be declared in a
// namespace that encloses its template. They are inline so that several source files can include
// this header, and constexpr so that the names are fixed at compile time. Member pointers tie an
// entry to its member, so renaming a member breaks the build here while its text name stays as
// written.
template <>
inline constexpr auto kFields<resolution::runs::FieldResolutionPolicyPreviewRow> = fields(
    "FieldResolutionPolicyPreviewRow", field("id", &resolution::runs::FieldResolutionPolicyPreviewRow::id),
    field("policy_change_id", &resolution::runs::FieldResolutionPolicyPreviewRow::policy_change_id),
    field("setting", &resolution::runs::FieldResolutionPolicyPreviewRow::setting),
    field("from_value", &resolution::runs::FieldResolutionPolicyPreviewRow::from_value),
    field("to_value", &resolution::runs::FieldResolutionPolicyPreviewRow::to_value),
    field("window_start_utc", &resolution::runs::FieldResolutionPolicyPreviewRow::window_start_utc),
    field("window_end_utc", &resolution::runs::FieldResolutionPolicyPreviewRow::window_end_utc),
    field("sample_size", &resolution::runs::FieldResolutionPolicyPreviewRow::sample_size),
    field("projection_confidence", &resolution::runs::FieldResolutionPolicyPreviewRow::projection_confidence),
    field("because_summary", &resolution::runs::FieldResolutionPolicyPreviewRow::because_summary),
    field("precision_delta_pct", &resolution::runs::FieldResolutionPolicyPreviewRow::precision_delta_pct),
    field("recall_delta_pct", &resolution::runs::FieldResolutionPolicyPreviewRow::recall_delta_pct),
    field("confidence_interval_pct", &resolution::runs::FieldResolutionPolicyPreviewRow::confidence_interval_pct),
    field("rollback_snapshot_id", &resolution::runs::FieldResolutionPolicyPreviewRow::rollback_snapshot_id),
    field("rollback_available", &resolution::runs::FieldResolutionPolicyPreviewRow::rollback_available),
    field("created_at", &resolution::runs::FieldResolutionPolicyPreviewRow::created_at),
    field("applied_at", &resolution::runs::FieldResolutionPolicyPreviewRow::applied_at),
    field("confirm_token", &resolution::runs::FieldResolutionPolicyPreviewRow::confirm_token),
    field("requested_by_role", &resolution::runs::FieldResolutionPolicyPreviewRow::requested_by_role),
    field("requested_by_actor_id", &resolution::runs::FieldResolutionPolicyPreviewRow::requested_by_actor_id));

// Needs its own table although it is also an element type of the preview's transitions vector,
// since its rows are decoded separately.
template <>
inline constexpr auto kFields<resolution::runs::FieldResolutionPolicyTransition> =
    fields("FieldResolutionPolicyTransition", field("id", &resolution::runs::FieldResolutionPolicyTransition::id),
           field("preview_id", &resolution::runs::FieldResolutionPolicyTransition::preview_id),
           field("transition_key", &resolution::runs::FieldResolutionPolicyTransition::transition_key),
           field("count", &resolution::runs::FieldResolutionPolicyTransition::count));

template <>
inline constexpr auto kFields<resolution::runs::FieldResolutionPolicyRisk> =
    fields("FieldResolutionPolicyRisk", field("id", &resolution::runs::FieldResolutionPolicyRisk::id),
           field("preview_id", &resolution::runs::FieldResolutionPolicyRisk::preview_id),
           field("risk_code", &resolution::runs::FieldResolutionPolicyRisk::risk_code),
           field("count", &resolution::runs::FieldResolutionPolicyRisk::count));

// Stands ahead of the FieldResolutionPolicyPreview table, which has a member of this type: an
// explicit specialization must be declared before anything instantiates it.
template <>
inline constexpr auto kFields<resolution::runs::PolicyEvaluationWindow> =
    fields("PolicyEvaluationWindow", field("start_utc", &resolution::runs::PolicyEvaluationWindow::start_utc),
           field("end_utc", &resolution::runs::PolicyEvaluationWindow::end_utc),
           field("sample_size", &resolution::runs::PolicyEvaluationWindow::sample_size));

template <>
inline constexpr auto kFields<resolution::runs::PolicyQualityImpact> =
    fields("PolicyQualityImpact", field("precision_delta_pct", &resolution::runs::PolicyQualityImpact::precision_delta_pct),
           field("recall_delta_pct", &resolution::runs::PolicyQualityImpact::recall_delta_pct),
           field("confidence_interval_pct", &resolution::runs::PolicyQualityImpact::confidence_interval_pct));

// Lists the nested groups and the flat members side by side, and the count maps as well as the row
// vectors. Changing a text name here changes the name under which readers of the table see that
// value.
template <>
inline constexpr auto kFields<resolution::runs::FieldResolutionPolicyPreview> = fields(
    "FieldResolutionPolicyPreview", field("id", &resolution::runs::FieldResolutionPolicyPreview::id),
    field("policy_change_id", &resolution::runs::FieldResolutionPolicyPreview::policy_change_id),
    field("setting", &resolution::runs::FieldResolutionPolicyPreview::setting),
    field("from_value", &resolution::runs::FieldResolutionPolicyPreview::from_value),
    field("to_value", &resolution::runs::FieldResolutionPolicyPreview::to_value),
    field("evaluation_window", &resolution::runs::FieldResolutionPolicyPreview::evaluation_window),
    field("projected_transitions", &resolution::runs::FieldResolutionPolicyPreview::projected_transitions),
    field("risk_counts", &resolution::runs::FieldResolutionPolicyPreview::risk_counts),
    field("expected_quality_impact", &resolution::runs::FieldResolutionPolicyPreview::expected_quality_impact),
    field("window_start_utc", &resolution::runs::FieldResolutionPolicyPreview::window_start_utc),
    field("window_end_utc", &resolution::runs::FieldResolutionPolicyPreview::window_end_utc),
    field("sample_size", &resolution::runs::FieldResolutionPolicyPreview::sample_size),
    field("projection_confidence", &resolution::runs::FieldResolutionPolicyPreview::projection_confidence),
    field("because_summary", &resolution::runs::FieldResolutionPolicyPreview::because_summary),
    field("precision_delta_pct", &resolution::runs::FieldResolutionPolicyPreview::precision_delta_pct),
    field("recall_delta_pct", &resolution::runs::FieldResolutionPolicyPreview::recall_delta_pct),
    field("confidence_interval_pct", &resolution::runs::FieldResolutionPolicyPreview::confidence_interval_pct),
    field("rollback_snapshot_id", &resolution::runs::FieldResolutionPolicyPreview::rollback_snapshot_id),
    field("rollback_available", &resolution::runs::FieldResolutionPolicyPreview::rollback_available),
    field("created_at", &resolution::runs::FieldResolutionPolicyPreview::created_at),
    field("applied_at", &resolution::runs::FieldResolutionPolicyPreview::applied_at),
    field("confirm_token", &resolution::runs::FieldResolutionPolicyPreview::confirm_token),
    field("requested_by_role", &resolution::runs::FieldResolutionPolicyPreview::requested_by_role),
    field("requested_by_actor_id", &resolution::runs::FieldResolutionPolicyPreview::requested_by_actor_id),
    field("transitions", &resolution::runs::FieldResolutionPolicyPreview::transitions),
    field("risks", &resolution::runs::FieldResolutionPolicyPreview::risks));

}  // namespace kerbonix::records
