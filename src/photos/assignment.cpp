/*
 * Changes which listing photos belong to and their order_index. Each operation does its reads and
 * updates in one immediate write transaction, run through the retry helper, so its position
 * arithmetic rests on rows no other writer can change meanwhile. Assigning, reordering and
 * unassigning announce the change after the write; settling only returns the shift to its caller.
 * Assigning also hands the photo ids to a background run that picks those still lacking a crop and
 * passes them to auto_crop_photos_for_listing.
 */
#include "photos/assignment.hpp"

#include <cstdint>
#include <string_view>

#include "core/log.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "listings/listing_reads.hpp"
#include "listings/photo_check.hpp"
#include "photos/auto_crop.hpp"
#include "photos/photo_rows.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/events.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::photos {

namespace {

// The only constraint an assignment can break: `photos.listing_id` names a listing.
constexpr int kForeignKeyViolation = 787;  // SQLITE_CONSTRAINT_FOREIGNKEY

// The assigned photos auto-crop may still try: no crop yet and not passed over before.
constexpr std::string_view kAutoCropCandidatesSql =
    "SELECT * FROM photos WHERE id IN (SELECT value FROM json_each(?1)) "
    "AND (crop_width IS NULL OR crop_width <= 0 OR crop_height IS NULL OR crop_height <= 0) "
    "AND COALESCE(auto_crop_skip_on_assign, 0) = 0";

// Auto-crops the newly assigned photos when the setting asks for it and
// announces the crops once all are done. A failure ends the run with a line on
// standard error and no event: the assignment itself has long been answered.
void run_auto_crop_on_assign(platform::AppHandle& app, db::Pool& pool, const std::vector<std::string>& photo_ids) {
  auto on = services::read_setting_value(pool, "auto_crop_on_listing_add");
  if (!on) {
    log_warn("auto-crop after assignment: {}", on.error().message);
    return;
  }
  if (!*on || **on != "true") return;

  std::vector<listings::Photo> candidates;
  {
    // The block gives the connection back before the crop pass starts, because the crop tasks need
    // the same pool for their own writes.
    auto conn = pool.acquire();
    if (!conn) {
      log_warn("auto-crop after assignment: {}", conn.error().message);
      return;
    }
    // The ids travel as one JSON array parameter, so the same statement serves a list of any
    // length.
    auto rows = (*conn)->query(kAutoCropCandidatesSql, id_list_json(photo_ids));
    if (!rows) {
      log_warn("auto-crop after assignment: {}", rows.error().message);
      return;
    }
    candidates = read_photo_rows(*rows, "assign_photos");
  }
  if (candidates.empty()) return;
  if (auto done = auto_crop_photos_for_listing(pool, candidates); !done) {
    log_warn("auto-crop after assignment: {}", done.error().message);
    return;
  }
  (void)services::emit_listings_changed(app);  // nobody is left to tell of a failed emit
}

}  // namespace

Result<void> assign_photos(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                           const std::vector<std::string>& photo_ids) {
  // An empty list returns before the write, so the listing is neither stamped nor announced.
  if (photo_ids.empty()) return {};
  auto written = db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      // Read inside the lambda, so a retried write starts again from the current highest position
      // and not from numbers the failed attempt used up.
      std::int64_t position = TRY(listings::highest_photo_position(conn, listing_id));
      for (const std::string& id : photo_ids) {
        // The increment comes before the use: with a highest position of 4, two photos get 5 and
        // 6. An id listed twice keeps the later number.
        TRY(conn.execute("UPDATE photos SET listing_id = ?1, order_index = ?2 WHERE id = ?3", listing_id, ++position,
                         id));
      }
      TRY(listings::touch_listing_updated_at(conn, listing_id));
      return {};
    });
  });
  if (!written) {
    // The foreign key fails when the listing has been deleted meanwhile; the caller then gets a
    // not_found error with its own message instead of the database's.
    if (written.error().code == kForeignKeyViolation) {
      return fail(ErrorKind::not_found, std::string(listings::kListingNotFoundRefreshList));
    }
    return fail(written.error());
  }
  // Not awaited: the crops arrive with a later "listings:changed".
  app.runtime().spawn_follow_up("the auto-crop of the photos assigned to listing " + listing_id,
                                [&app, pool = pool.shared_from_this(), photo_ids] {
                                  // The task may run after assign_photos has returned, so it owns
                                  // a shared pointer to the pool and a copy of the ids; app is
                                  // held by reference and must outlive it.
                                  run_auto_crop_on_assign(app, *pool, photo_ids);
                                });
  // The write is already committed here, so an error from the emit does not mean the photos were
  // left unassigned.
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

Result<std::int64_t> settle_appended_photo_positions(db::Pool& pool, const std::string& listing_id,
                                                     const std::vector<std::string>& photo_ids) {
  if (photo_ids.empty()) return 0;
  const std::string ids_json = id_list_json(photo_ids);
  return TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<std::int64_t> {
      // Looks for one of the given photos sharing its position with a photo of the same listing
      // outside the list; a clash among the given photos themselves does not count.
      auto shared = TRY(conn.query_one(
          "SELECT 1 FROM photos AS own JOIN photos AS other ON other.listing_id = own.listing_id "
          "AND other.order_index = own.order_index AND other.id NOT IN (SELECT value FROM json_each(?2)) "
          "WHERE own.listing_id = ?1 AND own.id IN (SELECT value FROM json_each(?2)) LIMIT 1",
          listing_id, ids_json));
      if (!shared) return 0;
      const std::int64_t top = TRY(listings::highest_photo_position(conn, listing_id, ids_json));
      // MIN yields a row in any case, and the clash found above proves that at least one given
      // photo is on the listing, so lowest is a real number.
      auto lowest = TRY(conn.query_one("SELECT MIN(order_index) AS lowest FROM photos WHERE listing_id = ?1 "
                                       "AND id IN (SELECT value FROM json_each(?2))",
                                       listing_id, ids_json));
      // With other photos up to 5 and the given ones at 5, 6 and 8, the shift is 5 + 1 - 5 = 1 and
      // they end at 6, 7 and 9. The shared position lies between lowest and top, so the shift is
      // at least 1.
      const std::int64_t shift = top + 1 - lowest->get_int("lowest");
      TRY(conn.execute("UPDATE photos SET order_index = order_index + ?1 WHERE listing_id = ?2 "
                       "AND id IN (SELECT value FROM json_each(?3))",
                       shift, listing_id, ids_json));
      return shift;
    });
  }));
}

Result<void> update_photo_order(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                                const std::vector<std::string>& photo_ids) {
  TRY_VOID(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      std::int64_t position = 0;
      for (const std::string& id : photo_ids) {
        // The listing condition leaves a photo alone that has moved to another listing since the
        // order was made.
        TRY(conn.execute("UPDATE photos SET order_index = ?1 WHERE id = ?2 AND listing_id = ?3", position++, id,
                         listing_id));
      }
      return {};
    });
  }));
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

Result<void> unassign_photos(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                             const std::vector<std::string>& photo_ids) {
  TRY_VOID(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      for (const std::string& id : photo_ids) {
        TRY(conn.execute("UPDATE photos SET listing_id = NULL, order_index = 0 WHERE id = ?1 AND listing_id = ?2", id,
                         listing_id));
      }
      // Runs after the removals so that it sees only the remaining photos: with the photo at 1
      // taken from 0, 1, 2, 3, the others close up to 0, 1, 2.
      TRY(listings::renumber_listing_photos(conn, listing_id));
      TRY(listings::touch_listing_updated_at(conn, listing_id));
      return {};
    });
  }));
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

}  // namespace kerbonix::photos
