// A GeteBayDetails-sized answer (400 shipping services, each with its flags,
// numbers and package lists) read into its record by the Trading record reader,
// beside pugixml parsing the same text and walking every element and its text
// without filling anything, to show what the reading rules add.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "ebay/api/trading_response_records.hpp"

namespace {

using namespace kerbonix;

std::string shipping_details_answer() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<GeteBayDetailsResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
      "  <Timestamp>2026-01-01T00:00:00.000Z</Timestamp>\n  <Ack>Success</Ack>\n";
  for (int i = 0; i < 400; ++i) {
    xml += fmt::format(
        "  <ShippingServiceDetails>\n"
        "    <Description>Service {0} &amp; tracking</Description>\n"
        "    <InternationalService>{1}</InternationalService>\n"
        "    <ShippingService>US_Service{0}</ShippingService>\n"
        "    <ShippingServiceID>{0}</ShippingServiceID>\n"
        "    <ShippingTimeMax>{2}</ShippingTimeMax>\n"
        "    <ShippingTimeMin>1</ShippingTimeMin>\n"
        "    <ServiceType>Flat</ServiceType>\n"
        "    <ServiceType>Calculated</ServiceType>\n"
        "    <ShippingPackage>PackageThickEnvelope</ShippingPackage>\n"
        "    <ShippingPackage>USPSLargePack</ShippingPackage>\n"
        "    <ShippingPackage>VeryLargePack</ShippingPackage>\n"
        "    <ShippingCarrier>USPS</ShippingCarrier>\n"
        "    <ValidForSellingFlow>true</ValidForSellingFlow>\n"
        "    <DetailVersion>11</DetailVersion>\n"
        "    <UpdateTime>2025-05-05T10:00:00.000Z</UpdateTime>\n"
        "  </ShippingServiceDetails>\n",
        i, i % 3 == 0 ? "true" : "false", 2 + i % 6);
  }
  xml += "  <Version>1349</Version>\n</GeteBayDetailsResponse>\n";
  return xml;
}

void BM_TradingRecordReader(benchmark::State& state) {
  const std::string xml = shipping_details_answer();
  for (auto _ : state) {
    auto read = ebay::api::read_trading_response<ebay::api::GetEbayDetailsResponse>(xml);
    if (!read || read->shipping_service_details.size() != 400) state.SkipWithError("the answer did not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_TradingRecordReader)->Unit(benchmark::kMicrosecond);

std::size_t walk(pugi::xml_node node) {
  std::size_t bytes = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    bytes += std::strlen(child.name()) + std::strlen(child.value());
    bytes += walk(child);
  }
  return bytes;
}

void BM_BarePugixmlParseAndWalk(benchmark::State& state) {
  const std::string xml = shipping_details_answer();
  for (auto _ : state) {
    pugi::xml_document document;
    auto parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) state.SkipWithError("pugixml refused the answer");
    benchmark::DoNotOptimize(walk(document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_BarePugixmlParseAndWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
