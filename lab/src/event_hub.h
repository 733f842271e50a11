#pragma once
// The live stream's fan-out: every change goes, formatted once, into each
// open page's queue. A queue is bounded; a page that falls that far behind
// is sent a fresh snapshot instead of the backlog, and a page that is gone
// only leaves its entry to be removed.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korva::lab {

class EventHub {
  public:
    using Frame = std::shared_ptr<const std::string>;
    struct Client {
        std::deque<Frame> queue;
        bool resync = false;  // the queue overflowed: the next frame must be a snapshot
        // Called (under the hub's lock, so it must only hand the news on)
        // when the queue stops being empty: a change wakes a page once, not
        // once per change while it is still writing the last ones.
        std::function<void()> wake;
    };
    enum class Take { Frames, Resync, Empty, Closed };

    EventHub(std::size_t maxClients, std::size_t maxQueue)
        : maxClients_(maxClients), maxQueue_(maxQueue) {}

    // A new client whose first frame is `first`; nullptr when the hub is full or closed.
    std::shared_ptr<Client> join(Frame first, std::function<void()> wake = {});
    void leave(const std::shared_ptr<Client>& client);
    void publish(const Frame& frame);
    // Replaces what `client` waits for with `snapshot` (after an overflow).
    void restart(Client& client, Frame snapshot);
    // Moves the client's frames into `out`; never waits.
    Take take(Client& client, std::vector<Frame>& out);
    void close();
    std::size_t clients() const;

  private:
    std::size_t maxClients_;
    std::size_t maxQueue_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Client>> clients_;
    bool closed_ = false;
};

// One server-sent event: `event: <name>` and the data on one line.
EventHub::Frame sseFrame(const std::string& name, const std::string& data);

}  // namespace korva::lab
