/*
 * Compares two source reference lists; lengths are checked first, so one index is valid for both
 * spans in the loop.
 */
#include "resolution/provenance/record_helpers.hpp"

namespace kerbonix::resolution::provenance {

bool eq_resolution_source_refs(std::span<const ResolutionSourceRef> a, std::span<const ResolutionSourceRef> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].reference != b[i].reference) return false;
  }
  return true;
}

}  // namespace kerbonix::resolution::provenance
