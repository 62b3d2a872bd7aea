#pragma once
// `kerbonix invoke <command> [json]`: runs start-up, one command, and prints its
// answer. For scripts and end-to-end tests.

#include <string>
#include <vector>

namespace kerbonix::app {
struct ApplicationContext;
}

namespace kerbonix::faces::cli {

struct InvokeRequest {
  std::string command;
  std::string args_json;  // blank: no arguments
  bool print_events = false;
};

// Exit status: 0 with the JSON answer on stdout; 1 with the failure message on
// stderr (also for an unknown command or a failed start-up); 2 when the
// arguments are not a JSON object. Before it returns, it waits up to ten
// minutes for the work the command left to run after answering, and closes
// the databases. A shell command ("plugin:…") is routed as the window routes
// it, allowed by the context's capabilities, with the dialogs of a shell
// without a window. Standard error, like standard output, is written whole
// however slowly it is read.
int run_invoke_face(const app::ApplicationContext& context, const InvokeRequest& request,
                    std::vector<std::string> process_args);

// `kerbonix invoke --list`: every command of the command table, one a line in
// byte order, each followed by the argument keys its argument record declares,
// an optional one in brackets ("apply_field_values listingId changes [options]").
std::string command_list_text();

}  // namespace kerbonix::faces::cli
