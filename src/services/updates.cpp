/*
 * Asks the update endpoint for a newer version and installs one that was offered. A check goes
 * from the key and version tests through the request to the decoded answer, and yields an
 * UpdateInfo that the caller later passes to an install. An install takes a process-wide lock,
 * repeats the version test, streams the archive to a private temporary file, verifies its
 * signature and only then has it unpacked and swapped in. InstalledProgram carries the installed
 * version from one install to the next, so later checks and installs compare with what is on disk.
 */
#include "services/updates.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "platform/minisign.hpp"
#include "platform/shell.hpp"
#include "platform/update_install.hpp"
#include "platform/versions.hpp"
#include "records/decode.hpp"
#include "services/http_client.hpp"
#include "services/http_status.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::services {

namespace fs = std::filesystem;

namespace updates_detail {

// The endpoint's answer: the newest version and, per "<target>-<arch>", where
// its archive is and the archive's minisign signature.
struct UpdatePlatformAnswer {
  std::string url;
  std::string signature;
};
struct UpdateAnswer {
  std::string version;
  // Notes and date may be missing from the answer; check_for_update turns them into empty strings.
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, UpdatePlatformAnswer> platforms;
};

// One install at a time: two would race for the folders beside the install.
std::mutex install_mutex;

// The check's answer is a small document; anything larger is not one.
constexpr std::size_t kCheckAnswerMaxBytes = 1024 * 1024;

Result<platform::MinisignPublicKey> configured_key(const UpdaterConfig& config) {
  // A key of nothing but blanks means updates are off, which gets its own message; a key that is
  // there but can't be parsed is reported with the parser's reason.
  if (config.public_key.find_first_not_of(" \t\r\n") == std::string::npos) {
    return fail(ErrorKind::invalid_input, std::string(kUpdatesOffMessage));
  }
  auto key = platform::parse_minisign_public_key(config.public_key);
  if (!key) return fail(key.error().reworded("This build's update key can't be used, so updates are off: " + key.error().message));
  return key;
}

std::string with_query(std::string_view endpoint, std::string_view current_version) {
  std::string url(endpoint);
  // An endpoint ending in "/updater" gets "?target=linux&…", one ending in "/updater?a=b" gets
  // "&target=linux&…", so a query already in the configured address survives.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += common::form_url_encode_pairs({{"target", std::string(update_target())},
                                        {"arch", std::string(update_arch())},
                                        {"current_version", std::string(current_version)}});
  return url;
}

Error reply_failure(const HttpResponse& response, std::string_view what) {
  return remote_failure(response.status,
                        fmt::format("{} failed: the update server answered {} {}. Try again later.", what,
                                    response.status, http_status_text(response.status)));
}

