#pragma once
// What the program declares about itself before it runs: names, version, the
// main window and the page's files.

#include <span>
#include <string>

#include "platform/assets.hpp"

namespace kerbonix::app {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path in the asset table, without the leading '/'
  int width = 0;
  int height = 0;
};

struct ApplicationContext {
  std::string product_name;
  std::string version;
  std::string description;
  std::string identifier;
  WindowConfig main_window;
  std::span<const platform::EmbeddedAsset> assets;
};

// Builds the context; throws when the asset table lacks the window's page.
ApplicationContext build_application_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. A failure there ends the process with status 101.
ApplicationContext create_application_context();

}  // namespace kerbonix::app
