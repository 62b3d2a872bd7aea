#pragma once
// What the program declares about itself before it runs: names, version, the
// main window and the page's files.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/assets.hpp"
#include "services/updates.hpp"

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
  // Switches for the main window's web view, as one line of words;
  // kerbonix-desktop applies those WebKitGTK has a setting for.
  std::string webview_arguments;
  // Where updates are looked for, the key they must be signed with (empty in a
  // build without one: updates are off) and how they install.
  services::UpdaterConfig updater;
  // The install folder as it was at start-up and the version installed there;
  // the updater's commands ask and install for it.
  std::shared_ptr<services::InstalledProgram> installed;
  // The shell commands the page may call: "<plugin>:default" allows every
  // command of that plugin, "<plugin>:allow-<command>" one of them (its name
  // with '-' for '_'). "core:default" stands for the program's own commands,
  // which the command table routes.
  std::vector<std::string> capabilities;
  std::span<const platform::EmbeddedAsset> assets;
};

// Builds the context; throws when the asset table lacks the window's page.
ApplicationContext build_application_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. A failure there ends the process with status 101.
ApplicationContext create_application_context();

}  // namespace kerbonix::app
