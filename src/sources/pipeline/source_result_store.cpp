/*
 * Keeps each source's result for a listing in two rows: the material, which is the snapshot
 * without its selection, and the selection authority. A commit splits the snapshot into these
 * halves, and a read joins them and lays the authority over the material again. The material
 * revision follows changes of content, the projection revision follows writes that affect the
 * combined view, and the authority revision follows the selection. Functions that take a
 * connection open no transaction, so a caller that needs several statements to succeed together
 * must hold one around them.
 */
#include "sources/pipeline/source_result_store.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "common/canonical_json.hpp"
#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/row_columns.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/not_found.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_finalize.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using db::DbResult;

std::unexpected<db::DbError> db_fail(std::string message) {
  return std::unexpected(db::layer_error(std::move(message)));
}

// Stays at the largest 64-bit value instead of overflowing, which would be undefined behaviour for
// a signed integer.
std::int64_t next_revision(std::int64_t stored) {
  return stored == std::numeric_limits<std::int64_t>::max() ? stored : stored + 1;
}

bool is_result_kind(const Json& kind) {
  // Must come first, because get_ref throws when the value is not a string.
  if (!kind.is_string()) return false;
  const std::string folded = ascii_lower(trim_unicode_whitespace(kind.get_ref<const std::string&>()));
  return folded == "cached_result" || folded == "scored_result";
}

// The left join keeps a material row that has no authority yet; its authority columns then come
// back null. Both tables have an updated_at, so the authority's one needs the alias to be read by
// name.
constexpr std::string_view kFetchState =
    "SELECT\n"
    "           material.listing_id,\n"
    "           material.source_id,\n"
    "           material.status,\n"
    "           material.run_id,\n"
    "           material.snapshot_json,\n"
    "           material.material_revision,\n"
    "           material.projection_revision,\n"
    "           material.updated_at,\n"
    "           material.created_at,\n"
    "           authority.authority_json,\n"
    "           authority.updated_at AS authority_updated_at,\n"
    "           authority.authority_revision,\n"
    "           authority.based_on_material_revision\n"
    "         FROM listing_source_results AS material\n"
    "         LEFT JOIN listing_source_selection_authority AS authority\n"
    "           ON authority.listing_id = material.listing_id\n"
    "          AND authority.source_id = material.source_id\n"
    "         WHERE material.listing_id = ?1 AND material.source_id = ?2";

constexpr std::string_view kReadMaterial =
    "SELECT snapshot_json, material_revision\n"
    "         FROM listing_source_results\n"
    "         WHERE listing_id = ?1 AND source_id = ?2";

// The caller works out the material revision, while the database raises the projection revision
// itself. It starts at 1 and goes up on each later write, even for identical content: three equal
// commits end with material revision 1 and projection revision 3. created_at is missing from the
// update part, so the first insert's value stays.
constexpr std::string_view kUpsertMaterial =
    "INSERT INTO listing_source_results (\n"
    "           listing_id,\n"
    "           source_id,\n"
    "           status,\n"
    "           run_id,\n"
    "           snapshot_json,\n"
    "           material_revision,\n"
    "           projection_revision,\n"
    "           updated_at,\n"
    "           created_at\n"
    "         )\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?8)\n"
    "         ON CONFLICT(listing_id, source_id) DO UPDATE SET\n"
    "           status = excluded.status,\n"
    "           run_id = excluded.run_id,\n"
    "           snapshot_json = excluded.snapshot_json,\n"
    "           material_revision = excluded.material_revision,\n"
    "           projection_revision = listing_source_results.projection_revision + 1,\n"
    "           updated_at = excluded.updated_at\n"
    "         RETURNING projection_revision";

// Gives a new pair its first authority at revision 1 and leaves an existing row untouched, so a
// stored selection survives a new material commit. The conflict clause needs a unique key over
// listing and source.
constexpr std::string_view kInsertFirstAuthority =
    "INSERT INTO listing_source_selection_authority (\n"
    "           listing_id, source_id, authority_json, authority_revision,\n"
    "           based_on_material_revision, updated_at, created_at\n"
    "         ) VALUES (?1, ?2, ?3, 1, ?4, ?5, ?5)\n"
    "         ON CONFLICT(listing_id, source_id) DO NOTHING";

constexpr std::string_view kReadAuthorityRevisions =
    "SELECT authority_revision, based_on_material_revision\n"
    "             FROM listing_source_selection_authority\n"
    "             WHERE listing_id = ?1 AND source_id = ?2";

