#pragma once
// Placeholder until the record machinery lands: scalar decoders only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kerbonix::records {

template <class T>
Result<T> decode(const Json& j) {
  try {
    return j.get<T>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace kerbonix::records
