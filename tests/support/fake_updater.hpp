#pragma once
// The maker's update endpoint on the fake cloud, and the archives it points
// to. The check answers
//   {"version": …, "notes": …, "pub_date": …,
//    "platforms": {"linux-x86_64": {"url": …, "signature": …}}}
// or 204 when nothing is offered.

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

inline constexpr std::string_view kUpdaterPath = "/api/downloads/updater";

class FakeUpdater {
 public:
  explicit FakeUpdater(FakeCloud& cloud);

  // The endpoint URL the program's updater configuration names.
  std::string endpoint() const;
  // "linux-<this machine's arch>", the platform key the program reads.
  static std::string this_platform();

  // Offers a version whose archive for this platform is at `archive_url`.
  void offer(std::string_view version, std::string_view archive_url, std::string_view signature,
             std::string_view notes = "Fixes and improvements.");
  // Answers the check with this response (204, an error, a body of any shape).
  void on_check(FakeResponse response);
  // Serves the bytes at `path` on the fake cloud and gives their URL.
  std::string serve_archive(std::string_view path, std::string bytes);

  std::vector<FakeRequest> check_requests() const;
  std::vector<FakeRequest> archive_requests(std::string_view path) const;

  // The check's answer naming one platform.
  static FakeResponse answer(std::string_view version, std::string_view platform, std::string_view archive_url,
                             std::string_view signature, std::string_view notes = "Fixes and improvements.");

 private:
  FakeCloud& cloud_;
};

}  // namespace kerbonix::testing
