#pragma once
// The values of one stored event that its derived rows (attributes, flow step)
// copy from it.

#include <cstdint>
#include <optional>
#include <string>

namespace kerbonix::diagnostic_log {

struct DiagnosticEventRow {
  std::string session_id;
  std::int64_t seq = 0;
  std::string ts;
  std::string workflow;
  std::string event;
  std::string category;
  std::optional<std::string> listing_id;
  std::optional<std::string> source_kind;
  std::optional<std::string> run_id;
  std::optional<std::string> field_path;
  std::string created_at;  // written into every derived row
};

}  // namespace kerbonix::diagnostic_log
