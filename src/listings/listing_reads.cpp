#include "listings/listing_reads.hpp"

#include <array>

#include <algorithm>
#include <map>
#include <span>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/sqlite.hpp"
#include "listings/matched_fields.hpp"
#include "listings/photo_check.hpp"
#include "db/column_reader.hpp"
#include "listings/search_text.hpp"
#include "records/decode.hpp"
#include "records/object_members.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "services/command_answer.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::listings {

namespace {

// "Not blank" in the list flags is SQLite's trim, which removes spaces only.
constexpr std::string_view kListListingsSql = R"sql(SELECT
  l.id, l.template_id, l.status, l.title, l.price, l.updated_at, l.item_specifics_json,
  l.job_type, l.job_status, l.job_stage, l.job_progress, l.job_error, l.job_started_at, l.job_updated_at,
  (l.ebay_promotion_general_ad_id IS NOT NULL OR l.ebay_promotion_priority_ad_id IS NOT NULL) AS promotion_active,
  length(trim(l.title)) > 0 AS has_title,
  length(trim(l.description)) > 0 AS has_description,
  l.price > 0 AS has_price,
  (l.category_id IS NOT NULL AND length(trim(l.category_id)) > 0) AS has_category,
  (l.ai_raw_json IS NOT NULL OR l.ai_specifics_raw_json IS NOT NULL) AS has_kerboai_data,
  (l.discogs_summary_json IS NOT NULL AND length(trim(l.discogs_summary_json)) > 0) AS has_discogs_summary,
  (l.bestbuy_summary_json IS NOT NULL AND length(trim(l.bestbuy_summary_json)) > 0) AS has_bestbuy_summary,
  (l.wikipedia_summary_json IS NOT NULL AND length(trim(l.wikipedia_summary_json)) > 0) AS has_wikipedia_summary,
  (l.wikidata_summary_json IS NOT NULL AND length(trim(l.wikidata_summary_json)) > 0) AS has_wikidata_summary,
  (l.ebay_results_json IS NOT NULL AND length(trim(l.ebay_results_json)) > 0) AS has_ebay_results,
  (l.ebay_category_suggestion_json IS NOT NULL AND length(trim(l.ebay_category_suggestion_json)) > 0)
    AS has_ebay_category_suggestion,
  p.id IS NOT NULL AS has_photos,
  (SELECT COUNT(*) FROM photos AS pc WHERE pc.listing_id = l.id) AS photo_count,
  p.id AS photo_id, p.listing_id AS photo_listing_id, p.file_path AS photo_file_path, p.hash AS photo_hash,
  p.created_at AS photo_created_at, p.image_width AS photo_image_width, p.image_height AS photo_image_height,
  p.rotation_degrees AS photo_rotation_degrees, p.order_index AS photo_order_index,
  p.crop_x AS photo_crop_x, p.crop_y AS photo_crop_y, p.crop_width AS photo_crop_width,
  p.crop_height AS photo_crop_height
FROM listings AS l
LEFT JOIN photos AS p ON p.id = (
  SELECT p1.id FROM photos AS p1 WHERE p1.listing_id = l.id
  ORDER BY p1.order_index ASC, p1.created_at ASC LIMIT 1)
WHERE (?1 IS NULL OR l.status = ?1)
  AND (?2 IS NULL OR l.id IN (SELECT value FROM json_each(?2)))
ORDER BY l.updated_at DESC, l.id ASC)sql";

// Column weights of bm25 follow the index's columns: id, title, description,
// category, details, item_specifics. The inner query ranks the hits by small
// keys only and keeps the best few; whole rows are read for those alone, so a
// common word does not drag thousands of full rows through the sorter.
constexpr std::string_view kSearchListingsSql = R"sql(SELECT l.*
FROM (
  SELECT h.rowid AS hit_rowid,
    CASE WHEN lower(h.title) LIKE ?2 THEN 0 ELSE 1 END AS title_first,
    bm25(listings_fts, 1.0, 6.0, 2.2, 2.6, 2.4, 4.0) AS rank,
    h.updated_at AS hit_updated_at, h.id AS hit_id
  FROM listings_fts
  JOIN listings AS h ON h.rowid = listings_fts.rowid
  WHERE listings_fts MATCH ?1
  ORDER BY title_first ASC, rank ASC, hit_updated_at DESC, hit_id ASC
  LIMIT ?3
) AS top
JOIN listings AS l ON l.rowid = top.hit_rowid
ORDER BY top.title_first ASC, top.rank ASC, top.hit_updated_at DESC, top.hit_id ASC)sql";

