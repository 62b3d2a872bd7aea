#pragma once
// The Best Buy products catalogue on the fake cloud: GET
// "/bestbuy/v1/products(<filter>)" and "/bestbuy/v1/products/<sku>.json" under
// the integrations path. Each scripted route answers its document (200) or a
// scripted failure status, counts the requests that reached it and keeps them.
// Routes not scripted answer the fake cloud's 404.
//
// Filters are given as the client writes them between the parentheses (still
// percent-encoded); the route matches the path the server decodes from them.
// The server library keeps headers by name, so a recorded request gives each
// header's value, not the order they were sent in.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class FakeBestBuy {
 public:
  explicit FakeBestBuy(FakeCloud& cloud, std::string integrations = "/integrations");
  ~FakeBestBuy();

  // The products query with this filter answers `body` (200) until scripted again.
  void products(std::string_view filter, Json body);
  // The product with this SKU answers `body` (200).
  void product(std::int64_t sku, Json body);
  // From now on the route answers `status` with `body`; 200 restores the document.
  void fail_products(std::string_view filter, int status, std::string body = R"({"error":"scripted failure"})");
  void fail_product(std::int64_t sku, int status, std::string body = R"({"error":"scripted failure"})");

  std::size_t products_count(std::string_view filter) const;
  std::size_t product_count(std::int64_t sku) const;
  // Every request that reached a Best Buy route, in arrival order.
  std::vector<FakeRequest> requests() const;
  std::size_t total() const;

  // A products answer: the page with "total", "currentPage", "totalPages".
  static Json page(std::vector<Json> products, std::int64_t total = -1, std::int64_t current_page = 1,
                   std::int64_t total_pages = 1);
  // A catalogue product object (camelCase members); upc and model only when given.
  static Json api_product(std::int64_t sku, std::string_view name, std::optional<std::string> upc = std::nullopt,
                          std::optional<std::string> model_number = std::nullopt);

 private:
  struct Impl;
  void route(const std::string& key, const std::string& path);

  std::shared_ptr<Impl> impl_;
  FakeCloud& cloud_;
  std::string prefix_;
};

}  // namespace kerbonix::testing
