/*
 * Runs alert delivery on one worker thread. The on* calls run the engine under engineMutex_ and
 * push its events into a bounded queue. Each step moves those events and the engine's due
 * all-clears into the store, with one delivery per target. It then sends due hooks and mail and
 * records every attempt, retrying failures with growing backoff. The queue, stopping_, dropped_
 * and counts_ are shared under queueMutex_. The destructor calls stop, which joins the worker and
 * stores what remains.
 */
#include "alert_service.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "alerts/alert_text.h"
#include "alerts/transport.h"

namespace korva::lab::alerts {

namespace {

// Due deliveries beyond this many wait for the following steps.
constexpr std::size_t kDueBatch = 200;
// 30 days.
constexpr std::int64_t kKeepMs = 30LL * 24 * 3600 * 1000;  // the delivery log's memory
constexpr std::int64_t kPruneEveryMs = 3600 * 1000;

std::int64_t wallClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// In the process's local time zone; 22:30 gives 1350, the value quiet hours compare with.
int localMinute(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

// A labUrl in the file wins over the argument. This relies on config_ being initialized before
// labUrl_ and engine_. counts_ starts from the store so health is right before the first step.
AlertService::AlertService(AlertConfig config, const std::filesystem::path& database,
                           std::string labUrl, Clock clock)
    : config_(std::move(config)),
      labUrl_(config_.labUrl.empty() ? std::move(labUrl) : config_.labUrl),
      clock_(clock ? std::move(clock) : Clock(wallClock)),
      store_(database),
      engine_(config_.engine),
      counts_(store_.counts()) {}

AlertService::~AlertService() {
    stop();
}

void AlertService::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

void AlertService::stop() {
    {
        std::lock_guard lock(queueMutex_);
        // Set under the queue mutex so the worker's wait predicate cannot miss it.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // What was decided but not yet kept goes to the queue for the next start.
    try {
        // After the join, so it cannot run alongside a step. Errors are only logged, since the
        // destructor calls this.
        ingest(clock_());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-lab: alerts: %s\n", e.what());
    }
}

void AlertService::onSaw(const SawView& saw) {
    std::vector<AlertEvent> events;
    {
        std::lock_guard lock(engineMutex_);
        // The engine lock is released before submit takes the queue lock, and ingest does the
        // same, so the two are never held together.
        events = engine_.evaluate(saw, clock_());
    }
    submit(std::move(events));
}

void AlertService::onRunFinished(const std::string& machine, const std::string& outcome,
                                 long long slicesDone, long long slicesPlanned) {
    std::vector<AlertEvent> events;
    {
        std::lock_guard lock(engineMutex_);
        events = engine_.runFinished(machine, outcome, slicesDone, slicesPlanned, clock_());
    }
    submit(std::move(events));
}

void AlertService::onWentAway(const std::string& machine) {
    std::vector<AlertEvent> events;
    {
        std::lock_guard lock(engineMutex_);
        events = engine_.wentAway(machine, clock_());
    }
    submit(std::move(events));
}

void AlertService::submit(std::vector<AlertEvent> events) {
    if (events.empty()) return;
    {
        std::lock_guard lock(queueMutex_);
        for (auto& event : events) {
            // Only the overflowing events are dropped; earlier ones of the same batch stay. The
            // 1st, 1001st and later drops are logged.
            if (queue_.size() >= kQueueLimit) {
                // Counted in /api/health; the log line once per thousand.
                if (dropped_++ % 1000 == 0)
                    std::fprintf(stderr,
                                 "korva-lab: alerts: the queue is full, an event of %s "
                                 "was dropped\n",
                                 event.machine.c_str());
                continue;
            }
            queue_.push_back(std::move(event));
        }
    }
    wake_.notify_all();
}

// Quiet hours use the minute of storing, not of the event. Targets are keyed "hook NAME" or "mail
// ADDRESS", and the map keeps each target once.
void AlertService::store(const AlertEvent& event, std::int64_t nowMs) {
    // Every event is logged; each target once, pending if any rule taking it
    // is outside its quiet hours.
    std::map<std::string, DeliveryStatus> targets;
    const int minute = localMinute(nowMs);
    for (const auto& rule : config_.rules) {
        if (!rule.matches(event)) continue;
        const bool quiet = rule.quiet && rule.quiet->contains(minute);
        auto add = [&](const std::string& target) {
            auto [it, fresh] =
                targets.emplace(target, quiet ? DeliveryStatus::Quiet : DeliveryStatus::Pending);
            // A non-quiet rule lifts a target another rule made Quiet to Pending; a quiet rule
            // never lowers Pending.
            if (!fresh && !quiet) it->second = DeliveryStatus::Pending;
        };
        for (const auto& hook : rule.hooks) add("hook " + hook);
        for (const auto& address : rule.mail) add("mail " + address);
    }
    std::vector<NewDelivery> deliveries;
    for (const auto& [target, status] : targets) deliveries.push_back({target, status});
    // The body is built by a callback that receives an id from addEvent, so eventBody can use it.
    store_.addEvent(
        event.timeMs, eventKindKey(event.kind), event.machine,
        [&](std::int64_t id) { return eventBody(event, id, labUrl_); }, deliveries);
}

void AlertService::finish(const PendingDelivery& delivery, const std::string& target, bool ok,
                          const std::string& result, std::int64_t nowMs) {
    if (ok) {
        store_.recordAttempt(delivery.id, nowMs, true, result, DeliveryStatus::Sent, nowMs);
        // failingTargets_ limits the log to one line when a target starts failing and one when it
        // recovers.
        if (failingTargets_.erase(target))
            std::fprintf(stderr, "korva-lab: alerts: %s takes alerts again\n", target.c_str());
        return;
    }
    // With retryFirstMs 5 s, attempts 3 gives 40 s, capped at retryMaxMs. The shift is capped at
    // 20 so it cannot overflow.
    const int shift = std::min(delivery.attempts, 20);
    const std::int64_t backoff =
        std::min(config_.delivery.retryFirstMs << shift, config_.delivery.retryMaxMs);
    // Gives up when the next try would fall past giveUpMs after the event. For an event at 0,
    // failing at 58 minutes with a 5-minute backoff gives 63 > 60, so Failed.
    const bool givingUp = nowMs + backoff - delivery.eventTimeMs > config_.delivery.giveUpMs;
    store_.recordAttempt(delivery.id, nowMs, false, result,
                         givingUp ? DeliveryStatus::Failed : DeliveryStatus::Pending,
                         nowMs + backoff);
    if (failingTargets_.insert(target).second)
        std::fprintf(stderr, "korva-lab: alerts: %s fails: %s\n", target.c_str(), result.c_str());
    if (givingUp)
        std::fprintf(stderr, "korva-lab: alerts: gave up on alert %lld to %s: %s\n",
                     static_cast<long long>(delivery.eventId), target.c_str(), result.c_str());
}

void AlertService::deliverHooks(std::vector<PendingDelivery>& due, std::int64_t nowMs) {
    // A receiver that failed now is not tried again in this round: its other
    // alerts count as failed with it and wait for their next try.
    std::map<std::string, std::string> down;  // hook -> why
    for (const auto& delivery : due) {
        if (!delivery.target.starts_with("hook ")) continue;
        const std::string name = delivery.target.substr(5);
        if (const auto why = down.find(name); why != down.end()) {
            // Counted as a failed attempt, so it backs off like the hook's own failure.
            finish(delivery, delivery.target, false, "not tried: " + why->second, nowMs);
            continue;
        }
        const Hook* hook = config_.hook(name);
        if (!hook) {
            // A hook no longer in the file fails at once, with no retry.
            store_.recordAttempt(delivery.id, nowMs, false, "no such hook in the alerts' file",
                                 DeliveryStatus::Failed, nowMs);
            continue;
        }
        // Parsed with exceptions off. A bad body is a discarded value, which is not an object, so
        // kind is empty.
        const auto body = nlohmann::json::parse(delivery.body, nullptr, false);
        const std::string kind = body.is_object() ? body.value("event", "") : "";
        // Json form posts the stored body alone; the other forms also get a one-line text in the
        // configured language.
        const auto sent =
            hook->form == HookForm::Json
                ? postHook(*hook, delivery.body, {}, kind, delivery.id, config_.delivery.timeoutMs)
                : postHook(*hook, delivery.body, eventLine(delivery.body, config_.language), kind,
                           delivery.id, config_.delivery.timeoutMs);
        finish(delivery, delivery.target, sent.ok, sent.result, nowMs);
        if (!sent.ok) down[name] = sent.result;
    }
}

void AlertService::deliverMail(std::vector<PendingDelivery>& due, std::int64_t nowMs) {
    // Groups the batch by address, so each recipient gets one mail holding every due body.
    std::map<std::string, std::vector<const PendingDelivery*>> byRecipient;
    for (const auto& delivery : due)
        if (delivery.target.starts_with("mail "))
            byRecipient[delivery.target.substr(5)].push_back(&delivery);
    for (const auto& [address, deliveries] : byRecipient) {
        const std::string target = "mail " + address;
        if (!config_.mail) {
            for (const auto* d : deliveries)
                store_.recordAttempt(d->id, nowMs, false, "no [mail] in the alerts' file",
                                     DeliveryStatus::Failed, nowMs);
            continue;
        }
        // One mail per recipient per gap: what comes meanwhile waits and goes together.
        if (const auto last = lastMail_.find(address);
            last != lastMail_.end() && nowMs - last->second < config_.delivery.mailGapMs) {
            // Last mail at 10:00:00 with a 60 s gap: deliveries due at 10:00:20 move to 10:01:00.
            for (const auto* d : deliveries)
                store_.defer(d->id, last->second + config_.delivery.mailGapMs);
            continue;
        }
        std::vector<std::string> bodies;
        for (const auto* d : deliveries) bodies.push_back(d->body);
        const MailText text = mailText(bodies, config_.language);
        const auto sent = sendMail(*config_.mail, address, text.subject, text.text, nowMs,
                                   config_.delivery.timeoutMs);
        // Only a success starts the gap, so a failure waits only for its backoff.
        if (sent.ok) lastMail_[address] = nowMs;
        // One send's result is recorded on every delivery it carried.
        for (const auto* d : deliveries) finish(*d, target, sent.ok, sent.result, nowMs);
    }
}

void AlertService::ingest(std::int64_t nowMs) {
    std::vector<AlertEvent> ready;
    {
        std::lock_guard lock(engineMutex_);
        ready = engine_.tick(nowMs);
    }
    {
        std::lock_guard lock(queueMutex_);
        // Queued events go before tick's all-clears, so they are stored in that order. An event
        // whose store throws is logged and lost, since the queue is already cleared.
        ready.insert(ready.begin(), std::make_move_iterator(queue_.begin()),
                     std::make_move_iterator(queue_.end()));
        queue_.clear();
    }
    for (const auto& event : ready) {
        try {
            store(event, nowMs);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korva-lab: alerts: %s\n", e.what());
        }
    }
}

// Ingests first so new events can go out in this same step; hooks and mail share one due batch,
// and pruning runs at most hourly.
void AlertService::step() {
    const std::int64_t nowMs = clock_();
    ingest(nowMs);
    auto due = store_.due(nowMs, kDueBatch);
    deliverHooks(due, nowMs);
    deliverMail(due, nowMs);
    if (nowMs - lastPruneMs_ >= kPruneEveryMs) {
        store_.prune(nowMs - kKeepMs);
        lastPruneMs_ = nowMs;
    }
    // Counted outside the lock, then published under queueMutex_ for health.
    const auto counts = store_.counts();
    std::lock_guard lock(queueMutex_);
    counts_ = counts;
}

void AlertService::run() {
    for (;;) {
        try {
            step();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korva-lab: alerts: %s\n", e.what());
        }
        const auto next = store_.nextDue();
        const std::int64_t now = clock_();
        // At least once a second: the engine's all-clears come due by time alone.
        const std::int64_t waitMs = std::clamp<std::int64_t>(next ? *next - now : 1000, 0, 1000);
        std::unique_lock lock(queueMutex_);
        if (stopping_) return;
        // A non-empty queue skips the wait; the predicate also covers spurious wakeups.
        if (queue_.empty())
            wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
    }
}

nlohmann::json AlertService::log(std::int64_t afterId, std::size_t limit) const {
    return store_.log(afterId, limit);
}

nlohmann::json AlertService::health() const {
    std::lock_guard lock(queueMutex_);
    // Pending also counts events still queued and not yet stored.
    return {{"pending", counts_.pending + static_cast<std::int64_t>(queue_.size())},
            {"failing", counts_.failing},
            {"failed", counts_.failed},
            {"dropped", dropped_}};
}

}  // namespace korva::lab::alerts
