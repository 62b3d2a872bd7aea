#pragma once
// Small records and checks the provenance and score code share with the
// source pipeline.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"

namespace kerbonix::resolution::provenance {

// One element of the per-source reference lists the panel score code keeps:
// a kind byte and an optional triple of texts.
struct ResolutionSourceRef {
  std::uint8_t kind = 0;
  std::optional<std::array<std::string, 3>> reference;
};

// Same length and, position by position, the same kind and the same triple
// (both absent, or all three texts byte-equal).
bool eq_resolution_source_refs(std::span<const ResolutionSourceRef> a, std::span<const ResolutionSourceRef> b);

}  // namespace kerbonix::resolution::provenance
