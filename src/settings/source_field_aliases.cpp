/*
 * Keeps the per-source alias table as one JSON setting and edits it by read, change and write.
 * Parsing turns the stored text into a map with normalised keys, dropping what it can't use, and
 * serialising turns that map back into text. Upserts and deletes check and normalise their
 * arguments first, then pass a small change function to one shared routine, which holds the edit
 * mutex and afterwards announces the change. Listing skips that map and returns the stored JSON
 * itself.
 */
#include "settings/source_field_aliases.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "core/unicode_case.hpp"
#include "common/canonical_json.hpp"
#include "settings/settings_state.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::settings {

namespace {

// The aliases a target's value gives, in order, without empties or repeats.
std::vector<std::string> read_aliases(const Json& value) {
  std::vector<std::string> aliases;
  const auto take = [&](const Json& element) {
    if (!element.is_string()) return;
    // Repeats are judged on the normalised key, so two spellings that normalise alike leave one
    // alias, at the place of the first.
    std::string alias = item_specifics::normalize_item_specific_key(element.get_ref<const std::string&>());
    if (alias.empty() || std::find(aliases.begin(), aliases.end(), alias) != aliases.end()) return;
    aliases.push_back(std::move(alias));
  };
  if (value.is_string()) {
    take(value);
  } else if (value.is_array()) {
    for (const Json& element : value) take(element);
  }
  return aliases;
}

// Has to fold names the way parse_source_field_aliases does; otherwise an edit would miss the
// stored entry and add a second one beside it.
std::string normalize_alias_source(std::string_view source) {
  return unicode_lowercase(trim_unicode_whitespace(source));
}

// Reads, changes and writes the setting under the app's edit mutex, then
// announces it.
template <class Change>
Result<void> edit_source_field_aliases(platform::AppHandle& app, const AppState& state, Change&& change) {
  {
    // Held from the read to the write, since two overlapping edits would both start from the same
    // text and the later write would drop the earlier change. A failed read or write returns from
    // here, so nothing is announced.
    std::lock_guard hold(settings_state(state).source_field_alias_edits);
    db::Pool& pool = *state.db;
    const std::optional<std::string> stored = TRY(services::read_setting_value(pool, kSourceFieldAliasesSettingKey));
    SourceFieldAliases aliases = parse_source_field_aliases(stored.value_or("{}"));
    change(aliases);
    TRY_VOID(services::write_setting_value(pool, kSourceFieldAliasesSettingKey,
                                           serialize_source_field_aliases(aliases)));
  }
  // An error here comes after the write, so the caller can get a failure although the new value is
  // stored.
  return services::emit_resolution_settings_changed(app);
}

}  // namespace

SourceFieldAliases parse_source_field_aliases(std::string_view text) {
  SourceFieldAliases out;
  // The parser hands objects over with their members in ascending name order,
  // so a later spelling of the same source or target replaces an earlier one.
  auto parsed = records::parse_json_text(text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [name, targets] : parsed->items()) {
    std::string source = unicode_lowercase(trim_unicode_whitespace(name));
    if (source.empty() || !targets.is_object()) continue;
    std::map<std::string, std::vector<std::string>> by_target;
    for (const auto& [target_name, value] : targets.items()) {
      std::string target = item_specifics::normalize_item_specific_key(target_name);
      if (target.empty()) continue;
      std::vector<std::string> aliases = read_aliases(value);
      if (aliases.empty()) continue;
      by_target.insert_or_assign(std::move(target), std::move(aliases));
    }
    if (by_target.empty()) continue;
    // Replaces the whole target map and merges nothing: of "EBAY" and "ebay" the second sorts
    // later, so only its targets remain. A spelling left without usable targets was skipped above
    // and replaces nothing.
    out.insert_or_assign(std::move(source), std::move(by_target));
  }
  return out;
}

std::string serialize_source_field_aliases(const SourceFieldAliases& aliases) {
  Json root = Json::object();
  for (const auto& [source, targets] : aliases) {
    Json& by_target = root[source] = Json::object();
    for (const auto& [target, list] : targets) {
      Json& items = by_target[target] = Json::array();
      for (const auto& alias : list) items.push_back(alias);
    }
  }
  return records::json_text(root);
}

Result<Json> list_source_field_aliases(db::Pool& pool) {
  const std::optional<std::string> stored = TRY(services::read_setting_value(pool, kSourceFieldAliasesSettingKey));
  auto parsed = records::parse_json_text(stored.value_or("{}"));
  if (!parsed) return Json::object();
  return common::canonicalize_json_value(std::move(*parsed));
}

Result<void> upsert_source_field_alias(platform::AppHandle& app, const AppState& state, std::string_view source,
                                       std::string_view target_field, const std::vector<std::string>& aliases) {
  std::string source_key = normalize_alias_source(source);
  if (source_key.empty()) return fail(std::string("Source is required."));
  std::string target = item_specifics::normalize_item_specific_key(target_field);
  if (target.empty()) return fail(std::string("Target field is required."));
  // Wrapped as a JSON array, the caller's list goes through the same filter as stored text.
  std::vector<std::string> list = read_aliases(Json(aliases));
  if (list.empty()) return fail(std::string("Provide at least one alias."));
  return edit_source_field_aliases(app, state, [&](SourceFieldAliases& all) {
    all[source_key].insert_or_assign(std::move(target), std::move(list));
  });
}

Result<void> delete_source_field_alias(platform::AppHandle& app, const AppState& state, std::string_view source,
                                       std::string_view target_field) {
  const std::string source_key = normalize_alias_source(source);
  const std::string target = item_specifics::normalize_item_specific_key(target_field);
  if (source_key.empty() || target.empty()) return {};
  return edit_source_field_aliases(app, state, [&](SourceFieldAliases& all) {
    auto found = all.find(source_key);
    if (found == all.end()) return;
    // Erasing an absent target is a no-op. The source goes with its last target, so that no empty
    // object is stored for it.
    found->second.erase(target);
    if (found->second.empty()) all.erase(found);
  });
}

}  // namespace kerbonix::settings
