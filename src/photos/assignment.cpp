#include "photos/assignment.hpp"

#include <cstdint>

#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "listings/listing_reads.hpp"
#include "listings/photo_check.hpp"
#include "services/events.hpp"

namespace kerbonix::photos {

namespace {

// The only constraint an assignment can break: `photos.listing_id` names a listing.
constexpr int kForeignKeyViolation = 787;  // SQLITE_CONSTRAINT_FOREIGNKEY

}  // namespace

Result<void> assign_photos(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                           const std::vector<std::string>& photo_ids) {
  if (photo_ids.empty()) return {};
  auto written = db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      auto top = TRY(conn.query_one("SELECT COALESCE(MAX(order_index), -1) FROM photos WHERE listing_id = ?1",
                                    listing_id));
      std::int64_t position = top ? top->get_int(0) : -1;
      for (const std::string& id : photo_ids) {
        TRY(conn.execute("UPDATE photos SET listing_id = ?1, order_index = ?2 WHERE id = ?3", listing_id, ++position,
                         id));
      }
      TRY(listings::touch_listing_updated_at(conn, listing_id));
      return {};
    });
  });
  if (!written) {
    if (written.error().code == kForeignKeyViolation) return fail(std::string(listings::kListingNotFoundRefreshList));
    return fail(written.error().message);
  }
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

Result<void> update_photo_order(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                                const std::vector<std::string>& photo_ids) {
  TRY_VOID(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      std::int64_t position = 0;
      for (const std::string& id : photo_ids) {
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
      TRY(listings::renumber_listing_photos(conn, listing_id));
      TRY(listings::touch_listing_updated_at(conn, listing_id));
      return {};
    });
  }));
  TRY_VOID(services::emit_listings_changed(app));
  return {};
}

}  // namespace kerbonix::photos
