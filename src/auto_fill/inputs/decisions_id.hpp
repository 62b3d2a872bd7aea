#pragma once
// One short id for the newest decision of every field of a listing: a prepared
// Auto Fill projection stands only while this id is unchanged.

#include <span>
#include <string>

#include "auto_fill/inputs/decision_reads.hpp"

namespace kerbonix::auto_fill::inputs {

// "auto-fill-decisions-v1-" and 32 hex digits over the sorted entries of the
// rows (newest first, as order_latest_field_decisions gives them): the first
// row of each merged field key counts, rows without a key are skipped. Row
// order does not matter beyond that, nor white space around stored texts.
std::string auto_fill_decisions_id(std::span<const LatestFieldDecisionRow> rows);

}  // namespace kerbonix::auto_fill::inputs
