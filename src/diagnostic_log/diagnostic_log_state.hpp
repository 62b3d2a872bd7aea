#pragma once
// What the diagnostic log keeps in the app.

#include <atomic>
#include <memory>

namespace kerbonix {
struct AppState;
}

namespace kerbonix::diagnostic_log {

struct DiagnosticLogState {
  // Set while this app's attribute index maintenance runs; the run holds it
  // too and clears it when it ends.
  std::shared_ptr<std::atomic<bool>> attribute_maintenance_running = std::make_shared<std::atomic<bool>>(false);
};

// The app's diagnostic log state, made on first use.
DiagnosticLogState& diagnostic_log_state(const AppState& state);

}  // namespace kerbonix::diagnostic_log
