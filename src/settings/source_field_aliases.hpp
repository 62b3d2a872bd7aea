#pragma once
// The setting `resolver_source_field_aliases_json`: per source, which of the
// source's own fields feed each target field. Stored as compact JSON
// {"<source>": {"<target field key>": ["<alias>", ...]}}.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::settings {

inline constexpr std::string_view kSourceFieldAliasesSettingKey = "resolver_source_field_aliases_json";

// Source key → target field key → aliases in order; nothing empty, no alias
// twice in one list.
using SourceFieldAliases = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// Never fails: text that is not a JSON object gives the empty map, and parts
// of the wrong shape are skipped.
SourceFieldAliases parse_source_field_aliases(std::string_view text);
std::string serialize_source_field_aliases(const SourceFieldAliases& aliases);

}  // namespace kerbonix::settings
