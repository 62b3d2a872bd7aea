#pragma once
// A listing's id as the program holds it once it is past the edge: trimmed of
// surrounding white space and of a length an id can have. Commands read ids
// into this type where they decode their arguments; everything below takes it
// as it is and never trims again.

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace kerbonix {

class ListingId {
 public:
  // Ids the program makes are UUIDs; one this long names no listing.
  static constexpr std::size_t kMaxBytes = 256;
  static constexpr std::string_view kTooLong =
      "That listing id is longer than 256 bytes, so it names no listing. Refresh the list and choose the listing "
      "again.";

  ListingId() = default;

  // An id given from outside (a command argument, a field of a form): white
  // space around it goes, and one longer than kMaxBytes is refused as invalid
  // input with kTooLong. An empty id is kept empty: each engine answers it
  // with its own "not found" or "required" text.
  static Result<ListingId> read(std::string_view given);
  // An id the program already holds in its settled form (read from its own
  // tables, or made by it): kept exactly as it is.
  static ListingId trusted(std::string id) { return ListingId(std::move(id)); }

  const std::string& str() const noexcept { return id_; }
  std::string_view view() const noexcept { return id_; }
  bool empty() const noexcept { return id_.empty(); }

  friend bool operator==(const ListingId&, const ListingId&) = default;
  friend std::strong_ordering operator<=>(const ListingId&, const ListingId&) = default;
  friend bool operator==(const ListingId& id, std::string_view text) { return std::string_view(id.id_) == text; }

 private:
  explicit ListingId(std::string id) : id_(std::move(id)) {}
  std::string id_;
};

}  // namespace kerbonix

template <>
struct std::hash<kerbonix::ListingId> {
  std::size_t operator()(const kerbonix::ListingId& id) const noexcept { return std::hash<std::string>{}(id.str()); }
};
