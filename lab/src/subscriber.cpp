#include "subscriber.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "lab.h"

namespace korva::lab {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kTopics[2] = {"korva/+/status", "korva/+/runs"};

std::string spoken(milliseconds span) {
    const auto ms = span.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

void Subscriber::Destroy::operator()(mosquitto* mosq) const {
    mosquitto_destroy(mosq);
}

Subscriber::Wake::Wake() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd < 0)
        throw std::runtime_error(std::string("cannot start the MQTT client: ") +
                                 std::strerror(errno));
}

Subscriber::Wake::~Wake() {
    ::close(fd);
}

void Subscriber::Wake::nudge() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

void Subscriber::Wake::drain() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
}

Subscriber::Subscriber(const BrokerOptions& options, Lab& lab) : options_(options), lab_(lab) {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    mosq_.reset(mosquitto_new(options.clientId.c_str(), false, this));
    if (!mosq_) throw std::runtime_error("cannot create the MQTT client");
    mosquitto* mosq = mosq_.get();
    mosquitto_connect_callback_set(mosq, &Subscriber::onConnect);
    mosquitto_message_callback_set(mosq, &Subscriber::onMessage);
    mosquitto_subscribe_callback_set(mosq, &Subscriber::onSubscribe);
    mosquitto_log_callback_set(mosq, &Subscriber::onLog);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    int rc = MOSQ_ERR_SUCCESS;
    if (!options.username.empty())
        rc = mosquitto_username_pw_set(
            mosq, options.username.c_str(),
            options.password.empty() ? nullptr : options.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && options.tls) {
        const char* capath = options.cafile.empty() ? "/etc/ssl/certs" : nullptr;
        rc = mosquitto_tls_set(mosq, options.cafile.empty() ? nullptr : options.cafile.c_str(),
                               capath, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(std::string("the broker settings cannot be used: ") +
                                 mosquitto_strerror(rc));
    thread_ = std::thread([this] { run(); });
}

Subscriber::~Subscriber() {
    stopping_ = true;
    wake_.nudge();
    thread_.join();
}

void Subscriber::run() {
    auto retry = options_.firstRetry;
    while (!stopping_) {
        if (connection()) retry = options_.firstRetry;
        if (stopping_) break;
        pause(retry);
        retry = std::min(retry * 2, options_.lastRetry);
    }
}

// The client's own loop rather than libmosquitto's: it polls (no select, so
// a socket numbered past 1024 among many page connections still works), it
// retries after every kind of failure, TLS ones included, and it gives up an
// attempt that gets no answer.
bool Subscriber::connection() {
    mosquitto* mosq = mosq_.get();
    connack_ = -1;
    subscribeMid_ = -1;
    tls_ = {};
    // The name look-up happens here and the TCP connect starts; the
    // handshake, CONNECT and its answer happen in the loop below. The
    // deadline counts from the connect: a slow name server is not the
    // broker's silence.
    errno = 0;
    int lastError = mosquitto_connect_async(mosq, options_.host.c_str(), options_.port,
                                            options_.keepAliveSeconds);
    int lastErrno = errno;
    if (lastError != MOSQ_ERR_SUCCESS) {
        lab_.setBroker(false, failure(false, lastError, lastErrno));
        return false;
    }
    const auto answerBy = Clock::now() + options_.answerTimeout;
    for (;;) {
        const int fd = mosquitto_socket(mosq);
        if (fd < 0) break;  // refused, lost, or a handshake that failed
        const bool accepted = connack_ == 0;
        if (stopping_) {
            if (accepted) {
                // A clean goodbye: the broker keeps the session, drops nothing.
                mosquitto_disconnect(mosq);
                for (int i = 0; i < 10 && mosquitto_socket(mosq) >= 0 && mosquitto_want_write(mosq);
                     ++i)
                    mosquitto_loop_write(mosq, 1);
                lab_.setBroker(false, "disconnected");
            }
            return accepted;
        }
        milliseconds wait(1000);  // keep-alive is looked at at least this often
        if (connack_ < 0) {
            const auto left = std::chrono::ceil<milliseconds>(answerBy - Clock::now());
            if (left.count() <= 0) {
                lab_.setBroker(false, noAnswer(fd));
                // Whatever holds the port sees the attempt end now; the socket
                // itself is closed by the next attempt.
                ::shutdown(fd, SHUT_RDWR);
                return false;
            }
            wait = std::min(wait, left);
        }
        pollfd fds[2] = {
            {fd, static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0},
            {wake_.fd, POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(wait.count()));
        if (fds[1].revents & POLLIN) wake_.drain();
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            errno = 0;
            lastError = mosquitto_loop_read(mosq, 1);
            lastErrno = errno;
            if (lastError != MOSQ_ERR_SUCCESS) continue;
        }
        if ((fds[0].revents & POLLOUT) || mosquitto_want_write(mosq)) {
            errno = 0;
            lastError = mosquitto_loop_write(mosq, 1);
            lastErrno = errno;
            if (lastError != MOSQ_ERR_SUCCESS) continue;
        }
        mosquitto_loop_misc(mosq);
    }
    const bool accepted = connack_ == 0;
    lab_.setBroker(false, failure(accepted, lastError, lastErrno));
    return accepted;
}

void Subscriber::pause(milliseconds delay) const {
    const auto until = Clock::now() + delay;
    while (!stopping_) {
        const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        pollfd fd{wake_.fd, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        if (fd.revents & POLLIN) wake_.drain();
    }
}

// Names the step that went unanswered: a SYN nobody took, or, once the
// connection stands, the handshake or the CONNECT.
std::string Subscriber::noAnswer(int fd) const {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const bool tcpUp = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
    const char* step = !tcpUp         ? "the TCP connection was not accepted"
                       : options_.tls ? "TLS handshake or CONNECT not answered"
                                      : "CONNECT not answered";
    return "no answer from the broker within " + spoken(options_.answerTimeout) + " (" + step + ")";
}

std::string Subscriber::failure(bool accepted, int rc, int savedErrno) const {
    if (connack_ > 0) return mosquitto_connack_string(connack_);
    if (accepted) return "connection lost";
    if (tls_.reasonLogged()) return tls_.cause(options_.host, options_.cafile);
    // Newer libmosquitto also calls a connection refused or dropped before
    // any handshake a TLS error; the system's reason then says more.
    const bool systemReason = savedErrno != 0 && savedErrno != EPROTO;
    if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_ERRNO) && systemReason)
        return std::strerror(savedErrno);
    const bool hungUp = rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_SUCCESS ||
                        rc == MOSQ_ERR_CONN_LOST;
    // A plain listener hangs up on the handshake. Which call notices, and
    // what it calls it, differs between libmosquitto and OpenSSL versions
    // (an end of file, a protocol error, a TLS error), so it is named once,
    // the same way each time.
    if (options_.tls && hungUp)
        return "TLS handshake failed: the broker ended the connection (does its listener speak "
               "TLS?)";
    // mosquitto drops a plain client on its TLS listener this way.
    if (hungUp)
        return "the broker closed the connection before answering (does its listener want TLS?)";
    return mosquitto_strerror(rc);
}

void Subscriber::onConnect(mosquitto* mosq, void* self, int rc) {
    auto& me = *static_cast<Subscriber*>(self);
    me.connack_ = rc;
    if (rc != 0) return;  // the library ends the connection; its reason is told then
    // Both topics in one SUBSCRIBE, so one SUBACK says the lab receives.
    char* const topics[] = {const_cast<char*>(kTopics[0]), const_cast<char*>(kTopics[1])};
    mosquitto_subscribe_multiple(mosq, &me.subscribeMid_, 2, topics, 1, 0, nullptr);
}

// Connected is told once the broker has taken the subscription: from then
// on every status and run published reaches the lab, which is what whoever
// reads "connected" (the page, the health check) relies on.
void Subscriber::onSubscribe(mosquitto*, void* self, int mid, int, const int*) {
    auto& me = *static_cast<Subscriber*>(self);
    if (mid == me.subscribeMid_) me.lab_.setBroker(true, "connected");
}

void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& me = *static_cast<Subscriber*>(self);
    if (!message || !message->topic) return;
    const std::string_view payload(
        static_cast<const char*>(message->payload),
        message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0);
    me.lab_.onMessage(message->topic, payload, nowMs(), message->retain);
}

void Subscriber::onLog(mosquitto*, void* self, int level, const char* line) {
    if ((level & MOSQ_LOG_ERR) && line) static_cast<Subscriber*>(self)->tls_.onErrorLine(line);
}

}  // namespace korva::lab
