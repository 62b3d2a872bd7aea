/*
 * Decides whether a seller may run promotions on a marketplace, working from eBay's eligibility
 * answer. load_ad_eligibility tries the stored settings pair first, asks eBay when the pair gives
 * nothing usable, and then writes the pair anew. evaluate_ad_eligibility narrows the answer's
 * entries to a verdict, and the two require functions turn that verdict into a pass or an error.
 * The verdict depends only on the answer handed in, so a stored answer and a fresh one are judged
 * alike.
 */
#include "ebay/promotion/eligibility.hpp"

#include <chrono>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/promotion/marketing_client.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::promotion {

namespace eligibility_detail {

// The needle has to be given in lower case: only the text is lowered, so a capital in the needle
// would never match.
bool upper_contains(std::string_view text, std::string_view lower_needle) {
  return ascii_lower(text).find(lower_needle) != std::string::npos;
}

// A missing status counts as not eligible. The whole word is compared, since a search inside the
// text would also accept "NOT_ELIGIBLE".
bool is_eligible_status(const std::optional<std::string>& status) {
  return status && ascii_lower(*status) == "eligible";
}

}  // namespace eligibility_detail

// Reading and writing both take their keys from here, so " EBAY_US " and "EBAY_US" share one pair.
AdEligibilityCacheKeys ad_eligibility_cache_keys(std::string_view marketplace_id) {
  const std::string_view trimmed = trim_unicode_whitespace(marketplace_id);
  return {std::string(kAdEligibilityCachePrefix) + std::string(trimmed),
          std::string(kAdEligibilityCheckedAtPrefix) + std::string(trimmed)};
}

// Comparing lower-cased copies is the same test as the upper-cased one: only
// ASCII letters change either way.
bool is_promoted_listings_program_text(std::string_view text) {
  return eligibility_detail::upper_contains(text, "promoted_listings");
}

bool is_priority_campaign_text(std::string_view text) {
  return eligibility_detail::upper_contains(text, "advanced") || eligibility_detail::upper_contains(text, "priority");
}

std::vector<api::SellerEligibilityResponse> filter_promoted_listings_programs(
    const std::vector<api::SellerEligibilityResponse>& entries) {
  std::vector<api::SellerEligibilityResponse> kept;
  for (const auto& entry : entries) {
    if (entry.program_type && is_promoted_listings_program_text(*entry.program_type)) kept.push_back(entry);
  }
  return kept;
}

std::vector<api::SellerEligibilityResponse> filter_priority_programs(
    const std::vector<api::SellerEligibilityResponse>& entries) {
  std::vector<api::SellerEligibilityResponse> kept;
  for (const auto& entry : entries) {
    if (entry.program_type && is_priority_campaign_text(*entry.program_type)) kept.push_back(entry);
  }
  return kept;
}

std::optional<AdEligibilityVerdict> evaluate_ad_eligibility(const api::SellerEligibilityMultiProgramResponse& answer,
                                                            bool priority) {
  std::vector<api::SellerEligibilityResponse> entries = filter_promoted_listings_programs(answer.advertising_eligibility);
  // No entry on promoted listings means no verdict, which the require functions let pass; it is
  // not a refusal.
  if (entries.empty()) return std::nullopt;
  if (priority) {
    // A seller without a separate priority entry is judged by the general ones.
    if (auto narrowed = filter_priority_programs(entries); !narrowed.empty()) entries = std::move(narrowed);
  }
  AdEligibilityVerdict verdict;
  // One eligible entry is enough, wherever it stands: a refused entry followed by an eligible one
  // still gives an eligible verdict, without a reason.
  for (const auto& entry : entries) {
    if (eligibility_detail::is_eligible_status(entry.status)) {
      verdict.eligible = true;
      return verdict;
    }
  }
  // The first entry that has a reason supplies it. If none has, the reason stays empty and the
  // fallback text is used in the error.
  for (const auto& entry : entries) {
    if (entry.reason) {
      verdict.reason = entry.reason;
      break;
    }
  }
  return verdict;
}

std::string priority_promotion_ineligibility_reason(const std::optional<std::string>& reason) {
  return reason.value_or("Not eligible for priority promotions.");
}

std::string promotion_ineligibility_reason(const std::optional<std::string>& reason) {
  return reason.value_or("Not eligible for promotions.");
}

Result<void> require_priority_promotion_eligibility(const std::optional<AdEligibilityVerdict>& verdict) {
  if (!verdict || verdict->eligible) return {};
  return fail(ErrorKind::remote, "Promotions unavailable: " + priority_promotion_ineligibility_reason(verdict->reason));
}

Result<void> require_promotion_eligibility(const std::optional<AdEligibilityVerdict>& verdict) {
  if (!verdict || verdict->eligible) return {};
  return fail(ErrorKind::remote, "Promotions unavailable: " + promotion_ineligibility_reason(verdict->reason));
}

Result<std::optional<api::SellerEligibilityMultiProgramResponse>> read_cached_ad_eligibility(
    db::Pool& pool, std::string_view marketplace_id) {
  using Cached = std::optional<api::SellerEligibilityMultiProgramResponse>;
  const auto keys = ad_eligibility_cache_keys(marketplace_id);
  const auto checked_at = TRY(services::read_setting_value(pool, keys.checked_at));
  const auto stored = TRY(services::read_setting_value(pool, keys.cache));
  // Half a pair is no use: an answer without its time can't be aged, so both must be there.
  if (!checked_at || !stored) return Cached{};
  const auto stamp = parse_timestamp_rfc3339(*checked_at);
  if (!stamp) {
    log_warn("The stored advertising eligibility time of {} is unreadable ({}); eBay is asked again.", keys.checked_at,
             stamp.error().message);
    return Cached{};
  }
  const auto age = time_between(*stamp, utc_time_of(now_utc()));
  // An age of exactly 86,400 seconds still passes; only a greater one sends the caller back to
  // eBay.
  if (age > std::chrono::seconds(kAdEligibilityFreshSeconds)) return Cached{};
  auto answer = records::decode_text<api::SellerEligibilityMultiProgramResponse>(*stored);
  if (!answer) {
    log_warn("The stored advertising eligibility under {} is unreadable ({}); eBay is asked again.", keys.cache,
             answer.error().message);
    return Cached{};
  }
  return Cached{std::move(*answer)};
}

Result<api::SellerEligibilityMultiProgramResponse> load_ad_eligibility(db::Pool& pool,
                                                                       const services::HttpClient& client,
                                                                       const api::EbayProxyContext& context,
                                                                       std::string_view marketplace_id) {
  if (auto cached = TRY(read_cached_ad_eligibility(pool, marketplace_id))) return std::move(*cached);
  auto answer = TRY(fetch_advertising_eligibility(client, context, trim_unicode_whitespace(marketplace_id)));
  const auto keys = ad_eligibility_cache_keys(marketplace_id);
  // The records encoder writes the cached form: compact, every member of an
  // entry present (absent ones as null).
  TRY_VOID(services::write_setting_value(pool, keys.cache, records::encode_text(answer)));
  // The time goes in last. If this write fails, the new answer stands beside the old time, whereas
  // the other order could mark an old answer as fresh. A failed write of either setting fails the
  // call, although eBay has answered.
  TRY_VOID(services::write_setting_value(pool, keys.checked_at, now_rfc3339()));
  return answer;
}

}  // namespace kerbonix::ebay::promotion
