#pragma once
// Removing stored photo files once their rows are gone.

#include <string>
#include <vector>

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::photos {

// For each path that no photo row names any more: removes the file and its
// crop backup (the path with ".crop.bak" appended). Call after the commit that
// deleted the rows. A file already gone is silent; any other failure is one
// warning line on standard error and the rest goes on. A path whose rows
// can't be checked is kept: a stray file is harmless, a lost one is not.
void remove_unreferenced_photo_files(db::Pool& pool, const std::vector<std::string>& paths);

}  // namespace kerbonix::photos
