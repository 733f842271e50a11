#pragma once
// The live stream's fan-out. Changes are gathered as they come; at each
// coalescing tick what was gathered is sealed into one batch of text, and
// every page that is up to date sends that same batch: the work of a change
// does not grow with the number of pages. The last batches are kept, a
// bounded number of changes in all, so that a page still writing the last
// ones catches up from them; a page that fell further behind is sent a
// fresh snapshot instead, and goes on from the batch that follows it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korva::lab {

class EventHub {
  public:
    using Frame = std::shared_ptr<const std::string>;
    // A place in the stream of changes: the number of changes published
    // before it. Snapshots and pages only ever stand between batches.
    using Position = std::uint64_t;
    struct Client {
        Frame first;        // a snapshot still to go out before the batches
        Position next = 0;  // the first change this page has not taken
    };
    enum class Take { Frames, Resync, Empty, Closed };

    EventHub(std::size_t maxClients, std::size_t maxQueue)
        : maxClients_(maxClients), maxQueue_(maxQueue) {}

    // Called (under the hub's lock, so it must only hand the news on) when
    // changes start to gather after a seal, and at close(): the owner of the
    // coalescing tick then seals and lets the pages take.
    void setWake(std::function<void()> wake);

    // A new client whose first frame is `snapshot`, which holds every change
    // before `at` (a position from seal()); nullptr when full or closed.
    std::shared_ptr<Client> join(Frame snapshot, Position at);
    void leave(const std::shared_ptr<Client>& client);
    // One server-sent event: `event: <name>` and the data on one line.
    void publish(std::string_view name, std::string_view data);
    // Closes the batch being gathered; returns the position after it.
    Position seal();
    // Whether a snapshot made at `at` is still fresh enough to give a page:
    // what followed it is kept, and is a small part of what is kept (a
    // quarter), so the page has little to catch up on.
    bool recent(Position at) const;
    // Replaces what `client` waits for with `snapshot` made at `at` (after an overflow).
    void restart(Client& client, Frame snapshot, Position at);
    // Appends the client's snapshot, if any, and the sealed batches it has
    // not had to `out`; never waits. Resync: it fell behind the kept batches.
    Take take(Client& client, std::vector<Frame>& out);
    void close();
    bool closed() const;
    std::size_t clients() const;

  private:
    struct Batch {
        Position from, to;
        Frame text;
    };

    // The kept batch that starts at `at`; end() when there is none.
    std::deque<Batch>::const_iterator keptFrom(Position at) const;

    std::size_t maxClients_;
    std::size_t maxQueue_;  // changes kept in batches for pages that fall behind
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::function<void()> wake_;
    std::string gathering_;  // the changes since the last seal
    Position published_ = 0;
    Position sealed_ = 0;
    std::deque<Batch> kept_;
    bool closed_ = false;
};

// One server-sent event as a frame of its own (a snapshot).
EventHub::Frame sseFrame(std::string_view name, std::string_view data);

}  // namespace korva::lab
