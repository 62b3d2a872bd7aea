#include "app/faces/bridge/serve_face.hpp"

#include <cstdio>
#include <thread>

#include "app/application_context.hpp"
#include "app/dispatch.hpp"
#include "app/face_end.hpp"
#include "app/shell_commands.hpp"
#include "app/setup_hook.hpp"
#include "startup/interrupted_work.hpp"
#include "app/faces/bridge/bridge_server.hpp"
#include "core/log.hpp"
#include "platform/shell.hpp"

namespace kerbonix::faces::bridge {

using namespace platform;

namespace {

// Events go to the pages connected to the bridge: they are its main page.
class ServeShell final : public HeadlessShell {
 public:
  ServeShell(const app::ApplicationContext& context, std::vector<std::string> process_args)
      : HeadlessShell(std::move(process_args)),
        context_(context),
        server_([this](std::string name, app::CommandArgs args, app::Responder responder) {
          if (app::is_shell_command(name)) {
            app::route_shell_command(*this, context_, name, std::move(args), std::move(responder));
            return true;
          }
          return app::dispatch_command(*this, std::move(name), std::move(args), std::move(responder));
        }) {}

  Result<void> emit(std::string_view event, const Json& payload) override {
    server_.publish(event, payload);
    return {};
  }

  BridgeServer& server() { return server_; }

 private:
  app::ApplicationContext context_;
  BridgeServer server_;
};

}  // namespace

int run_serve_face(const app::ApplicationContext& context, int port, std::vector<std::string> process_args) {
  // Lives until the process ends: command tasks hold on to it.
  auto* shell = new ServeShell(context, std::move(process_args));
  if (!app::run_setup_hook(*shell)) return 1;
  auto bound = shell->server().bind(port);
  if (!bound) {
    log_error("Running the application failed: {}", bound.error().message);
    app::close_databases(*shell);
    return 101;
  }
  // From here SIGINT and SIGTERM stop the bridge, and the process ends as
  // below rather than by the signal. The bridge goes on writing the answers
  // of the commands it took while the work in flight is waited for beside
  // it; what the bound cuts is answered as such when the bridge stops.
  std::thread finishing;
  auto taken = shell->server().stop_on_signals([shell, &finishing] {
    finishing = std::thread([shell] {
      app::finish_work_and_close(*shell);
      shell->server().stop();
    });
  });
  if (!taken) log_warn("{}. Kerbonix serves on, and those signals end it at once.", taken.error().message);
  // No page asks for it: publishing and promotion a crash cut short go on here.
  startup::take_up_interrupted_work(*shell, *shell->state());
  std::printf("Kerbonix is serving on %s\n", shell->server().page_url().c_str());
  std::fflush(stdout);
  auto served = shell->server().run();
  if (finishing.joinable()) {
    finishing.join();
  } else {
    app::finish_work_and_close(*shell);
  }
  if (!served) {
    log_error("Running the application failed: {}", served.error().message);
    return 101;
  }
  return 0;
}

}  // namespace kerbonix::faces::bridge
