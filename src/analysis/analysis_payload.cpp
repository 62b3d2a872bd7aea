#include "analysis/analysis_payload.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"

namespace kerbonix::analysis {
namespace {

constexpr const char* kSchemaPlaceholder = "string";

// The file name alone: the cloud needs a label for each photo, not where it lives.
std::string image_label(const std::string& path) {
  std::filesystem::path name = std::filesystem::path(path).filename();
  return name.empty() ? path : name.string();
}

}  // namespace

void shape_lot_items_schema(Json& schema) {
  if (!schema.is_object()) schema = Json::object();
  if (auto lot = schema.find("lot_items"); lot != schema.end()) {
    Json& items = *lot;
    if (items.is_array() && items.empty()) {
      items.push_back(Json{{"tracklist", kSchemaPlaceholder}});
    } else if (!items.is_array()) {
      items = Json::array({Json::object()});
    }
    for (Json& item : items) {
      if (item.is_object() && !item.contains("tracklist")) item["tracklist"] = kSchemaPlaceholder;
    }
    return;
  }
  Json item = Json::object();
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
  Json options = Json::object();
  if (category_text) options["category"] = *category_text;
  if (!category_aspect_names.empty()) options["item_specifics"] = category_aspect_names;
  options["language"] = "en";
  return common::canonicalize_json_value(std::move(options));
}

Json build_analysis_payload(const std::string& template_name, const std::string& prompt, const Json& schema,
                            const std::vector<kerboai::PreparedAnalysisImage>& images, const Json& options) {
  Json paths = Json::array();
  Json entries = Json::array();
  for (const auto& image : images) {
    std::string label = image_label(image.path);
    paths.push_back(label);
    entries.push_back(Json{{"hash", image.key}, {"path", std::move(label)}});
  }
  Json payload = Json::object();
  payload["image_paths"] = std::move(paths);
  payload["images"] = std::move(entries);
  payload["options"] = options;
  payload["template"] = Json{{"ai_prompt", prompt}, {"ai_schema", schema}, {"name", template_name}};
  return common::canonicalize_json_value(std::move(payload));
}

std::string build_stored_analysis_json(const Json& payload, const kerboai::AnalyzeResponse& analysis) {
  try {
    Json stored = Json::object();
    stored["request"] = payload;
    stored["response"] = kerboai::analyze_response_to_json_value(analysis);
    return common::canonical_json_string(stored);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kerbonix::analysis
