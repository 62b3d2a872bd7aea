// A command's arguments as the command line and the bridge read them.
#include <cstddef>
#include <cstdint>

#include "app/invoke_args.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto args = kerbonix::app::parse_invoke_args(kerbonix::fuzz::as_text(data, size));
  if (args) (void)args->to_json().dump();
  return 0;
}
