#pragma once
// Start-up clean-ups of stored source results, through the source-result store.

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;

// Repairs stored eBay source results that select a result but carry no
// evidence. One deferred transaction; runs on every start. Rebuilding the
// evidence needs the eBay results payload reader, so until it is part of the
// program every stored result is passed over and examined again next start.
Result<void> recheck_ebay_result_evidence(Pool& pool);

// Once (marker `value_level_learning_removed_v1`): drops automation's observed
// selections from stored source results and throws away what was computed from
// them (score snapshots, Auto Fill plan snapshots, field provenance, eBay
// category suggestions). One deferred transaction. A row with an unknown source
// id or an unreadable state is reported on standard error and passed over.
Result<void> remove_value_level_learning(Pool& pool);

}  // namespace kerbonix::startup
