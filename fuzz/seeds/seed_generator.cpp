// Writes the binary seeds of the fuzz targets the way the tests make their
// fixtures: images through the image module, archives by hand and through 7z,
// a Deflate64 stream taken from a 7z archive, a data URL of a photo, update
// archives and their minisign signatures, whole diagnostic batches, and HTML
// too large to write out by hand.
//   kerbonix-fuzz-seeds <seed folder>   (one sub-folder per target)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sanitizer_options.hpp"
#include "diagnostic_log/event_record.hpp"
#include "platform/image.hpp"
#include "platform/image_module_api.hpp"
#include "support/test_images.hpp"
#include "support/update_fixture.hpp"
#include "support/zip_fixture.hpp"

namespace fs = std::filesystem;
namespace t = kerbonix::testing;
namespace platform = kerbonix::platform;

namespace seed_generator_detail {

void put(const fs::path& root, const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(root / target);
  t::write_file(root / target / name, bytes);
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    for (int s : {18, 12, 6}) out += kAlphabet[(v >> s) & 63];
    out += '=';
  }
  return out;
}

}  // namespace seed_generator_detail

int main(int argc, char** argv) {
  using namespace seed_generator_detail;
  if (argc != 2) {
    std::fprintf(stderr, "Usage: kerbonix-fuzz-seeds <seed folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  // The module sits in the build folder, beside this program's folder.
  const auto exe = fs::read_symlink("/proc/self/exe");
  platform::set_image_module_path(exe.parent_path().parent_path() / platform::kImageModuleFileName);

  const auto photo = t::boxed_image(24, 16, {200, 40, 40}, 6, 4, 8, 6, {20, 20, 220});
  const std::string jpeg = t::encode(photo, platform::ImageFormat::jpeg);
  const std::string png = t::encode(photo, platform::ImageFormat::png);
  const std::vector<std::pair<std::string, std::string>> images = {
      {"photo.jpg", jpeg},
      {"photo.png", png},
      {"photo.webp", t::encode(photo, platform::ImageFormat::webp)},
      {"photo.bmp", t::encode(photo, platform::ImageFormat::bmp)},
      {"exif.jpg", t::jpeg_with_exif(jpeg, {t::exif_text(t::kDateTimeOriginal, "2021:01:01 01:01:01"),
                                            t::exif_text(t::kDateTime, "2020:02:02 02:02:02")})},
      {"exif.png", t::png_with_exif(png, {t::exif_text(t::kDateTimeOriginal, "2021:01:01 01:01:01")})},
      {"header_only.png", t::png_header_only(40000, 40000)},
  };
  for (const auto& [name, bytes] : images) {
    put(root, "image_header", name, bytes);
    put(root, "image_decode", name, bytes);
  }
  put(root, "data_url", "png.txt", "data:image/png;base64," + base64(png));

  // A tag with many attributes, the ones the sanitiser keeps after the rest
  // and one of them twice.
  std::string wide = "<table><tr><td";
  for (int i = 0; i < 1500; ++i) wide += " data-a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  wide += " colspan=2 ROWSPAN='3' colspan=4><a title='x' href=\"https://example.org/\" href=\"javascript:x\">a</a>"
          "</td></tr></table>";
  put(root, "html_sanitizer", "wide_tag.html", wide);
  put(root, "data_url", "jpeg.txt", "data:image/jpeg;base64," + base64(jpeg));

  // Archives as the import tests build them: each method we read, a folder
  // entry, a traversal name and a name that is no photo.
  const std::string text = t::repeating_content(512, 8);
  put(root, "zip_archive", "methods.zip",
      t::build_zip({t::zip_member("a/photo.jpg", jpeg, 0), t::zip_member("b/photo.png", png, 8),
                    t::zip_member("c.jpg", jpeg, 93), t::zip_member("d.jpg", jpeg, 95),
                    t::zip_member("folder/", "", 0), t::zip_member("../escape.jpg", jpeg, 0),
                    t::zip_member("notes.txt", text, 8)}));
  put(root, "zip_archive", "reversed.zip",
      t::build_zip({t::zip_member("one.jpg", jpeg, 8), t::zip_member("two.png", png, 0)}, true));

  const fs::path work = fs::temp_directory_path() / ("kerbonix-fuzz-seeds-" + std::to_string(::getpid()));
  fs::create_directories(work);
  t::write_file(work / "photo.jpg", jpeg);
  t::write_file(work / "notes.txt", t::repeating_content(40000, 3));
  int status = 0;
  for (const auto& [method, name] : std::vector<std::pair<std::string, std::string>>{
           {"Deflate64", "deflate64.zip"}, {"BZip2", "bzip2.zip"}, {"LZMA", "lzma.zip"}}) {
    const fs::path archive = work / name;
    if (auto failed = t::run_7z(work, archive, {"-mm=" + method}, {"photo.jpg", "notes.txt"})) {
      std::fprintf(stderr, "7z failed: %s\n", failed->c_str());
      status = 1;
      continue;
    }
    put(root, "zip_archive", name, t::read_file(archive));
    if (method == "Deflate64") {
      int n = 0;
      for (const auto& member : t::raw_members(archive)) put(root, "deflate64", "stream" + std::to_string(n++), member.packed);
    }
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);

  // Updates: a program archive, one with links and folders, and signatures
  // over each form (the minisign target reads key, signature and bytes
  // separated by NULs behind its selector byte).
  const t::TestSigningKey key;
  const std::string program = t::make_program_archive("2.1.0");
  put(root, "update_archive", "program.tar.gz", program);
  put(root, "update_archive", "links.tar.gz",
      t::make_tar_gz({{"kerbonix", "#!/bin/sh\n", t::TarEntry::Type::file, 0755},
                      {"resources", "", t::TarEntry::Type::directory, 0755},
                      {"resources/version.txt", "2.1.0", t::TarEntry::Type::file, 0644},
                      {"resources/current", "version.txt", t::TarEntry::Type::symlink, 0777}}));
  const std::string signed_bytes = "kerbonix-2.1.0";
  put(root, "minisign", "key", std::string(1, '\0') + key.public_key_file());
  put(root, "minisign", "signature", std::string(1, '\1') + key.sign(signed_bytes));
  for (bool prehashed : {true, false}) {
    put(root, "minisign", prehashed ? "verify_prehashed" : "verify_plain",
        std::string(1, '\2') + key.public_key_file() + '\0' + key.sign(signed_bytes, prehashed) + '\0' +
            signed_bytes);
  }
  // Whole diagnostic batches (selector 0) and single entries (selector 1), as
  // the page sends them, written by the program's own encoder: the tests'
  // literals are mostly pieces of entries, which never reach the batch reader.
  namespace dl = kerbonix::diagnostic_log;
  std::vector<dl::DiagnosticLogEntry> entries;
  for (int i = 0; i < 4; ++i) {
    dl::DiagnosticLogEntry e;
    e.schema_version = 1;
    e.ts = "2026-05-17T10:00:0" + std::to_string(i) + ".000Z";
    e.seq = i + 1;
    e.session_id = "session-1";
    e.trace_id = "trace-" + std::to_string(i);
    if (i > 0) e.parent_trace_id = "trace-0";
    e.workflow = i % 2 ? "publish" : "import";
    if (i % 2) e.listing_id = "0b6f3c1e-5d2a-4c8e-9f1a-2b3c4d5e6f70";
    if (i == 2) e.run_id = "run-7";
    if (i == 3) {
      e.source_kind = "discogs";
      e.field_path = "item_specifics.Artist";
      e.route = "/listings";
    }
    e.app_version = "2.0.3";
    e.scope = "ui";
    e.event = i == 3 ? "source.lookup.failed" : "step.finished";
    e.category = "workflow";
    e.payload = i == 0   ? kerbonix::Json(nullptr)
                : i == 1 ? kerbonix::Json{{"count", 3}, {"names", {"a", "b"}}}
                : i == 2 ? kerbonix::Json::array({1, 2.5, "x", true})
                         : kerbonix::Json{{"error", {{"kind", "remote"}, {"status", 503}}}};
    entries.push_back(e);
    std::string one;
    dl::serialize_diagnostic_log_entry(e, one);
    put(root, "diagnostic_batch", "entry" + std::to_string(i), std::string(1, '\1') + one);
  }
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, entries.size()}) {
    std::string batch;
    dl::serialize_diagnostic_log_entry_list({entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n)}, batch);
    // A seed the reader refuses would only feed the fuzzer's error paths.
    if (!dl::deserialize_diagnostic_log_entry_list(batch)) {
      std::fprintf(stderr, "The diagnostic batch seed of %zu entries does not read back.\n", n);
      status = 1;
    }
    put(root, "diagnostic_batch", "batch" + std::to_string(n), std::string(1, '\0') + batch);
  }
  return status;
}
