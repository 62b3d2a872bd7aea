#pragma once
// The explanation payloads of one scored panel field, printed by the page as
// tables and formulas: the arithmetic from the field's checks to its score and
// to the points it adds to the candidate (`fieldMath`), the rows of the signals
// behind the score (`scoreBreakdown`), and the candidate's value beside the
// value it was compared with (`sourceValues`). Objects are written with their
// members in ascending name order; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "resolution/scoring/cross_source.hpp"

namespace kerbonix::resolution::scoring {

// None when the field does not count toward confidence.
std::optional<Json> build_field_score_formula(const CrossSourceAssessment& assessment, std::int64_t score,
                                              bool counts_toward_confidence);

// One row per check explanation that carries calculation steps, then, for a
// field that does not count, a closing row saying why.
Json build_field_score_components(const CrossSourceAssessment& assessment, std::int64_t score,
                                  bool counts_toward_confidence);

// The assessment's own source values when it has them; otherwise the
// candidate's row and, when a source was compared, that source's row.
Json build_field_source_values(const CrossSourceAssessment& assessment, std::int64_t score);

// The shortest decimal text that reads back as the value, without a fraction
// for whole values: 1.5, 2, 0.75.
std::string shortest_number_text(double value);

}  // namespace kerbonix::resolution::scoring
