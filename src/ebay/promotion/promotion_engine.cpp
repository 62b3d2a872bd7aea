#include "ebay/promotion/promotion_engine.hpp"

#include <fmt/format.h>

#include <cmath>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/setting_words.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/campaign_cache.hpp"
#include "ebay/promotion/eligibility.hpp"
#include "ebay/promotion/marketing_client.hpp"
#include "listings/listing_reads.hpp"
#include "listings/store_updates.hpp"
#include "services/not_found.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::promotion {

namespace engine_detail {

using Promotion = listings::ListingEbayPromotion<listings::AsStored>;

// What one run works with: the trimmed texts and working copies of the ids,
// which the steps replace and store as they go.
struct PromotionRun {
  db::Pool& pool;
  const services::HttpClient& client;
  const api::EbayProxyContext& context;
  std::string listing_id;
  std::string item_id;
  std::string marketplace_id;
  std::string currency;
  Promotion promotion;
  bool changed = false;
};

bool has_promotion_ids(const Promotion& p) {
  return p.general_campaign_id || p.general_ad_id || p.priority_campaign_id || p.priority_ad_id;
}

// Only the exact word in its exact case is the dynamic strategy.
AdRateStrategy general_rate_of(const Promotion& p) {
  if (p.general_ad_rate_strategy == "DYNAMIC") return {"DYNAMIC", std::nullopt};
  return {"FIXED", p.general_rate};
}

Result<void> store_general_ids(PromotionRun& run) {
  return listings::set_general_promotion_ids(run.pool, run.listing_id, run.promotion.general_campaign_id,
                                             run.promotion.general_ad_id);
}

Result<void> store_priority_ids(PromotionRun& run) {
  return listings::set_priority_promotion_ids(run.pool, run.listing_id, run.promotion.priority_campaign_id,
                                              run.promotion.priority_ad_id);
}

Result<void> check_marketing_scope(db::Pool& pool) {
  const auto granted = TRY(services::read_setting_value(pool, api::kMarketingScopeGrantedKey));
  if (common::is_false_setting(granted).value_or(false)) {
    return fail(ErrorKind::invalid_input, std::string(kMarketingScopeMessage));
  }
  return {};
}

// Priority first: a seller barred from it gets no general promotion either.
Result<void> check_eligibility(PromotionRun& run) {
  const auto answer = TRY(load_ad_eligibility(run.pool, run.client, run.context, run.marketplace_id));
  if (run.promotion.priority_enabled != 0) {
    TRY_VOID(require_priority_promotion_eligibility(evaluate_ad_eligibility(answer, true)));
  }
  if (run.promotion.general_enabled != 0) {
    TRY_VOID(require_promotion_eligibility(evaluate_ad_eligibility(answer, false)));
  }
  return {};
}

constexpr std::string_view kGeneralFundingModel = "COST_PER_SALE";
constexpr std::string_view kPriorityFundingModel = "COST_PER_CLICK";

// A campaign of the listing's own name that eBay's look-up found: it is the
// listing's only when it is a campaign of this kind, and it takes ads only
// until it has ended. Either way its name keeps a new one from being made.
Result<std::string> usable_campaign(const FoundCampaign& found, const std::string& name,
                                    std::string_view funding_model) {
  if (found.campaign_name != name || found.funding_model != funding_model) {
    return fail(ErrorKind::conflict,
                fmt::format("eBay already has a campaign named \"{}\" that Kerbonix did not make for this listing. "
                            "Rename or delete that campaign in eBay Seller Hub, then retry the promotion.",
                            name));
  }
  if (found.status == "ENDED") {
    return fail(ErrorKind::conflict,
                fmt::format("The campaign \"{}\" has ended on eBay and can't take new ads, and eBay keeps its name. "
                            "Delete that campaign in eBay Seller Hub, then retry the promotion.",
                            name));
  }
  return found.campaign_id;
}

// The listing's campaign of this kind, made only when eBay has none of its
// name. eBay keeps a seller's campaign names unique, and a campaign an earlier
// run made whose answer never came back (the program stopped, the connection
// dropped) has no id stored: eBay's own look-up of the exact name finds it, so
// it is never made twice. A create refused because the name was taken
// meanwhile looks again. `created` is set when this call made the campaign.
template <typename Create>
Result<std::string> find_or_create_campaign(PromotionRun& run, const std::string& name,
                                            std::string_view funding_model, Create create, bool& created) {
  if (const auto found = TRY(find_campaign_by_name(run.client, run.context, name))) {
    return usable_campaign(*found, name, funding_model);
  }
  auto made = create();
  if (made) {
    created = true;
    return made;
  }
  const Error& refused = made.error();
  if (!refused.is(ErrorKind::remote) || (refused.code != 400 && refused.code != 409)) return made;
  const auto again = TRY(find_campaign_by_name(run.client, run.context, name));
  if (!again) {
    return fail(refused.reworded(fmt::format(
        "eBay refused to make the campaign \"{}\" and has no campaign of that name for Kerbonix to use ({}). Check "
        "the listing's promotion settings, then retry the promotion.",
        name, refused.message)));
  }
  return usable_campaign(*again, name, funding_model);
}

Result<void> apply_general(PromotionRun& run) {
  Promotion& p = run.promotion;
  if (p.general_enabled == 0) {
    // The campaign stays on eBay and its id on the listing, for when the
    // promotion is turned on again.
    if (!p.general_campaign_id || !p.general_ad_id || is_unicode_blank(*p.general_campaign_id)) return {};
    const std::string campaign(trim_unicode_whitespace(*p.general_campaign_id));
    TRY_VOID(delete_general_ad(run.client, run.context, campaign, run.item_id));
    p.general_ad_id.reset();
    run.changed = true;
    return store_general_ids(run);
  }

  const AdRateStrategy rate = general_rate_of(p);
  bool created = false;
  if (!p.general_campaign_id) {
    p.general_campaign_id = TRY(find_or_create_campaign(
        run, general_campaign_name(run.listing_id), kGeneralFundingModel,
        [&] { return create_general_campaign(run.client, run.context, run.listing_id, run.marketplace_id, rate); },
        created));
    run.changed = true;
    TRY_VOID(store_general_ids(run));
  }
  const std::string campaign(trim_unicode_whitespace(*p.general_campaign_id));
  if (campaign.empty()) return fail(ErrorKind::invalid_input, "General campaign ID is missing.");
  if (!created) {
    TRY_VOID(update_ad_rate_strategy(run.client, run.context, campaign, rate));
    run.changed = true;
  }
  if (!p.general_ad_id && !created) {
    p.general_ad_id = TRY(find_listing_ad(run.client, run.context, campaign, run.item_id));
    if (p.general_ad_id) TRY_VOID(store_general_ids(run));
  }
  if (!p.general_ad_id) {
    p.general_ad_id = TRY(create_promoted_ad(run.client, run.context, campaign, run.item_id, rate.bid_percentage));
    run.changed = true;
    return store_general_ids(run);
  }
  if (rate.bid_percentage) {
    TRY_VOID(update_ad_bid(run.client, run.context, campaign, run.item_id, *rate.bid_percentage));
    run.changed = true;
  }
  return {};
}

Result<void> apply_priority(PromotionRun& run) {
  Promotion& p = run.promotion;
  if (p.priority_enabled == 0) {
    if (!p.priority_campaign_id || !p.priority_ad_id || is_unicode_blank(*p.priority_campaign_id)) return {};
    const std::string campaign(trim_unicode_whitespace(*p.priority_campaign_id));
    TRY_VOID(update_promoted_ad_status(run.client, run.context, campaign, run.item_id, "ARCHIVED"));
    p.priority_ad_id.reset();
    run.changed = true;
    return store_priority_ids(run);
  }

  const PriorityCampaignMoney money{run.currency, p.priority_daily_budget, p.priority_max_cpc};
  bool created = false;
  if (!p.priority_campaign_id) {
    p.priority_campaign_id = TRY(find_or_create_campaign(
        run, priority_campaign_name(run.listing_id), kPriorityFundingModel,
        [&] { return create_priority_campaign(run.client, run.context, run.listing_id, run.marketplace_id, money); },
        created));
    // A found campaign may be missing from the cached campaign lists.
    if (!created) run.changed = true;
    TRY_VOID(store_priority_ids(run));
  }
  const std::string campaign(trim_unicode_whitespace(*p.priority_campaign_id));
  if (campaign.empty()) return fail(ErrorKind::invalid_input, "Priority campaign ID is missing.");
  if (!created) {
    TRY_VOID(update_campaign_budget(run.client, run.context, campaign, money));
    TRY_VOID(update_bidding_strategy(run.client, run.context, campaign, money));
  }
  if (!p.priority_ad_id && !created) {
    // A found ad is set active like a stored one: it may have been archived.
    p.priority_ad_id = TRY(find_listing_ad(run.client, run.context, campaign, run.item_id));
    if (p.priority_ad_id) TRY_VOID(store_priority_ids(run));
  }
  if (p.priority_ad_id) {
    auto reactivated = update_promoted_ad_status(run.client, run.context, campaign, run.item_id, "ACTIVE");
    if (reactivated) {
      run.changed = true;
      return {};
    }
    // An ad eBay no longer knows is made again.
    auto recreated = create_promoted_ad(run.client, run.context, campaign, run.item_id, std::nullopt);
    if (!recreated) {
      return fail(recreated.error().reworded(reactivated.error().message + "; " + recreated.error().message));
    }
    p.priority_ad_id = std::move(*recreated);
    run.changed = true;
    return store_priority_ids(run);
  }
  p.priority_ad_id = TRY(create_promoted_ad(run.client, run.context, campaign, run.item_id, std::nullopt));
  run.changed = true;
  return store_priority_ids(run);
}

// eBay takes a percentage of the sale: what is not one is refused here, before
// any campaign is made or changed with it.
Result<void> check_general_rate(const Promotion& p) {
  if (p.general_enabled == 0) return {};
  const std::optional<double> bid = general_rate_of(p).bid_percentage;
  if (bid && !(std::isfinite(*bid) && *bid > 0 && *bid <= 100)) {
    return fail(ErrorKind::invalid_input, std::string(kInvalidGeneralRateMessage));
  }
  return {};
}

Result<void> apply_locked(PromotionRun& run) {
  if (run.promotion.general_enabled == 0 && run.promotion.priority_enabled == 0 &&
      !has_promotion_ids(run.promotion)) {
    return {};
  }
  TRY_VOID(check_general_rate(run.promotion));
  TRY_VOID(check_marketing_scope(run.pool));
  if (run.promotion.general_enabled != 0 || run.promotion.priority_enabled != 0) TRY_VOID(check_eligibility(run));
  TRY_VOID(apply_general(run));
  TRY_VOID(apply_priority(run));
  if (run.changed) api::clear_ebay_campaign_caches(run.pool);
  return {};
}

}  // namespace engine_detail