// For a query none of whose words the index can hold ("ⓐ"): every indexed
// document, titles beginning with the typed text (?1) first, then newest
// first; the word rule picks the hits from these in the program.
constexpr std::string_view kUnindexedSearchDocumentsSql = R"sql(SELECT f.rowid AS hit_rowid,
  f.id, f.title, f.description, f.category, f.details, f.item_specifics
FROM listings_fts AS f
JOIN listings AS h ON h.rowid = f.rowid
ORDER BY CASE WHEN lower(h.title) LIKE ?1 THEN 0 ELSE 1 END ASC, h.updated_at DESC, h.id ASC)sql";

// The listings with the row ids of the JSON array ?1, in its order.
constexpr std::string_view kListingsByRowidSql = R"sql(SELECT l.*
FROM json_each(?1) AS k
JOIN listings AS l ON l.rowid = k.value
ORDER BY k.key ASC)sql";

constexpr std::string_view kGetListingSql = "SELECT * FROM listings WHERE id = ?1";

constexpr std::string_view kListingPhotosSql =
    "SELECT * FROM photos WHERE listing_id = ?1 ORDER BY order_index ASC, created_at ASC, id ASC";

void report_left_out(std::string_view what, std::string_view id, std::string_view error) {
  log_warn("[listings] {}: left out {}: {}", what, id, error);
}

// The source revisions as stored; anything but an object of integers reads as none.
std::map<std::string, std::int64_t> parse_optional_revision_map(const std::optional<std::string>& text) {
  if (!text) return {};
  auto map = records::decode_text<std::map<std::string, std::int64_t>>(*text);
  return map ? std::move(*map) : std::map<std::string, std::int64_t>{};
}

// Photos of one listing in order; rows that can't be read are skipped (and
// reported) when `skip_unreadable`, else they fail the read.
Result<std::vector<Photo>> read_listing_photos(db::Connection& conn, std::string_view listing_id,
                                               bool skip_unreadable) {
  auto rows = conn.query_cached(kListingPhotosSql, std::string(listing_id));
  if (!rows) return fail(rows.error());
  std::vector<Photo> photos;
  photos.reserve(rows->size());
  if (rows->empty()) return photos;
  const db::ColumnReader<Photo> reader(rows->front().names());
  for (const db::Row& row : *rows) {
    auto photo = reader.read(row);
    if (!photo) {
      if (!skip_unreadable) return fail(photo.error());
      report_left_out("get_listing", fmt::format("photo {} of listing {}", db::row_id_for_report(row), listing_id),
                      photo.error().message);
      continue;
    }
    photos.push_back(std::move(*photo));
  }
  return photos;
}

// The row ids of the indexed documents that hold every term by the word rule,
// in the statement's order, at most `limit`. Documents are read one at a time
// and only until the limit is reached.
Result<std::vector<std::int64_t>> unindexed_search_hits(db::Connection& conn, std::span<const std::string> terms,
                                                        std::string_view query, std::int64_t limit) {
  auto stmt = conn.prepare(kUnindexedSearchDocumentsSql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind(1, search_title_pattern(query)); !bound) return fail(bound.error());
  constexpr std::array<std::string_view, 6> kDocumentColumns{"id",       "title",   "description",
                                                             "category", "details", "item_specifics"};
  std::vector<std::int64_t> hits;
  std::string document;
  while (static_cast<std::int64_t>(hits.size()) < limit) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    const db::Row row = stmt->row();
    document.clear();
    for (std::string_view column : kDocumentColumns) {
      document += row.get_text(column);
      document += ' ';
    }
    const std::string normalized = normalize_search_text(document);
    if (std::all_of(terms.begin(), terms.end(),
                    [&](const std::string& term) { return normalized.find(term) != std::string::npos; })) {
      hits.push_back(row.get_int("hit_rowid"));
    }
  }
  return hits;
}

}  // namespace

