#include "event_hub.h"

#include <algorithm>

namespace korva::lab {

std::shared_ptr<EventHub::Client> EventHub::join(Frame first) {
    std::lock_guard lock(mutex_);
    if (closed_ || clients_.size() >= maxClients_) return nullptr;
    auto client = std::make_shared<Client>();
    client->queue.push_back(std::move(first));
    clients_.push_back(client);
    return client;
}

void EventHub::leave(const std::shared_ptr<Client>& client) {
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
}

void EventHub::publish(const Frame& frame) {
    std::lock_guard lock(mutex_);
    for (auto& client : clients_) {
        if (client->resync) continue;
        if (client->queue.size() >= maxQueue_) {
            client->queue.clear();
            client->resync = true;
            client->wake.notify_one();
            continue;
        }
        client->queue.push_back(frame);
        if (client->queue.size() == 1) client->wake.notify_one();
    }
}

void EventHub::restart(Client& client, Frame snapshot) {
    std::lock_guard lock(mutex_);
    client.queue.clear();
    client.queue.push_back(std::move(snapshot));
    client.resync = false;
}

EventHub::Wake EventHub::take(Client& client, std::vector<Frame>& out,
                              std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    client.wake.wait_until(lock, until,
                           [&] { return closed_ || client.resync || !client.queue.empty(); });
    if (closed_) return Wake::Closed;
    if (client.resync) return Wake::Resync;
    if (client.queue.empty()) return Wake::Timeout;
    out.insert(out.end(), client.queue.begin(), client.queue.end());
    client.queue.clear();
    return Wake::Frames;
}

bool EventHub::pause(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    return !closing_.wait_until(lock, until, [&] { return closed_; });
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& client : clients_) client->wake.notify_all();
    closing_.notify_all();
}

std::size_t EventHub::clients() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

EventHub::Frame sseFrame(const std::string& name, const std::string& data) {
    return std::make_shared<const std::string>("event: " + name + "\ndata: " + data + "\n\n");
}

}  // namespace korva::lab
