#include "ebay/api/account_marketplace.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/setting_text.hpp"
#include "common/uuid.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_xml.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api {

namespace account_marketplace_detail {

using Failures = std::vector<std::string>;

std::optional<std::string> upper_unless_blank(const std::optional<std::string>& text) {
  auto trimmed = records::trim_optional_text(text);
  if (!trimmed) return std::nullopt;
  return unicode_uppercase(*trimmed);
}

// A 404 may only mean the proxy wants the trailing-slash form; it is asked
// once more that way, and a second 404 is no failure of its own.
std::optional<std::string> identity_marketplace(const services::HttpClient& client, const EbayProxyContext& context,
                                                Failures& failures) {
  const std::string url = build_ebay_user_base_url(context.integrations_base_url) + "/commerce/identity/v1/user";
  for (const bool slash : {false, true}) {
    services::HttpRequest request;
    request.url = slash ? url + "/" : url;
    build_ebay_user_request(request, context.app_token, context.sandbox, kIdentityUsageDetail);
    auto response = client.send(request);
    if (!response) {
      failures.push_back(response.error().message);
      return std::nullopt;
    }
    if (response->status == 404) {
      if (slash) return std::nullopt;
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      failures.push_back(ebay_status_failure(kIdentityLookupLabel, *response).message);
      return std::nullopt;
    }
    auto identity = records::decode_text<EbayIdentityResponse>(response->body);
    if (!identity) {
      failures.push_back(services::reply_text_for_message(identity.error().message));
      return std::nullopt;
    }
    return upper_unless_blank(identity->registration_marketplace_id);
  }
  return std::nullopt;
}

std::optional<std::string> get_user_marketplace(db::Pool& pool, const services::HttpClientHandle& client,
                                                const EbayProxyContext& context, Failures& failures) {
  auto site_id = read_default_site_id(pool);
  if (!site_id) {
    failures.push_back(site_id.error().message);
    return std::nullopt;
  }
  auto xml = send_ebay_trading_request(client, context, "GetUser", *site_id,
                                       build_get_user_request(common::new_uuid_v4()));
  if (!xml) {
    failures.push_back(xml.error().message);
    return std::nullopt;
  }
  auto reply = parse_trading_get_user_response(*xml);
  if (!reply) {
    failures.push_back(reply.error().message);
    return std::nullopt;
  }
  const std::string ack = reply->ack.value_or("Unknown");
  if (ack != "Success" && ack != "Warning") {
    failures.push_back(get_user_ack_failure("GetUser", *reply, ack));
    return std::nullopt;
  }
  if (!reply->user) return std::nullopt;
  return resolve_account_marketplace_id(*reply->user);
}

// Ends a failed sync: the failure is kept for the user, unless keeping it
// fails, which then is the failure.
Result<void> fail_recorded(db::Pool& pool, std::string message) {
  TRY_VOID(record_marketplace_sync_error(pool, message));
  return fail(std::move(message));
}

}  // namespace account_marketplace_detail

Result<std::int64_t> read_default_site_id(db::Pool& pool) {
  const auto stored = TRY(services::read_setting_value(pool, kDefaultSiteIdKey));
  if (!stored) return std::int64_t{0};
  return common::parse_whole_number(*stored).value_or(0);
}

std::string get_user_ack_failure(std::string_view label, const GetUserResponse& reply, std::string_view ack) {
  std::string joined;
  for (const auto& entry : reply.errors) {
    const auto& text = entry.long_message ? entry.long_message : entry.short_message;
    if (!text) continue;
    if (!joined.empty()) joined += " | ";
    joined += *text;
  }
  std::string message = std::string(label) + " failed (Ack=" + std::string(ack) + ")";
  return joined.empty() ? message + "." : message + ": " + joined;
}

Result<std::optional<std::string>> lookup_account_marketplace_id(db::Pool& pool,
                                                                 const services::HttpClientHandle& client,
                                                                 const EbayProxyContext& context) {
  using namespace account_marketplace_detail;
  Failures failures;
  if (auto id = identity_marketplace(*client, context, failures)) return id;
  if (auto id = get_user_marketplace(pool, client, context, failures)) return id;
  if (failures.empty()) return std::optional<std::string>{};
  std::string joined;
  for (const auto& text : failures) {
    if (!joined.empty()) joined += " | ";
    joined += text;
  }
  return fail(std::move(joined));
}

std::optional<std::string> resolve_account_marketplace_id(const GetUserUser& user) {
  const std::optional<std::string> country =
      user.registration_address ? user.registration_address->country : std::nullopt;
  for (const auto* value : {&user.registration_site, &user.site, &country}) {
    if (!*value) continue;
    if (auto id = normalize_marketplace_code(std::string_view(**value))) return id;
  }
  return std::nullopt;
}

Result<void> store_default_marketplace(db::Pool& pool, std::string_view marketplace_id) {
  const std::string_view trimmed = trim_unicode_whitespace(marketplace_id);
  if (trimmed.empty()) return {};
  const std::string id = unicode_uppercase(trimmed);
  TRY_VOID(services::write_setting_value(pool, kDefaultMarketplaceIdKey, id));
  if (auto site = map_marketplace_to_site_id(id)) {
    TRY_VOID(services::write_setting_value(pool, kDefaultSiteIdKey, std::to_string(*site)));
  }
  return {};
}

Result<void> record_marketplace_sync_error(db::Pool& pool, const std::optional<std::string>& error) {
  if (auto trimmed = records::trim_optional_text(error)) {
    return services::write_setting_value(pool, kMarketplaceSyncErrorKey, *trimmed);
  }
  // A stale error left behind is harmless; the next sync rewrites it.
  (void)services::delete_setting_value(pool, kMarketplaceSyncErrorKey);
  return {};
}

Result<void> sync_account_marketplace_if_missing(db::Pool& pool, const services::HttpClientHandle& client,
                                                 const EbayProxyContext& context) {
  const auto stored = TRY(services::read_setting_value(pool, kDefaultMarketplaceIdKey));
  if (stored && !trim_unicode_whitespace(*stored).empty()) return record_marketplace_sync_error(pool, std::nullopt);
  auto found = lookup_account_marketplace_id(pool, client, context);
  if (!found) return account_marketplace_detail::fail_recorded(pool, found.error().message);
  if (!*found) return account_marketplace_detail::fail_recorded(pool, std::string(kMarketplaceUnresolvedMessage));
  TRY_VOID(store_default_marketplace(pool, **found));
  return record_marketplace_sync_error(pool, std::nullopt);
}

}  // namespace kerbonix::ebay::api
