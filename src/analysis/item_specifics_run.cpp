/*
 * Asks KerboAI for the item specifics a caller names and stores the answer on the listing. The
 * lane is claimed first, then the listing, template and photos are read and turned into a prompt,
 * a schema and a scope. A saved answer with the same scope ends the run before any request is
 * sent. Otherwise the answer goes through save_item_specifics_answer with the lane token and the
 * fingerprint of the primary analysis read at the start, and the result says whether this run was
 * committed or superseded.
 */
#include "analysis/item_specifics_run.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "analysis/analysis_payload.hpp"
#include "analysis/analyze_images.hpp"
#include "analysis/item_specifics_save.hpp"
#include "analysis/item_specifics_scope.hpp"
#include "analysis/listing_material.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "kerboai/analysis_request.hpp"
#include "kerboai/fallbacks.hpp"
#include "kerboai/prompt.hpp"
#include "kerboai/request_keys.hpp"
#include "kerboai/transport.hpp"
#include "listings/listing.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::analysis {

namespace {

// Each line break character becomes one space, so "\r\n" leaves two and the byte length stays the
// same.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

// At most `max_bytes`, cut at the last character boundary that fits.
std::string cut_value(std::string text, std::size_t max_bytes) {
  // A text of exactly max_bytes stays whole. Otherwise the cut steps back over UTF-8 continuation
  // bytes: "aé" is three bytes, and with a limit of 2 the cut would split the "é", so it moves to
  // 1 and gives "a...". The dots come on top of the limit.
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "...";
}

// The command's arguments trimmed, then the listing's columns as stored: the
// first with content.
std::string category_text(const ItemSpecificsRequest& request, const listings::Listing& listing) {
  // Once set, the text is kept through both loops, so any argument of the command beats every
  // column. With a blank path and the name "Books" in the request, the result is "Books" even if
  // the listing has a full category path.
  std::optional<std::string> text;
  for (const auto* arg : {&request.category_path, &request.category_name, &request.category_id}) {
    text = kerboai::first_non_blank_trimmed(text, *arg);
  }
  for (const auto* column : {&listing.category_path, &listing.category_name, &listing.category_id}) {
    text = kerboai::first_non_blank_as_is(text, *column);
  }
  return text.value_or("Unknown category");
}

// The earlier answer's title and description fill what the page and the
// listing left open; only its "response" member is read.
void fill_known_from_primary(const std::optional<std::string>& ai_raw_json, std::optional<std::string>& title,
                             std::optional<std::string>& description) {
  if ((title && description) || !ai_raw_json) return;
  // Parsing without exceptions: broken JSON gives a discarded value, and the two texts then stay
  // as they were.
  const Json parsed = Json::parse(*ai_raw_json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  auto response = parsed.find("response");
  if (response == parsed.end()) return;
  auto answer = kerboai::analyze_response_from_json_value(*response);
  if (!answer || !answer->data) return;
  if (!title) title = records::trim_optional_text(answer->data->title);
  if (!description) description = records::trim_optional_text(answer->data->description);
}

// The analysis options of an item specifics run; the known texts only when known.
struct ItemSpecificsOptions {
  std::string language;
  std::string category;
  std::vector<std::string> item_specifics;
  std::optional<std::string> known_title;
  std::optional<std::string> known_description;
};

}  // namespace
}  // namespace kerbonix::analysis

namespace kerbonix::records {
// Must stand before the first records::encode of the type, which is why the analysis namespace is
// closed and reopened around it. The two known texts leave no member behind when unset, not a
// null.
template <>
inline constexpr auto kFields<analysis::ItemSpecificsOptions> =
    fields("ItemSpecificsOptions", field("language", &analysis::ItemSpecificsOptions::language),
           field("category", &analysis::ItemSpecificsOptions::category),
           field("item_specifics", &analysis::ItemSpecificsOptions::item_specifics),
           field("known_title", &analysis::ItemSpecificsOptions::known_title, omit_if_none),
           field("known_description", &analysis::ItemSpecificsOptions::known_description, omit_if_none));
}  // namespace kerbonix::records

