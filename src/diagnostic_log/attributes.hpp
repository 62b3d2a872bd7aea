#pragma once
// The event attribute index: selected scalar members of an event's payload kept
// as typed rows of diagnostic_log_event_attributes, so events can be found by
// payload values with plain SQL.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/sqlite.hpp"
#include "diagnostic_log/event_row.hpp"

namespace kerbonix::diagnostic_log {

inline constexpr std::string_view kEventAttributeExtractorVersion = "3";
inline constexpr std::size_t kMaxAttributesPerEvent = 120;
inline constexpr int kMaxAttributeDepth = 8;
inline constexpr std::size_t kMaxAttributeTextChars = 240;
inline constexpr std::size_t kAttributeInsertChunkRows = 1000;

struct AttributeNumber {
  double value = 0;
  std::string unit;
};

struct DiagnosticEventAttribute {
  std::string attribute_path;
  std::string attribute_name;
  std::variant<AttributeNumber, std::string, bool> value;
};

std::string normalize_attribute_name(std::string_view key);
bool should_index_attribute(std::string_view path, std::string_view name);
std::string_view numeric_attribute_unit(std::string_view name);
std::vector<DiagnosticEventAttribute> extract_event_attributes(const nlohmann::json& payload);

// Replaces one event's attribute rows on the caller's connection.
db::DbResult<void> replace_attributes_of_event(db::Connection& conn, const DiagnosticEventRow& event,
                                               std::span<const DiagnosticEventAttribute> attributes);

struct EventAttributesItem {
  const DiagnosticEventRow* event;
  const std::vector<DiagnosticEventAttribute>* attributes;
};

// Replaces the attribute rows of several events of one session on the
// caller's connection: one delete, then inserts of at most 1000 rows each.
db::DbResult<void> replace_event_attributes(db::Connection& conn, std::string_view session_id,
                                            std::span<const EventAttributesItem> items);

}  // namespace kerbonix::diagnostic_log
