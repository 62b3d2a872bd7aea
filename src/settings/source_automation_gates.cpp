/*
 * Works out which sources a listing can use, and for which of them automatic scoring and automatic
 * use are on. Availability comes from the listing's override or, failing that, from its template,
 * and travels in the gates beside the plain on/off value of each kind and source.
 * automation_gate_enabled combines the two, because kerboai can be on through other available
 * sources. Ask that function, as the map alone does not give the full answer.
 */
#include "settings/source_automation_gates.hpp"

#include <nlohmann/json.hpp>

#include "common/setting_words.hpp"
#include "settings/automation_setting_reads.hpp"

namespace kerbonix::settings {

namespace {

constexpr std::string_view kAvailabilityMember = "__listing_source_availability";

std::string_view master_key(AutomationGateKind kind) {
  return kind == AutomationGateKind::auto_score ? "source_panel_auto_score_enabled" : "source_panel_auto_use_enabled";
}

std::string per_source_key(AutomationGateKind kind, SourceId source) {
  return std::string(source_id_text(source)) +
         (kind == AutomationGateKind::auto_score ? "_auto_score_enabled" : "_auto_use_enabled");
}

std::optional<std::string_view> value_of(const AutomationSettingValues& settings, std::string_view key) {
  auto it = settings.find(std::string(key));
  if (it == settings.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool gate_of(const SourceAutomationGates& gates, AutomationGateKind kind, SourceId source) {
  auto it = gates.gates.find({kind, source});
  return it != gates.gates.end() && it->second;
}

}  // namespace

// No answer and an empty answer differ. Missing text, broken JSON or a value that is not an array
// gives nullopt, which lets the caller fall back, while [] gives an empty set that stands. Unknown
// ids and entries that are not text are skipped.
std::optional<SourceAvailability> parse_source_id_set_json(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  Json parsed = Json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  SourceAvailability out;
  for (const auto& entry : parsed) {
    if (!entry.is_string()) continue;
    if (auto source = parse_source_id(entry.get_ref<const std::string&>())) out.insert(*source);
  }
  return out;
}

// A readable override replaces the template's list and is not merged with it: an override of []
// leaves kerboai alone, even if the template names more sources. An override without the member,
// or with one that is not an array, falls back to the template.
SourceAvailability resolve_listing_source_availability(std::optional<std::string_view> template_services,
                                                       std::optional<std::string_view> listing_override) {
  std::optional<SourceAvailability> chosen;
  if (listing_override) {
    Json parsed = Json::parse(*listing_override, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
      auto member = parsed.find(kAvailabilityMember);
      if (member != parsed.end()) chosen = parse_source_id_set_json(member->dump());
    }
  }
  if (!chosen) chosen = parse_source_id_set_json(template_services).value_or(SourceAvailability{});
  chosen->insert(SourceId::kerboai);
  return *chosen;
}

bool is_source_available_for_listing(std::optional<std::string_view> template_services,
                                     std::optional<std::string_view> listing_override, SourceId source) {
  return resolve_listing_source_availability(template_services, listing_override).contains(source);
}

// An empty optional means that there is no such listing. A listing without a template still gives
// a row through the left join, and with no override either it ends up with kerboai only.
Result<std::optional<SourceAvailability>> query_listing_source_availability(db::Connection& conn,
                                                                            std::string_view listing_id) {
  auto row = TRY(conn.query_one(
      "SELECT l.field_sources_override_json AS listing_override_json, t.services_json AS template_services_json\n"
      "  FROM listings l LEFT JOIN templates t ON t.id = l.template_id\n"
      " WHERE l.id = ?1\n"
      " LIMIT 1",
      listing_id));
  if (!row) return std::optional<SourceAvailability>();
  auto override_text = TRY(row->nullable_text("listing_override_json"));
  auto services_text = TRY(row->nullable_text("template_services_json"));
  return std::optional<SourceAvailability>(resolve_listing_source_availability(services_text, override_text));
}

Result<std::optional<SourceAvailability>> load_listing_source_availability(db::Pool& pool,
                                                                           std::string_view listing_id) {
  auto conn = TRY(pool.acquire());
  return query_listing_source_availability(*conn, listing_id);
}

SourceAutomationGates build_source_automation_gates(const AutomationSettingValues& settings,
                                                    const SourceAvailability& availability) {
  SourceAutomationGates out;
  out.per_source_scope = is_per_source_automation_scope(settings);
  for (AutomationGateKind kind : {AutomationGateKind::auto_score, AutomationGateKind::auto_use}) {
    const bool master = common::parse_bool_setting(value_of(settings, master_key(kind)), false);
    for (SourceId source : kGateSourceOrder) {
      // Wikipedia is never scored automatically, whatever the master or its own switch says.
      const bool never = kind == AutomationGateKind::auto_score && source == SourceId::wikipedia;
      bool gate = master;
      if (never) {
        gate = false;
      } else if (out.per_source_scope) {
        // In per-source scope a source's own setting beats the master in both directions. Where it
        // is not set the master stands, so with the master on, an unset source is on.
        if (auto own = value_of(settings, per_source_key(kind, source))) gate = common::parse_bool_setting(own, false);
      }
      out.gates[{kind, source}] = gate;
    }
  }
  out.availability = availability;
  return out;
}

// A gate that is on answers at once, without a look at availability, so callers who care must
// check that themselves. Otherwise only kerboai in per-source scope can still be on, when another
// available source has the same kind on. For auto use its auto score must be on as well: with only
// another source's auto use on, the answer is no. The recursion goes one level deep, because the
// auto_score case returns before it.
bool automation_gate_enabled(const SourceAutomationGates& gates, AutomationGateKind kind, SourceId source) {
  if (gate_of(gates, kind, source)) return true;
  if (source != SourceId::kerboai || !gates.per_source_scope) return false;
  bool other_on = false;
  for (SourceId other : kGateSourceOrder) {
    if (other == SourceId::kerboai) continue;
    if (kind == AutomationGateKind::auto_score && other == SourceId::wikipedia) continue;
    if (!gates.availability.contains(other)) continue;
    if (gate_of(gates, kind, other)) {
      other_on = true;
      break;
    }
  }
  if (!other_on) return false;
  if (kind == AutomationGateKind::auto_score) return true;
  return automation_gate_enabled(gates, AutomationGateKind::auto_score, SourceId::kerboai);
}

// Both reads use the one connection, so inside a caller's transaction they see the same state. For
// an unknown listing the availability is empty, and kerboai cannot be switched on through other
// sources.
Result<SourceAutomationGates> load_source_automation_gates_on_connection(db::Connection& conn,
                                                                         std::string_view listing_id) {
  auto settings = TRY(query_automation_setting_values(conn, listing_id, kSourceAutomationGateKeys));
  auto availability = TRY(query_listing_source_availability(conn, listing_id));
  return build_source_automation_gates(settings, availability.value_or(SourceAvailability{}));
}

}  // namespace kerbonix::settings
