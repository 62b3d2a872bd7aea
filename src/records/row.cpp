/*
 * Decodes a database row through a temporary JSON object that outlives the decode call.
 */
#include "records/row.hpp"

#include <nlohmann/json.hpp>

namespace kerbonix::records::detail {

Status decode_row_with(const db::Row& row, Status (*decode)(Node, void*), void* out) {
  const Json object = row.to_json();
  return decode(Node(object, /*from_row=*/true), out);
}

}  // namespace kerbonix::records::detail
