/*
 * Completes the stored selection authority documents in a one-off repair.
 * complete_stored_selection_authorities reads authority rows joined to their results rows and
 * passes both JSON texts to complete_selection_authority_json, which checks their shape, fills in
 * missing origins, rebuilds an empty evidence list and returns text only if something changed.
 * Changed rows are written through the SchemaPass, and the repair's marker is written last. A
 * document of the wrong shape counts as no change and not as an error, so one such row does not
 * stop the others.
 */
#include "db/schema/source_authority_completion.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/json.hpp"
#include "db/schema/repair_markers.hpp"
#include "db/schema/schema_helpers.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "records/source_selection_rules.hpp"

namespace kerbonix::db::schema {
namespace {

// The stored documents are worked on as JSON so that fields this pass does not
// look at are written back exactly as they were stored.
struct Authority {
  // Stays null when the document has no selection, and is written back as null.
  Json selection;  // null or an object
  Json selections = Json::array();
  Json selected_evidence = Json::array();
};

struct Snapshot {
  // Empty when the snapshot has no query source or only white space in it.
  std::optional<std::string> query_source;
  Json evidence = Json::array();
};

// Absent, null and string pass; a number, list or object makes the document unusable for this
// repair.
bool is_optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() || it->is_string();
}

// An origin other than "manual" or "observed" is refused, so a document holding an unknown value
// is left as stored.
bool is_selection(const Json& value) {
  if (!value.is_object() || !is_optional_text(value, "candidate_id")) return false;
  auto origin = value.find("use_origin");
  if (origin == value.end() || origin->is_null()) return true;
  return origin->is_string() && (*origin == "manual" || *origin == "observed");
}

bool is_evidence(const Json& value) { return value.is_object() && is_optional_text(value, "result_id"); }

// A list member that is absent or null reads as an empty list.
bool read_list(const Json& object, const char* key, bool (*is_item)(const Json&), Json& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const Json& item : *it) {
    if (!is_item(item)) return false;
  }
  // Assigned only after each item passed, so a refused list leaves out as it was. When the member
  // is absent or null, out keeps the empty array it started with.
  out = *it;
  return true;
}

std::optional<Authority> parse_authority(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // falls out at the next check.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  Authority authority;
  if (auto it = doc.find("selection"); it != doc.end() && !it->is_null()) {
    if (!is_selection(*it)) return std::nullopt;
    authority.selection = *it;
  }
  if (!read_list(doc, "selections", is_selection, authority.selections)) return std::nullopt;
  if (!read_list(doc, "selected_evidence", is_evidence, authority.selected_evidence)) return std::nullopt;
  return authority;
}

std::optional<Snapshot> parse_snapshot(std::string_view text) {
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  Snapshot snapshot;
  if (auto context = doc.find("request_context"); context != doc.end() && !context->is_null()) {
    // A context of the wrong shape gives up the whole snapshot, its evidence included.
    if (!context->is_object() || !is_optional_text(*context, "query_source")) return std::nullopt;
    if (auto source = context->find("query_source"); source != context->end() && source->is_string()) {
      std::string_view trimmed = trim_unicode_whitespace(source->get_ref<const std::string&>());
      // trimmed points into doc, which ends with this function, so the text is copied.
      if (!trimmed.empty()) snapshot.query_source = std::string(trimmed);
    }
  }
  if (!read_list(doc, "evidence", is_evidence, snapshot.evidence)) return std::nullopt;
  return snapshot;
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Json> optional_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return *it;
}

// Returns whether it changed the selection. An origin already set is kept, while an explicit null
// is treated like a missing one.
bool fill_use_origin(const std::optional<std::string>& query_source, Json& selection) {
  auto origin = selection.find("use_origin");
  if (origin != selection.end() && !origin->is_null()) return false;
  // Null metadata is passed on as no metadata, through optional_member.
  const bool automatic = records::is_automatic_source_selection(query_source, optional_member(selection, "metadata"));
  selection["use_origin"] = automatic ? "observed" : "manual";
  return true;
}

// nlohmann::json sorts object keys, so after conversion {"a":1,"b":2} equals {"b":2,"a":1}. The
// order inside arrays still counts.
bool same_entry(const Json& a, const Json& b) {
  // Field order is no part of an entry's identity.
  return nlohmann::json(a) == nlohmann::json(b);
}

