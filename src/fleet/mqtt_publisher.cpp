#include "fleet/mqtt_publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "fleet/fleet_status.h"
#include "fleet/tls_trouble.h"

namespace korva::fleet {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the user-interface thread and the network thread share. The lock is
// only ever held to copy a message in or out, never across a network call.
struct MqttPublisher::Shared {
    std::mutex mutex;
    std::optional<std::string> status;  // the newest status
    bool statusDirty = false;           // not yet handed to the broker
    std::deque<std::string> runs;       // journal rows waiting to go
    bool stopping = false;

    std::atomic<bool> connected{false};
    std::atomic<int> connections{0};
    std::atomic<int> failedAttempts{0};
    MqttPublisher::Trouble onTrouble;  // cleared by stop()
    std::promise<void> finished;
    int wake = -1;  // eventfd: a new message or the stop

    Shared() : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Shared() {
        if (wake >= 0) ::close(wake);
    }
    void nudge() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }
    void drain() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wake, &count, sizeof count);
    }
    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // Under the lock, so that stop() is never followed by a word.
    void tellTrouble(const std::string& text) {
        std::lock_guard lock(mutex);
        if (!stopping && onTrouble) onTrouble(text);
    }
};

namespace {

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// One connection, from the attempt to its end. A fresh libmosquitto handle per
// attempt: nothing of a broken connection carries over.
class Session {
  public:
    Session(MqttPublisher::Shared& shared, const BrokerSettings& settings,
            std::deque<std::string>& unacknowledgedRuns)
        : shared_(shared), settings_(settings), requeue_(unacknowledgedRuns) {
        mosq_ = mosquitto_new(nullptr, true, this);
    }
    ~Session() {
        if (mosq_) mosquitto_destroy(mosq_);
    }

    // Runs the connection until it ends; true when the broker had accepted it.
    bool run();
    const std::string& failure() const { return failure_; }
    // The failure was the secure connection's: the cafile, the broker's
    // certificate or its host name.
    bool tlsFailed() const { return tlsFailed_; }

  private:
    bool configure();
    void sendPending();
    void publish(const std::string& topic, const std::string& payload, bool retain,
                 int* mid = nullptr);

    // A failed handshake is named by its cause. Newer libmosquitto (2.0.21 in
    // Debian 13) also reports a connection that was refused or dropped before
    // any handshake as a TLS error. Without a TLS reason logged it is one of
    // those: no trouble for the lab's IT, only a broker that is away, named by
    // the system's error unless the library put its own "protocol error" there.
    void failTls(int savedErrno) {
        if (!tls_.reasonLogged()) {
            failure_ = savedErrno != 0 && savedErrno != EPROTO
                           ? std::string(std::strerror(savedErrno))
                           : std::string("the connection ended before the secure handshake");
            return;
        }
        failure_ = tls_.cause(settings_.host, settings_.cafile);
        tlsFailed_ = true;
    }

    static void onLog(mosquitto*, void* self, int level, const char* line) {
        if (level & MOSQ_LOG_ERR) static_cast<Session*>(self)->tls_.onErrorLine(line);
    }
    static void onConnect(mosquitto*, void* self, int rc) {
        static_cast<Session*>(self)->connack_ = rc;
    }
    static void onPublish(mosquitto*, void* self, int mid) {
        auto* session = static_cast<Session*>(self);
        session->runsInFlight_.erase(mid);
        if (session->farewellMid_ && *session->farewellMid_ == mid) session->farewellDone_ = true;
    }

