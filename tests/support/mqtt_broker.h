#pragma once
// A real mosquitto broker for the tests, on a free port of 127.0.0.1, and a
// watcher that subscribes to it the way a lab dashboard would.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fleet/fleet_config.h"

struct mosquitto;
struct mosquitto_message;

namespace korva::testing {

int freeLoopbackPort();
// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool acceptsOnLoopback(int port);

// Certificates made with openssl for a broker of the tests that speaks TLS:
// the lab's authority, an authority nobody uses, and the broker's key with a
// certificate signed by the lab's authority and made out to a host name.
struct TestCertificates {
    std::filesystem::path ca, otherCa, key, cert;
    // The listener options that serve them.
    std::string listenerOptions() const;
};
// `host` is an IP address or a DNS name; nothing when openssl fails.
std::optional<TestCertificates> makeCertificates(const std::filesystem::path& dir,
                                                 const std::string& host);

// Settings for a broker of the tests on 127.0.0.1, with short retries.
inline fleet::BrokerSettings localBroker(int port, const std::string& machine) {
    using namespace std::chrono_literals;
    fleet::BrokerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.machine = machine;
    settings.firstRetry = 100ms;
    settings.lastRetry = 400ms;
    return settings;
}

class MqttBroker {
  public:
    // `extraConfig` is added to the broker's configuration (the listener's
    // own options, authentication, persistence).
    explicit MqttBroker(std::string extraConfig = "allow_anonymous true\n");
    ~MqttBroker();

    // Replaces the extra configuration for the next start.
    void configure(std::string extraConfig) { extraConfig_ = std::move(extraConfig); }
    bool start();  // on the same port each time; true once it accepts
    void stop();   // SIGTERM, and waits for it to end
    int port() const { return port_; }
    pid_t pid() const { return pid_; }  // -1 when not running
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::string extraConfig_;
    std::filesystem::path dir_;
    int port_;
    pid_t pid_ = -1;
};

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttWatcher {
  public:
    struct Options {
        std::string clientId;  // empty: a clean session with a random id
        std::string username;
        std::string password;
        std::string cafile;
    };
    MqttWatcher(int port, const std::string& topic, Options options);
    MqttWatcher(int port, const std::string& topic) : MqttWatcher(port, topic, Options{}) {}
    ~MqttWatcher();

    // Waits for the broker's answer to the subscription.
    bool subscribed(std::chrono::milliseconds limit);
    // The first message received whose payload contains `needle`.
    std::optional<MqttMessage> waitFor(const std::string& needle, std::chrono::milliseconds limit);
    std::vector<MqttMessage> messages();

  private:
    static void onConnect(mosquitto*, void*, int);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onMessage(mosquitto*, void*, const mosquitto_message*);

    mosquitto* mosq_ = nullptr;
    std::string topic_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MqttMessage> messages_;
    bool subscribed_ = false;
};

// The newest retained message on `topic` whose payload contains `needle`,
// asked again with a new subscription until it comes or `limit` passes.
std::optional<std::string> retainedContaining(int port, const std::string& topic,
                                              const std::string& needle,
                                              std::chrono::milliseconds limit,
                                              MqttWatcher::Options options = {});

}  // namespace korva::testing
