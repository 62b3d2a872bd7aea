// A GeteBayDetails-sized answer (400 shipping services, each with its flags,
// numbers and package lists) read into its record by the Trading record reader,
// beside pugixml parsing the same text and walking every element and its text
// without filling anything, to show what the reading rules add. Then answers
// of 1 and 16 MB, the largest the reader takes: the same answer with more
// services, and one element with attribute after attribute (the shape a
// pairwise check for repeated attributes would make quadratic); the time per
// byte stays the same when the reader is linear.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "ebay/api/trading_response_records.hpp"
#include "ebay/api/xml_markup_check.hpp"

namespace {

using namespace kerbonix;

std::string shipping_details_answer(int services = 400) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<GeteBayDetailsResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
      "  <Timestamp>2026-01-01T00:00:00.000Z</Timestamp>\n  <Ack>Success</Ack>\n";
  for (int i = 0; i < services; ++i) {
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

// The check of the markup pugixml lets through, alone: its share of the reader.
void BM_MarkupCheck(benchmark::State& state) {
  const std::string xml = shipping_details_answer();
  for (auto _ : state) {
    if (!ebay::api::check_xml_markup(xml)) state.SkipWithError("the answer was refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_MarkupCheck)->Unit(benchmark::kMicrosecond);

// About 760 bytes a service.
constexpr int kServicesPerMegabyte = 1380;

void BM_TradingRecordReaderLargeAnswer(benchmark::State& state) {
  const int services = static_cast<int>(state.range(0)) * kServicesPerMegabyte;
  const std::string xml = shipping_details_answer(services);
  for (auto _ : state) {
    auto read = ebay::api::read_trading_response<ebay::api::GetEbayDetailsResponse>(xml);
    if (!read || read->shipping_service_details.size() != static_cast<std::size_t>(services)) {
      state.SkipWithError("the answer did not read");
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_TradingRecordReaderLargeAnswer)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

std::string many_attributes_answer(std::size_t megabytes) {
  std::string xml = "<EndItemResponse><Skip";
  for (std::size_t i = 0; xml.size() < (megabytes << 20); ++i) xml += fmt::format(" a{}=\"v\"", i);
  return xml + "/><ItemID>1</ItemID></EndItemResponse>";
}

void BM_TradingRecordReaderManyAttributes(benchmark::State& state) {
  const std::string xml = many_attributes_answer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto read = ebay::api::read_trading_response<ebay::api::EndItemResponse>(xml);
    if (!read || read->item_id != "1") state.SkipWithError("the answer did not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_TradingRecordReaderManyAttributes)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_MarkupCheckManyAttributes(benchmark::State& state) {
  const std::string xml = many_attributes_answer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!ebay::api::check_xml_markup(xml)) state.SkipWithError("the answer was refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_MarkupCheckManyAttributes)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
