// `kerbonix-desktop`: the program with its window. `kerbonix` hands a start
// that wants the window to this executable, so only this one links GTK and
// WebKitGTK.
#include "app/faces/desktop/desktop_face.hpp"
#include "app/run.hpp"
#include "app/sanitizer_options.hpp"

int main(int argc, char** argv) {
  return kerbonix::app::run(argc, argv, &kerbonix::faces::desktop::run_desktop_face);
}
