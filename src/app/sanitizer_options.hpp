#pragma once
// Sanitizer settings for the builds that have them; included once per
// executable (main.cpp, the test binaries), as the hooks are definitions.
//
// The image module maps libraries with dynamic thread-local storage that the
// leak checker's TLS tracking misreads and crashes on at exit; it still scans
// every thread's static TLS and stacks without that tracking. libvips, GLib and
// their codecs allocate once per process (type registries, thread-locals) and
// never free it: only those libraries' own allocations are allowed, so a leak
// through the program's code still fails.
//
// The window (its executable and its tests) adds Fontconfig's font cache and
// JavaScriptCore's per-process tables, kept until exit. Neither library calls
// back into the program, so a leak of ours never has them on its stack; GTK
// and WebKitGTK, which do call back, are not suppressed.

// GCC says AddressSanitizer is on with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KERBONIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERBONIX_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(KERBONIX_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvips.so\n"
         "leak:libvips-cpp.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}
#endif
