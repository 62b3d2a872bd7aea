#pragma once
// A virtual X display for the window's tests: Xvfb on a display number it
// picks itself, with its screen kept in a file (XWD) that the test reads to
// see what the window shows.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "support/test_images.hpp"

namespace kerbonix::testing {

// Each channel within `tolerance` of the other's (anti-aliasing, dithering).
bool near_colour(Rgb a, Rgb b, int tolerance = 12);

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Screenshot {
 public:
  Screenshot(int width, int height, std::vector<Rgb> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  // The share (0..1) of the pixels in `rect` that are the rectangle's most
  // common colour, and that colour.
  std::pair<double, Rgb> dominant(ScreenRect rect) const;

 private:
  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

// Reads an XWD image with 24-bit colour in 32-bit pixels, as Xvfb keeps its
// screen; a file of another kind is refused with what it holds.
Result<Screenshot> read_xwd(const std::filesystem::path& file);

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of `width` x `height` at 24 bits, its
  // framebuffer in `dir`, and waits until it takes connections. Fails with a
  // message saying what to install when Xvfb is missing.
  static Result<std::unique_ptr<XvfbDisplay>> start(const std::filesystem::path& dir, int width, int height);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }
  Result<Screenshot> screen() const { return read_xwd(dir_ / "Xvfb_screen0"); }

 private:
  XvfbDisplay(pid_t pid, std::string name, std::filesystem::path dir)
      : pid_(pid), name_(std::move(name)), dir_(std::move(dir)) {}

  pid_t pid_;
  std::string name_;
  std::filesystem::path dir_;
};

}  // namespace kerbonix::testing
