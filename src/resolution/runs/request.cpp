/*
 * Turns a listing, its template and the resolution context into what a resolution works on: one
 * comparison of the sources and one ordered list of field keys. The comparison has to exist first,
 * because key collection reads scoring names out of it. Item-specific names from the template, the
 * targets and the comparison pass through the same admission rule into one set, so a key is
 * requested once however many places name it. Tag keys are gathered separately and need no
 * comparison.
 */
#include "resolution/runs/request.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "resolution/provenance/projection_writer.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"

namespace kerbonix::resolution::runs {

namespace {

// The item-specific admission rule of a requested name; title and description
// are plain fields and never item specifics.
void insert_item_specific_key(std::set<std::string>& keys, std::string_view name) {
  // A field path is reduced to its key before normalising, and the set folds spellings that
  // normalise alike into one entry. Admissibility below is judged on the name as given, not on
  // this normalised form.
  const std::string norm =
      item_specifics::normalize_item_specific_key(item_specifics::item_specific_key_from_field_path(name));
  if (norm.empty() || norm == "title" || norm == "description") return;
  if (!resolution::scoring::is_admissible_scoring_field_name(name)) return;
  keys.insert(norm);
}

}  // namespace

resolution::scoring::SourcePanelComparison prepare_source_panel_comparison(
    const ResolutionListingRow& listing, const resolution::scoring::ResolverTuning& tuning,
    std::vector<resolution::scoring::SourceEvidenceEntry> entries, const std::set<std::string>& evidence_sources) {
  return resolution::provenance::prepare_source_panel_comparison(
      listing.scoring, tuning, std::move(entries),
      std::vector<std::string>(evidence_sources.begin(), evidence_sources.end()));
}

resolution::scoring::SourcePanelComparison prepare_resolution_request(const ResolutionContext& context,
                                                           const ResolutionListingRow& listing) {
  // The context is const, so its entries are copied here and it stays usable for key collection
  // and generation afterwards.
  resolution::scoring::SourcePanelComparison comparison = prepare_source_panel_comparison(
      listing, context.tuning, context.evidence_entries, context.evidence_sources);
  // Holds a view into the context's title rather than a copy; an absent title stays distinct from
  // an empty one.
  const std::optional<std::string_view> picked =
      context.auto_fill_title ? std::optional<std::string_view>(*context.auto_fill_title) : std::nullopt;
  comparison.listing_title = records::text_unless_same_as(comparison.listing_title, picked);
  return resolution::scoring::with_resolve_fields_options(std::move(comparison), context.category_aspect_index);
}

std::vector<std::string> collect_requested_field_keys(const ResolutionListingRow& listing,
                                                      const ResolutionTemplate& template_row,
                                                      const ResolutionContext& context,
                                                      const resolution::scoring::SourcePanelComparison& comparison,
                                                      const ResolveFieldsOptions& options) {
  const std::vector<std::string> template_keys = records::parse_field_keys_json(template_row.fields_json);
  const auto listing_specifics = records::parse_json_object_text_values(listing.scoring.item_specifics_json);

  std::set<std::string> item_keys;
  for (const auto& key : template_keys) insert_item_specific_key(item_keys, key);

  // A target counts as known when its normalised form equals a template key or one of the
  // listing's own item specifics, or when the category index has an aspect for it. Other targets
  // are dropped without an error, and a known one must still pass the admission rule.
  if (options.target_item_specific_keys) {
    for (const auto& target : *options.target_item_specific_keys) {
      const std::string norm = item_specifics::normalize_item_specific_key(target);
      bool known = false;
      for (const auto& key : template_keys) known = known || item_specifics::normalize_item_specific_key(key) == norm;
      for (const auto& [name, value] : listing_specifics) {
        known = known || item_specifics::normalize_item_specific_key(name) == norm;
      }
      known = known || resolution::scoring::category_aspect_name_for(context.category_aspect_index, target).has_value();
      if (known) insert_item_specific_key(item_keys, target);
    }
  }

  // Names from the comparison skip the known check made for targets, so a field can be requested
  // although neither the template nor the options mention it.
  for (const auto& [key, name] : resolution::scoring::collect_scoring_field_keys(comparison)) {
    insert_item_specific_key(item_keys, name);
  }

  // The admission rule refuses title and description, so placing them first cannot produce
  // duplicates. With the item keys "color" and "brand" the result is description, title, brand,
  // color.
  std::vector<std::string> out{"description", "title"};
  out.insert(out.end(), item_keys.begin(), item_keys.end());
  return out;
}

std::set<std::string> collect_tag_field_keys(const ResolutionTemplate& template_row,
                                             const item_specifics::CategoryAspectIndex& index) {
  std::set<std::string> keys;
  // With exceptions turned off, malformed text parses to a discarded value, which is not an array.
  // The template then adds nothing and the category's keys are still returned.
  const Json fields = Json::parse(template_row.fields_json, nullptr, false);
  if (fields.is_array()) {
    for (const auto& field : fields) {
      if (!field.is_object()) continue;
      const auto type = field.find("type");
      const auto key = field.find("key");
      // The end() test must come before the dereference, and the string test before get_ref, which
      // requires a value of that type.
      if (type == field.end() || !type->is_string() || type->get_ref<const std::string&>() != "tags") continue;
      if (key == field.end() || !key->is_string()) continue;
      std::string canonical = item_specifics::canonical_item_specific_key(key->get_ref<const std::string&>());
      if (!canonical.empty()) keys.insert(std::move(canonical));
    }
  }
  keys.insert(index.multi_value_keys.begin(), index.multi_value_keys.end());
  return keys;
}

}  // namespace kerbonix::resolution::runs
