/*
 * Hands out the diagnostic log state held by the app's engines, by reference.
 */
#include "diagnostic_log/diagnostic_log_state.hpp"

#include "services/app_state.hpp"

namespace kerbonix::diagnostic_log {

DiagnosticLogState& diagnostic_log_state(const AppState& state) { return state.engines->diagnostic_log.get(); }

}  // namespace kerbonix::diagnostic_log
