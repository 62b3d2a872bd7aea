#pragma once
// The answer of every command that writes listing fields, as the page reads
// it. The write path's part is always there; the lists of skipped and
// confirmed values only when they hold something.

#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "decision_ledger/field_change.hpp"

namespace kerbonix::decision_ledger {

Json apply_field_values_result_to_json(const ApplyFieldValuesResult& result);
Result<std::string> serialize_apply_field_values_result(const ApplyFieldValuesResult& result);

}  // namespace kerbonix::decision_ledger
