#pragma once
// The photo library's commands over a real schema in a temp directory: photo
// and folder rows are written as SQL, commands called through the dispatch,
// events recorded.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "support/command_answer.hpp"
#include "core/clock.hpp"
#include "listings/listings_test_db.hpp"
#include "photos/photo_files.hpp"

namespace kerbonix::photos::testing {

using listings::testing::Columns;
using listings::testing::lit;

using Answer = ::kerbonix::testing::CommandAnswer;

// 2024-12-18T00:00:00+00:00 on the program clock while a test holds it.
inline SystemTime fixed_time() { return SystemTime{} + std::chrono::hours(24 * 365 * 55); }
inline constexpr std::string_view kFixedTime = "2024-12-18T00:00:00+00:00";

class LibraryDb : public listings::testing::ListingsDb {
 protected:
  void SetUp() override {
    ListingsDb::SetUp();
    app_ = make_app();
  }

  // An application handle whose managed state uses this database, with a data
  // folder (and so a photo store) inside the test's directory.
  // `db` replaces the fixture's pool, whose busy wait is kept short.
  std::unique_ptr<kerbonix::testing::RecordingAppHandle> make_app(db::PoolPtr db = nullptr) {
    kerbonix::testing::RecordingAppHandle::Options options;
    options.app_data_dir = dir_ / "data";
    options.temp_dir = dir_ / "tmp";
    auto app = std::make_unique<kerbonix::testing::RecordingAppHandle>(options);
    auto state = std::make_shared<AppState>();
    state->db = db ? db : pool_;
    app->manage(state);
    return app;
  }
  void TearDown() override {
    set_clock_override({});
    app_.reset();
    ListingsDb::TearDown();
  }

  Answer invoke(std::string_view name, const Json& args) {
    return ::kerbonix::testing::run_command_answer(*app_, name, args);
  }

  std::size_t changed_events() { return app_->events_named("listings:changed").size(); }

  void hold_clock() {
    set_clock_override({.utc = [] { return fixed_time(); }});
  }

  // "id@order_index" of the listing's photos, by position then id.
  std::vector<std::string> positions(std::string_view listing_id) {
    std::vector<std::string> out;
    for (const auto& r : rows("SELECT id, order_index FROM photos WHERE listing_id = " + lit(listing_id) +
                              " ORDER BY order_index, id"))
      out.push_back(r.get_text(0) + "@" + std::to_string(r.get_int(1)));
    return out;
  }

  std::string updated_at(std::string_view listing_id) {
    return text("SELECT updated_at FROM listings WHERE id = " + lit(listing_id));
  }

  void insert_folder(std::string_view id, std::string_view parent_id, std::string_view name) {
    exec("INSERT INTO photo_folders (id, parent_id, name, created_at, updated_at) VALUES (" + lit(id) + ", " +
         (parent_id.empty() ? std::string("NULL") : lit(parent_id)) + ", " + lit(name) +
         ", '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  }

  // A photo in the library only (no listing), optionally in a folder.
  void insert_library_photo(std::string_view id, std::string_view file_path, std::string_view folder_id = {},
                            std::string_view created_at = "2024-01-01T00:00:00+00:00") {
    insert_photo(id, "", file_path, 0, created_at,
                 {{"listing_id", "NULL"}, {"folder_id", folder_id.empty() ? "NULL" : lit(folder_id)}});
  }

  // A file with some content, inside the test's directory.
  std::string make_file_with(std::string_view name, std::string_view content) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // A file in the photo store, where ingest puts every photo's image.
  std::string store_file(std::string_view name, std::string_view content = "jpeg") {
    auto store = ensure_photo_store(*app_);
    EXPECT_TRUE(store) << store.error();
    const auto path = *store / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  bool exists(const std::string& path) { return std::filesystem::exists(path); }

  std::unique_ptr<kerbonix::testing::RecordingAppHandle> app_;
};

}  // namespace kerbonix::photos::testing
