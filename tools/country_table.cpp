// Writes the ISO 3166-1 country table as C++: country_table <out.cpp> <iso_3166-1.json>
// The input is the JSON of Debian's iso-codes package; every country keeps its
// codes and names as published, and the program derives its lookup keys.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

static std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: country_table <out.cpp> <iso_3166-1.json>\n", stderr);
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::fprintf(stderr, "country_table: cannot read %s\n", argv[2]);
    return 1;
  }
  const auto doc = nlohmann::json::parse(in);
  const auto& countries = doc.at("3166-1");
  std::ostringstream out;
  out << "// Generated from the ISO 3166-1 JSON of iso-codes; do not edit.\n"
      << "#include \"resolution/scoring/iso_countries.hpp\"\n\n"
      << "namespace kerbonix::resolution::scoring {\n\n"
      << "namespace {\nconstexpr IsoCountry kCountries[] = {\n";
  for (const auto& c : countries) {
    const auto text = [&c](const char* key) { return cpp_string(c.value(key, std::string())); };
    out << "    {" << text("alpha_2") << ", " << text("alpha_3") << ", " << text("numeric") << ", " << text("name")
        << ", " << text("official_name") << ", " << text("common_name") << "},\n";
  }
  out << "};\n}  // namespace\n\n"
      << "std::span<const IsoCountry> iso_countries() { return kCountries; }\n\n"
      << "}  // namespace kerbonix::resolution::scoring\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  return file ? 0 : 1;
}
