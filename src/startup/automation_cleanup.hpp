#pragma once
// Start-up clean-ups of stored source results.
//
// Both work on the records of the source-result store (snapshots, selection
// authorities) and the eBay results payload. Until those records are part of
// the program, each does what plain SQL can do and leaves every stored source
// result as it is: no repair is written and no marker is set early, so the full
// clean-up still runs once the record operations are filled in here.

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;

// Repairs stored eBay source results that select a result but carry no
// evidence. One deferred transaction; runs on every start.
Result<void> recheck_ebay_result_evidence(Pool& pool);

// Once (marker `value_level_learning_removed_v1`): drops automation's observed
// selections from stored source results and throws away what was computed from
// them (score snapshots, Auto Fill plan snapshots, field provenance, eBay
// category suggestions). One deferred transaction.
Result<void> remove_value_level_learning(Pool& pool);

}  // namespace kerbonix::startup
