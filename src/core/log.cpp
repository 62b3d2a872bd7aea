#include "core/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>

namespace kerbonix {

namespace {

spdlog::logger& stderr_logger() {
  // Never destroyed: threads still running while the process exits may log.
  static spdlog::logger* const logger = [] {
    auto* made = new spdlog::logger("kerbonix", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    made->set_pattern("%v");
    made->set_level(spdlog::level::info);
    return made;
  }();
  return *logger;
}

// The line is written as it stands, never read as a format string. The sink
// writes and flushes each line under its lock, so lines of different threads
// never interleave.
void log_line(spdlog::level::level_enum level, std::string_view line) {
  stderr_logger().log(level, spdlog::string_view_t(line.data(), line.size()));
}

}  // namespace

void log_info(std::string_view line) { log_line(spdlog::level::info, line); }
void log_warn(std::string_view line) { log_line(spdlog::level::warn, line); }
void log_error(std::string_view line) { log_line(spdlog::level::err, line); }

}  // namespace kerbonix