constexpr std::string_view kReadMaterialRevisions =
    "SELECT material_revision, projection_revision\n"
    "         FROM listing_source_results\n"
    "         WHERE listing_id = ?1 AND source_id = ?2";

constexpr std::string_view kReadAuthority =
    "SELECT authority_json, authority_revision, based_on_material_revision\n"
    "         FROM listing_source_selection_authority\n"
    "         WHERE listing_id = ?1 AND source_id = ?2";

// Unlike the first insert, this replaces the stored selection. The new revision is bound by the
// caller, and created_at keeps its value when the row exists.
constexpr std::string_view kUpsertAuthority =
    "INSERT INTO listing_source_selection_authority (\n"
    "           listing_id,\n"
    "           source_id,\n"
    "           authority_json,\n"
    "           authority_revision,\n"
    "           based_on_material_revision,\n"
    "           updated_at,\n"
    "           created_at\n"
    "         )\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "         ON CONFLICT(listing_id, source_id) DO UPDATE SET\n"
    "           authority_json = excluded.authority_json,\n"
    "           authority_revision = excluded.authority_revision,\n"
    "           based_on_material_revision = excluded.based_on_material_revision,\n"
    "           updated_at = excluded.updated_at";

// Returns no row when the pair has no material, which is how a caller tells a missing result from
// a raised one.
constexpr std::string_view kRaiseProjection =
    "UPDATE listing_source_results\n"
    "         SET projection_revision = projection_revision + 1\n"
    "         WHERE listing_id = ?1 AND source_id = ?2\n"
    "         RETURNING projection_revision";

// The selection text and the material revision it is based on stay as they are; just the counter
// moves.
constexpr std::string_view kRaiseAuthorityRevision =
    "UPDATE listing_source_selection_authority\n"
    "         SET authority_revision = authority_revision + 1\n"
    "         WHERE listing_id = ?1 AND source_id = ?2\n"
    "         RETURNING authority_revision";

constexpr std::string_view kInsertEvent =
    "INSERT INTO listing_source_events (\n"
    "           id,\n"
    "           listing_id,\n"
    "           source_id,\n"
    "           event_type,\n"
    "           run_id,\n"
    "           payload_json,\n"
    "           created_at\n"
    "         )\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// A longer text that starts with the shorter one counts as the later.
const std::string& later_text(const std::string& a, const std::string& b) { return b > a ? b : a; }

}  // namespace

std::string invalid_snapshot_message(std::string_view listing_id, std::string_view source_id,
                                     std::string_view reason) {
  return fmt::format("Invalid source-result snapshot for listing {}, source {}: {}", listing_id, source_id, reason);
}

std::string invalid_authority_message(std::string_view listing_id, std::string_view source_id,
                                      std::string_view reason) {
  return fmt::format("Invalid source-selection authority for listing {}, source {}: {}", listing_id, source_id,
                     reason);
}

std::string missing_material_message(std::string_view listing_id, std::string_view source_id) {
  return fmt::format("Missing source-result material for listing {}, source {}.", listing_id, source_id);
}

// ---- reading ----

Result<SourceResultSnapshot> effective_source_snapshot(std::string_view listing_id, std::string_view source_id,
                                                       std::string_view snapshot_json,
                                                       std::int64_t material_revision,
                                                       const std::optional<std::string>& authority_json,
                                                       std::optional<std::int64_t> based_on_material_revision) {
  // The material must decode first, since the selection has nothing to apply to without it. A bad
  // snapshot and a bad authority are reported with different messages, so the failing row can be
  // told from the text.
  auto snapshot = records::decode_text<SourceResultSnapshot>(snapshot_json);
  if (!snapshot) return fail(invalid_snapshot_message(listing_id, source_id, snapshot.error().message));
  // Without an authority row the stored material is already the full answer.
  if (!authority_json) return std::move(*snapshot);
  auto authority = parse_source_selection_authority_json(*authority_json);
  if (!authority) return fail(invalid_authority_message(listing_id, source_id, authority.error().message));
  // Reconciling gets the current material revision and the one the selection was made on, so it
  // can tell a selection made on older material. A missing base counts as the current revision,
  // meaning no difference: with material revision 4 and no base, both arguments are 4.
  apply_source_selection_authority(
      *snapshot, reconcile_source_selection_authority(std::move(*authority), material_revision,
                                                      based_on_material_revision.value_or(material_revision)));
  return std::move(*snapshot);
}

