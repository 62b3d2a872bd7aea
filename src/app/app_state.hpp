#pragma once
// The one managed state of the program, built at the end of start-up.

#include "db/sqlite.hpp"

namespace kerbonix {

struct AppState {
  db::PoolPtr db;
  db::PoolPtr diagnostics_db;
};

}  // namespace kerbonix
