#pragma once
// The one JSON object every KerboAI analysis sends: the template's name, the
// prompt, the response schema, the photos and a few options. The request digest
// covers it and the listing keeps it beside the answer. Photos travel by base
// name and content key only; local paths never leave the machine. Pure; nothing
// here fails.

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/request_keys.hpp"

namespace kerbonix::analysis {

// Makes room for several items in the answer: a "lot_items" list whose item
// mirrors the schema's own title, description, track list and details. The
// schema is an object afterwards.
void shape_lot_items_schema(Json& schema);

// {"language": "en"} with the category text and the category's aspect names
// when there are any.
Json build_analysis_options(const std::optional<std::string>& category_text,
                            const std::vector<std::string>& category_aspect_names);

// Every object in ascending key order, so equal requests give equal text.
Json build_analysis_payload(const std::string& template_name, const std::string& prompt, const Json& schema,
                            const std::vector<kerboai::PreparedAnalysisImage>& images, const Json& options);

// The compact text of {"request": payload, "response": answer} kept in the
// listing's analysis columns; empty when it can't be written.
std::string build_stored_analysis_json(const Json& payload, const kerboai::AnalyzeResponse& analysis);

}  // namespace kerbonix::analysis
