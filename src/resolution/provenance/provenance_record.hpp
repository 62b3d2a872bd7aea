#pragma once
// The per-field provenance record a listing carries in field_provenance_json,
// and the newest decision of a field in the form the decision layer takes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace kerbonix::resolution::provenance {

// The newest row of field_decisions for one field path; created_at and id only
// order the rows and are then set aside.
struct FieldDecisionRow {
  std::optional<double> score;
  std::string field_path;
  std::string source;
  std::string value;
  std::vector<std::string> reasons;
  std::string action;
  std::string actor;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> decision_kind;
  std::optional<std::string> workflow_owner;
};

// The member a decision's field path is filed under: an "item_specifics." path
// by its normalised item-specific key, any other path trimmed as it stands.
std::string decision_provenance_key(std::string_view field_path);

// A stored reasons text: exactly one JSON array of strings, else no reasons.
std::vector<std::string> parse_decision_reasons_json(std::string_view text);

// The stored text: compact, members of every object in byte order.
std::string serialize_field_provenance(const Json& provenance);

}  // namespace kerbonix::resolution::provenance
