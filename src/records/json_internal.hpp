#pragma once
// Direct access to a JSON object's member list, for code that builds objects
// whose keys are already unique and ordered (records, sorted copies): appending
// there skips ordered_json's linear search for an existing key. Internal to
// src/records; include only from .cpp files.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace kerbonix::records::detail {

using MemberList = std::vector<std::pair<const std::string, Json>>;

inline MemberList& member_list(Json& object) {
  return static_cast<MemberList&>(object.get_ref<Json::object_t&>());
}
inline const MemberList& member_list(const Json& object) {
  return static_cast<const MemberList&>(object.get_ref<const Json::object_t&>());
}

}  // namespace kerbonix::records::detail