bool has_promotion_work(const listings::Listing& listing) {
  return listing.promotion.general_enabled != 0 || listing.promotion.priority_enabled != 0 ||
         engine_detail::has_promotion_ids(listing.promotion);
}

Result<void> apply_listing_promotion(const AppState& state, const api::EbayProxyContext& context,
                                     const listings::Listing& listing, const services::HttpClient& client,
                                     std::string_view item_id) {
  const std::string_view item = trim_unicode_whitespace(item_id);
  if (item.empty()) return {};
  const std::string_view marketplace = trim_unicode_whitespace(listing.terms.marketplace_id);
  if (marketplace.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingMarketplaceMessage));
  const std::string_view currency = trim_unicode_whitespace(listing.offer.currency);
  if (currency.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingCurrencyMessage));

  db::Pool& pool = *state.db;
  // Held across this listing's Marketing calls, and only theirs: a second run
  // for the listing waits here and then reads the ids the first one stored.
  const auto lock = state.promotion_locks->get(ListingId::trusted(listing.id));
  std::unique_lock hold(*lock);
  auto stored = TRY(listings::read_listing(pool, listing.id));
  if (!stored) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  // A run for an item the listing no longer holds (the promotion of an item a
  // relist replaced, still waiting for eBay) has nothing left to do: the ids
  // stored now are the new item's, and its ad must not be taken for them.
  const std::string held(trim_unicode_whitespace(stored->ebay_item_id ? *stored->ebay_item_id : std::string()));
  if (held != item) return {};

  engine_detail::PromotionRun run{
      .pool = pool,
      .client = client,
      .context = context,
      .listing_id = listing.id,
      .item_id = std::string(item),
      .marketplace_id = std::string(marketplace),
      .currency = std::string(currency),
      .promotion = std::move(stored->promotion),
  };
  return engine_detail::apply_locked(run);
}

}  // namespace kerbonix::ebay::promotion
