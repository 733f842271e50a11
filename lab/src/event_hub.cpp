/*
 * Implements the hub under one mutex. publish appends event text to gathering_ and counts changes;
 * seal moves that text into kept_ as a batch covering positions from the last seal to now, so
 * batches tile the positions without gaps; take gives a client its snapshot, then every kept batch
 * from its position on, or Resync when its position is no longer the start of a kept batch.
 */
#include "event_hub.h"

#include <algorithm>

namespace korva::lab {

namespace {

// The blank line ends the event; data is written unsplit, so it must hold no newline.
void appendEvent(std::string& out, std::string_view name, std::string_view data) {
    out.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
}

}  // namespace

void EventHub::setWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::shared_ptr<EventHub::Client> EventHub::join(Frame snapshot, Position at) {
    std::lock_guard lock(mutex_);
    // nullptr when the client cap is reached or after close.
    if (closed_ || clients_.size() >= maxClients_) return nullptr;
    auto client = std::make_shared<Client>();
    client->first = std::move(snapshot);
    client->next = at;
    clients_.push_back(client);
    return client;
}

void EventHub::leave(const std::shared_ptr<Client>& client) {
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
}

void EventHub::publish(std::string_view name, std::string_view data) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Only the first change after a seal wakes the ticker; the rest of a burst joins the same
    // batch.
    const bool first = gathering_.empty();
    appendEvent(gathering_, name, data);
    ++published_;
    if (first && wake_) wake_();
}

EventHub::Position EventHub::seal() {
    std::lock_guard lock(mutex_);
    // With nothing gathered no empty batch is kept and the position stays.
    if (gathering_.empty()) return sealed_;
    kept_.push_back(
        {sealed_, published_, std::make_shared<const std::string>(std::move(gathering_))});
    gathering_ = std::string();
    sealed_ = published_;
    // The newest batch is always kept, however big: it is what every page
    // that is up to date sends next.
    while (kept_.size() > 1 && kept_.back().to - kept_.front().from > maxQueue_) kept_.pop_front();
    return sealed_;
}

bool EventHub::recent(Position at) const {
    std::lock_guard lock(mutex_);
    if (at == sealed_) return true;
    // A snapshot more than a quarter of maxQueue_ behind is refused even when its batch is kept:
    // with maxQueue_ 1000, 251 changes behind is too many.
    if (sealed_ - at > maxQueue_ / 4) return false;
    return keptFrom(at) != kept_.end();
}

std::deque<EventHub::Batch>::const_iterator EventHub::keptFrom(Position at) const {
    // Batches start where others end: a page waits at the start of one.
    const auto batch =
        std::lower_bound(kept_.begin(), kept_.end(), at,
                         [](const Batch& kept, Position position) { return kept.from < position; });
    // lower_bound works because the batches' starts ascend; only an exact start will do, since a
    // position inside a batch cannot be served from it.
    return batch != kept_.end() && batch->from == at ? batch : kept_.end();
}

void EventHub::restart(Client& client, Frame snapshot, Position at) {
    std::lock_guard lock(mutex_);
    client.first = std::move(snapshot);
    client.next = at;
}

EventHub::Take EventHub::take(Client& client, std::vector<Frame>& out) {
    std::lock_guard lock(mutex_);
    if (closed_) return Take::Closed;
    if (client.next != sealed_) {
        const auto from = keptFrom(client.next);
        if (from == kept_.end()) {
            client.first = nullptr;  // a snapshot whose sequel is gone is no use either
            return Take::Resync;
        }
        if (client.first) out.push_back(std::move(client.first));
        for (auto it = from; it != kept_.end(); ++it) out.push_back(it->text);
        client.next = sealed_;
        return Take::Frames;
    }
    // Up to date: only a pending snapshot, from join or restart, can go out.
    if (!client.first) return Take::Empty;
    out.push_back(std::move(client.first));
    client.first = nullptr;
    return Take::Frames;
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // The wake lets the ticker find the hub closed, and then take answers Closed.
    if (wake_) wake_();
}

bool EventHub::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t EventHub::clients() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

EventHub::Frame sseFrame(std::string_view name, std::string_view data) {
    std::string text;
    text.reserve(name.size() + data.size() + 16);
    appendEvent(text, name, data);
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace korva::lab
