/*
 * Stores a task's file under the job's target at the position fixed for that item, and turns the
 * result into an ending that carries either the photo or the store's error message.
 */
#include <exception>

#include "imports/import_job.hpp"
#include "photos/ingest.hpp"

namespace kerbonix::imports {

TaskEnding ingest_for_task(const ImportTaskContext& context, const std::filesystem::path& file) {
  auto photo = photos::store_image_file(context.app, file, context.target.listing_id, context.target.folder_id,
                                        context.order_index);
  if (!photo) return TaskEnding::failed(std::move(photo.error().message));
  return TaskEnding::imported(std::move(*photo));
}

}  // namespace kerbonix::imports
