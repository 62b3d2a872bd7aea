#include "app/run.hpp"

#ifdef KERBONIX_HAVE_WEBKIT
#include "app/faces/desktop/desktop_face.hpp"
#endif

int main(int argc, char** argv) {
#ifdef KERBONIX_HAVE_WEBKIT
  return kerbonix::app::run(argc, argv, &kerbonix::faces::desktop::run_desktop_face);
#else
  return kerbonix::app::run(argc, argv);
#endif
}
