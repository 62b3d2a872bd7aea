#include "app/run.hpp"

int main(int argc, char** argv) { return kerbonix::app::run(argc, argv); }