// Same result as effective_source_snapshot, but encoded as JSON. The stored text is therefore
// decoded and encoded again and is not passed on byte for byte.
Result<Json> effective_source_snapshot_value(std::string_view listing_id, std::string_view source_id,
                                             std::string_view snapshot_json, std::int64_t material_revision,
                                             const std::optional<std::string>& authority_json,
                                             std::optional<std::int64_t> based_on_material_revision) {
  SourceResultSnapshot snapshot = TRY(effective_source_snapshot(listing_id, source_id, snapshot_json,
                                                                material_revision, authority_json,
                                                                based_on_material_revision));
  return records::to_json_value(snapshot);
}

// An absent material row is a normal outcome and gives an empty optional. A row that exists but
// cannot be decoded is a database error, so a caller does not mistake damaged data for a source
// without results.
DbResult<std::optional<SourceResultStateRow>> fetch_source_result_state(db::Connection& conn,
                                                                        std::string_view listing_id,
                                                                        SourceId source) {
  auto row = TRY(conn.query_one(kFetchState, listing_id, source_id_text(source)));
  if (!row) return std::optional<SourceResultStateRow>{};
  SourceResultStateRow state;
  state.source_id = TRY(row->text("source_id"));
  const std::string snapshot_json = TRY(row->text("snapshot_json"));
  const std::string material_updated_at = TRY(row->text("updated_at"));
  state.material_revision = row->get_int("material_revision");
  state.projection_revision = row->get_int("projection_revision");
  const std::optional<std::string> authority_json = TRY(row->nullable_text("authority_json"));
  const std::optional<std::string> authority_updated_at = TRY(row->nullable_text("authority_updated_at"));
  // The two authority numbers stay empty when the join found no authority, so a caller can tell
  // "no selection stored" from a revision number.
  state.authority_revision = row->opt_int("authority_revision");
  state.based_on_material_revision = row->opt_int("based_on_material_revision");

  auto snapshot = effective_source_snapshot_value(listing_id, state.source_id, snapshot_json,
                                                  state.material_revision, authority_json,
                                                  state.based_on_material_revision);
  if (!snapshot) return db_fail(snapshot.error().message);
  state.snapshot = std::move(*snapshot);
  // The combined view changes when either row does, so the later stamp is reported. The stamps are
  // compared as text, which follows time order as long as both are written in the same layout and
  // offset.
  state.updated_at = authority_updated_at ? later_text(material_updated_at, *authority_updated_at)
                                          : material_updated_at;
  state.listing_id = TRY(row->text("listing_id"));
  // The status is taken from the row's own column and not from the decoded snapshot.
  state.status = TRY(row->text("status"));
  state.created_at = TRY(row->text("created_at"));
  // A run id that fails to read is reported as absent instead of failing the whole state, unlike
  // the text columns above.
  auto run_id = row->nullable_text("run_id");
  state.run_id = run_id ? *run_id : std::nullopt;
  return std::optional<SourceResultStateRow>{std::move(state)};
}

// Holds its pooled connection for the whole fetch. Code that is already inside a transaction
// should call fetch_source_result_state with its own connection, or the read runs on a different
// one.
DbResult<std::optional<SourceResultStateRow>> load_source_result_state(db::Pool& pool, std::string_view listing_id,
                                                                       SourceId source) {
  db::PooledConnection conn = TRY(pool.acquire());
  return fetch_source_result_state(*conn, listing_id, source);
}

namespace {

// Column names come from this fixed table only, never from a caller's text.
std::string_view summary_column_name(SourceSummaryColumn column) {
  // Each known column returns from inside the switch, so the fatal call is reached just by a value
  // outside the enumeration. A new column needs its case here before either reader can use it.
  switch (column) {
    case SourceSummaryColumn::ebay_results: return "ebay_results_json";
    case SourceSummaryColumn::discogs_summary: return "discogs_summary_json";
    case SourceSummaryColumn::discogs_lot: return "discogs_lot_json";
    case SourceSummaryColumn::bestbuy_summary: return "bestbuy_summary_json";
    case SourceSummaryColumn::wikidata_summary: return "wikidata_summary_json";
    case SourceSummaryColumn::wikipedia_summary: return "wikipedia_summary_json";
  }
  fatal("unknown source summary column");
}

}  // namespace

