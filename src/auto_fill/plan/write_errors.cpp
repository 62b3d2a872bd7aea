/*
 * Converts general errors to database errors, handing the message over by move.
 */
#include "auto_fill/plan/write_errors.hpp"

namespace kerbonix::auto_fill::plan {

db::DbError auto_fill_write_error(Error error) { return db::db_error(std::move(error)); }

}  // namespace kerbonix::auto_fill::plan
