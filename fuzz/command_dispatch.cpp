// Fuzzed arguments dispatched to the command table: the first byte picks the
// command, the rest is its argument text. Nothing is managed, so each body
// stops after its arguments were read (or where it first needs the state).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/invoke_args.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kerbonix::fuzz::InertAppHandle app;
  static const auto& table = kerbonix::app::command_table();
  static const std::vector<std::string_view> names = table.names();
  const auto [index, rest] = kerbonix::fuzz::choose(kerbonix::fuzz::as_text(data, size), names.size());
  auto args = kerbonix::app::parse_invoke_args(rest);
  if (!args) return 0;
  kerbonix::app::run_command(table, app, names[index], *args, [](bool, kerbonix::app::CommandAnswer) {});
  return 0;
}
