/*
 * Boils the database rows behind a listing's resolution down to short texts that can be compared
 * for equality. compute_resolution_input_signatures runs one helper per part and joins their
 * results into the signatures. The listing helper has to run before the template and category
 * helpers, because they look up ids that it read. While the sources are signed, proposals can
 * stand in for stored authority. In the other direction, classify_plan_snapshot_signature splits a
 * stored text and grades its halves, so it and plan_snapshot_signature_text depend on one layout.
 */
#include "resolution/inputs/input_signatures.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "common/canonical_json.hpp"
#include "core/utf8_text.hpp"
#include "db/column_reader.hpp"
#include "db/row_columns.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/tuning.hpp"
#include "resolution/inputs/source_hashes.hpp"
#include "settings/automation_setting_reads.hpp"
#include "sources/pipeline/source_authority.hpp"

namespace kerbonix::resolution::inputs {

namespace {

// The tuning's ten settings, the automation gate switches, then the auto-use
// threshold, its switch and the identifier requirement.
constexpr std::array<std::string_view, 28> kSettingKeysInListOrder = [] {
  // The size 28 is written out by hand. One key too many indexes past the array, which a constant
  // expression rejects at compile time; one too few compiles and leaves a blank key at the end,
  // which the sort then moves to the front.
  std::array<std::string_view, 28> keys{};
  std::size_t next = 0;
  for (const std::string_view key : resolution::scoring::kResolverTuningSettingKeys) keys[next++] = key;
  for (const std::string_view key : settings::kSourceAutomationGateKeys) keys[next++] = key;
  keys[next++] = "source_panel_auto_use_threshold";
  keys[next++] = "source_panel_auto_use_threshold_enabled";
  keys[next++] = "resolver_require_identifier";
  return keys;
}();

constexpr std::array<std::string_view, 28> sorted_setting_keys() {
  std::array<std::string_view, 28> keys = kSettingKeysInListOrder;
  std::sort(keys.begin(), keys.end());
  return keys;
}
// Static storage keeps the span handed out by resolution_signature_setting_keys valid. The array's
// order is also the bind order in settings_clock_part.
constexpr std::array<std::string_view, 28> kSettingKeys = sorted_setting_keys();

constexpr std::string_view kListingAutomationPrefix = "listing_automation:";
// Divides the parts of an entry so that they can't run together: name "ab" with value "c" and name
// "a" with value "bc" would otherwise both read "abc".
constexpr char kSeparator = '\x01';

// The columns of the listing fingerprint in read order; `ebay_site_id`, an
// integer, is added after them.
constexpr std::array<std::string_view, 19> kListingTextColumns = {
    "template_id",          "title",                  "description",
    "item_specifics_json",  "field_sources_override_json", "category_id",
    "category_name",        "category_path",          "ebay_marketplace_id",
    "ai_raw_json",          "ai_specifics_raw_json",  "discogs_summary_json",
    "wikipedia_summary_json", "wikidata_summary_json", "bestbuy_summary_json",
    "bestbuy_updated_at",   "ebay_results_json",      "ebay_results_updated_at",
    "job_updated_at",
};

// Columns are read by name, so a column added to kListingTextColumns must be selected here too.
constexpr std::string_view kListingSql =
    "SELECT template_id, title, description, item_specifics_json,\n"
    "       field_sources_override_json,\n"
    "       category_id, category_name, category_path,\n"
    "       ebay_marketplace_id,\n"
    "       ai_raw_json, ai_specifics_raw_json,\n"
    "       discogs_summary_json, wikipedia_summary_json, wikidata_summary_json,\n"
    "       bestbuy_summary_json, bestbuy_updated_at,\n"
    "       ebay_results_json, ebay_results_updated_at, job_updated_at,\n"
    "       ebay_site_id\n"
    "FROM listings\n"
    "WHERE id = ?1";

// Asked first because SQLite refuses to prepare a join on a table that doesn't exist.
constexpr std::string_view kAuthorityTableSql =
    "SELECT 1\nFROM sqlite_master\nWHERE type = 'table'\n  AND name = 'listing_source_selection_authority'\nLIMIT 1";

// The left join keeps a result that has no authority row, with NULL in the four authority columns.
// The legacy query returns the same eight names, so one SourceRow reader serves both.
constexpr std::string_view kSourceRowsSql =
    "SELECT result.source_id,\n"
    "       result.updated_at,\n"
    "       result.material_revision,\n"
    "       result.snapshot_json,\n"
    "       authority.authority_json,\n"
    "       authority.updated_at AS authority_updated_at,\n"
    "       authority.authority_revision,\n"
    "       authority.based_on_material_revision\n"
    "FROM listing_source_results AS result\n"
    "LEFT JOIN listing_source_selection_authority AS authority\n"
    "  ON authority.listing_id = result.listing_id\n"
    " AND authority.source_id = result.source_id\n"
    "WHERE result.listing_id = ?1\n"
    "ORDER BY result.source_id ASC";

// Databases from before the authority table: every result counts revision 1.
constexpr std::string_view kLegacySourceRowsSql =
    "SELECT source_id, updated_at, 1 AS material_revision, snapshot_json,\n"
    "       NULL AS authority_json,\n"
    "       NULL AS authority_updated_at,\n"
    "       NULL AS authority_revision,\n"
    "       NULL AS based_on_material_revision\n"
    "FROM listing_source_results\n"
    "WHERE listing_id = ?1\n"
    "ORDER BY source_id ASC";

// Fetches rows for many categories at once; sign_category_requirements picks out the listing's own
// by key suffix.
constexpr std::string_view kCategoryRequirementsSql =
    "SELECT key, value\n"
    "FROM settings\n"
    "WHERE key LIKE 'ebay_category_requirements_v8_%'\n"
    "  AND key NOT LIKE '%_updated_at'";

// One source result joined with its authority. The optional fields are empty when there is no
// authority row, unless a proposal fills them in sign_sources.
struct SourceRow {
  std::string source_id;
  std::string updated_at;
  std::int64_t material_revision = 0;
  std::string snapshot_json;
  std::optional<std::string> authority_json;
  std::optional<std::string> authority_updated_at;
  std::optional<std::int64_t> authority_revision;
  std::optional<std::int64_t> based_on_material_revision;
};

}  // namespace
}  // namespace kerbonix::resolution::inputs

