#pragma once
// The one JSON type of the program. Member order is kept as written, so records
// encode in their declared order; plain JSON values decoded from outside are put
// into ascending key order by the record decoders where that matters.
#include <nlohmann/json_fwd.hpp>

namespace kerbonix {
using Json = nlohmann::ordered_json;
}
