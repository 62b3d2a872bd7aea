#pragma once

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

// rotate_photo, bake_photo_rotation, crop_photo, auto_crop_photo,
// has_crop_backup, undo_crop.
void register_photo_transform_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
