/*
 * Runs the SQL for `templates` through the connection pool and has the listings decoders turn rows
 * into records. The list query and the read-back after an insert share one column list and one
 * decoder. create_template fills a TemplateContent and passes it to insert_template, which stores
 * its texts as given; update_template is the path that normalises, marketplace key first because
 * the services list is ordered by it. Deleting needs two statements that agree, so it runs in a
 * retried write transaction, while insert and update are one statement each.
 */
#include "templates/template_store.hpp"

#include <fmt/format.h>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "db/pool_statements.hpp"
#include "db/schema/template_services.hpp"
#include "db/write_retry.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/events.hpp"
#include "services/not_found.hpp"

namespace kerbonix::templates {
namespace {

// Both summary queries select this list and hand their rows to decode_template_summary_row, so a
// column added or dropped here has to suit that decoder.
constexpr std::string_view kSummaryColumns =
    "id, name, marketplace, tags_json, collection, services_json, field_sources_json, is_archived, is_favorite, "
    "last_used_at, updated_at";

// Used right after an insert, when the row is expected to exist, so a missing row is a plain
// failure here and not the not_found kind that get_template gives.
Result<TemplateSummary> read_summary(db::Pool& pool, std::string_view id) {
  auto row = TRY(db::pool_query_one(pool, fmt::format("SELECT {} FROM templates WHERE id = ?1", kSummaryColumns), id));
  if (!row) return fail(std::string(db::kNoRowsMessage));
  return listings::decode_template_summary_row(*row);
}

// The AI schema of a new template: compact, members in name order.
std::string new_template_ai_schema_json() {
  Json schema = Json::object();
  schema["description"] = "string";
  schema["item_specifics"] = Json::object();
  schema["title"] = "string";
  return records::json_text(schema);
}

// insert_template does not normalise, so a new row holds this text exactly as it is built here.
std::string required_services_json() { return records::json_text(Json::array({"kerboai", "ebay"})); }

}  // namespace

Result<std::string> normalize_template_services_json(std::string_view services_json, std::string_view marketplace) {
  // The parsed value serves only to refuse bad text. The normaliser below returns a plain string
  // and can't report an error, so the check has to come before it.
  auto parsed = records::parse_json_text(services_json);
  if (!parsed) return fail(parsed.error().reworded("Template services_json is invalid JSON: " + parsed.error().message));
  if (!parsed->is_array()) return fail("Template services_json must be a JSON array.");
  // First the members, then their order: the order is the services pass's own.
  const std::string listed = db::schema::normalize_services_json(services_json, {"kerboai", "ebay"});
  // The first pass has already put both fixed ids in the list, so they are kept even if this
  // marketplace's required list lacks one; this pass settles which ids lead.
  return db::schema::normalize_services_json(listed, db::schema::required_template_services(marketplace));
}

Result<std::vector<TemplateSummary>> list_templates(db::Pool& pool) {
  auto rows = TRY(db::pool_query(pool, fmt::format("SELECT {} FROM templates ORDER BY name ASC", kSummaryColumns)));
  std::vector<TemplateSummary> out;
  out.reserve(rows.size());
  // One row that can't be decoded fails the whole list; no partial list is returned.
  for (const db::Row& row : rows) out.push_back(TRY(listings::decode_template_summary_row(row)));
  return out;
}

// Keeps three outcomes apart: a database or decoding failure is an error, an unknown id is an
// empty optional, and a hit is the template.
Result<std::optional<Template>> find_template(db::Pool& pool, std::string_view id) {
  auto row = TRY(db::pool_query_one(pool, "SELECT * FROM templates WHERE id = ?1", id));
  if (!row) return std::optional<Template>{};
  return std::optional<Template>{TRY(listings::decode_template_row(*row))};
}

// Turns find_template's empty optional into an error of kind not_found, so a caller can tell an
// unknown id from a failed query.
Result<Template> get_template(db::Pool& pool, std::string_view id) {
  std::optional<Template> found = TRY(find_template(pool, id));
  if (!found) return fail(ErrorKind::not_found, std::string(services::kTemplateNotFound));
  return std::move(*found);
}

// One clock reading fills both created_at and updated_at, so a new row has them equal, and
// last_used_at starts without a value. The prompt is bound from the constant because
// TemplateContent has no member for it.
Result<TemplateSummary> insert_template(db::Pool& pool, const TemplateContent& content) {
  const std::string now = now_rfc3339();
  const std::string id = common::new_uuid_v4();
  TRY(db::pool_execute(pool,
                       "INSERT INTO templates (id, name, marketplace, fields_json, default_settings_json, "
                       "description_template_html, ai_prompt, ai_schema_json, services_json, field_sources_json, "
                       "tags_json, collection, is_archived, is_favorite, last_used_at, created_at, updated_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
                       id, content.name, content.marketplace, content.fields_json, content.default_settings_json,
                       content.description_template_html, kNewTemplateAiPrompt, content.ai_schema_json,
                       content.services_json, content.field_sources_json, content.tags_json, content.collection,
                       content.is_archived, content.is_favorite, std::optional<std::string>{}, now, now));
  return read_summary(pool, id);
}

Result<TemplateSummary> create_template(db::Pool& pool, platform::AppHandle& app,
                                        const std::optional<std::string>& name) {
  // Members not set below keep their defaults. ai_schema_json and services_json must be set, since
  // they default to empty text where fields_json and tags_json already default to valid JSON.
  TemplateContent content;
  content.name = name.value_or(std::string(kUntitledTemplateName));
  content.ai_schema_json = new_template_ai_schema_json();
  content.services_json = required_services_json();
  TemplateSummary summary = TRY(insert_template(pool, content));
  TRY_VOID(services::emit_listings_changed(app));
  return summary;
}

Result<void> update_template(db::Pool& pool, platform::AppHandle& app, std::string_view id,
                             const TemplateContent& content, bool emit_changes) {
  const std::string marketplace = db::schema::normalize_marketplace_key(content.marketplace);
  // Takes the normalised key, the same one the row stores, so the order of the services fits the
  // saved marketplace. Bad services text returns here, before any SQL runs.
  const std::string services_json = TRY(normalize_template_services_json(content.services_json, marketplace));
  const std::string now = now_rfc3339();
  // ai_prompt, created_at and last_used_at are not in the SET list and so survive an update. The
  // number of changed rows is not looked at, so an unknown id still reaches the announcement
  // below.
  TRY(db::pool_execute(pool,
                       "UPDATE templates SET name = ?1, marketplace = ?2, fields_json = ?3, "
                       "default_settings_json = ?4, description_template_html = ?5, ai_schema_json = ?6, "
                       "services_json = ?7, field_sources_json = ?8, tags_json = ?9, collection = ?10, "
                       "is_archived = ?11, is_favorite = ?12, updated_at = ?13 WHERE id = ?14",
                       content.name, marketplace, content.fields_json, content.default_settings_json,
                       content.description_template_html, content.ai_schema_json, services_json, content.field_sources_json, content.tags_json,
                       content.collection, content.is_archived, content.is_favorite, now, id));
  if (emit_changes) TRY_VOID(services::emit_listings_changed(app));
  return {};
}

Result<void> delete_template(db::Pool& pool, platform::AppHandle& app, std::string_view id) {
  // Carries the two counts out of the transaction, so that the retry covers only database work and
  // the messages are made once, afterwards.
  struct Outcome {
    std::int64_t users = 0;
    std::int64_t deleted = 0;
  };
  const std::string key(id);
  Outcome outcome = TRY(db::run_write_with_retry([&] {
    // An immediate transaction takes SQLite's write lock at its start, so no other connection can
    // add a listing between the count and the delete.
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<Outcome> {
      Outcome o;
      auto count = TRY(conn.query_one("SELECT COUNT(*) AS n FROM listings WHERE template_id = ?1", key));
      o.users = count ? count->get_int("n") : 0;
      // Leaves `deleted` at 0, which is why the caller has to test `users` first; otherwise a
      // template in use would be reported as not found.
      if (o.users > 0) return o;
      o.deleted = TRY(conn.execute("DELETE FROM templates WHERE id = ?1", key));
      return o;
    });
  }));
  if (outcome.users > 0) {
    // One user gives "in use by 1 listing.", three give "in use by 3 listings."
    return fail(fmt::format("Template is in use by {} listing{}.", outcome.users, outcome.users == 1 ? "" : "s"));
  }
  if (outcome.deleted == 0) return fail("Template not found.");
  return services::emit_listings_changed(app);
}

}  // namespace kerbonix::templates
