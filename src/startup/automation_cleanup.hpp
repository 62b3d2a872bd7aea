#pragma once
// Start-up clean-ups of stored source results, through the source-result store.

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;

// Gives stored eBay source results that select results but lost their
// evidence the evidence rebuilt from the results payload in their summary,
// keeping their stored selection authority. Runs once per database: the
// transaction of its repairs (one BEGIN IMMEDIATE inside the write retry)
// also writes its repair row, and a start that finds the row does nothing
// else. A row whose snapshot or authority does not decode is reported on
// standard error and passed over; database failures end start-up.
Result<void> backfill_ebay_source_evidence(Pool& pool);

// Once (marker `value_level_learning_removed_v1`): drops automation's observed
// selections from stored source results and throws away what was computed from
// them (score snapshots, Auto Fill plan snapshots, field provenance, eBay
// category suggestions). One deferred transaction. A row with an unknown source
// id or an unreadable state is reported on standard error and passed over.
Result<void> remove_value_level_learning(Pool& pool);

}  // namespace kerbonix::startup
