#pragma once
// The field change records under the names the listing code has always used;
// they live with the decision ledger, which records every applied change.

#include "decision_ledger/field_change.hpp"

namespace kerbonix::listings {

using decision_ledger::AppliedFieldChange;
using decision_ledger::ApplyFieldChange;
using decision_ledger::ApplyFieldOptions;
using decision_ledger::ApplyFieldValuesResult;
using decision_ledger::FieldDecisionCandidateInput;
using decision_ledger::FieldDecisionChainStepInput;
using decision_ledger::FieldEvidenceAnchor;
using decision_ledger::FieldPathValue;

}  // namespace kerbonix::listings