namespace kerbonix::records {
// Maps column names to members for ColumnReader. The specialization has to sit in the records
// namespace and come before the first use of ColumnReader<SourceRow>, which is why the inputs
// namespace is closed and reopened around it.
template <>
inline constexpr auto kFields<resolution::inputs::SourceRow> =
    fields("SourceRow", field("source_id", &resolution::inputs::SourceRow::source_id),
           field("updated_at", &resolution::inputs::SourceRow::updated_at),
           field("material_revision", &resolution::inputs::SourceRow::material_revision),
           field("snapshot_json", &resolution::inputs::SourceRow::snapshot_json),
           field("authority_json", &resolution::inputs::SourceRow::authority_json),
           field("authority_updated_at", &resolution::inputs::SourceRow::authority_updated_at),
           field("authority_revision", &resolution::inputs::SourceRow::authority_revision),
           field("based_on_material_revision", &resolution::inputs::SourceRow::based_on_material_revision));
}  // namespace kerbonix::records

namespace kerbonix::resolution::inputs {

namespace {

std::string entry(std::string_view name, std::string_view value) {
  std::string out;
  out.reserve(name.size() + 1 + value.size());
  out.append(name);
  out.push_back(kSeparator);
  out.append(value);
  return out;
}

// Gives a fixed width of 16 lowercase digits with leading zeros, so 0x1f becomes
// "000000000000001f".
std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, lowest four bits first. The index is signed because the loop ends by
  // reaching -1.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return out;
}

struct SourcePart {
  std::size_t count = 0;
  std::string material_fingerprint;
  std::string authority_fingerprint;
  // The greatest of the result and authority timestamps, compared as text; empty when there are no
  // rows.
  std::string clock;
  // True when there is at least one result and each has an authority of positive revision based on
  // its present material revision.
  bool authorities_current = false;
};

// Signs the stored results row by row, after letting a matching proposal override the authority
// fields. The loop runs over rows, so a proposal whose source has no stored row has no effect.
Result<SourcePart> sign_sources(SignatureHashMemo& memo, db::Connection& conn, std::string_view listing_id,
                                std::span<const ProposedSourceResult> proposals) {
  const bool has_authority_table = TRY(conn.query_one(kAuthorityTableSql)).has_value();
  const std::vector<db::Row> rows =
      TRY(conn.query(has_authority_table ? kSourceRowsSql : kLegacySourceRowsSql, listing_id));

  SourcePart part;
  std::vector<std::string> material_entries;
  std::vector<std::string> authority_entries;
  material_entries.reserve(rows.size());
  authority_entries.reserve(rows.size());
  // Starts false for a listing without results, so having no sources isn't reported as having
  // current authorities.
  bool all_current = !rows.empty();
  if (!rows.empty()) {
    const db::ColumnReader<SourceRow> reader(rows.front().names());
    for (const db::Row& raw : rows) {
      SourceRow row = TRY(reader.read(raw));
      const std::string_view trimmed_source = trim_unicode_whitespace(row.source_id);
      // Of several proposals for one source the last counts.
      const ProposedSourceResult* proposal = nullptr;
      for (const ProposedSourceResult& p : proposals) {
        if (trim_unicode_whitespace(p.source_id) == trimmed_source) proposal = &p;
      }
      if (proposal) {
        // The proposal was prepared against one exact revision. If it was based on 3 and the row
        // now stands at 4, signing stops with an error instead of mixing the old selection with
        // new material.
        if (row.material_revision != proposal->base_material_revision) {
          return fail("Source-result material changed before proposed Auto Fill preparation for listing " +
                                 std::string(listing_id) + ", source " + row.source_id + ".");
        }
        // A proposal changes the selection, never the material.
        auto split = sources::pipeline::split_source_selection_authority(proposal->snapshot);
        // Only the authority half of the split is used. row.snapshot_json stays as stored and goes
        // into both hashes below.
        row.authority_json = sources::pipeline::serialize_source_selection_authority(split.second);
        row.authority_updated_at = proposal->updated_at;
        row.authority_revision = proposal->authority_revision;
        row.based_on_material_revision = proposal->based_on_material_revision;
      }
      part.clock = std::max(part.clock, row.updated_at);
      if (row.authority_updated_at) part.clock = std::max(part.clock, *row.authority_updated_at);
      // An empty optional doesn't equal a number, so a missing based-on revision gives false. With
      // material at 4, an authority of revision 2 based on 4 is current and one based on 3 is not;
      // a single such row makes the whole listing not current.
      const bool current = row.authority_json && row.authority_revision.value_or(0) > 0 &&
                           row.based_on_material_revision == row.material_revision;
      all_current = all_current && current;

      const std::uint64_t material =
          source_material_hash(memo, material_memo_key(row.snapshot_json), row.snapshot_json);
      // The memo key takes the same four inputs as the hash. An input added to the hash but not to
      // the key could bring back a hash made from other data.
      const std::uint64_t authority = source_authority_hash(
          memo,
          authority_memo_key(row.snapshot_json, row.authority_json, row.material_revision,
                             row.based_on_material_revision),
          row.snapshot_json, row.authority_json, row.material_revision, row.based_on_material_revision);

      // Source "s" at material revision 3 with hash 0x1f is entered as s, 3 and 000000000000001f,
      // with the separator between them.
      std::string m = entry(row.source_id, std::to_string(row.material_revision));
      m.push_back(kSeparator);
      m += hex16(material);
      material_entries.push_back(std::move(m));
      std::string a = entry(row.source_id, std::to_string(row.authority_revision.value_or(0)));
      a.push_back(kSeparator);
      // A missing based-on revision falls back to the material revision, so "s" at material 3
      // without authority is entered as s, 0, 3 and the hash. A new material revision therefore
      // moves this entry even where no selection is stored.
      a += std::to_string(row.based_on_material_revision.value_or(row.material_revision));
      a.push_back(kSeparator);
      a += hex16(authority);
      authority_entries.push_back(std::move(a));
    }
  }
  part.count = rows.size();
  part.authorities_current = all_current;
  part.material_fingerprint = common::fingerprint_sorted_values("source_material", std::move(material_entries));
  part.authority_fingerprint = common::fingerprint_sorted_values("source_authority", std::move(authority_entries));
  return part;
}

// Combines the row count with the latest updated_at of the settings that aren't signed by value.
// Each covers a gap in the other: deleting a row that isn't the newest changes only the count,
// while an edit that stamps a newer time changes only the time.
Result<std::string> settings_clock_part(db::Connection& conn) {
  std::string sql =
      "SELECT COUNT(*) AS setting_count, COALESCE(MAX(updated_at), '') AS latest_updated_at\nFROM settings\n"
      "WHERE key NOT IN (";
  // Parameters are numbered from 1: the keys take ?1 to ?28 and the prefix takes ?29, which is
  // where `index` stands after the bind loop.
  for (std::size_t i = 0; i < kSettingKeys.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += '?';
    sql += std::to_string(i + 1);
  }
  std::string prefix_parameter = "?";
  prefix_parameter += std::to_string(kSettingKeys.size() + 1);
  // instr gives 1 when the key begins with the prefix, so those keys are left out. Unlike LIKE, it
  // takes the prefix's underscore literally.
  sql += ")\n  AND instr(key, " + prefix_parameter + ") != 1";
  db::Statement statement = TRY(conn.prepare(sql));
  int index = 1;
  for (std::string_view key : kSettingKeys) TRY_VOID(statement.bind(index++, key));
  TRY_VOID(statement.bind(index, kListingAutomationPrefix));
  // An aggregate without GROUP BY returns one row even when no settings match, with count 0 and an
  // empty time, so getting no row is an error.
  if (!TRY(statement.step())) return fail(std::string(db::kNoRowsMessage));
  const db::Row row = statement.row();
  const db::RowColumns col(row);
  std::int64_t count = 0;
  TRY_VOID(db::detail::read_column(TRY(col.value("setting_count")), "setting_count", count));
  std::string latest = TRY(col.text("latest_updated_at"));
  return "settings:" + std::to_string(count) + ":" + latest;
}

// The defaults stand when the listing row doesn't exist. A missing listing thus gets a comparable
// text instead of an error, and its empty template and category lead to placeholder texts of their
// own.
struct ListingPart {
  std::string listing_fingerprint = "listing:missing";
  std::string assessed_fingerprint = "listing_assessed:missing";
  std::string template_id;
  std::optional<std::string> category_id;  // trimmed, never blank
};

Result<ListingPart> sign_listing(db::Connection& conn, std::string_view listing_id) {
  ListingPart part;
  const std::optional<db::Row> found = TRY(conn.query_one(kListingSql, listing_id));
  if (!found) return part;
  const db::Row& row = *found;

  std::array<std::string, kListingTextColumns.size()> texts;
  for (std::size_t i = 0; i < kListingTextColumns.size(); ++i) {
    // NULL and empty text become the same entry, so a change from one to the other doesn't count.
    texts[i] = TRY(row.nullable_text(kListingTextColumns[i])).value_or("");
  }
  std::int64_t site_id = 0;
  TRY_VOID(db::detail::read_column(TRY(db::RowColumns(row).value("ebay_site_id")), "ebay_site_id", site_id));
  const std::string site_entry = entry("ebay_site_id", std::to_string(site_id));

  // Positions follow kListingTextColumns: 0 is the template, 1 the title and 5 the category.
  // Reordering that list means changing these indexes too.
  part.template_id = texts[0];
  // The trimmed id serves only the requirements lookup; the entries below keep the raw text, so a
  // change in its whitespace still moves the fingerprints.
  if (const std::string_view category = trim_unicode_whitespace(texts[5]); !category.empty()) {
    part.category_id = std::string(category);
  }

  std::vector<std::string> listing_entries;
  std::vector<std::string> assessed_entries;
  listing_entries.reserve(kListingTextColumns.size() + 1);
  // 19 columns less the 3 skipped below, plus the site and the title, make 18 entries.
  assessed_entries.reserve(kListingTextColumns.size() - 1);
  for (std::size_t i = 0; i < kListingTextColumns.size(); ++i) {
    const std::string_view column = kListingTextColumns[i];
    listing_entries.push_back(entry(column, texts[i]));
    // An edit to the description alone moves the listing fingerprint but not the assessed one. The
    // title is added back further down under its own rule.
    if (column != "title" && column != "description" && column != "item_specifics_json") {
      assessed_entries.push_back(entry(column, texts[i]));
    }
  }
  listing_entries.push_back(site_entry);
  assessed_entries.push_back(site_entry);

  // While the title is the one Auto Fill itself picked, the assessed listing
  // sees no title, so Auto Fill's own write doesn't count as a new input.
  const std::optional<std::string> picked = TRY(auto_fill::model::read_auto_fill_title_pick(conn, listing_id));
  // The string_view points into `picked`, which has to outlive this call.
  assessed_entries.push_back(
      entry("title", records::text_unless_same_as(texts[1], picked ? std::optional<std::string_view>(*picked)
                                                                   : std::nullopt)));

  part.listing_fingerprint = common::fingerprint_sorted_values("listing", std::move(listing_entries));
  part.assessed_fingerprint = common::fingerprint_sorted_values("listing_assessed", std::move(assessed_entries));
  return part;
}

// A blank id and an id without a template row give the same text here. The raw template_id in the
// listing fingerprint still tells the two apart.
Result<std::string> sign_template(db::Connection& conn, std::string_view template_id) {
  const std::string_view trimmed = trim_unicode_whitespace(template_id);
  if (trimmed.empty()) return std::string("template:missing");
  const std::optional<db::Row> found =
      TRY(conn.query_one("SELECT fields_json, services_json FROM templates WHERE id = ?1", trimmed));
  if (!found) return std::string("template:missing");
  const std::string fields = TRY(found->nullable_text("fields_json")).value_or("");
  const std::string services = TRY(found->nullable_text("services_json")).value_or("");
  return common::fingerprint_sorted_values("template",
                                           {entry("fields_json", fields), entry("services_json", services)});
}

Result<std::string> sign_category_requirements(db::Connection& conn, const std::optional<std::string>& category_id) {
  if (!category_id) return std::string("category_requirements:none");
  const std::vector<db::Row> rows = TRY(conn.query(kCategoryRequirementsSql));
  // The leading underscore anchors the id: category 23 matches a key ending in "_23" but not one
  // ending in "_123".
  const std::string suffix = "_" + *category_id;
  std::vector<std::string> entries;
  for (const db::Row& row : rows) {
    std::string key = TRY(row.text("key"));
    if (!key.ends_with(suffix)) continue;
    entries.push_back(entry(key, TRY(row.text("value"))));
  }
  return common::fingerprint_sorted_values("category_requirements", std::move(entries));
}

}  // namespace

