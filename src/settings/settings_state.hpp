#pragma once
// What settings keep in the app between commands.

#include <mutex>

namespace kerbonix {
struct AppState;
}

namespace kerbonix::settings {

struct SettingsState {
  // The source field alias edits read the whole setting and write it back
  // whole; one at a time, so two edits arriving together never drop each
  // other's change.
  std::mutex source_field_alias_edits;
};

// The app's settings state, made on first use.
SettingsState& settings_state(const AppState& state);

}  // namespace kerbonix::settings
