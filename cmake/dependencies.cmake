find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
# The compiled spdlog library (not header-only, to keep builds short), which
# must format through the same external fmt as the rest of the program.
find_package(spdlog REQUIRED)
get_target_property(KERBONIX_SPDLOG_DEFINES spdlog::spdlog INTERFACE_COMPILE_DEFINITIONS)
if(NOT "SPDLOG_FMT_EXTERNAL" IN_LIST KERBONIX_SPDLOG_DEFINES OR NOT "SPDLOG_COMPILED_LIB" IN_LIST KERBONIX_SPDLOG_DEFINES)
  message(FATAL_ERROR "spdlog must be the compiled library built with the external fmt")
endif()
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
# The eBay Trading answers are XML.
find_package(pugixml CONFIG REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(WEBKIT IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
set(KERBONIX_HAVE_WEBKIT ${WEBKIT_FOUND})
# ZIP archives users import photos from; liblzma (libarchive's own) decodes
# their LZMA and XZ entries directly, under a memory bound.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
# Outside HTML (Wikipedia's section texts) is parsed before it is cleaned.
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# Ed25519 signatures of the program's own updates.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

add_library(kerbonix_deps INTERFACE)
target_link_libraries(kerbonix_deps INTERFACE
  Threads::Threads SQLite::SQLite3 nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog
  CURL::libcurl OpenSSL::Crypto OpenSSL::SSL CLI11::CLI11 PkgConfig::LIBSECRET
  ICU::uc pugixml::pugixml z PkgConfig::LIBARCHIVE PkgConfig::LIBLZMA PkgConfig::GUMBO PkgConfig::SODIUM)
# Standalone Asio is header-only.
target_compile_definitions(kerbonix_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

# The image module's libraries; only the module links them (see the top-level
# CMakeLists), never kerbonix_core.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
add_library(kerbonix_image_deps INTERFACE)
target_link_libraries(kerbonix_image_deps INTERFACE PkgConfig::VIPS PkgConfig::EXIF PkgConfig::STB)
