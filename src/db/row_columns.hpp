#pragma once
// Reads a result row's columns by name, so a query's reads don't hang on the
// order its SELECT lists them in. Every read fails with a decoding error that
// names the column when the row lacks it; otherwise the reads are the row's own:
// the strict text reads fail on another storage class, the converting ones take
// whatever the column holds (see db::Row).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

namespace kerbonix::db {

// The error of a column that could not be read: `error occurred while decoding
// column "<column>": <reason>`.
DbError decoding_error(std::string_view column, std::string_view reason);

class RowColumns {
 public:
  explicit RowColumns(const Row& row) : row_(&row) {}
  explicit RowColumns(Row&&) = delete;  // the row must outlive its reader

  // Strict text: TEXT holding valid UTF-8; the nullable form reads NULL as none.
  DbResult<std::string> text(std::string_view column) const;
  DbResult<std::optional<std::string>> nullable_text(std::string_view column) const;

  // Converting reads, as Row's: only NULL gives none (0, 0.0 or "" for get_).
  DbResult<std::optional<std::int64_t>> opt_int(std::string_view column) const;
  DbResult<std::optional<double>> opt_double(std::string_view column) const;
  DbResult<std::optional<std::string>> opt_text(std::string_view column) const;
  DbResult<std::int64_t> get_int(std::string_view column) const;
  DbResult<double> get_double(std::string_view column) const;
  DbResult<std::string> get_text(std::string_view column) const;

  DbResult<bool> is_null(std::string_view column) const;
  DbResult<Value> value(std::string_view column) const;

  const Row& row() const { return *row_; }

 private:
  DbResult<std::size_t> position(std::string_view column) const;

  const Row* row_;
};

}  // namespace kerbonix::db
