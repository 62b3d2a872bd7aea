#pragma once
// Database start-up: turns the data folder into a ready AppState.

#include <memory>

#include "core/result.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
}  // namespace kerbonix

namespace kerbonix::startup {

// Opens (or creates), migrates, repairs and seeds the databases; the error is the
// start-up error text shown in the failure dialog.
Result<std::shared_ptr<AppState>> initialize_database(platform::AppHandle& app);

}  // namespace kerbonix::startup
