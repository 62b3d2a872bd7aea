#include "ebay/publishing/publish_worker.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "ebay/categories/category_lookups_impl.hpp"
#include "ebay/publishing/publish_execution.hpp"
#include "jobs/job.hpp"
#include "jobs/job_store.hpp"
#include "listings/listing_reads.hpp"
#include "listings/publish_readiness.hpp"
#include "listings/store_updates.hpp"
#include "listings/trading_calls.hpp"
#include "listings/validation.hpp"
#include "platform/app_handle.hpp"
#include "platform/process_tag.hpp"
#include "platform/runtime.hpp"
#include "services/events.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::publishing {

namespace publish_worker_detail {

// The pass order is the queue order: oldest change first, then the row's age,
// so listings staged within the same millisecond keep a fixed order.
constexpr std::string_view kPassSelectionSql =
    "SELECT id FROM listings WHERE status IN ('publish_staged', 'queued') ORDER BY updated_at ASC, rowid ASC LIMIT ?1";

enum class PassEnd { next_pass, stop_worker };

api::TradingCallResult only_error(std::string_view code, std::string message) {
  api::TradingCallResult result;
  result.errors.push_back(api::EbayIssue{std::string(code), std::move(message), "Error"});
  return result;
}

// An add whose answer was lost after the request went out: it did not arrive
// whole, or it arrived and is not eBay's readable document. eBay may have
// listed the item either way.
bool add_answer_lost(const Error& failure) {
  return services::answer_not_read_whole(failure) || api::is_unreadable_trading_answer(failure);
}

// An add that got no answer to read: when one may have been sent (the item
// may be live), the seller is told to publish the same listing again.
api::TradingCallResult failed_add(std::string_view code, const Error& failure) {
  if (services::answer_not_read_whole(failure)) return only_error(code, lost_answer_message(failure.message));
  if (api::is_unreadable_trading_answer(failure)) return only_error(code, unreadable_answer_message(failure.message));
  return only_error(code, failure.message);
}

std::string first_issue_text(const std::vector<api::EbayIssue>& issues) {
  return issues.front().code + ": " + issues.front().message;
}

void announce_change(platform::AppHandle& app) {
  if (auto emitted = services::emit_listings_changed(app); !emitted) {
    log_warn("The publishing worker could not announce a listings change: {}", emitted.error().message);
  }
}

// The listing's active publish job set to the update, or a new job made with
// it; a failure leaves the listing without job progress, nothing more.
void set_listing_job(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                     jobs::JobUpdate update) {
  if (auto set = jobs::ensure_active_listing_job(pool, app, listing_id, kPublishJobType, update); !set) {
    log_warn("The publish job of listing {} was not updated: {}", listing_id, set.error().message);
  }
}

jobs::JobUpdate job_error(std::string_view stage, std::string error) {
  return jobs::JobUpdate{.status = std::string(jobs::kJobError),
                         .stage = std::string(stage),
                         .progress = 100,
                         .error = std::move(error),
                         .mark_finished = true};
}

void end_job(platform::AppHandle& app, db::Pool& pool, const std::optional<std::string>& job_id,
             std::string_view stage, std::string error) {
  if (!job_id) return;
  if (auto ended = jobs::update_job(pool, app, *job_id, job_error(stage, std::move(error))); !ended) {
    log_warn("Publish job {} was not closed at {}: {}", *job_id, stage, ended.error().message);
  }
}

void store_outcome(db::Pool& pool, const std::string& listing_id, std::string_view status,
                   const api::TradingCallResult& result, const std::vector<std::string>& image_urls) {
  if (auto stored = listings::record_listing_publish_result(pool, listing_id, status, result, image_urls); !stored) {
    log_warn("The publish outcome of listing {} was not stored: {}", listing_id, stored.error().message);
  }
}

void store_validation_failure(db::Pool& pool, const std::string& listing_id,
                              const std::vector<api::EbayIssue>& issues, const std::vector<std::string>& labels) {
  if (auto stored = listings::record_listing_validation_failure(pool, listing_id, issues, labels); !stored) {
    log_warn("The failed checks of listing {} were not stored: {}", listing_id, stored.error().message);
  }
}

struct PassContext {
  platform::AppHandle& app;
  AppState& state;
  services::HttpClientHandle client;
  api::EbayProxyContext proxy;
};

// Whether a publish may still go again under the relist's UUID after eBay
// refused it naming the listing's item and said that item has ended: once.
enum class Relist { allowed, done };

// How a publish goes on after eBay's answer: recorded as it stands, with the
// warning of an item whose state could not be checked when one could not, or
// sent again at once under the relist's UUID.
struct RepeatFollowUp {
  bool relist = false;
  std::optional<api::EbayIssue> state_warning;
};

// An answer refusing the publish as a repeat naming the listing's item, which
// eBay may have ended unheard of (repeated_live_item), has eBay asked once per
// publish what state the item is in (check_repeated_item, which rebuilds
// `prepared` for the relist when it ended). Any other answer stands.
RepeatFollowUp follow_up_repeat(PassContext& pass, PreparedPublish& prepared, const api::TradingCallResult& answer,
                                Relist relist) {
  if (relist == Relist::done) return {};
  const std::optional<std::string> item = repeated_live_item(answer, prepared.listing);
  if (!item) return {};
  RepeatedItemCheck check = check_repeated_item(*pass.state.db, pass.client, pass.proxy, prepared, *item);
  return RepeatFollowUp{check.state == RepeatedItemState::relist, std::move(check.warning)};
}

// The verify, then the add alone with its item UUID as the message id.
void submit_single(PassContext& pass, PreparedPublish& prepared, Relist relist) {
  db::Pool& pool = *pass.state.db;
  const std::string id = prepared.listing.id;

  report_publish_job_stage(pass.app, pool, prepared.job_id, "verifying", 70);
  auto verify = listings::verify_add_ebay_item(pass.client, pass.proxy, prepared.listing, prepared.item_xml,
                                               prepared.item_uuid);
  const api::TradingCallResult verified =
      verify ? std::visit([](auto answer) { return api::trading_call_result(std::move(answer)); }, std::move(*verify))
             : only_error("VERIFY", verify.error().message);
  if (repeats_used_uuid(verified)) {
    // An add under this UUID went through before (its answer was lost, or the
    // listing holds that item): the verify's refusal says what that add's
    // resend would, and no add is sent. When it names the listing's item,
    // eBay may have ended it unheard of: ended, the verify verified nothing
    // else, so the verify and the add go again under the relist's UUID.
    RepeatFollowUp next = follow_up_repeat(pass, prepared, verified, relist);
    if (next.relist) {
      submit_single(pass, prepared, Relist::done);
      return;
    }
    if (auto stored = listings::record_listing_verify_result(pool, id, verified); !stored) {
      log_warn("The verify result of listing {} was not stored: {}", id, stored.error().message);
    }
    record_publish_result(pass.app, pass.state, prepared.listing, verified, prepared.job_id, prepared.image_urls,
                          kVerifyLogLabels, pass.proxy, std::move(next.state_warning));
    return;
  }
  api::log_ebay_issues("verify", id, verified.errors);
  api::log_ebay_issues("verify-warning", id, verified.warnings);
  if (auto stored = listings::record_listing_verify_result(pool, id, verified); !stored) {
    log_warn("The verify result of listing {} was not stored: {}", id, stored.error().message);
  }
  if (!verified.errors.empty()) {
    store_outcome(pool, id, listings::kStatusError, verified, prepared.image_urls);
    end_job(pass.app, pool, prepared.job_id, "verify_error", first_issue_text(verified.errors));
    return;
  }

  report_publish_job_stage(pass.app, pool, prepared.job_id, "publishing", 85);
  auto send = [&] {
    return listings::add_ebay_item(pass.client, pass.proxy, prepared.listing, prepared.item_xml,
                                   prepared.item_uuid);
  };
  auto add = send();
  // eBay may have listed the item: the same UUID again gets its answer, or
  // its refusal as a repeat naming the item.
  if (!add && add_answer_lost(add.error())) add = send();
  const api::TradingCallResult added = add ? std::move(*add) : failed_add(api::kAddIssueCode, add.error());
  // A verify may pass under a used UUID where its add is refused with 488:
  // that refusal is checked as the verify's is. The relist's item XML is new,
  // so it is verified before its add like every other.
  RepeatFollowUp next = follow_up_repeat(pass, prepared, added, relist);
  if (next.relist) {
    submit_single(pass, prepared, Relist::done);
    return;
  }
  record_publish_result(pass.app, pass.state, prepared.listing, added, prepared.job_id, prepared.image_urls,
                        kAddLogLabels, pass.proxy, std::move(next.state_warning));
}

// Verified first, then added alone.
void publish_single(PassContext& pass, const listings::ListingWithPhotos& entry) {
  std::optional<PreparedPublish> prepared =
      execute_listing_publish(pass.app, pass.state, pass.client, pass.proxy, entry.listing, entry.photos);
  if (prepared) submit_single(pass, *prepared, Relist::allowed);
}

// The result of a listing in an AddItems answer: the first container that
// carries its id.
api::TradingCallResult container_result(const api::AddItemsCallResult& answer, const std::string& listing_id) {
  for (const auto& container : answer.containers) {
    if (container.correlation_id == listing_id) return container.result;
  }
  return only_error(api::kAddItemsIssueCode, "Missing response container.");
}

// One AddItems call for the group. The listings whose container eBay refused
// naming their item and whose item turned out to have ended go again, under
// their relists' UUIDs, in one more call (`relist` allowed, once); every other
// listing ends on its own container.
void publish_site_batch(PassContext& pass, std::int64_t site_id, const std::vector<PreparedPublish*>& group,
                        Relist relist) {
  db::Pool& pool = *pass.state.db;
  std::vector<api::AddItemsEntry> items;
  items.reserve(group.size());
  for (const PreparedPublish* prepared : group) {
    report_publish_job_stage(pass.app, pool, prepared->job_id, "publishing", 85);
    // The listing id is the container's message id: eBay echoes it as the
    // CorrelationID that matches its answer back to the listing.
    items.push_back(api::AddItemsEntry{prepared->listing.id, prepared->item_xml});
  }
  auto call = listings::add_ebay_items(pass.client, pass.proxy, site_id, items);
  // As for a single add: the items' UUIDs make a resend safe.
  if (!call && add_answer_lost(call.error())) {
    call = listings::add_ebay_items(pass.client, pass.proxy, site_id, items);
  }
  api::AddItemsCallResult answer;
  if (call) {
    answer = std::move(*call);
  } else {
    answer.errors = failed_add(api::kAddItemsIssueCode, call.error()).errors;
  }

  if (!answer.errors.empty() && answer.containers.empty()) {
    api::log_ebay_issues("add-items", "batch", answer.errors);
    for (const PreparedPublish* prepared : group) {
      api::TradingCallResult failed;
      failed.errors = answer.errors;
      store_outcome(pool, prepared->listing.id, listings::kStatusError, failed, prepared->image_urls);
      end_job(pass.app, pool, prepared->job_id, "publish_error", first_issue_text(answer.errors));
    }
    return;
  }
  std::vector<PreparedPublish*> relisted;
  for (PreparedPublish* prepared : group) {
    const api::TradingCallResult result = container_result(answer, prepared->listing.id);
    RepeatFollowUp next = follow_up_repeat(pass, *prepared, result, relist);
    if (next.relist) {
      relisted.push_back(prepared);
      continue;
    }
    record_publish_result(pass.app, pass.state, prepared->listing, result, prepared->job_id, prepared->image_urls,
                          kAddItemsLogLabels, pass.proxy, std::move(next.state_warning));
  }
  if (!relisted.empty()) publish_site_batch(pass, site_id, relisted, Relist::done);
}

// Two to five listings: one AddItems call per eBay site, lowest site first,
// each in pass order.
void publish_batch(PassContext& pass, const std::vector<listings::ListingWithPhotos>& entries) {
  std::vector<PreparedPublish> prepared;
  prepared.reserve(entries.size());
  for (const auto& entry : entries) {
    if (auto ready = execute_listing_publish(pass.app, pass.state, pass.client, pass.proxy, entry.listing,
                                             entry.photos)) {
      prepared.push_back(std::move(*ready));
    }
  }
  std::map<std::int64_t, std::vector<PreparedPublish*>> by_site;
  for (auto& p : prepared) by_site[p.listing.terms.site_id].push_back(&p);
  for (const auto& [site_id, group] : by_site) publish_site_batch(pass, site_id, group, Relist::allowed);
}

// A claimed listing that cannot be read fails its checks with the reason,
// rather than staying "publishing" with nobody left to finish it.
void fail_unloadable(platform::AppHandle& app, db::Pool& pool, const std::string& listing_id,
                     const std::string& reason) {
  store_validation_failure(pool, listing_id, {api::EbayIssue{"VALIDATION", reason, "Error"}}, {});
  // Only a job that is still active: a listing that is gone gets no new one.
  if (auto ended = jobs::find_latest_job_id(pool, app, "listing", listing_id, kPublishJobType,
                                            job_error("validation_failed", reason));
      !ended) {
    log_warn("The publish job of listing {} was not closed: {}", listing_id, ended.error().message);
  }
}

// The listings that pass the checks, with their photos; the others are
// stored as failed.
std::vector<listings::ListingWithPhotos> validated_entries(platform::AppHandle& app, db::Pool& pool,
                                                           const std::vector<std::string>& ids) {
  categories::CategoryCacheLookups lookups(pool);
  std::vector<listings::ListingWithPhotos> entries;
  for (const std::string& id : ids) {
    auto loaded = listings::load_listing_with_photos(pool, id);
    if (!loaded) {
      fail_unloadable(app, pool, id, loaded.error().message);
      continue;
    }
    std::vector<std::string> missing = listings::list_missing_publish_fields(loaded->listing, loaded->photos.size());
    listings::validate_listing_condition(lookups, loaded->listing, missing);
    if (!missing.empty()) {
      const std::vector<api::EbayIssue> issues = listings::missing_fields_validation_issues(missing);
      store_validation_failure(pool, id, issues, missing);
      set_listing_job(app, pool, id, job_error("validation_failed", issues.front().message));
      continue;
    }
    entries.push_back(std::move(*loaded));
  }
  return entries;
}

PassEnd run_pass(platform::AppHandle& app, AppState& state, const std::vector<std::string>& selected) {
  db::Pool& pool = *state.db;
  auto publishable = filter_publishable_listings(app, state, selected);
  if (!publishable) {
    log_warn("The publishing worker stops: the marketplace check failed: {}", publishable.error().message);
    return PassEnd::stop_worker;
  }
  if (publishable->empty()) {
    announce_change(app);
    return PassEnd::next_pass;
  }

  std::vector<std::string> claimed;
  bool claim_failed = false;
  for (const std::string& id : *publishable) {
    auto claim = listings::claim_listing_for_publishing(pool, id, platform::current_process_tag(),
                                                        state.process_mark ? state.process_mark->name() : "");
    if (!claim) {
      // Left out of this pass; it stays staged for a later one.
      log_warn("The publishing worker could not claim listing {}: {}", id, claim.error().message);
      claim_failed = true;
      continue;
    }
    if (!*claim) continue;  // canceled (or staged anew elsewhere) since the selection
    claimed.push_back(id);
    set_listing_job(app, pool, id,
                    jobs::JobUpdate{.status = std::string(jobs::kJobRunning),
                                    .stage = "validating",
                                    .progress = 5,
                                    .mark_started = true});
  }
  announce_change(app);
  // Claims that all failed would fail the same way next time: the worker ends
  // and the next staging or resume starts it again.
  if (claimed.empty()) return claim_failed ? PassEnd::stop_worker : PassEnd::next_pass;

  auto connected = api::ensure_ebay_connected(pool);
  if (!connected) {
    const std::string reason = connected.error().message;
    for (const std::string& id : claimed) {
      store_outcome(pool, id, listings::kStatusError, only_error("AUTH", reason), {});
      set_listing_job(app, pool, id, job_error("auth_error", reason));
    }
    announce_change(app);
    return PassEnd::next_pass;
  }
  PassContext pass{app, state, services::shared_http_client(), std::move(*connected)};

  // Once more: a template may have moved to another marketplace meanwhile.
  auto still_publishable = filter_publishable_listings(app, state, claimed);
  const std::vector<std::string> checked = still_publishable ? std::move(*still_publishable) : claimed;

  const std::vector<listings::ListingWithPhotos> entries = validated_entries(app, pool, checked);
  if (entries.size() == 1) {
    publish_single(pass, entries.front());
  } else if (entries.size() > 1) {
    publish_batch(pass, entries);
  }
  announce_change(app);
  return PassEnd::next_pass;
}

// Clears the flag when the worker leaves by an exception, so the next staging
// can start a new one.
class RunningFlagReset {
 public:
  explicit RunningFlagReset(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  ~RunningFlagReset() {
    if (armed_) flag_->store(false);
  }
  RunningFlagReset(const RunningFlagReset&) = delete;
  RunningFlagReset& operator=(const RunningFlagReset&) = delete;
  void disarm() { armed_ = false; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  bool armed_ = true;
};

}  // namespace publish_worker_detail

std::string_view publish_pass_selection_sql() { return publish_worker_detail::kPassSelectionSql; }

Result<std::vector<std::string>> select_publish_pass(db::Pool& pool) {
  auto rows = TRY(db::pool_query_cached(pool, publish_worker_detail::kPassSelectionSql,
                                 static_cast<std::int64_t>(kPublishPassSize)));
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.get_text(0));
  return ids;
}

bool finish_publish_worker(AppState& state) {
  std::atomic<bool>& running = *state.publish_worker_running;
  running.store(false);
  // A listing staged after the empty selection but before the flag was
  // cleared found the flag set and started no worker: look once more, and go
  // on when there is work and no new worker has taken it.
  auto again = select_publish_pass(*state.db);
  if (!again || again->empty()) return false;
  bool idle = false;
  return running.compare_exchange_strong(idle, true);
}

void run_publish_worker(platform::AppHandle& app, AppState state) {
  using publish_worker_detail::PassEnd;
  publish_worker_detail::RunningFlagReset reset(state.publish_worker_running);
  while (true) {
    auto selected = select_publish_pass(*state.db);
    if (!selected) log_warn("The publishing worker could not select its next pass: {}", selected.error().message);
    if (selected && !selected->empty()) {
      if (publish_worker_detail::run_pass(app, state, *selected) == PassEnd::next_pass) continue;
      state.publish_worker_running->store(false);
      break;
    }
    if (!finish_publish_worker(state)) break;
  }
  reset.disarm();
}

void ensure_publish_worker_running(platform::AppHandle& app, AppState& state) {
  bool idle = false;
  if (!state.publish_worker_running->compare_exchange_strong(idle, true)) return;
  app.runtime().spawn_follow_up("the publishing worker", [&app, state] { run_publish_worker(app, state); });
}

}  // namespace kerbonix::ebay::publishing