    MqttPublisher::Shared& shared_;
    const BrokerSettings& settings_;
    std::deque<std::string>& requeue_;
    mosquitto* mosq_ = nullptr;
    std::optional<int> connack_;
    std::map<int, std::string> runsInFlight_;  // sent, not yet acknowledged
    std::optional<int> farewellMid_;
    bool farewellDone_ = false;
    std::string failure_;
    TlsFailure tls_;
    bool tlsFailed_ = false;
};

bool Session::configure() {
    if (!mosq_) {
        failure_ = "out of memory";
        return false;
    }
    const std::string topic = settings_.statusTopic();
    mosquitto_connect_callback_set(mosq_, &Session::onConnect);
    mosquitto_publish_callback_set(mosq_, &Session::onPublish);
    mosquitto_log_callback_set(mosq_, &Session::onLog);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    // A saw that vanishes without a word shows offline.
    int rc = mosquitto_will_set(mosq_, topic.c_str(), sizeof kOfflinePayload - 1, kOfflinePayload,
                                1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.username.empty()) {
        rc = mosquitto_username_pw_set(
            mosq_, settings_.username.c_str(),
            settings_.password.empty() ? nullptr : settings_.password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        const std::string cafile = settings_.cafile.string();
        // The library would only say "invalid function arguments".
        if (!cafile.empty()) {
            if (auto trouble = cafileTrouble(settings_.cafile)) {
                failure_ = *trouble;
                tlsFailed_ = true;
                return false;
            }
        }
        rc = mosquitto_tls_set(mosq_, cafile.empty() ? nullptr : cafile.c_str(),
                               cafile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        failure_ = mosquitto_strerror(rc);
        return false;
    }
    return true;
}

void Session::publish(const std::string& topic, const std::string& payload, bool retain, int* mid) {
    mosquitto_publish(mosq_, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                      1, retain);
}

void Session::sendPending() {
    std::optional<std::string> status;
    std::deque<std::string> runs;
    {
        std::lock_guard lock(shared_.mutex);
        if (shared_.statusDirty && shared_.status) status = shared_.status;
        shared_.statusDirty = false;
        runs.swap(shared_.runs);
    }
    if (status) publish(settings_.statusTopic(), *status, true);
    const std::string runsTopic = settings_.runsTopic();
    for (auto& row : runs) {
        int mid = 0;
        publish(runsTopic, row, false, &mid);
        runsInFlight_.emplace(mid, std::move(row));
    }
}

bool Session::run() {
    if (!configure()) return false;
    // Name look-up and connect happen here, on the network thread.
    int rc = mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port,
                                     static_cast<int>(settings_.keepAlive.count()));
    if (rc == MOSQ_ERR_TLS) {
        failTls(errno);  // on a near broker the handshake may end right here
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        failure_ =
            rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
        return false;
    }
    int lastError = MOSQ_ERR_SUCCESS;
    int lastErrno = 0;
    const auto connectBy = Clock::now() + settings_.connectTimeout;
    std::optional<Clock::time_point> leaveBy;
    bool up = false;
    for (;;) {
        if (connack_ && *connack_ != 0) {
            failure_ = mosquitto_connack_string(*connack_);
            break;
        }
        const int fd = mosquitto_socket(mosq_);
        if (fd < 0) {
            // Either the read or the write may be the one to notice a failed
            // handshake; a TLS reason logged before the broker ever answered
            // names it whichever did.
            if (lastError == MOSQ_ERR_TLS || (!up && tls_.reasonLogged())) {
                failTls(lastErrno);
            } else {
                failure_ = "connection lost";
            }
            break;
        }
        if (connack_ && !up) {
            up = true;
            // Whatever the broker holds may be stale: say where we are now,
            // and resend the rows a broken connection left unacknowledged.
            std::lock_guard lock(shared_.mutex);
            shared_.statusDirty = shared_.status.has_value();
            for (auto it = requeue_.rbegin(); it != requeue_.rend(); ++it)
                shared_.runs.push_front(std::move(*it));
            requeue_.clear();
            shared_.connected = true;
            ++shared_.connections;
            std::fprintf(stderr, "korva: lab status feed: connected to %s:%d as %s\n",
                         settings_.host.c_str(), settings_.port, settings_.statusTopic().c_str());
        }
        const bool stopping = shared_.isStopping();
        if (up && stopping && !farewellMid_) {
            sendPending();
            int mid = 0;
            publish(settings_.statusTopic(), kOfflinePayload, true, &mid);
            farewellMid_ = mid;
            leaveBy = Clock::now() + milliseconds(900);
        } else if (up && !stopping) {
            sendPending();
        }
        if (farewellDone_ || (leaveBy && Clock::now() > *leaveBy)) {
            mosquitto_disconnect(mosq_);  // a clean goodbye: the broker drops the will
            for (int i = 0; i < 10 && mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_);
                 ++i)
                mosquitto_loop_write(mosq_, 1);
            break;
        }
        if (!up && (stopping || Clock::now() > connectBy)) {
            failure_ = stopping ? "stopped" : "no answer from the broker";
            break;
        }

        pollfd fds[2] = {
            {fd, static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0},
            {shared_.wake, POLLIN, 0}};
        ::poll(fds, 2, 200);
        if (fds[1].revents & POLLIN) shared_.drain();
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            lastError = mosquitto_loop_read(mosq_, 1);
            lastErrno = errno;
            if (lastError != MOSQ_ERR_SUCCESS) continue;
        }
        if ((fds[0].revents & POLLOUT) || mosquitto_want_write(mosq_)) {
            lastError = mosquitto_loop_write(mosq_, 1);
            lastErrno = errno;
            if (lastError != MOSQ_ERR_SUCCESS) continue;
        }
        mosquitto_loop_misc(mosq_);  // keep-alive
    }
    shared_.connected = false;
    for (auto& [mid, row] : runsInFlight_) requeue_.push_back(std::move(row));
    runsInFlight_.clear();
    return up;
}

