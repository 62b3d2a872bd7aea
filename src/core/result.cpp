#include "core/result.hpp"

#include <cstdio>
#include <cstdlib>

namespace kerbonix {

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kerbonix