// ---- pieces ----

std::int64_t search_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultSearchLimit;
  return std::clamp<std::int64_t>(*limit, 1, kMaxSearchLimit);
}

std::string search_title_pattern(std::string_view query) {
  return unicode_lowercase(trim_unicode_whitespace(query)) + "%";
}

std::string_view search_listings_sql() { return kSearchListingsSql; }

std::string_view list_listings_sql() { return kListListingsSql; }

bool json_object_has_set_value(std::string_view text) {
  // Read member by member: the list asks this of every listing, and a tree of
  // each one's item specifics would be built only to be dropped. Of a key
  // written twice the last value counts, as when the object is parsed.
  std::unordered_set<std::string> set_keys;  // the keys whose last value is set
  auto read = records::for_each_object_member(text, [&](std::string_view key, const records::Node& value) {
    using Kind = records::Node::Kind;
    bool set = false;
    switch (value.kind()) {
      case Kind::boolean: set = value.boolean(); break;
      case Kind::unsigned_integer:
      case Kind::negative_integer:
      case Kind::floating: set = true; break;
      case Kind::string: set = !trim_unicode_whitespace(value.string()).empty(); break;
      default: break;
    }
    if (set) {
      set_keys.emplace(key);
    } else if (!set_keys.empty()) {
      set_keys.erase(std::string(key));
    }
  });
  return read && *read && !set_keys.empty();
}

// What the list query leaves to the reader: the item-specifics test (white
// space is Unicode's there, which SQL's trim is not) and the preview photo.
constexpr std::array<std::string_view, 1> kSummaryNotSelected = {"has_item_specifics"};
constexpr std::array<std::string_view, 6> kPreviewNotSelected = {"folder_id",        "file_name",
                                                                 "file_size_bytes",  "file_created_at",
                                                                 "file_modified_at", "exif_captured_at"};

class ListingSummaryReader {
 public:
  explicit ListingSummaryReader(const std::vector<std::string>& names)
      : summary_(names, {.not_selected = kSummaryNotSelected}),
        preview_(names, {.prefix = "photo_", .not_selected = kPreviewNotSelected}) {}

  Result<ListingSummary> read(const db::Row& row) const {
    ListingSummary summary = TRY(summary_.read(row));
    summary.has_item_specifics = json_object_has_set_value(column_text(row, "item_specifics_json").value_or(""));
    // A preview needs the photo's id, file and hash; the LEFT JOIN leaves them
    // NULL for a listing without photos.
    if (column_text(row, "photo_id") && column_text(row, "photo_file_path") && column_text(row, "photo_hash")) {
      Photo photo = TRY(preview_.read(row));
      if (!photo.listing_id) photo.listing_id = summary.id;
      summary.preview_photo = std::move(photo);
    }
    return summary;
  }

 private:
  static std::optional<std::string> column_text(const db::Row& row, std::string_view column) {
    return row.opt_text(column);
  }

  db::ColumnReader<ListingSummary> summary_;
  db::ColumnReader<Photo> preview_;
};