std::span<const std::string_view> resolution_signature_setting_keys() { return kSettingKeys; }

// A failure in one part fails the whole call, so the caller doesn't receive a partly filled
// record.
Result<ResolutionInputSignatures> compute_resolution_input_signatures(
    SignatureHashMemo& memo, db::Connection& conn, std::string_view listing_id,
    std::span<const ProposedSourceResult> proposals) {
  const settings::AutomationSettingValues values =
      TRY(settings::query_automation_setting_values(conn, listing_id, kSettingKeys));
  std::vector<std::pair<std::string, std::string>> setting_entries;
  // Walking kSettingKeys puts the entries in a fixed order whatever the order of the map. A key
  // without a value is left out.
  for (std::string_view key : kSettingKeys) {
    if (auto found = values.find(std::string(key)); found != values.end()) {
      setting_entries.emplace_back(std::string(key), found->second);
    }
  }
  const std::string settings_fingerprint = common::fingerprint_settings(setting_entries);
  const std::string clock = TRY(settings_clock_part(conn));
  const SourcePart sources = TRY(sign_sources(memo, conn, listing_id, proposals));
  const ListingPart listing = TRY(sign_listing(conn, listing_id));
  const std::string template_fingerprint = TRY(sign_template(conn, listing.template_id));
  const std::string category_fingerprint = TRY(sign_category_requirements(conn, listing.category_id));

  // With two sources the joined text reads
  // v15|source:2:<material>|<listing>|<template>|<category>|scoring:<settings>. Only the listing
  // piece differs between the two signatures built from it. A change to this layout makes
  // previously stored texts compare as changed.
  const std::string head = std::string(kSignatureVersion) + "|source:" + std::to_string(sources.count) + ":" +
                           sources.material_fingerprint + "|";
  const std::string tail =
      "|" + template_fingerprint + "|" + category_fingerprint + "|scoring:" + settings_fingerprint;
  ResolutionInputSignatures out;
  out.listing_inputs_signature = head + listing.listing_fingerprint + tail;
  out.assessed_inputs_signature = head + listing.assessed_fingerprint + tail;
  out.authority_signature = std::string(kSignatureVersion) + "|" + sources.authority_fingerprint;
  // Authority joins the text only here, so a changed selection moves the evidence signature while
  // the listing and assessed signatures can stay equal.
  out.evidence_signature = out.listing_inputs_signature + "|authority:" + out.authority_signature;
  // Held apart from the evidence so that a stored text differing only in these clocks can be
  // graded as clocks_moved.
  out.settings_clock = clock + "|source_clock:" + sources.clock;
  out.authorities_current = sources.authorities_current;
  return out;
}