// Waits `delay`, or less when the publisher is stopped.
void pause(MqttPublisher::Shared& shared, milliseconds delay) {
    const auto until = Clock::now() + delay;
    while (!shared.isStopping()) {
        const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        pollfd fd{shared.wake, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        if (fd.revents & POLLIN) shared.drain();
    }
}

void networkThread(std::shared_ptr<MqttPublisher::Shared> shared, BrokerSettings settings) {
    initLibrary();
    const std::string where = settings.host + ":" + std::to_string(settings.port);
    std::deque<std::string> unacknowledged;
    auto retry = settings.firstRetry;
    std::string told;  // the log names each new failure once, not every attempt
    bool troubleTold = false;
    while (!shared->isStopping()) {
        Session session(*shared, settings, unacknowledged);
        const bool wasUp = session.run();
        if (wasUp && shared->isStopping()) break;
        if (wasUp) {
            std::fprintf(stderr, "korva: lab status feed: %s went away (%s), reconnecting\n",
                         where.c_str(), session.failure().c_str());
            retry = settings.firstRetry;
            told.clear();
        } else if (!shared->isStopping()) {
            if (session.failure() != told) {
                std::fprintf(stderr, "korva: lab status feed: cannot reach %s (%s), retrying\n",
                             where.c_str(), session.failure().c_str());
                told = session.failure();
            }
            // The operator hears of the first one of these: they need the
            // lab's IT. The log keeps naming them.
            if (session.tlsFailed() && !troubleTold) {
                troubleTold = true;
                shared->tellTrouble(tlsNotice(where, session.failure()));
            }
            ++shared->failedAttempts;
        }
        if (shared->isStopping()) break;
        pause(*shared, retry);
        retry = std::min(retry * 2, settings.lastRetry);
    }
    shared->finished.set_value();
}

}  // namespace

MqttPublisher::MqttPublisher(BrokerSettings settings, Trouble onTrouble)
    : shared_(std::make_shared<Shared>()) {
    shared_->onTrouble = std::move(onTrouble);
    thread_ = std::thread(networkThread, shared_, std::move(settings));
}

MqttPublisher::~MqttPublisher() {
    stop();
}

void MqttPublisher::publishStatus(std::string json) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->status = std::move(json);
        shared_->statusDirty = true;
    }
    shared_->nudge();
}

void MqttPublisher::publishRun(std::string json) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->runs.size() >= kRunQueueLimit) shared_->runs.pop_front();
        shared_->runs.push_back(std::move(json));
    }
    shared_->nudge();
}

void MqttPublisher::stop(std::chrono::milliseconds grace) {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->onTrouble = nullptr;
    }
    shared_->nudge();
    auto finished = shared_->finished.get_future();
    if (finished.wait_for(grace) == std::future_status::ready) {
        thread_.join();
    } else {
        // Stuck in a name look-up: it owns its share of the state and ends
        // with the process.
        thread_.detach();
    }
}

bool MqttPublisher::connected() const {
    return shared_->connected;
}
int MqttPublisher::connections() const {
    return shared_->connections;
}
int MqttPublisher::failedAttempts() const {
    return shared_->failedAttempts;
}

}  // namespace korva::fleet
