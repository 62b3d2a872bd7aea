/*
 * Turns short literals into the records the plan code takes. A test lists candidate specs, which
 * become the candidates of a resolved field, optionally with a decision; templates and listings
 * get fixed ids and raw JSON text. Policies go through the real settings parser, so a test names a
 * mode as the stored setting spells it.
 */
#pragma once
// Small builders for resolved fields, templates and listings that the plan
// foundation and gate tests share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/model/policy.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"

namespace kerbonix::auto_fill::plan::testing {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotDecision;
using auto_fill::model::AutoFillPlanSnapshotField;

// Tests fill this by position, so the member order matters: {"Acme", "discogs", 50, {}, 2} is one
// source with two supporting results. With only value and source given, the score is 50 and the
// support count 1.
struct CandidateSpec {
  std::string value;
  std::string source;
  double score = 50.0;
  std::vector<std::string> reasons = {};
  std::uint64_t support_count = 1;
};

inline AutoFillPlanSnapshotCandidate candidate(const CandidateSpec& spec) {
  AutoFillPlanSnapshotCandidate c;
  c.value = spec.value;
  c.source = spec.source;
  c.score = spec.score;
  c.reasons = spec.reasons;
  c.support_count = spec.support_count;
  return c;
}

// The decision is stored as given and isn't added to the candidates, so a test can decide on a
// value that no candidate holds.
inline AutoFillPlanSnapshotField field(std::string path, std::vector<CandidateSpec> specs,
                                       std::optional<AutoFillPlanSnapshotDecision> decision = std::nullopt) {
  AutoFillPlanSnapshotField f;
  f.field_path = std::move(path);
  for (const auto& spec : specs) f.candidates.push_back(candidate(spec));
  f.decision = std::move(decision);
  return f;
}

inline AutoFillPlanSnapshotDecision decision(std::string value, std::string source, std::optional<double> score) {
  AutoFillPlanSnapshotDecision d;
  d.value = std::move(value);
  d.source = std::move(source);
  d.score = score;
  return d;
}

// Fields keyed as given; "tags" marks a key whose values are lists.
inline listings::Template template_with(std::string fields_json) {
  listings::Template t;
  t.id = "template-1";
  t.fields_json = std::move(fields_json);
  return t;
}

inline listings::Listing listing_with(std::string item_specifics_json = "{}") {
  listings::Listing l;
  l.id = "listing-1";
  l.item_specifics_json = std::move(item_specifics_json);
  l.updated_at = "2026-12-17T10:00:00.000Z";
  return l;
}

// Numbers and switches are passed as text because the parser reads settings as strings. By default
// five values per field and custom item specifics are allowed.
inline auto_fill::model::AutoFillPolicy policy_for(std::string mode, std::string max_values = "5",
                                            std::string custom = "true") {
  return auto_fill::model::parse_auto_fill_policy({{"auto_fill_value_support_mode", mode},
                                            {"auto_fill_max_values_per_field", max_values},
                                            {"auto_fill_create_custom_item_specifics", custom}},
                                           std::nullopt);
}

}  // namespace kerbonix::auto_fill::plan::testing
