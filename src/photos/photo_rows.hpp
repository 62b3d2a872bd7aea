#pragma once
// Small pieces the photo library's statements share.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/photo.hpp"

namespace kerbonix::photos {

// Ids as one JSON array text: statements take a list through json_each(?), so
// a selection of any size is one statement with one parameter.
std::string id_list_json(const std::vector<std::string>& ids);

// The photo rows of a query, in its order. A row that can't be read is left out
// and reported on standard error under `what`, so one damaged row never hides
// the rest.
std::vector<listings::Photo> read_photo_rows(const std::vector<db::Row>& rows, std::string_view what);

}  // namespace kerbonix::photos
