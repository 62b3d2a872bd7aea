#include "app/run.hpp"

#ifdef KERBONIX_HAVE_WEBKIT
#include "platform/desktop/desktop_face.hpp"
#endif

int main(int argc, char** argv) {
#ifdef KERBONIX_HAVE_WEBKIT
  return kerbonix::app::run(argc, argv, &kerbonix::platform::desktop::run_desktop_face);
#else
  return kerbonix::app::run(argc, argv);
#endif
}
