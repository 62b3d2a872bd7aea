#pragma once
// What the benchmarks on a bare database share: a private temp directory and a
// database in it with the current schema, removed again at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"
#include "db/migrations.hpp"
#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::bench {

// A new private temp directory "<prefix>-XXXXXX"; a benchmark can't run without one.
inline std::filesystem::path make_bench_dir(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) fatal("bench: no temp directory");
  return pattern;
}

// "kerbonix.db" in a private temp directory, with the schema made (after the
// migration ledger when asked, as a start-up would).
struct BenchSchemaDb {
  explicit BenchSchemaDb(bool with_migrations = false) : dir(make_bench_dir("kerbonix-bench")) {
    auto opened = db::Pool::open(dir / "kerbonix.db", db::OpenOptions{}, db::PoolOptions{});
    if (!opened) fatal(opened.error().message);
    pool = *opened;
    if (with_migrations) {
      if (auto r = db::run_embedded_migrations(*pool); !r) fatal(r.error().message);
    }
    if (auto r = db::schema::ensure_schema(*pool); !r) fatal(r.error().message);
  }
  ~BenchSchemaDb() {
    pool.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  BenchSchemaDb(const BenchSchemaDb&) = delete;
  BenchSchemaDb& operator=(const BenchSchemaDb&) = delete;

  std::filesystem::path dir;
  db::PoolPtr pool;
};

// Fails the benchmark run on a database error.
template <class R>
void bench_check(const R& result) {
  if (!result) fatal(result.error().message);
}

// Fills a listing benchmark's database: the template 't1' ("Things") that
// every listing row names, then what `add_rows` inserts on one connection in
// one transaction, then ANALYZE so the planner sees the real table sizes.
template <class AddRows>
void fill_bench_listings(db::Pool& pool, AddRows&& add_rows) {
  auto conn = pool.acquire();
  if (!conn) fatal(conn.error().message);
  bench_check((*conn)->exec(
      "INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at, "
      "updated_at) VALUES ('t1', 'Things', '[]', '{}', '', '{}', 'c', 'u')"));
  bench_check((*conn)->exec("BEGIN"));
  add_rows(**conn);
  bench_check((*conn)->exec("COMMIT"));
  bench_check((*conn)->exec("ANALYZE"));
}

}  // namespace kerbonix::bench
