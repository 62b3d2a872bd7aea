/*
 * Reaches the shared settings state through the engines of the app state.
 */
#include "settings/settings_state.hpp"

#include "services/app_state.hpp"

namespace kerbonix::settings {

SettingsState& settings_state(const AppState& state) { return state.engines->settings.get(); }

}  // namespace kerbonix::settings
