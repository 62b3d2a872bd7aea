#include "platform/process_tag.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace kerbonix::platform {

namespace {

template <class T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The process's start in clock ticks after boot: field 22 of its stat line,
// counted after the name in parentheses, which may hold spaces and ')'.
std::optional<std::uint64_t> start_ticks(std::string_view pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  if (!in) return std::nullopt;
  const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(line).substr(name_end + 1);
  constexpr int kFieldsBeforeStart = 19;  // state (field 3) to itrealvalue (field 21)
  for (int field = 0; field < kFieldsBeforeStart; ++field) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    rest.remove_prefix(std::min(rest.find(' '), rest.size()));
  }
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  return whole_number<std::uint64_t>(rest.substr(0, rest.find_first_of(" \n")));
}

}  // namespace

const std::string& current_process_tag() {
  static const std::string tag = [] {
    const std::string pid = std::to_string(::getpid());
    return fmt::format("{}-{}", pid, start_ticks(pid).value_or(0));
  }();
  return tag;
}

std::optional<bool> tagged_process_runs(std::string_view tag) {
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = tag.substr(0, dash);
  const auto pid_number = whole_number<std::int32_t>(pid);
  const auto ticks = whole_number<std::uint64_t>(tag.substr(dash + 1));
  if (!pid_number || *pid_number <= 0 || !ticks) return std::nullopt;
  if (!start_ticks("self")) return true;
  return start_ticks(std::to_string(*pid_number)) == ticks;
}

}  // namespace kerbonix::platform
