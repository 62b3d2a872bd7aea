#include "core/result.hpp"

#include <cstdlib>

#include "core/log.hpp"

namespace kerbonix {

[[noreturn]] void fatal(std::string_view message) {
  log_error("fatal: {}", message);  // written and flushed before the end
  std::abort();
}

}  // namespace kerbonix
