#pragma once
// Completion of the selection authority documents that earlier builds and the
// back-fills stored: selections without a use origin get one, and an empty
// selected-evidence list is rebuilt from the stored snapshot's evidence.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::db::schema {

class SchemaPass;

// The completed document for one stored authority and its results row's
// snapshot, or nothing when the stored document stays as it is (it is already
// complete, or it does not decode). Fails only when the JSON writer does.
Result<std::optional<std::string>> complete_selection_authority_json(std::string_view authority_json,
                                                                     std::string_view snapshot_json);

// Runs the completion over every authority row that has its results row, in
// the one pass that finds its repair row missing.
Result<void> complete_stored_selection_authorities(SchemaPass& pass);

}  // namespace kerbonix::db::schema
