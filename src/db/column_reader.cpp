/*
 * Turns one stored database value into one C++ field and checks its storage class on the way.
 * ColumnReader calls the read_column overload that fits the field's type; the overloads hand the
 * work to read_scalar, read_optional or read_flag. Failures come back as a Result whose message
 * names the column.
 */
#include "db/column_reader.hpp"

#include <fmt/format.h>

#include "core/utf8_text.hpp"

namespace kerbonix::db {

namespace {

std::string_view storage_class(const db::Value& value) {
  // The numbers are positions in the Value variant, so they have to follow the order of its
  // alternatives.
  switch (value.index()) {
    case 0: return "NULL";
    case 1: return "INTEGER";
    case 2: return "REAL";
    case 3: return "TEXT";
    default: return "BLOB";
  }
}

std::string wrong_class(const db::Value& value, std::string_view column, std::string_view expected) {
  return fmt::format("column `{}` holds {}, expected {}", column, storage_class(value), expected);
}

template <class V>
Result<void> read_scalar(const db::Value& value, std::string_view column, std::string_view expected, V& out) {
  if (std::holds_alternative<db::Null>(value)) {
    out = V{};
    return {};
  }
  // get_if matches the exact alternative and converts nothing, so the INTEGER 5 in a double field
  // fails with "holds INTEGER, expected REAL". On failure out keeps its old value.
  if (auto p = std::get_if<V>(&value)) {
    if constexpr (std::is_same_v<V, std::string>) {
      if (!is_valid_utf8(*p)) return fail(fmt::format("column `{}` holds text that is not valid UTF-8", column));
    }
    out = *p;
    return {};
  }
  return fail(wrong_class(value, column, expected));
}

template <class V>
Result<void> read_optional(const db::Value& value, std::string_view column, std::string_view expected,
                           std::optional<V>& out) {
  // NULL is tested before read_scalar, which would turn it into "", 0 or 0.0 and lose the
  // difference from a stored value.
  if (std::holds_alternative<db::Null>(value)) {
    out.reset();
    return {};
  }
  V v{};
  TRY_VOID(read_scalar(value, column, expected, v));
  out = std::move(v);
  return {};
}

Result<void> read_flag(const db::Value& value, std::string_view column, bool& out) {
  std::int64_t number = 0;
  TRY_VOID(read_scalar(value, column, "INTEGER", number));
  // A NULL has become 0 in read_scalar and so reads as false; 2 is refused.
  if (number != 0 && number != 1) {
    return fail(fmt::format("column `{}` holds the integer {}, expected 0 or 1", column, number));
  }
  out = number == 1;
  return {};
}

}  // namespace

namespace detail {

Result<void> read_column(const db::Value& value, std::string_view column, bool& out) {
  return read_flag(value, column, out);
}
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<bool>& out) {
  // read_flag would turn NULL into false, so the empty optional has to be decided here.
  if (std::holds_alternative<db::Null>(value)) {
    out.reset();
    return {};
  }
  bool flag = false;
  TRY_VOID(read_flag(value, column, flag));
  out = flag;
  return {};
}

Result<void> read_column(const db::Value& value, std::string_view column, std::string& out) {
  return read_scalar(value, column, "TEXT", out);
}
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<std::string>& out) {
  return read_optional(value, column, "TEXT", out);
}
Result<void> read_column(const db::Value& value, std::string_view column, std::int64_t& out) {
  return read_scalar(value, column, "INTEGER", out);
}
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<std::int64_t>& out) {
  return read_optional(value, column, "INTEGER", out);
}
Result<void> read_column(const db::Value& value, std::string_view column, double& out) {
  return read_scalar(value, column, "REAL", out);
}
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<double>& out) {
  return read_optional(value, column, "REAL", out);
}

std::string missing_column(std::string_view column) {
  return fmt::format("column `{}` is missing from the row", column);
}

}  // namespace detail

std::string row_id_for_report(const db::Row& row) {
  int i = row.index_of("id");
  // Three cases give "?": no id column, no text in it, or text that is not valid UTF-8.
  if (i < 0) return "?";
  auto text = row.opt_text(static_cast<std::size_t>(i));
  if (!text || !is_valid_utf8(*text)) return "?";
  return *text;
}

}  // namespace kerbonix::db
