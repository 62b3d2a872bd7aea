/*
 * Assembles the program's fixed description of itself and checks that the window's page is among
 * the embedded files. The work runs on a separate thread with a large stack, while the calling
 * thread waits and then takes the result out of a shared ContextJob. A build that throws is
 * carried back as text, logged, and ends the process.
 */
#include "app/application_context.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstring>
#include <optional>
#include <stdexcept>

#include "core/log.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"

namespace kerbonix::app {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The key comes from the build (KERBONIX_UPDATER_PUBKEY); a build without one
// checks for no updates.
#ifndef KERBONIX_UPDATER_PUBKEY
#define KERBONIX_UPDATER_PUBKEY ""
#endif

// Lives on the waiting thread's stack and is written by the builder. No lock is needed because it
// is read only after the join. An empty context means the build failed and error says why.
struct ContextJob {
  std::optional<ApplicationContext> context;
  std::string error;
};

void* build_on_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  pthread_setname_np(pthread_self(), "context-build");
  // An exception that left a thread's start function would terminate the program before the reason
  // could be logged, so everything is caught here.
  try {
    job->context = build_application_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

ApplicationContext build_application_context() {
  ApplicationContext context{
      .product_name = "Kerbonix",
      .version = KERBONIX_VERSION,
      .description = "Turns photos of items into eBay listings.",
      .identifier = std::string(platform::kAppIdentifier),
      .main_window = {.label = "main", .title = "Kerbonix", .page = "index.html", .width = 1280, .height = 800},
      // The page has no use for the web inspector.
      .webview_arguments = "--disable-developer-extras",
      .updater = {.endpoint = std::string(services::kBuiltInUpdaterEndpoint),
                  .public_key = KERBONIX_UPDATER_PUBKEY,
                  .install_mode = "passive"},
      .capabilities = {"core:default", "dialog:default", "opener:default", "process:default", "updater:default"},
      .assets = platform::embedded_assets(),
  };
  // Asset paths begin with '/' and the window's page does not: "index.html" is looked for as
  // "/index.html".
  const std::string page = "/" + context.main_window.page;
  bool found = false;
  for (const auto& asset : context.assets) found = found || page == asset.path;
  if (!found) throw std::runtime_error(fmt::format("the asset table has no {}", page));
  // Before any update can swap the install folder away from under the program.
  context.installed =
      std::make_shared<services::InstalledProgram>(platform::executable_path().parent_path(), context.version);
  return context;
}

ApplicationContext create_application_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    // The attributes are needed only while the thread is being created, so they can be destroyed
    // before it ends.
    started = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
              pthread_create(&thread, &attr, build_on_thread, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    log_error("fatal: unable to create thread with 8MiB stack");
    platform::end_process(101);
  }
  // Must come before job is read or goes out of scope, since the thread writes to it.
  pthread_join(thread, nullptr);
  if (!job.context) {
    log_error("The generated application context failed during creation: {}", job.error);
    platform::end_process(101);
  }
  return std::move(*job.context);
}

}  // namespace kerbonix::app
