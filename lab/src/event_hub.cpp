#include "event_hub.h"

#include <algorithm>

namespace korva::lab {

std::shared_ptr<EventHub::Client> EventHub::join(Frame first, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (closed_ || clients_.size() >= maxClients_) return nullptr;
    auto client = std::make_shared<Client>();
    client->queue.push_back(std::move(first));
    client->wake = std::move(wake);
    clients_.push_back(client);
    return client;
}

void EventHub::leave(const std::shared_ptr<Client>& client) {
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
}

void EventHub::publish(const Frame& frame) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    for (auto& client : clients_) {
        if (client->resync) continue;
        if (client->queue.size() >= maxQueue_) {
            client->queue.clear();
            client->resync = true;
            if (client->wake) client->wake();
            continue;
        }
        client->queue.push_back(frame);
        if (client->queue.size() == 1 && client->wake) client->wake();
    }
}

void EventHub::restart(Client& client, Frame snapshot) {
    std::lock_guard lock(mutex_);
    client.queue.clear();
    client.queue.push_back(std::move(snapshot));
    client.resync = false;
}

EventHub::Take EventHub::take(Client& client, std::vector<Frame>& out) {
    std::lock_guard lock(mutex_);
    if (closed_) return Take::Closed;
    if (client.resync) return Take::Resync;
    if (client.queue.empty()) return Take::Empty;
    out.insert(out.end(), client.queue.begin(), client.queue.end());
    client.queue.clear();
    return Take::Frames;
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& client : clients_)
        if (client->wake) client->wake();
}

std::size_t EventHub::clients() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

EventHub::Frame sseFrame(const std::string& name, const std::string& data) {
    return std::make_shared<const std::string>("event: " + name + "\ndata: " + data + "\n\n");
}

}  // namespace korva::lab
