#pragma once
// Fills the app's ports (services/app_ports.hpp) with the engines' up-calls.

namespace kerbonix {
struct AppState;
}

namespace kerbonix::startup {

// Background provenance refreshes recompute and store the projection,
// resolving the listing's fields through the app's resolution cache; the
// background field confidence refreshes build tables with the app's table
// cache and in-flight builds, as the table command does.
void fill_app_ports(AppState& state);

}  // namespace kerbonix::startup