// Borrows one pool connection for the length of the call and signs the stored rows as they are,
// without proposals.
Result<ResolutionInputSignatures> load_resolution_input_signatures(SignatureHashMemo& memo, db::Pool& pool,
                                                                   std::string_view listing_id) {
  auto conn = TRY(pool.acquire());
  return compute_resolution_input_signatures(memo, *conn, listing_id, {});
}

// For callers that already hold a connection; save_auto_fill_plan_snapshot uses it to read the
// inputs under its own write lock.
Result<ResolutionInputSignatures> load_resolution_input_signatures_on_connection(SignatureHashMemo& memo,
                                                                                 db::Connection& conn,
                                                                                 std::string_view listing_id) {
  return compute_resolution_input_signatures(memo, conn, listing_id, {});
}

// Evidence is tested first, so when both halves differ the grade is inputs_changed.
PlanSnapshotSignatureGrade classify_plan_snapshot_signature(std::string_view stored,
                                                            const ResolutionInputSignatures& current) {
  // The first '#' is the boundary, so the evidence text must not contain one: "abc#settings:4:x"
  // splits into "abc" and "settings:4:x". Without a '#' the whole text counts as evidence and the
  // clock is empty.
  const std::size_t hash = stored.find('#');
  const std::string_view evidence = hash == std::string_view::npos ? stored : stored.substr(0, hash);
  const std::string_view clock = hash == std::string_view::npos ? std::string_view() : stored.substr(hash + 1);
  if (evidence != current.evidence_signature) return PlanSnapshotSignatureGrade::inputs_changed;
  if (clock != current.settings_clock) return PlanSnapshotSignatureGrade::clocks_moved;
  return PlanSnapshotSignatureGrade::fresh;
}

// The result has to split back into these same two texts in classify_plan_snapshot_signature.
std::string plan_snapshot_signature_text(const ResolutionInputSignatures& signatures) {
  return common::format_display_value(signatures.evidence_signature, signatures.settings_clock);
}

}  // namespace kerbonix::resolution::inputs
