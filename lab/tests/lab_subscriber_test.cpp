// The lab's broker client against real listeners on loopback: a mosquitto
// that answers, and sockets that take the connection and never answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "event_hub.h"
#include "lab.h"
#include "mqtt_publish.h"
#include "run_store.h"
#include "subscriber.h"
#include "support/mqtt_broker.h"
#include "support/stderr_capture.h"

namespace korva::lab {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Real network and real threads: wait for a result, with a generous limit.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    // The deadline is fixed once, so time spent inside done() counts against the limit as well.
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check after the deadline, so a result that lands during the final sleep still
    // counts.
    return done();
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    // Searching again from one past each match counts overlapping matches: "aa" occurs twice in
    // "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Takes TCP connections on 127.0.0.1 and never says a word: a hung broker, or
// any plain port that a TLS client talks to and waits for.
class SilentListener {
  public:
    // `accepting` false: the connections stay in the listen queue.
    explicit SilentListener(int port, int backlog, bool accepting) {
        // Port 0 lets the kernel pick a free port; getsockname below reads the chosen one back
        // into port_.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // SO_REUSEADDR lets the socket bind a port that recent connections still hold in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t size = sizeof address;
        // Any failure throws before the accepter thread is started, so no thread runs on a
        // half-made socket.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        // With the accepter running, each client completes its connect and then waits on a peer
        // that never reads or writes.
        if (accepting) accepter_ = std::thread([this] { acceptAll(); });
    }
    ~SilentListener() { close(); }

    // Stops listening and drops every connection taken.
    void close() {
        // A second close, or close followed by the destructor, does nothing, because fd_ is -1
        // after the first.
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);  // ends a waiting accept()
        // The thread is joined before the socket is closed, so accept4 is never called on a
        // descriptor number that may already be reused. The taken connections are closed only
        // after the join, when no other thread touches the vector.
        if (accepter_.joinable()) accepter_.join();
        ::close(fd_);
        fd_ = -1;
        for (const int fd : connections_) ::close(fd);
        connections_.clear();
    }
    int port() const { return port_; }
    // Waits until `count` connections were taken; the fd of the first.
    int waitForConnections(std::size_t count, std::chrono::milliseconds limit = 15s) {
        std::unique_lock lock(mutex_);
        // Counts every connection taken so far, the first included, so waiting for 4 after one was
        // seen needs three more. Returns -1 on timeout. The returned fd stays owned by the
        // listener and is closed by close().
        if (!taken_.wait_for(lock, limit, [&] { return connections_.size() >= count; })) return -1;
        return connections_.front();
    }

