/*
 * Keeps a built-in template named "Default" in the templates table and moves aside one that still
 * holds the legacy music content. The stored row is fetched by name, decoded into TemplateColumns
 * and put to the legacy test; a match is either overwritten in place or renamed, with a fresh
 * Default inserted after the rename. The helpers here take the pool and acquire a connection of
 * their own, so callers end the scope of theirs before calling one.
 */
#include "startup/templates/builtin_templates.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/sqlite.hpp"
#include "startup/templates/template_content.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
namespace {

// Reads the columns the legacy test needs, or says which one is unusable.
Result<TemplateColumns> decode_template_columns(const Row& row) {
  TemplateColumns t;
  // The targets point into `t`, so this table is only good inside this function. A column added to
  // TemplateColumns needs an entry here, or it stays empty and the legacy test sees a blank.
  const std::pair<std::string_view, std::string*> columns[] = {
      {"id", &t.id},
      {"name", &t.name},
      {"marketplace", &t.marketplace},
      {"fields_json", &t.fields_json},
      {"default_settings_json", &t.default_settings_json},
      {"description_template_html", &t.description_template_html},
      {"ai_prompt", &t.ai_prompt},
      {"ai_schema_json", &t.ai_schema_json},
      {"services_json", &t.services_json},
      {"field_sources_json", &t.field_sources_json},
      {"tags_json", &t.tags_json},
      {"collection", &t.collection},
  };
  // The first column that can't be read as text ends the decoding, and its error is what the
  // caller logs.
  for (const auto& [name, target] : columns) *target = TRY(row.text(name));
  return t;
}

// The base name when it is free, else the base followed by " 2", " 3", ... .
Result<std::string> unique_template_name(Pool& pool, std::string_view base) {
  if (!TRY(template_name_exists(pool, base))) return std::string(base);
  // The bare base counts as the first, so numbering starts at 2: with "X" and "X 2" taken, the
  // answer is "X 3". Only a free name or a failing query ends the loop.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} {}", base, n);
    if (!TRY(template_name_exists(pool, candidate))) return candidate;
  }
}

}  // namespace

Result<bool> template_name_exists(Pool& pool, std::string_view name) {
  auto conn = TRY(pool.acquire());
  // One matching row settles the question, so the query stops at the first.
  const auto row = TRY(conn->query_one("SELECT id FROM templates WHERE name = ?1 LIMIT 1", name));
  return row.has_value();
}

// Doesn't look for an existing Default; both callers in this file settle that beforehand. The id
// is made here rather than by the database, so it can be returned without reading the row back.
Result<std::string> insert_default_template(Pool& pool) {
  const std::string now = now_rfc3339();
  const std::string id = common::new_uuid_v4();
  const TemplateColumns t = default_template_columns();
  auto conn = TRY(pool.acquire());
  // The values follow the column list by position: the two zeros are is_archived and is_favorite,
  // the null is last_used_at, and one timestamp serves as both created_at and updated_at.
  TRY(conn->execute(
      "INSERT INTO templates (id, name, marketplace, fields_json, default_settings_json, description_template_html, "
      "ai_prompt, ai_schema_json, services_json, field_sources_json, tags_json, collection, is_archived, is_favorite, "
      "last_used_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "?15, ?16, ?17)",
      id, t.name, t.marketplace, t.fields_json, t.default_settings_json, t.description_template_html, t.ai_prompt,
      t.ai_schema_json, t.services_json, t.field_sources_json, t.tags_json, t.collection, 0, 0, nullptr, now, now));
  return id;
}

Result<void> ensure_default_template(Pool& pool) {
  {
    auto conn = TRY(pool.acquire());
    const auto row = TRY(conn->query_one("SELECT id FROM templates WHERE name = ?1 LIMIT 1", kDefaultTemplateName));
    if (row) return {};
  }
  TRY(insert_default_template(pool));
  return {};
}

Result<void> reconcile_builtin_music_templates(Pool& pool) {
  // Declared outside the block so that the row outlives the connection it was read with.
  std::optional<Row> row;
  {
    auto conn = TRY(pool.acquire());
    row = TRY(conn->query_one("SELECT * FROM templates WHERE name = ?1 LIMIT 1", kDefaultTemplateName));
  }
  if (!row) return {};
  auto decoded = decode_template_columns(*row);
  if (!decoded) {
    // One unreadable row must not keep the program from starting; it is left
    // exactly as it is.
    log_warn("Template \"Default\" could not be read ({}); it is left unchanged.", decoded.error().message);
    return {};
  }
  const TemplateColumns& legacy = *decoded;
  // This also ends later runs: the built-in Default has an empty field list, which the legacy test
  // rejects.
  if (!is_legacy_default_template(legacy)) return {};

  // Three outcomes follow. With "CD / Music" free, the legacy row takes that name whatever its use
  // count. With it taken and 0 listings, the row is overwritten; with it taken and, say, 3
  // listings, the row is renamed to the "(Legacy Default)" base or a numbered form of it.
  const bool music_taken = TRY(template_name_exists(pool, kCdMusicTemplateName));
  std::int64_t use_count = 0;
  {
    auto conn = TRY(pool.acquire());
    const auto count = TRY(conn->query_one("SELECT COUNT(*) AS n FROM listings WHERE template_id = ?1", legacy.id));
    use_count = count ? count->get_int("n") : 0;
  }

  if (use_count <= 0 && music_taken) {
    // Nothing needs the legacy content and a music template exists already:
    // the row becomes the built-in Default, keeping its id and history.
    const TemplateColumns d = default_template_columns();
    const std::string now = now_rfc3339();
    auto conn = TRY(pool.acquire());
    // The columns not set here, such as created_at, last_used_at and the two flags, keep their
    // stored values.
    TRY(conn->execute(
        "UPDATE templates\n"
        "         SET name = ?1,\n"
        "             marketplace = ?2,\n"
        "             fields_json = ?3,\n"
        "             default_settings_json = ?4,\n"
        "             description_template_html = ?5,\n"
        "             ai_prompt = ?6,\n"
        "             ai_schema_json = ?7,\n"
        "             services_json = ?8,\n"
        "             field_sources_json = ?9,\n"
        "             tags_json = ?10,\n"
        "             collection = ?11,\n"
        "             updated_at = ?12\n"
        "         WHERE id = ?13",
        d.name, d.marketplace, d.fields_json, d.default_settings_json, d.description_template_html, d.ai_prompt,
        d.ai_schema_json, d.services_json, d.field_sources_json, d.tags_json, d.collection, now, legacy.id));
    return {};
  }

  const std::string new_name = music_taken ? TRY(unique_template_name(pool, kLegacyDefaultTemplateBaseName))
                                           : std::string(kCdMusicTemplateName);
  {
    const std::string now = now_rfc3339();
    auto conn = TRY(pool.acquire());
    // Addressed by id, so another template of the same name isn't touched, and listings that refer
    // to this id stay attached to the renamed row.
    TRY(conn->execute("UPDATE templates SET name = ?1, updated_at = ?2 WHERE id = ?3", new_name, now, legacy.id));
  }
  // Comes after the rename, so the legacy row has already given up the name "Default" when the new
  // one takes it.
  TRY(insert_default_template(pool));
  return {};
}

}  // namespace kerbonix::startup
