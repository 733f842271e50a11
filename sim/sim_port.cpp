/*
 * Simulates numbered serial ports whose traffic goes to attached SawModels through the event loop.
 * Optional line timing delays bytes in each direction by their transmission time and queues them
 * one after another. Each open and close bumps a session number. Answers scheduled under an older
 * session, or for another port, are dropped on arrival. Received bytes go into a buffer that
 * raises comm events.
 */
#include "sim_port.h"

#include <algorithm>

namespace korva::sim {

void SimPort::attach(int number, SawModel* model) {
    ports_[number] = model;
    if (model) {
        model->reply = [this, number](Bytes bytes) {
            // Answers leave the controller one after another on the line.
            const Nanos start = std::max(loop_.now(), lineFreeAt_);
            const Nanos arrival = start + byteTime(bytes.size());
            lineFreeAt_ = arrival;
            // Captured so that an answer still in flight after a close or reopen is dropped by
            // deliver.
            const auto session = session_;
            loop_.callAfter(arrival - loop_.now(),
                            [this, number, session, bytes] { deliver(number, session, bytes); });
        };
    }
}

Nanos SimPort::byteTime(std::size_t count) const {
    if (!lineTiming_) return Nanos{0};
    // 10 bits a byte at 9600 baud.
    return Nanos{static_cast<std::int64_t>(count) * 10 * 1'000'000'000LL / 9600};
}

bool SimPort::setCommPort(int number) {
    if (number < 1 || number > 255 || open_) return false;
    commPort_ = number;
    return true;
}

bool SimPort::open() {
    if (open_) return false;  // opening an open port is an error on this control
    // Only a port with an attached entry opens; unplug removes that entry.
    if (openFails_ || !ports_.contains(commPort_)) return false;
    gone_ = false;
    open_ = true;
    ++session_;
    input_.clear();
    opens.push_back(commPort_);
    return true;
}

void SimPort::close() {
    if (!open_) return;
    open_ = false;
    ++session_;
    input_.clear();
}

void SimPort::unplug() {
    gone_ = true;
    ports_.erase(commPort_);
    if (!open_) return;
    close();
    loop_.callAfter(Nanos{0}, [this] {
        if (onLost) onLost();
    });
}

bool SimPort::output(std::span<const std::uint8_t> bytes) {
    if (!open_ || gone_) return false;
    Bytes copy(bytes.begin(), bytes.end());
    // Every accepted write is recorded, even if nothing is attached to answer it.
    writes.push_back({loop_.now(), commPort_, copy});
    auto it = ports_.find(commPort_);
    if (it != ports_.end() && it->second) {
        SawModel* model = it->second;
        if (!lineTiming_) {
            // Without line timing the model gets the bytes synchronously, inside this call.
            model->receive(copy, loop_.now());
        } else {
            // Frames leave the PC one after another on the line.
            const Nanos start = std::max(loop_.now(), txFreeAt_);
            txFreeAt_ = start + byteTime(copy.size());
            loop_.callAfter(txFreeAt_ - loop_.now(),
                            [this, model, copy] { model->receive(copy, loop_.now()); });
        }
    }
    return true;
}

void SimPort::deliver(int number, std::uint64_t session, const Bytes& bytes) {
    // Bytes from inject pass the session check but are still dropped if the port is closed or
    // unplugged.
    if (!open_ || gone_ || number != commPort_ || session != session_) return;
    input_.append(bytes);
    raiseReceive();
}

void SimPort::raiseReceive() {
    // Events fire only while the port is open, the receive threshold is at least 1 and onComm is
    // set.
    input_.raiseEvents([this] { return open_ && rThreshold_ >= 1 && onComm; },
                       [this] {
                           commEvent_ = kCommEventReceive;
                           onComm();
                       });
}

void SimPort::inject(const Bytes& bytes) {
    deliver(commPort_, session_, bytes);
}

}  // namespace korva::sim