namespace {

// Hands each listing of the list to `on_summary` as its row is stepped to, so
// that no caller need hold every row at once.
template <class F>
Result<void> read_listing_summaries(db::Pool& pool, const std::optional<std::string>& status,
                                    const std::optional<std::vector<ListingId>>& ids, F&& on_summary) {
  std::optional<std::string> ids_json;
  if (ids) {
    std::vector<std::string> texts;
    texts.reserve(ids->size());
    for (const ListingId& id : *ids) texts.push_back(id.str());
    ids_json = records::encode_text(texts);
  }
  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  std::optional<ListingSummaryReader> reader;
  auto read = (*conn)->for_each_row(
      kListListingsSql,
      [&](const db::Row& row) {
        if (!reader) reader.emplace(row.names());
        auto summary = reader->read(row);
        if (!summary) {
          report_left_out("list_listings", fmt::format("listing {}", db::row_id_for_report(row)), summary.error().message);
          return;
        }
        on_summary(std::move(*summary));
      },
      status, ids_json);
  if (!read) return fail(read.error());
  return {};
}

// The same for the search hits, in the search's order.
template <class F>
Result<void> read_search_hits(db::Pool& pool, std::string_view query, std::optional<std::int64_t> limit,
                              F&& on_hit) {
  const std::vector<std::string> terms = listing_search_terms(query);
  if (terms.empty()) return {};
  const std::optional<std::string> expression = build_listing_fts_query(query);
  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  std::optional<db::ColumnReader<Listing>> reader;
  auto on_row = [&](const db::Row& row) {
    if (!reader) reader.emplace(row.names());
    auto listing = reader->read(row);
    if (!listing) {
      report_left_out("search_listings", fmt::format("listing {}", db::row_id_for_report(row)), listing.error().message);
      return;
    }
    ListingSearchResult hit;
    hit.matched_fields = listing_matched_fields_for_terms(*listing, terms);
    hit.id = std::move(listing->id);
    hit.template_id = std::move(listing->template_id);
    hit.status = std::move(listing->status);
    hit.title = std::move(listing->title);
    hit.updated_at = std::move(listing->updated_at);
    on_hit(std::move(hit));
  };
  db::DbResult<void> read;
  if (expression) {
    read = (*conn)->for_each_row(kSearchListingsSql, on_row, *expression, search_title_pattern(query),
                                 search_limit(limit));
  } else {
    // None of the words can be in the index, so it cannot find them; the
    // documents it holds are read with the word rule instead.
    const std::vector<std::int64_t> rowids =
        TRY(unindexed_search_hits(**conn, terms, query, search_limit(limit)));
    read = (*conn)->for_each_row(kListingsByRowidSql, on_row, records::encode_text(rowids));
  }
  if (!read) return fail(read.error());
  return {};
}

// A JSON array written one element at a time as the faces write answers.
// The elements go into pieces of a fixed size that are never grown, and the
// answer is laid out once at the end in a buffer of its exact size: a list of
// every listing is copied once, not each time a growing buffer fills. Each
// piece is freed as soon as it is copied, so the answer is not held twice
// at the end.
class AnswerArrayWriter {
 public:
  template <class T>
  void add(const T& element) {
    element_.clear();
    if (count_++ > 0) element_ += ',';
    services::append_answer_text(element_, records::encode(element));
    if (pieces_.empty() || pieces_.back().capacity() - pieces_.back().size() < element_.size()) {
      pieces_.emplace_back().reserve(std::max(kPieceSize, element_.size()));
    }
    pieces_.back() += element_;
    size_ += element_.size();
  }
  std::string finish() && {
    std::string text;
    text.reserve(size_ + 2);
    text += '[';
    for (std::string& piece : pieces_) {
      text += piece;
      std::string().swap(piece);
    }
    text += ']';
    return text;
  }

 private:
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  std::vector<std::string> pieces_;
  std::string element_;  // reused: one element's text at a time
  std::size_t size_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

// ---- commands ----

Result<std::vector<ListingSummary>> list_listings(db::Pool& pool, const std::optional<std::string>& status,
                                                  const std::optional<std::vector<ListingId>>& ids) {
  std::vector<ListingSummary> out;
  TRY_VOID(read_listing_summaries(pool, status, ids, [&](ListingSummary&& s) { out.push_back(std::move(s)); }));
  return out;
}

Result<std::string> list_listings_json(db::Pool& pool, const std::optional<std::string>& status,
                                       const std::optional<std::vector<ListingId>>& ids) {
  AnswerArrayWriter out;
  TRY_VOID(read_listing_summaries(pool, status, ids, [&](const ListingSummary& s) { out.add(s); }));
  return std::move(out).finish();
}

Result<std::vector<ListingSearchResult>> search_listings(db::Pool& pool, std::string_view query,
                                                         std::optional<std::int64_t> limit) {
  std::vector<ListingSearchResult> hits;
  TRY_VOID(read_search_hits(pool, query, limit, [&](ListingSearchResult&& hit) { hits.push_back(std::move(hit)); }));
  return hits;
}

Result<std::string> search_listings_json(db::Pool& pool, std::string_view query, std::optional<std::int64_t> limit) {
  AnswerArrayWriter out;
  TRY_VOID(read_search_hits(pool, query, limit, [&](const ListingSearchResult& hit) { out.add(hit); }));
  return std::move(out).finish();
}

Result<ListingDetail> get_listing(db::Pool& pool, std::string_view id) {
  ListingDetail detail;
  std::vector<Photo> photos;
  {
    auto conn = pool.acquire();
    if (!conn) return fail(conn.error());
    auto row = (*conn)->query_one(kGetListingSql, std::string(id));
    if (!row) return fail(row.error());
    if (!*row) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefreshList));
    detail.listing = TRY(decode_listing_row(**row));
    auto revisions = sources::pipeline::read_source_projection_revisions_json(**conn, detail.listing.id);
    if (!revisions) return fail(revisions.error());
    detail.source_projection_revisions = parse_optional_revision_map(*revisions);

