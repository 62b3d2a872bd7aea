#pragma once
// Reading a database row through a record's field table, where the table's
// column names equal the record's keys: the row is taken as an object keyed by
// column name. SQLite has no boolean type, so a boolean field also takes the
// integers 0 and 1 here (and refuses other integers as invalid values).

#include "db/sqlite.hpp"
#include "records/decode.hpp"

namespace kerbonix::records {

namespace detail {
Status decode_row_with(const db::Row& row, Status (*decode)(Node, void*), void* out);
}  // namespace detail

template <class T>
Result<T> decode_row(const db::Row& row) {
  T out{};
  TRY_VOID(detail::decode_row_with(row, &detail::decode_erased<T>, &out));
  return out;
}

}  // namespace kerbonix::records
