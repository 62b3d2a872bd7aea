#include "app/run.hpp"

namespace kerbonix::app {

int run(int, char**) { return 0; }

}  // namespace kerbonix::app