    auto template_row = (*conn)->query_one("SELECT * FROM templates WHERE id = ?1", detail.listing.template_id);
    if (!template_row) return fail(template_row.error());
    if (!*template_row) return fail(ErrorKind::not_found, std::string(kTemplateNotFoundForListing));
    detail.template_ = TRY(decode_template_row(**template_row));

    photos = TRY(read_listing_photos(**conn, detail.listing.id, /*skip_unreadable=*/true));
  }
  // The connection is back in the pool before the photo check takes one to write.
  detail.photos = TRY(reconcile_photo_metadata(pool, std::move(photos)));

  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  auto override_rows = sources::pipeline::query_listing_source_match_overrides(**conn, detail.listing.id);
  if (!override_rows) return fail(override_rows.error());
  if (!override_rows->empty()) {
    const db::ColumnReader<ListingSourceMatchOverride> reader(override_rows->front().names());
    for (const db::Row& r : *override_rows) {
      auto o = reader.read(r);
      if (!o) {
        report_left_out("get_listing", fmt::format("a source match override of listing {}", detail.listing.id),
                        o.error().message);
        continue;
      }
      detail.source_match_overrides.push_back(std::move(*o));
    }
  }
  return detail;
}

Result<std::optional<Listing>> read_listing(db::Connection& conn, std::string_view id) {
  auto row = conn.query_one("SELECT * FROM listings WHERE id = ?1", std::string(id));
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Listing>{};
  return std::optional<Listing>{TRY(decode_listing_row(**row))};
}

Result<std::optional<Listing>> read_listing(db::Pool& pool, std::string_view id) {
  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  return read_listing(**conn, id);
}

Result<ListingWithPhotos> load_listing_with_photos(db::Connection& conn, std::string_view id) {
  auto row = conn.query_one_cached("SELECT * FROM listings WHERE id = ?1", std::string(id));
  if (!row) return fail(row.error());
  if (!*row) return fail(ErrorKind::not_found, std::string(kQueryReturnedNoRows));
  ListingWithPhotos out;
  out.listing = TRY(decode_listing_row(**row));
  // Publishing must not go ahead with a photo silently missing.
  out.photos = TRY(read_listing_photos(conn, out.listing.id, /*skip_unreadable=*/false));
  return out;
}

Result<ListingWithPhotos> load_listing_with_photos(db::Pool& pool, std::string_view id) {
  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  return load_listing_with_photos(**conn, id);
}

Result<void> save_listing_source_custom_picks(db::Pool& pool, std::string_view id, std::string_view picks_json) {
  const std::string_view text = trim_unicode_whitespace(picks_json).empty() ? std::string_view("{}") : picks_json;
  auto parsed = records::parse_json_text(text);
  if (!parsed) return fail(std::string(kCustomPicksNotJson));
  if (!parsed->is_object()) return fail(std::string(kCustomPicksNotObject));
  auto conn = pool.acquire();
  if (!conn) return fail(conn.error());
  auto changed = (*conn)->execute("UPDATE listings SET source_custom_picks_json = ?1 WHERE id = ?2",
                                  std::string(text), std::string(id));
  if (!changed) return fail(changed.error());
  if (*changed == 0) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefreshAndRetry));
  return {};
}

}  // namespace kerbonix::listings
