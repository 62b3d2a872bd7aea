/*
 * Holds the checks around a prepared projection: whether a variant or projection id still fits the
 * current policy, a string form of a plan's writes for comparison, and the explanation of a
 * refusal. A refusal becomes a fixed text, then a JSON payload, then a diagnostic event. Changed
 * source evidence is explained by comparing two hashes part by part and, where both were recorded,
 * source by source. The field tables sit between the two halves of the plan namespace because they
 * need the structs above them and must be declared before records::encode uses them below.
 */
#include "auto_fill/plan/prepared_checks.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "auto_fill/model/projection_ids.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "platform/app_handle.hpp"
#include "auto_fill/inputs/records.hpp"
#include "services/environment.hpp"
#include "settings/db_write_diagnostics.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

// The diagnostic event of a refused prepared projection, but for its details.
struct RejectedProjectionEvent {
  std::string event;
  std::string listing_id;
  std::string workflow;
  std::string flow_id;
  std::string feature_key;
  std::string phase;
  std::string decision;
  std::string reason;
  std::string entity_kind;
  std::string entity_id;
};

// A part of the expected source hash that the current one lacks, and the
// current part of the same key, if any.
struct ChangedHashPart {
  std::string expected;
  // Empty when the key is gone from the current hash, set when the key is there with other
  // content.
  std::optional<std::string> current;
};

}  // namespace
}  // namespace kerbonix::auto_fill::plan

namespace kerbonix::records {
// Pairs each struct member with its JSON name. A new member of the struct needs an entry here as
// well.
template <>
inline constexpr auto kFields<auto_fill::plan::RejectedProjectionEvent> =
    fields("RejectedProjectionEvent", field("event", &auto_fill::plan::RejectedProjectionEvent::event),
           field("listingId", &auto_fill::plan::RejectedProjectionEvent::listing_id),
           field("workflow", &auto_fill::plan::RejectedProjectionEvent::workflow),
           field("flowId", &auto_fill::plan::RejectedProjectionEvent::flow_id),
           field("featureKey", &auto_fill::plan::RejectedProjectionEvent::feature_key),
           field("phase", &auto_fill::plan::RejectedProjectionEvent::phase),
           field("decision", &auto_fill::plan::RejectedProjectionEvent::decision),
           field("reason", &auto_fill::plan::RejectedProjectionEvent::reason),
           field("entityKind", &auto_fill::plan::RejectedProjectionEvent::entity_kind),
           field("entityId", &auto_fill::plan::RejectedProjectionEvent::entity_id));
template <>
inline constexpr auto kFields<auto_fill::plan::ChangedHashPart> =
    fields("ChangedHashPart", field("expected", &auto_fill::plan::ChangedHashPart::expected),
           field("current", &auto_fill::plan::ChangedHashPart::current));
}  // namespace kerbonix::records

