/*
 * Test helpers around a local mosquitto broker. `MqttBroker` reserves a loopback port and a temp
 * folder. `start` writes a config there and forks the broker, then treats it as ready once the
 * port accepts a connection. `MqttWatcher` is a libmosquitto client that subscribes on each
 * connect and stores incoming messages under a mutex, with a condition variable for waiters on the
 * client's network thread. `makeCertificates` builds a CA-signed broker certificate by running
 * openssl. `retainedContaining` polls with a new watcher each round to read a topic's retained
 * message.
 */
#include "support/mqtt_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#ifndef KORVA_MOSQUITTO_PATH
// The broker path can be set at build time; this is the fallback.
#define KORVA_MOSQUITTO_PATH "/usr/sbin/mosquitto"
#endif

namespace korva::testing {

using Clock = std::chrono::steady_clock;

// Binding to port 0 lets the kernel pick a free port, which `getsockname` then reads back before
// the socket is closed.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string TestCertificates::listenerOptions() const {
    return "certfile " + cert.string() + "\nkeyfile " + key.string() + "\n";
}

std::optional<TestCertificates> makeCertificates(const std::filesystem::path& dir,
                                                 const std::string& host) {
    std::filesystem::create_directories(dir);
    TestCertificates c{dir / "ca.pem", dir / "other-ca.pem", dir / "broker.key",
                       dir / "broker.pem"};
    const bool ip = host.find_first_not_of("0123456789.") == std::string::npos;
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before openssl reads it.
        std::ofstream(dir / "broker.ext")
            << "subjectAltName=" << (ip ? "IP:" : "DNS:") << host << "\n";
    }
    // Elliptic-curve keys: made in milliseconds.
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string d = dir.string() + "/";
    // Makes two self-signed CAs, then a broker key and CSR, and signs the CSR with the first CA
    // using the SAN file.
    const std::string commands[] = {
        "openssl req -x509" + key + " -keyout " + d + "ca.key -out " + c.ca.string() +
            " -days 2 -subj /CN=Lab-CA",
        "openssl req -x509" + key + " -keyout " + d + "other-ca.key -out " + c.otherCa.string() +
            " -days 2 -subj /CN=Other-CA",
        "openssl req" + key + " -keyout " + c.key.string() + " -out " + d +
            "broker.csr -subj /CN=" + host,
        "openssl x509 -req -in " + d + "broker.csr -CA " + c.ca.string() + " -CAkey " + d +
            "ca.key -CAcreateserial -days 2 -extfile " + d + "broker.ext -out " + c.cert.string(),
    };
    for (const std::string& command : commands) {
        // Output is discarded; the first failing command ends the run with nullopt.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
    }
    return c;
}

namespace {
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}
}  // namespace

// A failed `socket` makes `connect` fail too, so the result is false.
bool acceptsOnLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The port is chosen once and kept across restarts of the broker.
MqttBroker::MqttBroker(std::string extraConfig)
    : extraConfig_(std::move(extraConfig)), port_(freeLoopbackPort()) {
    char pattern[] = "/tmp/korva-broker-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
}

