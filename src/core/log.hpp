#pragma once
// Lines for standard error, through one logger that writes each exactly as
// given plus a newline (no time or level prefix: the texts are part of what the
// program says, and tests read some of them). spdlog stays inside log.cpp.

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace kerbonix {

// Into a pipe or socket that is full, a line is dropped and counted rather
// than waited for (the default): a long-running face whose standard error
// nobody reads must not stop. A command-line run that says everything it has
// to say, however slowly it is read, asks for waiting instead. Process-wide.
void set_log_waits_for_reader(bool wait);

void log_debug(std::string_view line);
void log_info(std::string_view line);
void log_warn(std::string_view line);
void log_error(std::string_view line);

template <class... Args>
void log_debug(fmt::format_string<Args...> format, Args&&... args) {
  log_debug(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

template <class... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
  log_info(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

template <class... Args>
void log_warn(fmt::format_string<Args...> format, Args&&... args) {
  log_warn(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

template <class... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
  log_error(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace kerbonix
