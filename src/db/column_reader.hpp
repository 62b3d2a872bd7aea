#pragma once
// Reads stored records out of result rows by column name, walking the record's
// field table (records::kFields) in declaration order.
//
// The rules are those of stored rows, stricter than the JSON decoder's: a text
// field takes TEXT only, an integer field INTEGER only, a boolean field the
// INTEGERs 0 and 1 (SQLite has no boolean type), a real field REAL only
// (SQLite's REAL affinity turns integral numbers written to a REAL column into
// REAL); NULL in a field that is not optional reads as "", 0 or 0.0; text must
// be valid UTF-8. A column missing from the row fails, unless the field names a
// default. Every message names the column, and the first failing field in
// declaration order is the one reported.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {

namespace detail {

Result<void> read_column(const db::Value& value, std::string_view column, bool& out);
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<bool>& out);
Result<void> read_column(const db::Value& value, std::string_view column, std::string& out);
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<std::string>& out);
Result<void> read_column(const db::Value& value, std::string_view column, std::int64_t& out);
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<std::int64_t>& out);
Result<void> read_column(const db::Value& value, std::string_view column, double& out);
Result<void> read_column(const db::Value& value, std::string_view column, std::optional<double>& out);
std::string missing_column(std::string_view column);

template <class M, class D>
M default_of(const D& d) {
  if constexpr (std::is_same_v<D, records::DefaultValue>) {
    return M{};
  } else {
    return static_cast<M>(d.value);
  }
}

}  // namespace detail

// Which columns a reader looks for: each field's key behind `prefix` (a joined
// row's "photo_" columns for a nested photo), and the keys the query does not
// select at all, which keep their defaults for the caller to fill. Fields of a
// type no column holds (nested records) are always the caller's.
struct ColumnOptions {
  std::string_view prefix;
  std::span<const std::string_view> not_selected;
};

// The column positions of one query's rows, found once by name. Rows from
// another statement are still read correctly (their columns are looked up again).
template <records::Record T>
class ColumnReader {
  static constexpr const auto& kTable = records::kFields<T>;
  static constexpr std::size_t kCount = records::kFieldCount<decltype(kTable.list)>;

 public:
  explicit ColumnReader(const std::vector<std::string>& names, ColumnOptions options = {})
      : names_(&names), options_(options) {
    resolve(names, index_);
  }

  Result<T> read(const db::Row& row) const {
    if (&row.names() == names_) return read_with(row, index_);
    std::array<int, kCount> index{};
    resolve(row.names(), index);
    return read_with(row, index);
  }

 private:
  void resolve(const std::vector<std::string>& names, std::array<int, kCount>& index) const {
    index.fill(-1);
    resolve_fields(names, index, std::make_index_sequence<kCount>{});
  }

  template <std::size_t... I>
  void resolve_fields(const std::vector<std::string>& names, std::array<int, kCount>& index,
                      std::index_sequence<I...>) const {
    auto find = [&](std::string_view key) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        if (name.size() == options_.prefix.size() + key.size() && name.starts_with(options_.prefix) &&
            name.ends_with(key)) {
          return static_cast<int>(i);
        }
      }
      return -1;
    };
    ((index[I] = find(records::get<I>(kTable.list).key)), ...);
  }

  bool is_not_selected(std::string_view key) const {
    for (std::string_view k : options_.not_selected) {
      if (k == key) return true;
    }
    return false;
  }

  template <std::size_t I>
  Result<void> read_field(const db::Row& row, const std::array<int, kCount>& index, T& out) const {
    constexpr const auto& f = records::get<I>(kTable.list);
    using F = std::remove_cvref_t<decltype(f)>;
    auto& member = f.get(out);
    if constexpr (!requires { detail::read_column(row.at(0), f.key, member); }) {
      return {};
    } else {
      if (index[I] < 0) {
        if constexpr (F::kHasDefault) {
          member = detail::default_of<typename F::Member>(f.default_);
          return {};
        } else {
          if (is_not_selected(f.key)) return {};
          return fail(detail::missing_column(std::string(options_.prefix) + std::string(f.key)));
        }
      }
      return detail::read_column(row.at(static_cast<std::size_t>(index[I])), row.names()[index[I]], member);
    }
  }

  template <std::size_t... I>
  Result<void> read_fields(const db::Row& row, const std::array<int, kCount>& index, T& out,
                           std::index_sequence<I...>) const {
    Result<void> status;
    // Stops at the first failing field, in declaration order.
    (void)((status = read_field<I>(row, index, out), status.has_value()) && ...);
    return status;
  }

  Result<T> read_with(const db::Row& row, const std::array<int, kCount>& index) const {
    T out{};
    auto status = read_fields(row, index, out, std::make_index_sequence<kCount>{});
    if (!status) return fail(std::move(status.error()));
    return out;
  }

  const std::vector<std::string>* names_;
  ColumnOptions options_;
  std::array<int, kCount> index_{};
};

// One row on its own.
template <records::Record T>
Result<T> read_row(const db::Row& row) {
  return ColumnReader<T>(row.names()).read(row);
}

// The listing id of a row that could not be read, for the message that reports
// it: the `id` column's text, or "?".
std::string row_id_for_report(const db::Row& row);

}  // namespace kerbonix::db
