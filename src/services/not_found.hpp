#pragma once
// What a command answers when an id it was given names nothing: the thing's
// own "not found" and what to do next, never the database's words for a read
// that found no row.

#include <string_view>

namespace kerbonix::services {

inline constexpr std::string_view kListingNotFound = "Listing not found. Refresh the list.";
// The shorter answer of the stored analysis.
inline constexpr std::string_view kSourceListingNotFound = "Listing not found.";
// The listing is there, the template it was made from is not.
inline constexpr std::string_view kListingTemplateNotFound =
    "Template not found for this listing. Restore the template or choose another listing.";
inline constexpr std::string_view kTemplateNotFound = "Template not found. Refresh templates or select another one.";
inline constexpr std::string_view kPhotoNotFound = "Photo not found. Refresh the photo library and try again.";

}  // namespace kerbonix::services
