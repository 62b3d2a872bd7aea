#pragma once
// The change an Auto Fill plan makes for a field: the system's pick, backed by
// source consensus, as the plan write and apply tests stage it.

#include <string>
#include <utility>

#include "decision_ledger/field_change.hpp"

namespace kerbonix::auto_fill::plan::testing {

inline decision_ledger::ApplyFieldChange pick(std::string path, std::string value) {
  decision_ledger::ApplyFieldChange change;
  change.field_path = std::move(path);
  change.value = std::move(value);
  change.source = "discogs";
  change.reasons = {"consensus"};
  change.action = "applied";
  change.actor = "system";
  change.decision_kind = "system_pick";
  return change;
}

}  // namespace kerbonix::auto_fill::plan::testing
