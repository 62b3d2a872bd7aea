/*
 * Connects the app state's ports to the resolution code by storing a projection resolver, a
 * projection runner and a confidence table provider.
 */
#include "startup/app_ports.hpp"

#include <memory>

#include "resolution/provenance/projections.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"

namespace kerbonix::startup {

void fill_app_ports(AppState& state) {
  // The ports object must exist before this call, which assigns three of its members and creates
  // no ports itself.
  services::AppPorts& ports = *state.ports;
  ports.projection_resolution = std::make_shared<const resolution::provenance::ProjectionResolution>(
      resolution::runs::cached_projection_resolution(resolution::runs::resolution_runs_state(state).resolution_cache));
  ports.provenance_projection_runner = resolution::provenance::provenance_projection_runner();
  ports.field_confidence_table_provider = resolution::runs::field_confidence_table_provider();
}

}  // namespace kerbonix::startup