Result<std::optional<std::string>> read_listing_source_column(db::Pool& pool, std::string_view listing_id,
                                                              SourceSummaryColumn column) {
  // A column name cannot be a bound parameter in SQL, so it is formatted into the text, while the
  // listing id stays bound.
  const std::string sql = fmt::format("SELECT {} FROM listings WHERE id = ?1", summary_column_name(column));
  const auto row = TRY(db::pool_query_one(pool, sql, listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  // An empty result here means that the listing exists and its column is null; a missing listing
  // has already failed with not_found.
  return row->opt_text(0);
}

// Reads the column text and the revisions in one statement, so they describe the same moment. Two
// separate queries could pair an old text with a newer revision if a write fell between them.
Result<ListingSourceColumnState> load_listing_source_column(db::Pool& pool, std::string_view listing_id,
                                                            SourceId source, SourceSummaryColumn column) {
  const std::string_view name = summary_column_name(column);
  // Missing rows turn into numbers: with material revision 4, projection revision 9 and no
  // authority, the result is 4, 9, 0 and 4. Without material or authority it is four zeros. The
  // base falls back to the material revision first, so an absent authority does not look outdated.
  const std::string sql = fmt::format(
      "SELECT listings.{},\n"
      "       COALESCE(source_results.material_revision, 0),\n"
      "       COALESCE(source_results.projection_revision, 0),\n"
      "       COALESCE(selection_authority.authority_revision, 0),\n"
      "       COALESCE(selection_authority.based_on_material_revision, source_results.material_revision, 0)\n"
      "  FROM listings\n"
      "  LEFT JOIN listing_source_results AS source_results\n"
      "    ON source_results.listing_id = listings.id AND source_results.source_id = ?2\n"
      "  LEFT JOIN listing_source_selection_authority AS selection_authority\n"
      "    ON selection_authority.listing_id = listings.id AND selection_authority.source_id = ?2\n"
      " WHERE listings.id = ?1",
      name);
  db::PooledConnection conn = TRY(pool.acquire());
  const auto row = TRY(conn->query_one(sql, listing_id, source_id_text(source)));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  ListingSourceColumnState state;
  // Columns are read by position, so these indexes must follow the order of the select list above.
  state.text = row->opt_text(0);
  state.revisions.material_revision = row->get_int(1);
  state.revisions.projection_revision = row->get_int(2);
  state.revisions.authority_revision = row->get_int(3);
  state.revisions.based_on_material_revision = row->get_int(4);
  return state;
}

// The snapshot in a state already has the selection applied by fetch_source_result_state, so
// decoding is enough and the authority must not be applied a second time.
Result<SourceResultSnapshot> decode_state_snapshot(const SourceResultStateRow& state) {
  auto snapshot = records::decode<SourceResultSnapshot>(state.snapshot);
  if (!snapshot) return fail(invalid_snapshot_message(state.listing_id, state.source_id, snapshot.error().message));
  return snapshot;
}

DbResult<std::vector<std::string>> list_listing_source_ids(db::Connection& conn, std::string_view listing_id) {
  auto rows = TRY(conn.query(
      "SELECT source_id\n         FROM listing_source_results\n         WHERE listing_id = ?1\n         ORDER BY "
      "source_id ASC",
      listing_id));
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  // One unreadable id fails the whole list, so a caller that walks the sources does not silently
  // miss one.
  for (const auto& row : rows) ids.push_back(TRY(row.text("source_id")));
  return ids;
}

DbResult<std::vector<std::pair<std::string, std::string>>> list_all_source_result_pairs(db::Connection& conn) {
  auto rows = TRY(conn.query(
      "SELECT listing_id, source_id\n         FROM listing_source_results\n         ORDER BY listing_id ASC, source_id "
      "ASC"));
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(rows.size());
  // Here too an unreadable id fails the call instead of dropping the pair.
  for (const auto& row : rows) pairs.emplace_back(TRY(row.text("listing_id")), TRY(row.text("source_id")));
  return pairs;
}

DbResult<std::optional<std::string>> read_source_projection_revisions_json(db::Connection& conn,
                                                                            std::string_view listing_id) {
  // An aggregate without GROUP BY gives one row even when nothing matches, so a listing without
  // results yields an empty JSON object and not an empty optional.
  auto row = TRY(conn.query_one(
      "SELECT json_group_object(source_id, projection_revision) AS revisions FROM listing_source_results "
      "WHERE listing_id = ?1",
      listing_id));
  if (!row) return std::optional<std::string>{};
  return row->opt_text("revisions");
}

DbResult<std::vector<db::Row>> query_listing_source_match_overrides(db::Connection& conn,
                                                                    std::string_view listing_id) {
  // Rows are handed back undecoded, with the most recently updated override first. A consumer that
  // reads them by column name depends on this select list.
  return conn.query(
      "SELECT listing_id, source_id, candidate_key, action,\n  created_at, updated_at\n"
      "FROM listing_source_match_overrides\nWHERE listing_id = ?1\nORDER BY updated_at DESC",
      listing_id);
}

DbResult<std::vector<std::string>> list_source_result_listing_ids(db::Connection& conn,
                                                                  std::string_view stored_source_id) {
  // The source id is taken as text and not as a SourceId, so rows can also be found under an id
  // that the enumeration does not know.
  auto rows = TRY(conn.query(
      "SELECT listing_id\n         FROM listing_source_results\n         WHERE source_id = ?1\n         ORDER BY "
      "listing_id ASC",
      stored_source_id));
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) {
    // A listing id that can't be read as text is passed over by every caller.
    if (auto id = row.text("listing_id")) ids.push_back(std::move(*id));
  }
  return ids;
}

// ---- material ----

Json canonicalize_material_evidence(Json evidence) {
  // A value that is not an array has no elements to order and is just canonicalised as a whole.
  if (!evidence.is_array()) return common::canonicalize_json_value(std::move(evidence));
  std::vector<std::pair<std::string, Json>> keyed;
  keyed.reserve(evidence.size());
  for (auto& element : evidence) {
    Json canonical = common::canonicalize_json_value(std::move(element));
    // The text is made before the value is moved into the pair, and it serves as the sort key
    // below.
    std::string text = common::canonical_json_string(canonical);
    keyed.emplace_back(std::move(text), std::move(canonical));
  }
  // Sorting by canonical text makes the order in which evidence arrived irrelevant: elements B, A
  // and A, B give the same array. Duplicates are kept, so a repeated element still counts as a
  // difference.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (auto& [text, value] : keyed) out.push_back(std::move(value));
  return out;
}

namespace {

// The canonical material of a parsed snapshot document.
std::string canonical_material_of(const Json& doc) {
  // Starts as null so that a missing request context, a missing query source and an explicit null
  // all compare equal.
  Json query_source = nullptr;
  if (doc.is_object()) {
    auto context = doc.find("request_context");
    if (context != doc.end() && context->is_object()) {
      if (auto source = context->find("query_source"); source != context->end()) query_source = *source;
    }
  }
  // A missing evidence member counts as an empty array, so it compares equal to one that is
  // present but empty.
  Json evidence = Json::array();
  if (doc.is_object()) {
    if (auto found = doc.find("evidence"); found != doc.end()) evidence = *found;
  }
  if (evidence.is_array()) {
    for (auto& element : evidence) {
      if (!element.is_object()) continue;
      // A result that merely moves between cached and scored is no new material, so both kinds get
      // one name. This has to precede the canonical sort, because the kind is part of the text
      // that elements are sorted by.
      if (auto kind = element.find("evidence_kind"); kind != element.end() && is_result_kind(*kind)) *kind = "result";
    }
  }
  evidence = canonicalize_material_evidence(std::move(evidence));

  Json canonical = Json::object();
  // Must be worked out before the evidence is moved into the canonical object on the next line.
  const bool has_evidence = evidence.is_array() && !evidence.empty();
  canonical["evidence"] = std::move(evidence);
  canonical["query_source"] = std::move(query_source);
  // Summary fields count just when there is no evidence to compare. With evidence present, a
  // change in the summary alone leaves the material revision as it is. A status or timestamp is
  // not part of the form in either case.
  if (!has_evidence) {
    Json fields = nullptr;
    if (doc.is_object()) {
      auto summary = doc.find("summary");
      if (summary != doc.end() && summary->is_object()) {
        if (auto found = summary->find("fields"); found != summary->end()) fields = *found;
      }
    }
    canonical["summary_fields"] = std::move(fields);
  }
  return common::canonical_json_string(canonical);
}

}  // namespace

// Gives the text that decides whether two snapshots hold the same material; it is meant for
// comparison and is not what gets stored.
std::string canonical_source_material_json(std::string_view snapshot_json) {
  Json doc = Json::parse(snapshot_json, nullptr, /*allow_exceptions=*/false);
  // A canonical form starts with a brace, so this marked text cannot equal one. Unparsable stored
  // material therefore counts as changed and gets a new revision, while two identical broken texts
  // still compare equal.
  if (doc.is_discarded()) return "invalid:" + std::string(snapshot_json);
  return canonical_material_of(doc);
}

DbResult<SourceResultRevisions> commit_source_result_material(db::Connection& conn, std::string_view listing_id,
                                                              SourceId source, const SourceResultSnapshot& snapshot,
                                                              bool save_authority, bool replace_unreadable_authority) {
  const std::string_view source_text = source_id_text(source);
  // Checked before any statement runs, so a snapshot with inconsistent selected evidence leaves
  // both rows as they were.
  if (auto checked = validate_selected_result_evidence(snapshot); !checked) {
    return db_fail(invalid_snapshot_message(listing_id, source_text, checked.error().message));
  }
  // The snapshot's own time wins over the clock, and the same value stamps the material and the
  // authority, so the two rows agree.
  const std::string timestamp = snapshot.updated_at.value_or(now_rfc3339());

  // The selection is taken out before encoding, so that choosing another candidate does not alter
  // the stored material or its revision.
  auto [material, authority] = split_source_selection_authority(snapshot);
  const Json material_doc = records::encode(material);
  const std::string material_text = records::json_text(material_doc);

  auto stored = TRY(conn.query_one(kReadMaterial, listing_id, source_text));
  // Stands when the pair has no row yet; otherwise the comparison below decides.
  std::int64_t material_revision = 1;
  if (stored) {
    const db::RowColumns col(*stored);
    const std::string stored_text = TRY(col.get_text("snapshot_json"));
    const std::int64_t stored_revision = TRY(col.get_int("material_revision"));
    // The new material is compared from its encoded value, the stored one
    // from its text: the same canonical form, one parse fewer.
    material_revision = canonical_source_material_json(stored_text) == canonical_material_of(material_doc)
                            ? stored_revision
                            : next_revision(stored_revision);
  }

  // The text is written even when the material revision stays, since parts outside the canonical
  // form, such as the status, may have changed. The timestamp is bound twice, for updated_at and
  // for created_at, and the second takes effect on a first insert.
  auto written = TRY(conn.query_one(kUpsertMaterial, listing_id, source_text,
                                    records::enum_text(snapshot.status), snapshot.run_id, material_text,
                                    material_revision, timestamp, timestamp));
  if (!written) return db_fail("query returned no rows");
  const std::int64_t projection_revision = TRY(db::RowColumns(*written).get_int("projection_revision"));

  // Has to follow the upsert, because the save reads the material row back and bases the authority
  // on the revision just written. The upsert has already raised the projection, so this calls the
  // plain save and not commit_source_selection_authority, which would raise it again.
  if (save_authority) {
    return save_source_selection_authority(conn, listing_id, source, authority, timestamp,
                                           replace_unreadable_authority);
  }

  // On this path the selection split from the snapshot is used just for a pair that has no
  // authority; an existing one stays in force.
  TRY(conn.execute(kInsertFirstAuthority, listing_id, source_text, serialize_source_selection_authority(authority),
                   material_revision, timestamp));
  // Read back because the insert may have done nothing. If material goes from revision 3 to 4
  // while a stored authority at revision 2 is based on 3, the result carries 4, the new
  // projection, 2 and 3. That gap is what a later read passes to the reconciling step.
  auto revisions = TRY(conn.query_one(kReadAuthorityRevisions, listing_id, source_text));
  if (!revisions) return db_fail("query returned no rows");
  const db::RowColumns col(*revisions);
  return SourceResultRevisions{material_revision, projection_revision, TRY(col.get_int("authority_revision")),
                               TRY(col.get_int("based_on_material_revision"))};
}

// Lists the sources that have a material row; an authority without material does not appear.
db::DbResult<std::vector<SourceRevisionState>> read_listing_source_revisions(db::Connection& conn,
                                                                           std::string_view listing_id) {
  auto rows = TRY(conn.query(
      "SELECT result.source_id, result.material_revision, result.projection_revision,\n"
      "       authority.authority_revision, authority.based_on_material_revision\n"
      "  FROM listing_source_results AS result\n"
      "  LEFT JOIN listing_source_selection_authority AS authority\n"
      "    ON authority.listing_id = result.listing_id AND authority.source_id = result.source_id\n"
      " WHERE result.listing_id = ?1\n"
      " ORDER BY result.source_id ASC",
      listing_id));
  std::vector<SourceRevisionState> out;
  for (const auto& row : rows) {
    SourceRevisionState state;
    const db::RowColumns col(row);
    state.source_id = TRY(col.text("source_id"));
    state.material_revision = TRY(col.get_int("material_revision"));
    state.projection_revision = TRY(col.get_int("projection_revision"));
    // Uses the same fallbacks as load_listing_source_column: 0 for an absent authority and the
    // material revision for an absent base. The material revision must therefore be set before the
    // line that falls back to it.
    state.authority_revision = TRY(col.opt_int("authority_revision")).value_or(0);
    state.based_on_material_revision = TRY(col.opt_int("based_on_material_revision")).value_or(state.material_revision);
    out.push_back(std::move(state));
  }
  return out;
}

// ---- selection authority ----

DbResult<SourceResultRevisions> save_source_selection_authority(db::Connection& conn, std::string_view listing_id,
                                                                SourceId source,
                                                                const SourceSelectionAuthority& authority,
                                                                std::string_view timestamp, bool replace_unreadable) {
  const std::string_view source_text = source_id_text(source);
  auto material = TRY(conn.query_one(kReadMaterialRevisions, listing_id, source_text));
  // An authority is recorded against a material revision, so it cannot be saved for a pair that
  // has no material.
  if (!material) return db_fail(missing_material_message(listing_id, source_text));
  const db::RowColumns material_col(*material);
  const std::int64_t material_revision = TRY(material_col.get_int("material_revision"));
  const std::int64_t projection_revision = TRY(material_col.get_int("projection_revision"));

  auto stored = TRY(conn.query_one(kReadAuthority, listing_id, source_text));
  std::int64_t revision = 1;
  if (stored) {
    const db::RowColumns col(*stored);
    const std::string stored_json =
        replace_unreadable ? TRY(col.get_text("authority_json")) : TRY(col.text("authority_json"));
    const std::int64_t stored_revision = TRY(col.get_int("authority_revision"));
    const std::int64_t stored_based_on = TRY(col.get_int("based_on_material_revision"));
    auto parsed = parse_source_selection_authority_json(stored_json);
    // Without the replace flag, an unreadable stored selection stops the save, so it is not
    // overwritten unnoticed. With the flag, it counts as different and the new selection takes its
    // place.
    if (!parsed && !replace_unreadable) {
      return db_fail(invalid_authority_message(listing_id, source_text, parsed.error().message));
    }
    // Saving the same selection on the same material writes nothing, so the revision and
    // updated_at do not move. Both conditions are needed: an equal selection stored at revision 5
    // on material 2 is written again as revision 6 once the material is at 3, which records that
    // it holds for the newer material.
    if (parsed && stored_based_on == material_revision && source_selection_authorities_equal(*parsed, authority)) {
      return SourceResultRevisions{material_revision, projection_revision, stored_revision, stored_based_on};
    }
    // Counts on from the stored revision even when the stored text was unreadable, so that a
    // replacement does not fall back to 1.
    revision = next_revision(stored_revision);
  }
  TRY(conn.execute(kUpsertAuthority, listing_id, source_text, serialize_source_selection_authority(authority),
                   revision, material_revision, timestamp, timestamp));
  return SourceResultRevisions{material_revision, projection_revision, revision, material_revision};
}

DbResult<SourceResultRevisions> commit_source_selection_authority(db::Connection& conn, std::string_view listing_id,
                                                                  SourceId source,
                                                                  const SourceSelectionAuthority& authority,
                                                                  std::string_view timestamp) {
  // May write nothing when the selection is unchanged, yet the projection below is raised in
  // either case.
  SourceResultRevisions revisions = TRY(save_source_selection_authority(conn, listing_id, source, authority,
                                                                        timestamp));
  auto raised = TRY(conn.query_one(kRaiseProjection, listing_id, source_id_text(source)));
  if (!raised) return db_fail(missing_material_message(listing_id, source_id_text(source)));
  // The save returned the projection revision from before the raise, so it is replaced with the
  // new one; otherwise the caller would hold an outdated number.
  revisions.projection_revision = TRY(db::RowColumns(*raised).get_int("projection_revision"));
  return revisions;
}

// Moves the authority revision without a new selection and leaves the projection revision alone.
// An empty result means that there is no authority row to raise.
DbResult<std::optional<std::int64_t>> raise_source_authority_revision(db::Connection& conn,
                                                                      std::string_view listing_id, SourceId source) {
  auto raised = TRY(conn.query_one(kRaiseAuthorityRevision, listing_id, source_id_text(source)));
  if (!raised) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{TRY(db::RowColumns(*raised).get_int("authority_revision"))};
}

DbResult<std::optional<std::int64_t>> read_source_projection_revision(db::Connection& conn,
                                                                      std::string_view listing_id, SourceId source) {
  auto row = TRY(conn.query_one(
      "SELECT projection_revision FROM listing_source_results WHERE listing_id = ?1 AND source_id = ?2", listing_id,
      source_id_text(source)));
  // No material row gives an empty optional and not 0, so a caller can tell a missing result from
  // a stored revision.
  if (!row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{TRY(db::RowColumns(*row).get_int("projection_revision"))};
}

// ---- refreshing a listing's authorities ----

DbResult<std::vector<std::pair<std::string, std::int64_t>>> refresh_listing_source_authorities(
    db::Connection& conn, std::string_view listing_id, std::string_view timestamp, const SelectionDrop& drop) {
  std::vector<std::pair<std::string, std::int64_t>> committed;
  // The ids are collected before the loop, so the writes inside it do not disturb a query that is
  // still being read.
  const std::vector<std::string> ids = TRY(list_listing_source_ids(conn, listing_id));
  for (const std::string& id : ids) {
    const std::optional<SourceId> source = parse_source_id(id);
    // An unknown stored id ends the whole refresh. Sources handled earlier in the loop have had
    // their statements run by then, so the caller's transaction decides whether those writes last.
    if (!source) return db_fail(fmt::format("Unknown source result '{}'.", id));
    auto state = TRY(fetch_source_result_state(conn, listing_id, *source));
    if (!state) continue;
    auto snapshot = records::decode<SourceResultSnapshot>(state->snapshot);
    if (!snapshot) return db_fail(invalid_snapshot_message(listing_id, id, snapshot.error().message));
    // The callback sees the snapshot with its selection already applied. When it returns false,
    // the source's rows stay untouched and the source is left out of the result.
    if (!drop(*snapshot)) continue;
    // Just the selection half is written back; the material row keeps its text and material
    // revision, and the commit raises its projection revision.
    auto authority = split_source_selection_authority(std::move(*snapshot)).second;
    const SourceResultRevisions revisions =
        TRY(commit_source_selection_authority(conn, listing_id, *source, authority, timestamp));
    // The returned list pairs each committed source with its new projection revision, in ascending
    // order of source id.
    committed.emplace_back(id, revisions.projection_revision);
  }
  return committed;
}

// ---- match overrides ----

DbResult<std::int64_t> delete_cleared_source_match_overrides(db::Connection& conn, std::string_view listing_id,
                                                             SourceId source) {
  // Removes the overrides whose action records a clearing, whether "cleared" or "auto_cleared".
  // Overrides of the same listing and source with another action stay in force.
  return conn.execute(
      "DELETE FROM listing_source_match_overrides\n"
      " WHERE listing_id = ?1 AND source_id = ?2 AND (action = ?3 OR action = ?4)",
      listing_id, source_id_text(source), "cleared", "auto_cleared");
}

// ---- event log ----

DbResult<ListingSourceEvent> insert_listing_source_event(db::Connection& conn, std::string_view listing_id,
                                                         SourceId source, std::string_view event_type,
                                                         const std::optional<std::string>& run_id,
                                                         const Json& payload) {
  ListingSourceEvent event;
  event.id = common::strip_dashes(common::new_uuid_v4());
  event.created_at = now_rfc3339();
  // The payload is normalised first and the stored text is made from that form, so the returned
  // event holds the same payload as the row and not the caller's original.
  event.payload = records::normalized_json(payload);
  const std::string payload_text = records::json_text(event.payload);
  event.listing_id = std::string(listing_id);
  event.source_id = std::string(source_id_text(source));
  event.event_type = std::string(event_type);
  event.run_id = run_id;
  // Writes the fields of the event itself, so the id and time handed back are those in the table.
  // On failure the error is returned and no event reaches the caller.
  TRY(conn.execute(kInsertEvent, event.id, event.listing_id, event.source_id, event.event_type, event.run_id,
                   payload_text, event.created_at));
  return event;
}

}  // namespace kerbonix::sources::pipeline
