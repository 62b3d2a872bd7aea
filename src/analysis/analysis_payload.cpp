/*
 * Builds the JSON an analysis sends and the text that keeps it beside its answer. Structs are
 * filled in, the field tables below name their JSON keys, and the encoded result is put in
 * canonical order. Finished options go into the payload, and the finished payload goes into the
 * stored analysis. Shaping the schema is a separate step that edits the caller's object in place,
 * so it has to come before the payload, which takes a copy.
 */
#include "analysis/analysis_payload.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "records/encode.hpp"

namespace kerbonix::analysis {
namespace {

constexpr const char* kSchemaPlaceholder = "string";

// The file name alone: the cloud needs a label for each photo, not where it lives.
std::string image_label(const std::string& path) {
  // "photos/a.jpg" gives "a.jpg"; a path without a file name part comes back as it is.
  std::filesystem::path name = std::filesystem::path(path).filename();
  return name.empty() ? path : name.string();
}

// What an analysis request sends: its options, its photos and its template.
// Every object of it is put in canonical order once built.
struct AnalysisOptions {
  std::optional<std::string> category;
  std::vector<std::string> item_specifics;
  std::string language;
};

struct AnalysisImage {
  std::string hash;
  std::string path;
};

struct AnalysisTemplate {
  std::string ai_prompt;
  Json ai_schema;
  std::string name;
};

struct AnalysisPayload {
  std::vector<std::string> image_paths;
  std::vector<AnalysisImage> images;
  Json options;
  AnalysisTemplate analysis_template;
};

// A stored analysis: the request as sent and the answer as read.
struct StoredAnalysis {
  Json request;
  Json response;
};

}  // namespace
}  // namespace kerbonix::analysis

namespace kerbonix::records {
// Specialisations must stand in the namespace of their primary template and ahead of the first
// encode of their type, which is why the analysis namespace is closed here and opened again below.
template <>
inline constexpr auto kFields<analysis::AnalysisOptions> =
    fields("AnalysisOptions", field("category", &analysis::AnalysisOptions::category, omit_if_none),
           field("item_specifics", &analysis::AnalysisOptions::item_specifics, omit_if_empty),
           field("language", &analysis::AnalysisOptions::language));
template <>
inline constexpr auto kFields<analysis::AnalysisImage> = fields(
    "AnalysisImage", field("hash", &analysis::AnalysisImage::hash), field("path", &analysis::AnalysisImage::path));
template <>
inline constexpr auto kFields<analysis::AnalysisTemplate> =
    fields("AnalysisTemplate", field("ai_prompt", &analysis::AnalysisTemplate::ai_prompt),
           field("ai_schema", &analysis::AnalysisTemplate::ai_schema),
           field("name", &analysis::AnalysisTemplate::name));
// The member is called analysis_template because template is a C++ keyword; the JSON key is still
// "template".
template <>
inline constexpr auto kFields<analysis::AnalysisPayload> =
    fields("AnalysisPayload", field("image_paths", &analysis::AnalysisPayload::image_paths),
           field("images", &analysis::AnalysisPayload::images),
           field("options", &analysis::AnalysisPayload::options),
           field("template", &analysis::AnalysisPayload::analysis_template));
template <>
inline constexpr auto kFields<analysis::StoredAnalysis> =
    fields("StoredAnalysis", field("request", &analysis::StoredAnalysis::request),
           field("response", &analysis::StoredAnalysis::response));
}  // namespace kerbonix::records

namespace kerbonix::analysis {

// A schema that already has "lot_items" only gets that list repaired; otherwise one item is built
// from the schema's own fields. An empty schema ends as {"lot_items": [{"item_specifics": {}}]}.
void shape_lot_items_schema(Json& schema) {
  if (!schema.is_object()) schema = Json::object();
  if (auto lot = schema.find("lot_items"); lot != schema.end()) {
    Json& items = *lot;
    if (items.is_array() && items.empty()) {
      items.push_back(Json{{"tracklist", kSchemaPlaceholder}});
    } else if (!items.is_array()) {
      // A value that is no list, null included, is replaced by [{}]; the loop below then adds the
      // track list, so it ends like an empty list: [{"tracklist": "string"}].
      items = Json::array({Json::object()});
    }
    for (Json& item : items) {
      // Items that are not objects, and track lists already there, stay as they are.
      if (item.is_object() && !item.contains("tracklist")) item["tracklist"] = kSchemaPlaceholder;
    }
    return;
  }
  Json item = Json::object();
  // For these three only the key's presence counts and the placeholder is written, whatever the
  // schema holds there; specifics and product details are copied with their whole structure.
  if (schema.contains("title")) item["title"] = kSchemaPlaceholder;
  if (schema.contains("description")) item["description"] = kSchemaPlaceholder;
  if (schema.contains("tracklist")) item["tracklist"] = kSchemaPlaceholder;
  auto specifics = schema.find("item_specifics");
  item["item_specifics"] = specifics != schema.end() ? *specifics : Json::object();
  if (auto details = schema.find("product_details"); details != schema.end()) item["product_details"] = *details;
  schema["lot_items"] = Json::array({std::move(item)});
}

Json build_analysis_options(const std::optional<std::string>& category_text,
                            const std::vector<std::string>& category_aspect_names) {
  return common::canonicalize_json_value(records::encode(
      AnalysisOptions{.category = category_text, .item_specifics = category_aspect_names, .language = "en"}));
}

Json build_analysis_payload(const std::string& template_name, const std::string& prompt, const Json& schema,
                            const std::vector<kerboai::PreparedAnalysisImage>& images, const Json& options) {
  AnalysisPayload payload{.options = options,
                          .analysis_template = {.ai_prompt = prompt, .ai_schema = schema, .name = template_name}};
  // Both lists grow together, so entry i of each names the same photo. The label is copied into
  // the first and moved into the second; the other way round the first would get a moved-from
  // string.
  for (const auto& image : images) {
    std::string label = image_label(image.path);
    payload.image_paths.push_back(label);
    payload.images.push_back({.hash = image.key, .path = std::move(label)});
  }
  return common::canonicalize_json_value(records::encode(payload));
}

std::string build_stored_analysis_json(const Json& payload, const kerboai::AnalyzeResponse& analysis) {
  // Converting the answer happens inside the try as well, so a standard exception from it, from
  // encoding or from writing the text ends in the same empty string.
  try {
    return common::canonical_json_string(records::encode(
        StoredAnalysis{.request = payload, .response = kerboai::analyze_response_to_json_value(analysis)}));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kerbonix::analysis
