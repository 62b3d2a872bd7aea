#pragma once
// A main database with the full schema in a private temp directory, and small
// helpers to write source rows with SQL and read them back.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "sources/pipeline/source_records.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::testing {

// An evidence entry of one result with its title as its only captured value.
inline sources::pipeline::SourceEvidenceCandidate titled_evidence(std::string source_id, std::string result_id,
                                                                  std::string kind, std::string title) {
  sources::pipeline::SourceEvidenceCandidate e;
  e.source_id = std::move(source_id);
  e.result_id = std::move(result_id);
  e.evidence_kind = std::move(kind);
  e.field_values = {{"title", std::move(title)}};
  return e;
}

class StoreDb : public TempSchemaDb {
 public:
  StoreDb() : TempSchemaDb("kerbonix-sources") {}


  // One BEGIN IMMEDIATE write; the body's error rolls it back.
  template <class Body>
  auto write(Body&& body) {
    return db::begin_immediate_write(pool(), std::forward<Body>(body));
  }

  std::string text(std::string_view sql) {
    auto row = db::pool_query_one(pool(), sql);
    if (!row) throw std::runtime_error(row.error().message);
    if (!*row) return "(no row)";
    return (*row)->is_null(0) ? "(null)" : (*row)->get_text(0);
  }
  std::int64_t integer(std::string_view sql) {
    auto row = db::pool_query_one(pool(), sql);
    if (!row || !*row) throw std::runtime_error("no row: " + std::string(sql));
    return (*row)->get_int(0);
  }

};

}  // namespace kerbonix::testing