namespace kerbonix::analysis {

// Pairs whose name or value is blank after trimming are dropped. Names that become equal by
// trimming, such as " Size" and "Size", are both kept.
KnownPairs known_item_specific_pairs(const std::optional<std::map<std::string, std::string>>& known) {
  KnownPairs pairs;
  if (!known) return pairs;
  for (const auto& [name, value] : *known) {
    const std::string_view n = trim_unicode_whitespace(name);
    const std::string_view v = trim_unicode_whitespace(value);
    if (n.empty() || v.empty()) continue;
    pairs.emplace_back(std::string(n), std::string(v));
  }
  // The map is ordered by untrimmed names, so trimming can break the order: " b" comes before "a"
  // there. Sorting again makes the prompt independent of stray spaces, and the stable sort keeps
  // equal names in map order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Cut after sorting, so the names that come first in byte order are the ones that stay.
  if (pairs.size() > kMaxKnownItemSpecificPairs) pairs.resize(kMaxKnownItemSpecificPairs);
  return pairs;
}

// The text is part of the payload and so of the request digest: a change of wording here changes
// the digest of otherwise equal runs.
std::string build_item_specifics_prompt(std::string_view category_text, const std::optional<std::string>& known_title,
                                        const std::optional<std::string>& known_description,
                                        const KnownPairs& known_pairs) {
  std::string prompt =
      "Extract listing details from the photos. Return title, description, and any item specifics you can "
      "confidently identify.\n\n";
  prompt += "Category: ";
  prompt += category_text;
  prompt += '\n';
  if (known_title) prompt += "Known title: " + *known_title + "\n";
  if (known_description) prompt += "Known description: " + *known_description + "\n";
  if (!known_pairs.empty()) {
    prompt += "Known item specifics:\n";
    for (const auto& [name, value] : known_pairs) {
      // Line breaks are removed so that each pair stays one list entry: "Size" with "10\n12"
      // becomes "- Size: 10 12". Only the value is shortened, not the name.
      prompt += "- " + one_line(name) + ": " + cut_value(one_line(value), kMaxKnownItemSpecificValueBytes) + "\n";
    }
  }
  prompt +=
      "Focus on filling only the item_specifics fields provided by the schema. Use empty strings for unknown "
      "values. Do not invent or guess.";
  return prompt;
}

Result<kerboai::AnalyzeItemSpecificsAnswer> analyze_item_specifics(const AppState& state, platform::AppHandle& app,
                                                                   const ItemSpecificsRequest& request) {
  const ListingId& listing_id = request.listing_id;
  db::Pool& pool = *state.db;

  // Claiming the lane first makes any earlier item-specifics run stale.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, listing_id, SourceId::kerboai, SourceMaterialLane::item_specifics());
  const listings::Listing listing = TRY(load_listing_row(pool, listing_id.view()));
  // Feeds both the scope and the save, so it must come from the same row read as the rest of the
  // run's material.
  const std::optional<std::string> start_fingerprint = text_sha256_hex(listing.ai_raw_json);
  const listings::Template template_row = TRY(load_listing_template(pool, listing));
  const std::vector<kerboai::AnalysisPhoto> photos = TRY(load_analysis_photos(pool, listing.id));
  if (photos.empty()) return fail(std::string(kMissingPhotosMessage));

  const std::vector<std::string> requested = kerboai::dedupe_item_specific_names(request.specifics);
  if (requested.empty()) return fail(std::string(kNoItemSpecificsRequestedMessage));
  Json schema_members = Json::object();
  // The requested names "Size" and "Color" give {"item_specifics": {"Size": "string", "Color":
  // "string"}}.
  for (const auto& name : requested) schema_members[name] = "string";
  const Json schema = Json{{"item_specifics", schema_members}};

  // What the model is told.
  const std::string category = category_text(request, listing);
  // Each text is settled on its own: the request comes first, then the listing, then the earlier
  // primary answer. A title from the page can therefore go with a description from the listing.
  std::optional<std::string> known_title = records::trim_optional_text(request.known_title);
  if (!known_title) known_title = records::trim_optional_text(listing.title);
  std::optional<std::string> known_description = records::trim_optional_text(request.known_description);
  if (!known_description) known_description = records::trim_optional_text(listing.description);
  fill_known_from_primary(listing.ai_raw_json, known_title, known_description);
  const KnownPairs known_pairs = known_item_specific_pairs(request.known_item_specifics);
  const std::string prompt = build_item_specifics_prompt(category, known_title, known_description, known_pairs);

  // A saved answer of the same scope is the answer.
  const std::vector<kerboai::PreparedAnalysisImage> images = TRY(prepare_listing_photos(photos));
  // Built from the category id alone, unlike the category in the prompt, which prefers the path.
  // Without an id in the request or on the listing it is empty, not "Unknown category".
  std::string scope_category =
      records::trim_optional_text(request.category_id).value_or(listing.category_id.value_or(std::string()));
  const std::string scope = compute_item_specifics_scope(scope_category, start_fingerprint, images);
  // Comes before the access check, so a saved answer is returned even when no KerboAI account is
  // connected.
  if (auto saved = find_saved_item_specifics_answer(listing.ai_specifics_raw_json, scope)) {
    // No request digest exists at this point, so the prefixed scope stands in its place as the
    // signature.
    return kerboai::AnalyzeItemSpecificsAnswer{"committed", *std::move(saved),
                                               std::string(kSavedItemSpecificsSignaturePrefix) + scope,
                                               text_sha256_hex(listing.ai_specifics_raw_json)};
  }

  const Json options = records::encode(ItemSpecificsOptions{.language = "en",
                                                             .category = category,
                                                             .item_specifics = requested,
                                                             .known_title = known_title,
                                                             .known_description = known_description});
  const Json payload = build_analysis_payload(template_row.name, prompt, schema, images, options);

  const auto access = TRY(kerboai::load_kerboai_access(pool));
  if (!access) return fail(std::string(kerboai::kConnectUsageMessage));
  // The payload does not carry only_empty, so it is added beside it to take part in the digest.
  const std::string request_digest = kerboai::compute_kerboai_request_digest(
      "item-specifics", listing_id, images, Json{{"input", payload}, {"only_empty", request.only_empty}});

  kerboai::AnalysisExchange exchange;
  exchange.base_url = access->base_url;
  exchange.token = access->token;
  exchange.listing_id = listing_id.str();
  exchange.images = images;
  exchange.payload = payload;
  exchange.idempotency_key = kerboai::compute_kerboai_idempotency_key(listing_id.view(), images);
  kerboai::AnalyzeResponse answer = TRY(kerboai::request_cloud_ai_analysis(exchange));

  ItemSpecificsSave save;
  save.listing_id = listing_id;
  save.start_fingerprint = start_fingerprint;
  save.payload = payload;
  save.answer = std::move(answer);
  // The digest is the snapshot's key, while the exchange carries the separate idempotency key made
  // from the listing and its photos.
  save.snapshot_key = request_digest;
  save.scope = scope;
  save.skip_unchanged = true;
  // The time is read after the answer has arrived, so it marks the save and not the request.
  save.updated_at = now_rfc3339();
  ItemSpecificsSaved saved = TRY(save_item_specifics_answer(state, app, token, save));

  if (saved.status == ItemSpecificsSaveStatus::superseded) {
    // A later run took over: answer with what the listing holds now.
    kerboai::AnalyzeResponse current = TRY(load_current_kerboai_analysis(pool, listing_id.view()));
    // Computed from what the listing holds now, to go with the returned analysis. The request
    // digest is still this run's own.
    auto signature = TRY(load_item_specifics_material_signature(pool, listing_id.view()));
    return kerboai::AnalyzeItemSpecificsAnswer{"superseded", std::move(current), request_digest, std::move(signature)};
  }
  // The merged analysis is returned, not the bare answer, and the last member is the hash of the
  // text this run has just stored.
  return kerboai::AnalyzeItemSpecificsAnswer{"committed", std::move(saved.merged), request_digest,
                                             text_sha256_hex(std::string_view(saved.stored_text))};
}

}  // namespace kerbonix::analysis
