#pragma once
// Which sources a listing may use, and whether automation may score or use
// each source's candidates on its own. KerboAI is always available; in
// per-source scope its gates also open when another available source's do.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "settings/automation_settings.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::settings {

using SourceAvailability = std::set<SourceId>;

enum class AutomationGateKind : std::uint8_t { auto_score, auto_use };

// The order gates are built in and KerboAI's fallback looks at the others.
inline constexpr std::array<SourceId, 6> kGateSourceOrder = {SourceId::kerboai,   SourceId::discogs,
                                                             SourceId::bestbuy,   SourceId::wikipedia,
                                                             SourceId::wikidata,  SourceId::ebay};

struct SourceAutomationGates {
  std::map<std::pair<AutomationGateKind, SourceId>, bool> gates;  // all 12 present
  SourceAvailability availability;
  bool per_source_scope = true;
};

// The sources of a JSON array text (unknown and non-text entries skipped);
// none for no text, bad JSON or anything but an array.
std::optional<SourceAvailability> parse_source_id_set_json(std::optional<std::string_view> text);

// The listing's "__listing_source_availability" list when its override holds
// one as an array, else the template's services; KerboAI added.
SourceAvailability resolve_listing_source_availability(std::optional<std::string_view> template_services,
                                                       std::optional<std::string_view> listing_override);

bool is_source_available_for_listing(std::optional<std::string_view> template_services,
                                     std::optional<std::string_view> listing_override, SourceId source);

// None when the listing has no row.
Result<std::optional<SourceAvailability>> query_listing_source_availability(db::Connection& conn,
                                                                            std::string_view listing_id);
Result<std::optional<SourceAvailability>> load_listing_source_availability(db::Pool& pool,
                                                                           std::string_view listing_id);

SourceAutomationGates build_source_automation_gates(const AutomationSettingValues& settings,
                                                    const SourceAvailability& availability);

bool automation_gate_enabled(const SourceAutomationGates& gates, AutomationGateKind kind, SourceId source);

// The listing's gate settings and availability (empty for a listing without a
// row) on the caller's connection.
Result<SourceAutomationGates> load_source_automation_gates_on_connection(db::Connection& conn,
                                                                         std::string_view listing_id);

}  // namespace kerbonix::settings
