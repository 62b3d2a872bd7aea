#pragma once
// Signed updates: ask the maker's update endpoint whether a newer version is
// out, then download its archive, check the archive's minisign signature with
// the key this build carries, unpack it beside the install folder and swap the
// two folders. Nothing is unpacked before the signature verifies; a swap that
// fails puts the old folder back.
//
// The check is GET <endpoint>?target=linux&arch=x86_64&current_version=1.4.2
// with the identification headers and no token. The endpoint answers 204 when
// it offers nothing, or
//   {"version": "1.5.0", "notes": "…", "pub_date": "2026-12-01T09:30:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/kerbonix-1.5.0.tar.gz",
//                                   "signature": "<the .minisig file's text>"}}}
// A version not newer than the running one, or none for this machine's
// "<target>-<arch>", is no update.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::services {

inline constexpr std::string_view kUpdaterEndpointPath = "/api/downloads/updater";
// The endpoint on the maker's cloud API host.
inline constexpr std::string_view kBuiltInUpdaterEndpoint = "https://" KERBONIX_CLOUD_API_HOST "/api/downloads/updater";

struct UpdaterConfig {
  // The whole URL of the update endpoint (the cloud API host with
  // "/api/downloads/updater"); https, or http on a loopback host.
  std::string endpoint;
  // The minisign public key: the base64 line, optionally preceded by its
  // "untrusted comment:" line. Empty in a build without one: updates are off.
  std::string public_key;
  // "passive": the install asks nothing.
  std::string install_mode;
};

// The program as this process installed it: the install folder, taken once at
// start-up (after an install swaps the folders, /proc/self/exe names the old
// one, moved aside), and the version there, which an install moves on, so a
// later check asks as the installed version would.
class InstalledProgram {
 public:
  InstalledProgram(std::filesystem::path install_dir, std::string version);
  const std::filesystem::path& install_dir() const { return install_dir_; }
  std::string version() const;
  void set_version(std::string version);

 private:
  const std::filesystem::path install_dir_;
  mutable std::mutex mutex_;
  std::string version_;
};

// An update the endpoint offers for this target.
struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string date;       // as the endpoint wrote it (RFC 3339)
  std::string url;        // the archive (a .tar.gz)
  std::string signature;  // the archive's minisign signature file, as text
};

// The answer to every check and install in a build that carries no update key.
inline constexpr std::string_view kUpdatesOffMessage =
    "Updates are off in this build: it carries no update key. Install a newer version through the way you got this "
    "one.";

// An archive larger than this is refused while it downloads.
inline constexpr std::size_t kUpdateArchiveMaxBytes = std::size_t{512} * 1024 * 1024;

// The query values this build sends: target "linux", arch "x86_64" or "aarch64".
std::string_view update_target();
std::string_view update_arch();

// The endpoint to ask: the configured one, or the same path on the
// `cloud_api_base_url` setting's address when one is stored (a development or
// test cloud, as for every other cloud request). Updates from there must still
// carry this build's signature.
Result<std::string> resolve_updater_endpoint(db::Pool& pool, std::string_view configured);

// nullopt: no newer update. Fails with a clear message (also when public_key is
// empty: updates are off in this build).
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, std::string_view current_version);

// Downloads, verifies, unpacks beside install_dir, swaps; on success the next
// restart starts install_dir/kerbonix (set through platform::set_restart_executable).
// temp_dir is the private temporary folder (AppHandle::temp_dir).
Result<void> download_and_install_update(const UpdaterConfig& config, const UpdateInfo& update,
                                         std::string_view current_version, const std::filesystem::path& install_dir,
                                         const std::filesystem::path& temp_dir);
// The same for the installed program: its version is read under the install's
// lock, and once the update is in place that version is the update's.
Result<void> download_and_install_update(const UpdaterConfig& config, const UpdateInfo& update,
                                         InstalledProgram& installed, const std::filesystem::path& temp_dir);

}  // namespace kerbonix::services

namespace kerbonix::records {
template <>
inline constexpr auto kFields<services::UpdateInfo> =
    fields("UpdateInfo", field("version", &services::UpdateInfo::version),
           field("notes", &services::UpdateInfo::notes), field("date", &services::UpdateInfo::date),
           field("url", &services::UpdateInfo::url), field("signature", &services::UpdateInfo::signature));
}  // namespace kerbonix::records
