/*
 * Serves scripted catalogue answers through handlers registered on a FakeCloud. A scripting call
 * stores a document or a failure under a route key and then registers the route; a later request
 * runs the handler on a server thread, which looks the key up in the shared Impl. One mutex guards
 * the containers there, since the test and server threads both use them.
 */
#include "support/fake_bestbuy.hpp"

#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

namespace kerbonix::testing {

namespace fake_bestbuy_detail {

// Gives 0 to 15 for a hex digit in either case, and -1 as the sign of a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path text as the server sees it once it has decoded the "%XX" escapes.
std::string decoded_path_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%26" gives 2 * 16 + 6 = 38, the character "&". A cut-off escape such as "%2" at the end, or
    // one with non-hex digits, is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The filter stays percent-encoded in the key, so counts and failures must use the same spelling
// that scripted the document; only the path given to the cloud is decoded.
std::string products_key(std::string_view filter) { return "products(" + std::string(filter) + ")"; }
std::string sku_key(std::int64_t sku) { return "products/" + std::to_string(sku) + ".json"; }

}  // namespace fake_bestbuy_detail

using namespace fake_bestbuy_detail;

struct FakeBestBuy::Impl {
  mutable std::mutex mutex;
  std::map<std::string, std::string, std::less<>> bodies;  // by route key
  std::map<std::string, std::pair<int, std::string>, std::less<>> failures;
  std::map<std::string, std::size_t, std::less<>> counts;
  std::vector<FakeRequest> seen;

  // Counts and records the request before choosing an outcome, so failures are included. A failure
  // wins over a stored body, which stays in place and is served again once the failure is erased.
  FakeResponse answer(const std::string& key, const FakeRequest& request) {
    std::lock_guard lock(mutex);
    ++counts[key];
    seen.push_back(request);
    if (auto failure = failures.find(key); failure != failures.end()) {
      return FakeResponse{failure->second.first, failure->second.second};
    }
    auto body = bodies.find(key);
    if (body == bodies.end()) return FakeResponse{404, R"({"error":"not found"})"};
    return FakeResponse{200, body->second};
  }
};

FakeBestBuy::FakeBestBuy(FakeCloud& cloud, std::string integrations)
    : impl_(std::make_shared<Impl>()), cloud_(cloud), prefix_(std::move(integrations) + "/bestbuy/v1/") {}

FakeBestBuy::~FakeBestBuy() = default;

void FakeBestBuy::route(const std::string& key, const std::string& path) {
  // The cloud keeps the handler after this object is gone, so it holds only a weak reference and a
  // late request gets a 404.
  std::weak_ptr<Impl> weak = impl_;
  cloud_.on("GET", path, [weak, key](const FakeRequest& request) {
    auto impl = weak.lock();
    if (!impl) return FakeResponse{404, "{}"};
    return impl->answer(key, request);
  });
}

void FakeBestBuy::products(std::string_view filter, Json body) {
  const std::string key = products_key(filter);
  {
    // The body is stored before the route is registered, so the first request finds it. The lock
    // ends before the cloud takes its own.
    std::lock_guard lock(impl_->mutex);
    impl_->bodies[key] = body.dump();
  }
  route(key, prefix_ + decoded_path_text(key));
}

void FakeBestBuy::product(std::int64_t sku, Json body) {
  const std::string key = sku_key(sku);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->bodies[key] = body.dump();
  }
  route(key, prefix_ + key);
}

void FakeBestBuy::fail_products(std::string_view filter, int status, std::string body) {
  const std::string key = products_key(filter);
  {
    std::lock_guard lock(impl_->mutex);
    // Status 200 ignores the given body. If no document was ever stored, the route then answers
    // 404.
    if (status == 200) {
      impl_->failures.erase(key);
    } else {
      impl_->failures[key] = {status, std::move(body)};
    }
  }
  route(key, prefix_ + decoded_path_text(key));
}

void FakeBestBuy::fail_product(std::int64_t sku, int status, std::string body) {
  const std::string key = sku_key(sku);
  {
    std::lock_guard lock(impl_->mutex);
    if (status == 200) {
      impl_->failures.erase(key);
    } else {
      impl_->failures[key] = {status, std::move(body)};
    }
  }
  route(key, prefix_ + key);
}

std::size_t FakeBestBuy::products_count(std::string_view filter) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->counts.find(products_key(filter));
  return it == impl_->counts.end() ? 0 : it->second;
}

std::size_t FakeBestBuy::product_count(std::int64_t sku) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->counts.find(sku_key(sku));
  return it == impl_->counts.end() ? 0 : it->second;
}

std::vector<FakeRequest> FakeBestBuy::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

std::size_t FakeBestBuy::total() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen.size();
}

Json FakeBestBuy::page(std::vector<Json> products, std::int64_t total, std::int64_t current_page,
                       std::int64_t total_pages) {
  Json page = Json::object();
  const auto count = static_cast<std::int64_t>(products.size());
  page["products"] = Json::array();
  for (auto& product : products) page["products"].push_back(std::move(product));
  // A negative total means the number of products passed: three products with -1 give 3, while an
  // explicit 40 stays 40.
  page["total"] = total < 0 ? count : total;
  page["currentPage"] = current_page;
  page["totalPages"] = total_pages;
  return page;
}

Json FakeBestBuy::api_product(std::int64_t sku, std::string_view name, std::optional<std::string> upc,
                              std::optional<std::string> model_number) {
  Json product = Json::object();
  product["sku"] = sku;
  product["name"] = std::string(name);
  if (upc) product["upc"] = *upc;
  if (model_number) product["modelNumber"] = *model_number;
  return product;
}

}  // namespace kerbonix::testing
