#pragma once
// The setting `resolver_source_field_aliases_json`: per source, which of the
// source's own fields feed each target field. Stored as compact JSON
// {"<source>": {"<target field key>": ["<alias>", ...]}}.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::settings {

inline constexpr std::string_view kSourceFieldAliasesSettingKey = "resolver_source_field_aliases_json";

// Source key → target field key → aliases in order; nothing empty, no alias
// twice in one list.
using SourceFieldAliases = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// Never fails: text that is not a JSON object gives the empty map, and parts
// of the wrong shape are skipped.
SourceFieldAliases parse_source_field_aliases(std::string_view text);
std::string serialize_source_field_aliases(const SourceFieldAliases& aliases);

// The stored value as it is (any JSON, object keys sorted at every depth); no
// value or text that is not JSON reads as {}.
Result<Json> list_source_field_aliases(db::Pool& pool);

// Replaces the target field's whole alias list for the source. The source is
// trimmed and lower-cased, the target and the aliases normalised as item
// specific keys; empty aliases and repeats are dropped. Announces a settings
// change that affects resolution. Edits of one app take turns.
Result<void> upsert_source_field_alias(platform::AppHandle& app, const AppState& state, std::string_view source,
                                       std::string_view target_field, const std::vector<std::string>& aliases);

// Removes the target field from the source, and the source once it has none
// left. A blank source or target does nothing at all; otherwise the setting is
// rewritten and the change announced even when there was nothing to remove.
Result<void> delete_source_field_alias(platform::AppHandle& app, const AppState& state, std::string_view source,
                                       std::string_view target_field);

}  // namespace kerbonix::settings