MqttBroker::~MqttBroker() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool MqttBroker::start() {
    // A broker already running is stopped before a new one starts.
    stop();
    const auto config = dir_ / "mosquitto.conf";
    {
        std::ofstream out(config);
        // `extraConfig_` is appended verbatim, so it must end in a newline or the following "user"
        // line joins its last line.
        out << "listener " << port_ << " 127.0.0.1\n" << extraConfig_;
        // Started as root it would change to the "mosquitto" user, who cannot
        // read the test's folder: stay who we are.
        if (const passwd* me = ::getpwuid(::geteuid())) out << "user " << me->pw_name << "\n";
    }
    const std::string log = (dir_ / "broker.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Append mode keeps the output of earlier starts in the same log.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(KORVA_MOSQUITTO_PATH, "mosquitto", "-c", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        if (acceptsOnLoopback(port_)) return true;
        int status = 0;
        // A broker that exits before accepting is reaped and reported as failed.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout `pid_` is kept, so `stop` or the destructor still terminates the process.
    return false;
}

void MqttBroker::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

MqttWatcher::MqttWatcher(int port, const std::string& topic, Options options) : topic_(topic) {
    initLibrary();
    // An empty client id gets a library-chosen id with a clean session; a given id keeps its
    // session on the broker.
    const bool clean = options.clientId.empty();
    mosq_ = mosquitto_new(clean ? nullptr : options.clientId.c_str(), clean, this);
    mosquitto_connect_callback_set(mosq_, &MqttWatcher::onConnect);
    mosquitto_subscribe_callback_set(mosq_, &MqttWatcher::onSubscribe);
    mosquitto_message_callback_set(mosq_, &MqttWatcher::onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    if (!options.username.empty())
        mosquitto_username_pw_set(mosq_, options.username.c_str(), options.password.c_str());
    if (!options.cafile.empty())
        mosquitto_tls_set(mosq_, options.cafile.c_str(), nullptr, nullptr, nullptr, nullptr);
    // Callbacks run on the loop thread started next, which is why every shared field is accessed
    // under `mutex_`.
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 10);
    mosquitto_loop_start(mosq_);
}

MqttWatcher::~MqttWatcher() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void MqttWatcher::onConnect(mosquitto* mosq, void* self, int rc) {
    auto* watcher = static_cast<MqttWatcher*>(self);
    // Subscribing on every successful connect renews the subscription after a reconnect; QoS is 1.
    if (rc == 0) mosquitto_subscribe(mosq, nullptr, watcher->topic_.c_str(), 1);
}

void MqttWatcher::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* watcher = static_cast<MqttWatcher*>(self);
    std::lock_guard lock(watcher->mutex_);
    // `subscribed_` is never reset, so it stays true after a later reconnect.
    watcher->subscribed_ = true;
    watcher->changed_.notify_all();
}

void MqttWatcher::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* watcher = static_cast<MqttWatcher*>(self);
    std::lock_guard lock(watcher->mutex_);
    // The payload is copied with its explicit length, as MQTT payloads need not end in a zero
    // byte.
    watcher->messages_.push_back({message->topic,
                                  std::string(static_cast<const char*>(message->payload),
                                              static_cast<std::size_t>(message->payloadlen)),
                                  message->retain});
    watcher->changed_.notify_all();
}

bool MqttWatcher::subscribed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns false if the limit passes before a subscription is acknowledged.
    return changed_.wait_for(lock, limit, [this] { return subscribed_; });
}

std::optional<MqttMessage> MqttWatcher::waitFor(const std::string& needle,
                                                std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<MqttMessage> found;
    // An empty needle matches any message; the earliest stored match is returned.
    changed_.wait_for(lock, limit, [&] {
        for (const auto& message : messages_) {
            if (message.payload.find(needle) != std::string::npos) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<MqttMessage> MqttWatcher::messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::optional<std::string> retainedContaining(int port, const std::string& topic,
                                              const std::string& needle,
                                              std::chrono::milliseconds limit,
                                              MqttWatcher::Options options) {
    const auto until = Clock::now() + limit;
    std::string last;
    do {
        // A new watcher each round is needed, as the retained message is only delivered right
        // after subscribing.
        MqttWatcher watcher(port, topic, options);
        if (watcher.subscribed(std::chrono::milliseconds(2000))) {
            // The broker sends what it retains right after the subscription.
            if (auto message = watcher.waitFor("", std::chrono::milliseconds(200));
                message && message->retained) {
                last = message->payload;
                if (last.find(needle) != std::string::npos) return last;
            }
        }
        // Pauses between rounds until the limit passes; at least one round always runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < until);
    return std::nullopt;
}

}  // namespace korva::testing
