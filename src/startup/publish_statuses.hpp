#pragma once
// Rewrites the older publish vocabulary ("post", "posting", "posted",
// "post_error", "queued") stored in listings and jobs to the current one.

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;

// Five updates, each group run only when a row still holds an older word;
// running them again reads and changes nothing. The listings' updates commit
// each by itself; the jobs', whose question no index answers, run once per
// database, in one transaction with their repair row.
Result<void> canonicalize_publish_statuses(Pool& pool);

}  // namespace kerbonix::startup