namespace kerbonix::auto_fill::plan {

namespace {

// Empty parts are kept: "a|b" gives "a" and "b", "a|" gives "a" and an empty part, and an empty
// text gives one empty part. The views point into `text`, which must outlive them. After a
// trailing bar `start` equals the text's size, which substr still accepts.
std::vector<std::string_view> split_at_bar(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

// A signature part is "key:rest"; one without a colon is all key.
std::string_view part_key(std::string_view part) { return part.substr(0, part.find(':')); }

}  // namespace

// There is no default case, so a compiler can warn when a new enumerator lacks its text; the
// return after the switch only serves values outside the enumeration. The views refer to string
// literals and stay valid.
std::string_view prepared_projection_rejection_text(PreparedProjectionRejection rejection) {
  switch (rejection) {
    case PreparedProjectionRejection::bundle_not_cached: return "bundle_not_cached";
    case PreparedProjectionRejection::projection_id_missing: return "projection_id_missing";
    case PreparedProjectionRejection::overlay_variant_missing: return "overlay_variant_missing";
    case PreparedProjectionRejection::overlay_variant_not_authorized: return "overlay_variant_not_authorized";
    case PreparedProjectionRejection::rules_disabled: return "rules_disabled";
    case PreparedProjectionRejection::rule_settings_changed: return "rule_settings_changed";
    case PreparedProjectionRejection::overlay_policy_changed: return "overlay_policy_changed";
    case PreparedProjectionRejection::projection_rows_missing: return "projection_rows_missing";
    case PreparedProjectionRejection::listing_updated: return "listing_updated";
    case PreparedProjectionRejection::user_clears_changed: return "user_clears_changed";
    case PreparedProjectionRejection::decisions_changed: return "decisions_changed";
    case PreparedProjectionRejection::source_evidence_changed: return "source_evidence_changed";
  }
  return "bundle_not_cached";
}

// The listing id appears twice in the flow id: for L1 it is
// "flow|automation|listing:L1|source:all-sources|feature:autoFill|listing:L1". The "details"
// member is present even without details, as null, so readers can rely on the key.
Json prepared_projection_rejected_payload(const ListingId& listing_id, PreparedProjectionRejection rejection,
                                          const std::optional<Json>& details) {
  const std::string id(listing_id.str());
  Json payload = records::encode(RejectedProjectionEvent{
      .event = std::string(kPreparedProjectionRejectedEvent),
      .listing_id = id,
      .workflow = "automation",
      .flow_id = "flow|automation|listing:" + id + "|source:all-sources|feature:autoFill|listing:" + id,
      .feature_key = "autoFill",
      .phase = "decision",
      .decision = "rejected",
      .reason = std::string(prepared_projection_rejection_text(rejection)),
      .entity_kind = "listing",
      .entity_id = id,
  });
  // Written as given: the details keep the member order they were built in.
  payload["details"] = details ? *details : Json(nullptr);
  return payload;
}

void emit_prepared_projection_rejected(platform::AppHandle& app, const ListingId& listing_id,
                                       PreparedProjectionRejection rejection, const std::optional<Json>& details) {
  // Returns before the payload is built, so outside a development environment a refusal leaves no
  // event.
  if (!services::is_dev_environment()) return;
  // A diagnostic that can't be delivered changes nothing about the refusal.
  (void)app.emit(settings::kDbWriteDiagnosticEvent, prepared_projection_rejected_payload(listing_id, rejection, details));
}

// Both ids are trimmed and then compared exactly, case included. A blank current id authorizes
// nothing, not even a blank request.
bool is_overlay_variant_authorized(std::string_view current_overlay_variant_id, bool rules_enabled,
                                   std::string_view requested_overlay_variant_id) {
  if (!rules_enabled) return false;
  const std::string_view current = trim_unicode_whitespace(current_overlay_variant_id);
  return !current.empty() && current == trim_unicode_whitespace(requested_overlay_variant_id);
}

// The policy selects the entry and the id only confirms it. The variant must match on support
// kind, minimum sources and consensus support, then the projection on values per field. If the
// policy allows 3 values and `projection_id` belongs to the entry for 5, the entry for 3 is found,
// its id differs and the result is empty.
std::optional<std::uint32_t> find_projection_row_set(const auto_fill::inputs::AutoFillPreparedProjectionCore& core,
                                                     const auto_fill::model::AutoFillPolicy& policy,
                                                     std::string_view projection_id) {
  const std::string_view support_kind = auto_fill::model::auto_fill_support_kind_label(policy.support_kind);
  const auto variant = std::ranges::find_if(core.variants, [&](const auto_fill::inputs::AutoFillProjectionRuleVariant& v) {
    return v.value_support_mode == support_kind && v.min_sources == policy.min_sources &&
           v.consensus_min_support == policy.consensus_min_support;
  });
  if (variant == core.variants.end()) return std::nullopt;
  const auto projection = std::ranges::find_if(
      variant->max_values_projection_ids, [&](const auto_fill::inputs::AutoFillMaxValuesProjection& p) {
        return p.max_values_per_field == policy.max_values_per_field;
      });
  // The end test must come first, since the id comparison dereferences the iterator.
  if (projection == variant->max_values_projection_ids.end() || projection->projection_id != projection_id) {
    return std::nullopt;
  }
  return projection->row_set_id;
}

// Tests for presence, not for a non-zero number, so a row set id of 0 counts as found.
bool has_projection_rows(const auto_fill::inputs::AutoFillPreparedProjectionCore& core,
                         const auto_fill::model::AutoFillPolicy& policy, std::string_view projection_id) {
  return find_projection_row_set(core, policy, projection_id).has_value();
}

// Each change contributes path, value and action, each followed by \x01, then its related values
// and a closing \x02. A change of title to Red with action applied and nothing related gives
// title\x01Red\x01applied\x01\x02. The order of the changes matters. Actor and decision kind are
// left out, so stamping a plan with another actor doesn't alter its signature.
std::string auto_fill_plan_write_signature(std::span<const decision_ledger::ApplyFieldChange> changes,
                                           const PlanRankedValues& ranked_values) {
  std::string out;
  for (const decision_ledger::ApplyFieldChange& change : changes) {
    out += change.field_path;
    out += '\x01';
    out += change.value;
    out += '\x01';
    out += change.action;
    out += '\x01';
    std::vector<std::string> related;
    if (change.related_values) {
      for (const auto& [key, value] : *change.related_values) related.push_back(key + "=" + value);
    }
    // Makes the signature independent of the order in which the related values are iterated.
    std::ranges::sort(related);
    for (std::size_t i = 0; i < related.size(); ++i) {
      if (i > 0) out += '\x01';
      out += related[i];
    }
    out += '\x02';
  }
  // std::map keeps its keys in ascending byte order already.
  for (const auto& [key, values] : ranked_values) {
    // A ranked key opens with \x03: color with Red and Blue gives \x03color\x01Red\x01Blue. The
    // values keep their given order, so the same values ranked differently give another signature,
    // and a key without values still leaves its name.
    out += '\x03';
    out += key;
    out += '\x01';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += '\x01';
      out += values[i];
    }
  }
  return out;
}

void RecordedSourceSnapshots::record(std::string_view source_snapshot_hash,
                                     std::vector<SourceSnapshotComponent> components) {
  std::lock_guard lock(mutex_);
  entries_.put(std::string(source_snapshot_hash), std::move(components));
}

// Returns a copy made under the lock, so the caller holds no reference into `entries_` while
// another thread records. Empty means that no components are held for this hash.
std::optional<std::vector<SourceSnapshotComponent>> RecordedSourceSnapshots::find(
    std::string_view source_snapshot_hash) const {
  std::lock_guard lock(mutex_);
  const auto* components = entries_.peek(std::string(source_snapshot_hash));
  if (!components) return std::nullopt;
  return *components;
}

// Walks the expected parts and looks each one up in the current hash. With expected "a:1|b:2|c:3"
// and current "a:1|b:5", a is left out, b is reported with "b:5" as its current part, and c is
// reported without one. A key found only in the current hash isn't listed under the changed parts.
Json describe_source_evidence_change(const RecordedSourceSnapshots& recorded, std::string_view expected_hash,
                                     std::string_view current_hash) {
  const std::vector<std::string_view> expected_parts = split_at_bar(expected_hash);
  const std::vector<std::string_view> current_parts = split_at_bar(current_hash);

  Json changed_parts = Json::array();
  for (const std::string_view expected : expected_parts) {
    // An identical part anywhere in the current hash counts as unchanged, so reordered parts alone
    // report nothing.
    if (std::ranges::find(current_parts, expected) != current_parts.end()) continue;
    const auto same_key = std::ranges::find_if(
        current_parts, [&](std::string_view current) { return part_key(current) == part_key(expected); });
    changed_parts.push_back(records::encode(ChangedHashPart{
        .expected = std::string(expected),
        .current = same_key == current_parts.end() ? std::nullopt : std::optional<std::string>(*same_key)}));
  }

  const auto expected_components = recorded.find(expected_hash);
  const auto current_components = recorded.find(current_hash);
  Json changed_sources = Json::array();
  // Sources can be compared only when both sides were recorded; otherwise the list stays empty.
  if (expected_components && current_components) {
    // Every source id of either side once, in ascending byte order.
    std::set<std::string> ids;
    for (const auto* components : {&*expected_components, &*current_components}) {
      for (const SourceSnapshotComponent& component : *components) ids.insert(component.source_id);
    }
    // An id known to just one side is passed on too, since the set joins both. Ids without a
    // difference entry are dropped.
    for (const std::string& id : ids) {
      if (auto entry = source_component_difference(*expected_components, *current_components, id)) {
        changed_sources.push_back(std::move(*entry));
      }
    }
  }

  Json detail = Json::object();
  detail["changedParts"] = std::move(changed_parts);
  detail["changedSources"] = std::move(changed_sources);
  // These two flags let a reader tell an empty `changedSources` that means no difference was found
  // from one that means the components weren't available for comparison.
  detail["expectedComponentsRecorded"] = expected_components.has_value();
  detail["currentComponentsRecorded"] = current_components.has_value();
  return detail;
}

}  // namespace kerbonix::auto_fill::plan
