#include "db/startup.hpp"

#include <sys/stat.h>

#include "app/app_state.hpp"
#include "app/environment.hpp"
#include "platform/app_handle.hpp"

namespace kerbonix::db {

// Minimal start-up: the data directory and the main pool. The full sequence
// (migrations, schema, seeding, diagnostics) replaces this body.
Result<std::shared_ptr<AppState>> initialize_database(platform::AppHandle& app) {
  auto dir = TRY(app::resolve_app_data_dir(app));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  ::chmod(dir.c_str(), 0700);
  auto pool = Pool::open(dir / "kerbonix.db", OpenOptions{}, PoolOptions{});
  if (!pool) return fail(pool.error().message);
  auto state = std::make_shared<AppState>();
  state->db = *pool;
  return state;
}

}  // namespace kerbonix::db
