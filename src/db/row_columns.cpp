/*
 * Turns a column name into its index in the row and hands that index to the row's own read of the
 * same kind. The named reads share one lookup, position(), so a missing column gives the same
 * error whichever read was asked for, and the row is not read at all in that case. The lookup runs
 * again on each call, as no index is kept between reads.
 */
#include "db/row_columns.hpp"

namespace kerbonix::db {

// The sign must be tested before the cast: a negative index turned into std::size_t would become a
// huge position instead of an error.
DbResult<std::size_t> RowColumns::position(std::string_view column) const {
  const int i = row_->index_of(column);
  if (i < 0) return std::unexpected(decoding_error(column, "no such column in the row"));
  return static_cast<std::size_t>(i);
}

DbResult<std::string> RowColumns::text(std::string_view column) const { return row_->text(TRY(position(column))); }

// A NULL value and a missing column stay distinct here: NULL is a successful read holding no
// value, while a missing column is the error from position().
DbResult<std::optional<std::string>> RowColumns::nullable_text(std::string_view column) const {
  return row_->nullable_text(TRY(position(column)));
}

DbResult<std::optional<std::int64_t>> RowColumns::opt_int(std::string_view column) const {
  return row_->opt_int(TRY(position(column)));
}

DbResult<std::optional<double>> RowColumns::opt_double(std::string_view column) const {
  return row_->opt_double(TRY(position(column)));
}

DbResult<std::optional<std::string>> RowColumns::opt_text(std::string_view column) const {
  return row_->opt_text(TRY(position(column)));
}

DbResult<std::int64_t> RowColumns::get_int(std::string_view column) const {
  return row_->get_int(TRY(position(column)));
}

DbResult<double> RowColumns::get_double(std::string_view column) const {
  return row_->get_double(TRY(position(column)));
}

DbResult<std::string> RowColumns::get_text(std::string_view column) const {
  return row_->get_text(TRY(position(column)));
}

// A column missing from the row is an error, not true, so a misspelt name can't pass for a NULL.
DbResult<bool> RowColumns::is_null(std::string_view column) const { return row_->is_null(TRY(position(column))); }

DbResult<Value> RowColumns::value(std::string_view column) const { return row_->at(TRY(position(column))); }

}  // namespace kerbonix::db
