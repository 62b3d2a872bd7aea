#pragma once
// Ledger decisions as the Auto Fill tests need them: Auto Fill's own pick or
// the user's edit of one field.

#include <string>
#include <utility>

#include "decision_ledger/decision_records.hpp"

namespace kerbonix::resolution::inputs::testing {

inline decision_ledger::FieldDecisionRecord decision(std::string path, std::string value, bool auto_fill_pick) {
  decision_ledger::FieldDecisionRecord record;
  record.field_path = std::move(path);
  record.value = std::move(value);
  record.action = "applied";
  if (auto_fill_pick) {
    record.actor = "system";
    record.workflow_owner = "auto_fill";
    record.decision_kind = "system_pick";
  } else {
    record.actor = "user";
    record.decision_kind = "user_override";
  }
  return record;
}

}  // namespace kerbonix::resolution::inputs::testing