  private:
    void acceptAll() {
        for (;;) {
            // Blocks until a client connects. It fails once close() shuts the socket down, and
            // that ends the thread.
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            // Taken connections are kept open and never read.
            connections_.push_back(fd);
            // notify_all wakes every waitForConnections caller, and each rechecks its own count.
            taken_.notify_all();
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread accepter_;
    // mutex_ guards connections_ between the accepter thread and waitForConnections; taken_ is
    // signalled after each new connection.
    std::mutex mutex_;
    std::condition_variable taken_;
    std::vector<int> connections_;
};

// Whether the other side closes `fd` within `limit`; what it sent is dropped.
bool closedByPeer(int fd, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    char chunk[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waits in 100 ms slices, so the deadline is checked even when nothing arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        const auto got = ::recv(fd, chunk, sizeof chunk, 0);
        // recv returning 0 is an orderly close by the peer. Data read before then is discarded,
        // and a reset or other error counts as not closed.
        if (got == 0) return true;
        if (got < 0) return false;
    }
    return false;
}

// The connections mosquitto has taken since it was first started.
std::size_t connectionsAt(const korva::testing::MqttBroker& broker) {
    // Reads the whole log on each call. Every accepted client adds one such line, so the count
    // grows with each attempt.
    std::ifstream in(broker.dir() / "broker.log");
    return occurrences(std::string(std::istreambuf_iterator<char>(in), {}), "New connection from");
}

class LabSubscriber : public ::testing::Test {
  protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // as korva-lab does
        char pattern[] = "/tmp/korva-lab-sub-XXXXXX";
        // mkdtemp fills in the X characters in place, which is why the array is writable. Each
        // test gets its own directory, and TearDown removes it.
        dir_ = ::mkdtemp(pattern);
        store_ = std::make_unique<RunStore>(dir_ / "runs.sqlite");
        // lab_ is declared after hub_ and store_, so it is destroyed before the objects it was
        // given.
        lab_ = std::make_unique<Lab>(*store_, hub_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    BrokerOptions options(int port) const {
        BrokerOptions o;
        o.host = "127.0.0.1";
        o.port = port;
        // The process id keeps this client id apart from that of another test run using the same
        // broker.
        o.clientId = "korva-lab-sub-" + std::to_string(::getpid());
        o.firstRetry = 100ms;
        o.lastRetry = 100ms;
        // Short retries and a 200 ms answer limit keep each test quick; the expected detail
        // strings below quote that same 200 ms.
        o.answerTimeout = 200ms;
        return o;
    }
    nlohmann::json broker() const { return lab_->health()["broker"]; }
    // Both fields must match in the same snapshot, which is polled until they do or 15 s pass.
    bool brokerIs(bool connected, const std::string& detail) const {
        return eventually([&] {
            const auto b = broker();
            return b["connected"] == connected && b["detail"] == detail;
        });
    }

    std::filesystem::path dir_;
    EventHub hub_{4, 64};
    std::unique_ptr<RunStore> store_;
    std::unique_ptr<Lab> lab_;
};

TEST_F(LabSubscriber, AnAttemptThatGetsNoAnswerIsGivenUpSaidOnceAndTriedAgain) {
    const auto certs = korva::testing::makeCertificates(dir_ / "certs", "127.0.0.1");
    ASSERT_TRUE(certs) << "openssl made no certificates";
    const struct {
        const char* name;
        bool tls;
        const char* detail;
    } cases[] = {
        {"plain", false, "no answer from the broker within 200 ms (CONNECT not answered)"},
        {"TLS", true,
         "no answer from the broker within 200 ms (TLS handshake or CONNECT not answered)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh listener on a kernel-chosen port for each case, so attempts from one case never
        // reach the next.
        SilentListener listener(0, SOMAXCONN, true);
        auto o = options(listener.port());
        o.tls = c.tls;
        o.cafile = certs->ca.string();
        korva::testing::StderrCapture log(dir_ / "stderr.txt");
        {
            // The next attempt is far off: the connection is let go of at
            // the deadline, not by that attempt.
            auto patient = o;
            // With retries an hour apart, only one attempt happens inside this block. The close
            // seen below can therefore only come from that attempt's own deadline.
            patient.firstRetry = patient.lastRetry = 1h;
            Subscriber subscriber(patient, *lab_);
            EXPECT_TRUE(brokerIs(false, c.detail)) << broker().dump();
            const int first = listener.waitForConnections(1);
            ASSERT_GE(first, 0);
            // True only if the subscriber closed the socket, since the listener keeps it open
            // until close().
            EXPECT_TRUE(closedByPeer(first));
        }
        {
            // A fresh subscriber with 100 ms retries. The listener still holds the first
            // connection, so four in total means three new attempts.
            Subscriber subscriber(o, *lab_);
            // It tries again, and again.
            ASSERT_GE(listener.waitForConnections(4), 0) << "no new attempt after one was given up";
            EXPECT_EQ(broker()["detail"], c.detail);
        }
        // Each attempt ends alike: the log says it once.
        const auto text = log.text();
        // Two subscribers and several attempts all ended with the same detail, yet the line
        // appears once.
        EXPECT_EQ(occurrences(text, std::string("korva-lab: broker not connected: ") + c.detail),
                  1u)
            << text;
        // No other broker line was written, neither a connected one nor a second failure.
        EXPECT_EQ(occurrences(text, "korva-lab: broker"), 1u) << text;
    }
}

TEST_F(LabSubscriber, AConnectionTheListenerNeverTakesIsGivenUpAndNamedSo) {
    // A queue of one, already taken: the kernel drops the client's SYN.
    SilentListener listener(0, 0, false);
    // The filler completes its connect into the queue and is never accepted, so the queue is
    // already full when the subscriber's attempt comes.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    {
        Subscriber subscriber(options(listener.port()), *lab_);
        // This detail differs from the plain and TLS timeouts because the TCP connect itself never
        // finished.
        EXPECT_TRUE(brokerIs(
            false, "no answer from the broker within 200 ms (the TCP connection was not accepted)"))
            << broker().dump();
    }
    ::close(filler);
}

TEST_F(LabSubscriber, ABrokerThatAnswersIsKeptPastTheDeadlinePlainAndWithTls) {
    korva::testing::MqttBroker mosquitto;
    const auto certs = korva::testing::makeCertificates(mosquitto.dir() / "certs", "127.0.0.1");
    ASSERT_TRUE(certs) << "openssl made no certificates";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        // The saws publish on a plain listener beside the one korva-lab uses.
        const int saws = korva::testing::freeLoopbackPort();
        // The saws' listener stays plain in both rounds, and the certificate options are added
        // only for the TLS round.
        mosquitto.configure("allow_anonymous true\n" + (tls ? certs->listenerOptions() : "") +
                            "listener " + std::to_string(saws) + " 127.0.0.1\n");
        ASSERT_TRUE(mosquitto.start());
        auto o = options(mosquitto.port());
        o.tls = tls;
        // cafile is emptied for the plain round, so nothing from the TLS setup carries over.
        o.cafile = tls ? certs->ca.string() : "";
        o.clientId += tls ? "-tls" : "-plain";
        korva::testing::StderrCapture log(dir_ / "stderr.txt");
        {
            Subscriber subscriber(o, *lab_);
            ASSERT_TRUE(brokerIs(true, "connected")) << broker().dump();
            const auto connectedAt = Clock::now();
            // Statuses keep arriving well past the deadline: it ended with
            // the broker's answer.
            int sent = 0;
            // Publishes for four answer timeouts, 800 ms, after connecting. If the connection were
            // cut at the deadline, later statuses would not reach the lab.
            while (Clock::now() - connectedAt < 4 * o.answerTimeout) {
                ++sent;
                const std::string slice = std::to_string(sent);
                // Each status carries a new slice number, and the wait below looks for that exact
                // number, so a stale status cannot pass.
                ASSERT_TRUE(testing::publish(
                    saws, "korva/saw-a/status",
                    R"({"state":"running","slice":)" + slice + R"(,"slices":1000})"));
                ASSERT_TRUE(eventually([&] {
                    const auto known = lab_->saws();
                    return !known.empty() && known[0]["slice"] == sent;
                })) << "status "
                    << sent;
            }
            EXPECT_EQ(broker()["connected"], true);
        }
        const auto text = log.text();
        // One connected line and one not-connected line, and the latter reads disconnected. So the
        // link was not lost and regained during the loop.
        EXPECT_EQ(occurrences(text, "korva-lab: broker connected: connected"), 1u) << text;
        EXPECT_EQ(occurrences(text, "korva-lab: broker not connected"), 1u) << text;
        EXPECT_EQ(occurrences(text, "korva-lab: broker not connected: disconnected"), 1u) << text;
    }
}

TEST_F(LabSubscriber, AfterGivingUpItKeepsTryingAndConnectsOnceABrokerAnswers) {
    korva::testing::MqttBroker mosquitto;
    // The silent listener holds the broker's port before mosquitto starts, so the first attempts
    // time out against it.
    SilentListener listener(mosquitto.port(), SOMAXCONN, true);
    Subscriber subscriber(options(mosquitto.port()), *lab_);
    ASSERT_TRUE(brokerIs(false, "no answer from the broker within 200 ms (CONNECT not answered)"));
    // Closing frees the port. The subscriber keeps retrying every 100 ms and reaches mosquitto
    // once it is up.
    listener.close();
    ASSERT_TRUE(mosquitto.start());
    EXPECT_TRUE(brokerIs(true, "connected")) << broker().dump();
}

// One MQTT packet off `fd`: its fixed header and its body; empty when none
// came within a few seconds.
std::string readPacket(int fd) {
    // A 5 s receive timeout makes recv with MSG_WAITALL return short instead of blocking forever,
    // and take() turns a short read into an empty string.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto take = [&](std::size_t n) {
        std::string bytes(n, '\0');
        // take yields exactly n bytes or nothing.
        return ::recv(fd, bytes.data(), n, MSG_WAITALL) == static_cast<ssize_t>(n) ? bytes
                                                                                   : std::string();
    };
    std::string packet = take(1);
    std::size_t length = 0;
    // The remaining length uses up to four bytes of seven bits each, low group first, with the
    // high bit set when another byte follows. For 0xC1 0x02 the length is 65 + 2 × 128 = 321.
    for (int shift = 0; !packet.empty() && shift < 28; shift += 7) {
        const std::string digit = take(1);
        if (digit.empty()) return {};
        packet += digit;
        length |= static_cast<std::size_t>(digit[0] & 0x7f) << shift;
        // A byte without the high bit ends the header, and the body of `length` bytes follows. A
        // fifth continuation byte or a short read gives an empty result.
        if (!(digit[0] & 0x80)) return packet + take(length);
    }
    return {};
}

TEST_F(LabSubscriber, ConnectedIsToldOnlyOnceTheBrokerHasTakenTheSubscription) {
    // A broker played by hand: it accepts the CONNECT and holds the SUBACK.
    SilentListener listener(0, SOMAXCONN, true);
    Subscriber subscriber(options(listener.port()), *lab_);
    const int fd = listener.waitForConnections(1);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(readPacket(fd)[0], '\x10');  // CONNECT
    // A CONNACK with a two-byte body, both zero, which accepts the connection.
    const char connack[] = {'\x20', 2, 0, 0};
    ASSERT_EQ(::send(fd, connack, sizeof connack, 0), 4);
    const std::string subscribe = readPacket(fd);
    ASSERT_EQ(subscribe.substr(0, 1), "\x82");
    // Both topic filters must arrive in the one SUBSCRIBE.
    EXPECT_NE(subscribe.find("korva/+/status"), std::string::npos);
    EXPECT_NE(subscribe.find("korva/+/runs"), std::string::npos);
    // Statuses published now would not reach the lab: it must not say connected.
    EXPECT_FALSE(eventually([&] { return broker()["connected"] == true; }, 300ms))
        << broker().dump();
    // The packet id follows the fixed header. The remaining length takes one byte, or two when its
    // high bit is set, which covers a SUBSCRIBE under 16384 bytes.
    const std::size_t idAt = subscribe[1] & 0x80 ? 3 : 2;  // after the remaining length
    // A SUBACK that echoes the packet id and grants QoS 1 for each of the two filters.
    const char suback[] = {'\x90', 4, subscribe[idAt], subscribe[idAt + 1], 1, 1};
    ASSERT_EQ(::send(fd, suback, sizeof suback, 0), 6);
    EXPECT_TRUE(brokerIs(true, "connected")) << broker().dump();
}

TEST_F(LabSubscriber, AListenerThatSpeaksTheOtherProtocolIsNamedNotWaitedFor) {
    korva::testing::MqttBroker mosquitto;
    const auto certs = korva::testing::makeCertificates(mosquitto.dir() / "certs", "127.0.0.1");
    ASSERT_TRUE(certs) << "openssl made no certificates";
    const struct {
        const char* name;
        bool tlsListener;
        bool tls;
        std::filesystem::path cafile;
        std::string detail;  // how it begins
    } cases[] = {
        {"TLS to a plain listener", false, true, certs->ca, "TLS handshake failed: "},
        {"plain to a TLS listener", true, false, "",
         "the broker closed the connection before answering (does its listener want TLS?)"},
        {"a broker certificate from another authority", true, true, certs->otherCa,
         "certificate not trusted: the broker's certificate does not verify against " +
             certs->otherCa.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reconfigures and restarts the one broker, either plain or with the TLS
        // listener options.
        mosquitto.configure("allow_anonymous true\n" +
                            (c.tlsListener ? certs->listenerOptions() : ""));
        ASSERT_TRUE(mosquitto.start());
        auto o = options(mosquitto.port());
        o.answerTimeout = 10s;  // the listener's own answer comes long before
        o.tls = c.tls;
        o.cafile = c.cafile.string();
        korva::testing::StderrCapture log(dir_ / "stderr.txt");
        // Connections from earlier cases are in the same log, so attempts are counted from here.
        const auto before = connectionsAt(mosquitto);
        {
            Subscriber subscriber(o, *lab_);
            EXPECT_TRUE(eventually([&] {
                // Only the start is compared, since the TLS handshake detail continues with the
                // library's own message.
                return broker()["detail"].get<std::string>().starts_with(c.detail);
            })) << broker().dump();
            EXPECT_EQ(broker()["connected"], false);
            // Tried again and again, it says so once.
            const std::string line = "korva-lab: broker not connected: " + c.detail;
            // At least three fresh connections show that retries went on after the first failure.
            EXPECT_TRUE(eventually([&] { return connectionsAt(mosquitto) >= before + 3; }))
                << connectionsAt(mosquitto) - before << " attempts";
            // Checked while the subscriber still runs, after several attempts have failed alike.
            EXPECT_EQ(occurrences(log.peek(), line), 1u) << log.peek();
        }
    }
}

}  // namespace
}  // namespace korva::lab
