/*
 * Runs an Xvfb process for window tests and turns the framebuffer file it keeps into pixels that
 * can be measured. XvfbDisplay::start spawns the server, waits on a pipe for its display number
 * and returns an object that owns the process until its destructor ends it. Each call to screen
 * has read_xwd parse the file afresh into a Screenshot, whose dominant method sums up a rectangle.
 * Spawn and parse failures come back as failed Results with a message.
 */
#include "support/xvfb_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

extern char** environ;

namespace kerbonix::testing {

namespace xvfb_display_detail {

// Each byte goes through uint8_t first: where char is signed, 0xFF would otherwise widen to
// 0xFFFFFFFF and swamp the other bytes. Four bytes must be present from `at` on.
std::uint32_t big_endian_word(const std::string& bytes, std::size_t at) {
  return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // An empty mask has 32 trailing zeros, and shifting a 32-bit value that far is undefined.
  if (mask == 0) return 0;
  // Pixel 0x123456 with mask 0x00FF00 gives 0x3400, shifted by 8 to 0x34. Masks are taken to be
  // eight bits wide, as the cast keeps only the low byte.
  return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
}

// A file that cannot be opened yields an empty string, which read_xwd then reports as 0 bytes.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace xvfb_display_detail

bool near_colour(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::pair<double, Rgb> Screenshot::dominant(ScreenRect rect) const {
  std::map<std::tuple<int, int, int>, std::size_t> counts;
  std::size_t total = 0;
  // The rectangle is clipped to the picture, and the share counts only pixels inside both: x = -5
  // with width 20 covers columns 0 to 14.
  for (int y = std::max(0, rect.y); y < std::min(height_, rect.y + rect.height); ++y) {
    for (int x = std::max(0, rect.x); x < std::min(width_, rect.x + rect.width); ++x) {
      const Rgb c = at(x, y);
      ++counts[{c.r, c.g, c.b}];
      ++total;
    }
  }
  // With nothing counted there is no best entry to read and the share would divide by zero.
  if (total == 0) return {0.0, Rgb{}};
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    // The strict comparison keeps the first of equal counts, and the map is ordered, so a tie goes
    // to the lowest (r, g, b).
    if (it->second > best->second) best = it;
  }
  const auto [r, g, b] = best->first;
  return {static_cast<double>(best->second) / static_cast<double>(total),
          Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)}};
}

Result<Screenshot> read_xwd(const std::filesystem::path& file) {
  using xvfb_display_detail::big_endian_word;
  const std::string bytes = xvfb_display_detail::file_text(file);
  // The header: 25 big-endian words, then the window name up to header_size.
  if (bytes.size() < 100) return fail(fmt::format("{} is no XWD image ({} bytes).", file.string(), bytes.size()));
  auto word = [&](int index) { return big_endian_word(bytes, static_cast<std::size_t>(index) * 4); };
  const std::uint32_t header_size = word(0), version = word(1), depth = word(3), width = word(4), height = word(5),
                      byte_order = word(7), bits_per_pixel = word(11), bytes_per_line = word(12), red_mask = word(14),
                      green_mask = word(15), blue_mask = word(16), colours = word(19);
  if (version != 7 || depth != 24 || bits_per_pixel != 32) {
    return fail(fmt::format("{} is an XWD image of version {}, depth {}, {} bits a pixel; these tests read version 7 "
                            "with depth 24 in 32-bit pixels.",
                            file.string(), version, depth, bits_per_pixel));
  }
  // The pixels follow the header and a colour map of 12 bytes per entry: a 160-byte header with
  // 256 colours puts them at 3232.
  const std::size_t start = std::size_t(header_size) + std::size_t(colours) * 12;
  if (bytes.size() < start + std::size_t(bytes_per_line) * height || bytes_per_line < width * 4) {
    return fail(fmt::format("{} is cut short.", file.string()));
  }
  std::vector<Rgb> pixels;
  pixels.reserve(std::size_t(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are stepped by the stored line length, which may be longer than `width * 4` through
    // padding.
    const std::size_t row = start + std::size_t(y) * bytes_per_line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + row + std::size_t(x) * 4);
      // The pixel is rebuilt as a number so that the masks apply whatever the file's order: with
      // order 0, bytes 56 34 12 00 become 0x00123456.
      const std::uint32_t pixel = byte_order == 0
                                      ? (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) |
                                            (std::uint32_t(p[1]) << 8) | p[0]
                                      : (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                            (std::uint32_t(p[2]) << 8) | p[3];
      pixels.push_back(Rgb{xvfb_display_detail::channel(pixel, red_mask),
                           xvfb_display_detail::channel(pixel, green_mask),
                           xvfb_display_detail::channel(pixel, blue_mask)});
    }
  }
  return Screenshot(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
}

Result<std::unique_ptr<XvfbDisplay>> XvfbDisplay::start(const std::filesystem::path& dir, int width, int height) {
  std::filesystem::create_directories(dir);
  int ready[2];
  if (::pipe(ready) != 0) return fail(fmt::format("No pipe for Xvfb: {}", std::strerror(errno)));
  // Xvfb picks a free display itself and writes its number to this pipe once
  // it takes connections.
  std::vector<std::string> args = {"Xvfb",        "-displayfd", std::to_string(ready[1]),
                                   "-screen",     "0",          fmt::format("{}x{}x24", width, height),
                                   "-fbdir",      dir.string(), "-nolisten",
                                   "tcp",         "-br",        "-noreset"};
  // These pointers borrow the strings in `args`, which must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::filesystem::path log = dir / "xvfb.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child drops the read end but keeps the write end open under the same number, since that
  // number was passed to it as -displayfd.
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must come after stdout is opened on the log, so that error output lands there too; the failure
  // message below quotes that file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    ::close(ready[0]);
    return fail(fmt::format("Xvfb could not be started ({}). The window's tests need a virtual display: install the "
                            "xvfb and xauth packages (scripts/ensure_packages.sh test does).",
                            std::strerror(rc)));
  }
  // The parent has closed its own write end by now, so a server that dies gives end of file here
  // instead of a read that waits forever.
  std::string number;
  char c = 0;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ready[0]);
  // No digits means that the pipe closed before a display was opened. The child is waited for
  // first, which reaps it and lets its log be complete before it is read.
  if (number.empty()) {
    ::waitpid(pid, nullptr, 0);
    return fail("Xvfb ended without opening a display:\n" + xvfb_display_detail::file_text(log));
  }
  // The constructor is private, so make_unique cannot reach it. From here on the object owns the
  // process; a number of 99 becomes the name ":99".
  return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(pid, ":" + number, dir));
}

// Waiting after the signal reaps the child, so the server is gone when this returns. The directory
// with its log is left in place.
XvfbDisplay::~XvfbDisplay() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace kerbonix::testing
