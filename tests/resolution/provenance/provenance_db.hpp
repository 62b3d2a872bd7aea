/*
 * Inserts its fixture rows on construction; tests then change them through exec or add_decision,
 * run the code under test on pool() and memo(), and read the result with column(). Each helper
 * takes its own connection from the pool. A failed helper throws instead of using a gtest
 * assertion, because a fatal assertion cannot be used in a function that returns a value.
 */
#pragma once
// A main database in a temp directory with one listing ("L1") on a template,
// and the small helpers the writer and projection tests share.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "resolution/provenance/projection_writer.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::testing {

class ProvenanceDb : public TempSchemaDb {
 public:
  // The template goes in before the listing that refers to it. The text 'old' and the fixed
  // updated_at are markers: a test compares against them to see whether a run wrote anything.
  ProvenanceDb() : TempSchemaDb("kerbonix-provenance") {
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at)
      VALUES ('t1', 'Music', '[{"key":"title"},{"key":"Record Label"}]', '{}', '', '{}', 'x', 'x');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at, field_provenance_json)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Brand":"Sony"}', 'x',
        '2026-01-01T00:00:00+00:00', 'old');
    )sql");
  }

  // Stands in for the app's memo.
  resolution::inputs::SignatureHashMemo& memo() { return memo_; }

  // The column name is joined into the SQL because SQLite can bind values but not names; the
  // listing id is bound. A missing row throws just as a failed query does.
  std::string column(std::string_view name, std::string_view listing_id = "L1") {
    auto conn = pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto row = (*conn)->query_one("SELECT " + std::string(name) + " FROM listings WHERE id = ?1", listing_id);
    if (!row || !*row) throw std::runtime_error("no listing row");
    return (*row)->get_text(0);
  }

  // The path fills both field_key and field_path through ?2. Note the order: source comes before
  // value in the parameters, but value is bound first.
  void add_decision(std::string_view id, std::string_view path, std::string_view source, std::string_view value,
                    std::string_view actor, std::string_view created_at) {
    auto conn = pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto done = (*conn)->execute(
        "INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, "
        "reasons_json, action, actor, created_at) VALUES (?1, 'op', 'L1', ?2, ?2, ?3, ?4, '[]', 'applied', ?5, ?6)",
        id, path, value, source, actor, created_at);
    if (!done) throw std::runtime_error(done.error().message);
  }

  // Gives the signatures of the inputs as they are now; after a later change to the listing the
  // returned copy is stale, which tests use on purpose.
  resolution::inputs::ResolutionInputSignatures sign() {
    auto signed_ = resolution::inputs::load_resolution_input_signatures(memo_, pool(), "L1");
    if (!signed_) throw std::runtime_error(signed_.error().message);
    return *signed_;
  }

  resolution::provenance::FieldProvenanceContext context() {
    auto loaded = resolution::provenance::load_field_provenance_context(pool(), "L1", {});
    if (!loaded) throw std::runtime_error(loaded.error().message);
    return *loaded;
  }

 private:
  // Each database has its own memo, so nothing remembered in one test can reach another.
  resolution::inputs::SignatureHashMemo memo_;
};

}  // namespace kerbonix::testing