// A private file for the download, made with mode 0600.
struct DownloadFile {
  fs::path path;
  int fd = -1;
  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  // Runs on every way out of install_update, so the archive is removed after success as well as
  // after a failure. Copying is deleted because two owners would close the same descriptor twice.
  ~DownloadFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Result<void> open_download_file(const fs::path& temp_dir, DownloadFile& file) {
  std::string name = (temp_dir / "update-XXXXXX.tar.gz").string();
  // The 7 is the length of ".tar.gz", the part after the X's that has to stay. mkstemps writes the
  // chosen characters into name, which is therefore the real path afterwards.
  const int fd = ::mkstemps(name.data(), 7);
  if (fd < 0) {
    return fail(fmt::format("The update could not be saved in {}: {}.", temp_dir.string(), std::strerror(errno)));
  }
  // Set only once the file exists, so after a failure the destructor has nothing to close or
  // delete.
  file.fd = fd;
  file.path = name;
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that interrupts the call before anything was written is no failure; the same bytes
    // are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fmt::format("The update could not be saved: {}.", std::strerror(errno)));
    // write may take less than it was offered: if it takes 4 of 10 bytes, the next round offers
    // the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace updates_detail

}  // namespace kerbonix::services

namespace kerbonix::records {
using services::updates_detail::UpdateAnswer;
using services::updates_detail::UpdatePlatformAnswer;
// Both specialisations have to stand in the records namespace and before check_for_update, where
// decode_text first uses them; that is why the services namespace is closed here and opened again
// below.
template <>
inline constexpr auto kFields<UpdatePlatformAnswer> =
    fields("UpdatePlatformAnswer", field("url", &UpdatePlatformAnswer::url),
           field("signature", &UpdatePlatformAnswer::signature));
template <>
inline constexpr auto kFields<UpdateAnswer> =
    fields("UpdateAnswer", field("version", &UpdateAnswer::version), field("notes", &UpdateAnswer::notes),
           field("pub_date", &UpdateAnswer::pub_date), field("platforms", &UpdateAnswer::platforms));
}  // namespace kerbonix::records

namespace kerbonix::services {

std::string_view update_target() { return "linux"; }

std::string_view update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "updates are built for x86_64 and aarch64 only"
#endif
}

Result<std::string> resolve_updater_endpoint(db::Pool& pool, std::string_view configured) {
  auto base = TRY(read_setting_value(pool, "cloud_api_base_url"));
  if (!base) return std::string(configured);
  std::string url(trim_unicode_whitespace(*base));
  while (!url.empty() && url.back() == '/') url.pop_back();
  // The trailing slashes are cut because the path begins with one. A stored value of only blanks
  // or slashes ends up empty and counts as not set.
  if (url.empty()) return std::string(configured);
  return url + std::string(kUpdaterEndpointPath);
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, std::string_view current_version) {
  using namespace updates_detail;
  // The parsed key isn't used here. The call makes a build without a usable key fail before any
  // request is sent.
  TRY(configured_key(config));
  // With the running version known to be readable, a failure of the later comparison can be put
  // down to the server's version.
  TRY(platform::parse_program_version(current_version));
  if (auto checked = check_cloud_url(config.endpoint); !checked) {
    return fail(checked.error().reworded("The update endpoint can't be asked: " + checked.error().message));
  }
  HttpRequest request;
  request.url = with_query(config.endpoint, current_version);
  request.max_body_bytes = kCheckAnswerMaxBytes;
  add_client_headers(request);
  auto sent = shared_http_client()->send(request);
  if (!sent) return fail(sent.error().reworded("The update check failed: " + sent.error().message));
  const HttpResponse& response = *sent;
  // Has to come before the decoding: 204 lies within 200 to 299 but has no body to read.
  if (response.status == 204) return std::optional<UpdateInfo>{};
  if (response.status < 200 || response.status > 299) return fail(reply_failure(response, "The update check"));
  auto answer = records::decode_text<UpdateAnswer>(response.body);
  if (!answer) {
    return fail(ErrorKind::remote,
                "The update server's answer could not be read (" + reply_text_for_message(answer.error().message) +
                    "). Try again later.");
  }
  auto newer = platform::is_newer_version(answer->version, current_version);
  if (!newer) {
    return fail(ErrorKind::remote, "The update server named a version that can't be read: " + newer.error().message);
  }
  if (!*newer) return std::optional<UpdateInfo>{};
  // The lookup key is made like "linux-x86_64" and must match the server's spelling exactly.
  const auto it = answer->platforms.find(fmt::format("{}-{}", update_target(), update_arch()));
  // A newer version that isn't built for this machine is no update for it.
  if (it == answer->platforms.end()) return std::optional<UpdateInfo>{};
  return std::optional<UpdateInfo>(UpdateInfo{answer->version, answer->notes.value_or(""),
                                              answer->pub_date.value_or(""), it->second.url, it->second.signature});
}

InstalledProgram::InstalledProgram(fs::path install_dir, std::string version)
    : install_dir_(std::move(install_dir)), version_(std::move(version)) {}

std::string InstalledProgram::version() const {
  // The copy is made under the lock, so the caller's string can't change while another thread
  // finishes an install. The folder is const and needs no lock.
  std::lock_guard lock(mutex_);
  return version_;
}

void InstalledProgram::set_version(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

namespace updates_detail {

Result<std::unique_lock<std::mutex>> begin_install() {
  // Doesn't wait: a second install is told at once that one is running. The lock is moved out to
  // the caller, who must keep it in a variable until the install is over, since dropping it lets
  // the next one in.
  std::unique_lock installing(install_mutex, std::try_to_lock);
  if (!installing.owns_lock()) {
    return fail(ErrorKind::busy, "An update is being installed already; wait until it has finished.");
  }
  return installing;
}

// With the install's lock held.
Result<void> install_update(const platform::MinisignPublicKey& key, const UpdateInfo& update,
                            std::string_view current_version, const fs::path& install_dir, const fs::path& temp_dir) {
  // Tested again although the check did so, because the offer may be old by now. If 1.5.0 was
  // installed in the meantime, a second request for 1.5.0 is refused here.
  auto newer = platform::is_newer_version(update.version, current_version);
  if (!newer) return fail(newer.error());
  if (!*newer) {
    return fail(ErrorKind::invalid_input,
                fmt::format("The update to {} is not newer than the running version {}, so it was not installed.",
                            update.version, current_version));
  }
  // Before a byte is downloaded: a system package is updated by the system.
  TRY_VOID(platform::check_install_dir_writable(install_dir));
  // Parsed before the download, so a malformed signature doesn't cost a transfer of up to 512 MiB.
  auto signature = platform::parse_minisign_signature(update.signature);
  if (!signature) return fail(signature.error().reworded("The update was not installed: " + signature.error().message));
  if (auto checked = check_cloud_url(update.url); !checked) {
    return fail(checked.error().reworded("The update's download address is refused: " + checked.error().message));
  }

  // Declared before the request so that it outlives the transfer, whose sink writes to its
  // descriptor.
  DownloadFile file;
  TRY_VOID(open_download_file(temp_dir, file));
  HttpRequest request;
  request.url = update.url;
  request.max_body_bytes = kUpdateArchiveMaxBytes;
  request.timeout = std::chrono::minutes(30);
  const int fd = file.fd;
  // Each piece goes straight to disk instead of gathering in memory, and a failed write is handed
  // back to the client as the sink's error.
  request.body_sink = [fd](std::string_view bytes) { return write_all(fd, bytes); };
  add_client_headers(request);
  auto sent = shared_http_client()->send(request);
  if (!sent) return fail(sent.error().reworded("The update could not be downloaded: " + sent.error().message));
  if (sent->status < 200 || sent->status > 299) return fail(reply_failure(*sent, "The update's download"));
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    file.fd = -1;
    return fail(fmt::format("The update could not be saved: {}.", std::strerror(errno)));
  }
  // The descriptor is closed by now. Left in place, its number would be closed again by the
  // destructor, and by then it might belong to a file another thread has opened. The path stays
  // set, so the file is still deleted.
  file.fd = -1;

  // The signature is checked on the file that is then unpacked, before
  // anything of it is unpacked.
  if (auto verified = platform::verify_minisign_file(key, *signature, file.path); !verified) {
    return fail(verified.error().reworded("The update was refused and nothing was installed: " + verified.error().message));
  }
  const fs::path program = TRY(platform::install_update_archive(file.path, install_dir, update.version));
  // Comes after the install has succeeded, so a failed one leaves the restart target as it was.
  platform::set_restart_executable(program);
  log_info("Installed the update to {} in {}; it starts with the next restart.", update.version,
           program.parent_path().string());
  return {};
}

}  // namespace updates_detail

Result<void> download_and_install_update(const UpdaterConfig& config, const UpdateInfo& update,
                                         std::string_view current_version, const fs::path& install_dir,
                                         const fs::path& temp_dir) {
  const auto key = TRY(updates_detail::configured_key(config));
  // Never read again, but its lifetime is the point: the lock is held until this function returns.
  const auto installing = TRY(updates_detail::begin_install());
  return updates_detail::install_update(key, update, current_version, install_dir, temp_dir);
}

Result<void> download_and_install_update(const UpdaterConfig& config, const UpdateInfo& update,
                                         InstalledProgram& installed, const fs::path& temp_dir) {
  const auto key = TRY(updates_detail::configured_key(config));
  const auto installing = TRY(updates_detail::begin_install());
  // The version is read with the lock already held, so it can't be one that a concurrent install
  // is about to replace.
  TRY_VOID(updates_detail::install_update(key, update, installed.version(), installed.install_dir(), temp_dir));
  // Still under the lock, and only after success: once 1.4.2 has become 1.5.0, the next install
  // compares with 1.5.0. After a failure the old version stays.
  installed.set_version(update.version);
  return {};
}

}  // namespace kerbonix::services