// The snapshot's evidence entries that belong to one of the selected candidates,
// in evidence order, each distinct entry once: the store's own split rule.
Json selected_evidence_of(const Authority& authority, const Snapshot& snapshot) {
  std::set<std::string> selected_ids;
  auto add_id = [&](const Json& selection) {
    // A selection that yields no match key adds nothing. The set merges a candidate named both in
    // selection and in selections.
    if (auto key = records::source_selection_match_key(optional_text(selection, "candidate_id"))) {
      selected_ids.insert(std::move(*key));
    }
  };
  if (authority.selection.is_object()) add_id(authority.selection);
  for (const Json& selection : authority.selections) add_id(selection);

  const std::vector<Json> evidence(snapshot.evidence.begin(), snapshot.evidence.end());
  const std::vector<Json> picked = records::select_evidence_of_candidates(
      evidence, selected_ids, [](const Json& entry) { return optional_text(entry, "result_id"); }, same_entry);
  Json out = Json::array();
  for (const Json& entry : picked) out.push_back(entry);
  return out;
}

}  // namespace

Result<std::optional<std::string>> complete_selection_authority_json(std::string_view authority_json,
                                                                     std::string_view snapshot_json) {
  std::optional<Authority> authority = parse_authority(authority_json);
  if (!authority) return std::optional<std::string>{};
  // An unreadable snapshot does not end the work: origins are still filled in, judged without a
  // query source, and only the evidence rebuild is left out.
  std::optional<Snapshot> snapshot = parse_snapshot(snapshot_json);
  std::optional<std::string> query_source = snapshot ? snapshot->query_source : std::nullopt;

  bool origin_set = false;
  if (authority->selection.is_object()) origin_set |= fill_use_origin(query_source, authority->selection);
  // The |= calls fill_use_origin for each selection; a short-circuiting || would stop filling
  // after the first change.
  for (Json& selection : authority->selections) origin_set |= fill_use_origin(query_source, selection);

  bool rebuilt = false;
  // Evidence already stored is kept as it is; only an empty list is rebuilt.
  if (snapshot && authority->selected_evidence.empty()) {
    Json picked = selected_evidence_of(*authority, *snapshot);
    // If no entry matches, the list stays empty and does not count as a change, so the row is not
    // rewritten for it.
    if (!picked.empty()) {
      authority->selected_evidence = std::move(picked);
      rebuilt = true;
    }
  }
  if (!rebuilt && !origin_set) return std::optional<std::string>{};

  // The new text holds just these three members. Another top-level member would have to be carried
  // in Authority and added here to survive the rewrite.
  Json doc = Json::object();
  doc["selection"] = authority->selection;
  doc["selections"] = authority->selections;
  doc["selected_evidence"] = authority->selected_evidence;
  // dump throws on text it cannot write, such as invalid UTF-8; callers expect that as a failed
  // Result.
  try {
    return std::optional<std::string>{doc.dump()};
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

Result<void> complete_stored_selection_authorities(SchemaPass& pass) {
  if (TRY(pass.repair_done(kSelectionAuthorityCompletionRepair))) return {};
  const std::vector<Row> rows = TRY(pass.query(
      "SELECT a.listing_id, a.source_id, a.authority_json, r.snapshot_json\n"
      "FROM listing_source_selection_authority AS a\n"
      "JOIN listing_source_results AS r ON r.listing_id = a.listing_id AND r.source_id = a.source_id\n"
      "ORDER BY a.listing_id ASC, a.source_id ASC"));
  // In a probe the first row that needs a change stops the loop; the applying run starts again
  // from the first row.
  for (const Row& row : rows) {
    std::string listing_id = TRY(row.text("listing_id"));
    std::string source_id = TRY(row.text("source_id"));
    std::string authority_json = TRY(row.text("authority_json"));
    std::string snapshot_json = TRY(row.text("snapshot_json"));
    auto completed = TRY(complete_selection_authority_json(authority_json, snapshot_json));
    if (!completed) continue;
    TRY_VOID(pass.write(
        "UPDATE listing_source_selection_authority SET authority_json = ?1 WHERE listing_id = ?2 AND source_id = ?3",
        *completed, listing_id, source_id));
  }
  // Marked even if no row changed. Rows that could not be decoded are passed over for good, since
  // later passes return at the first check.
  return pass.finish_repair(kSelectionAuthorityCompletionRepair);
}

}  // namespace kerbonix::db::schema
