/*
 * Hands the command line to the application and returns its result.
 */
#include "app/run.hpp"
#include "app/sanitizer_options.hpp"

int main(int argc, char** argv) { return kerbonix::app::run(argc, argv); }
