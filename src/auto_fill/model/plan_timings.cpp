/*
 * Adds a resolution_generation member to a JSON object the caller is building; the argument type
 * decides whether it holds a number or a timing record (null when absent).
 */
#include "auto_fill/model/plan_timings.hpp"

#include "records/encode.hpp"

namespace kerbonix::auto_fill::model {

void write_resolution_generation(Json& object, std::int64_t generation) {
  records::Encoder<std::int64_t>::encode(records::detail::append_member(object, "resolution_generation"), generation);
}

void write_resolution_generation(Json& object, const std::optional<ResolutionTimings>& timings) {
  records::Encoder<std::optional<ResolutionTimings>>::encode(
      records::detail::append_member(object, "resolution_generation"), timings);
}

}  // namespace kerbonix::auto_fill::model
