#pragma once
// The broker side: one libmosquitto client on a thread of its own,
// subscribed to every saw's status and runs at QoS 1 in a persistent session,
// so runs published while korva-lab was away arrive when it is back. It
// reconnects by itself, waiting longer after each failure, and gives up an
// attempt the broker does not answer in time.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fleet/tls_trouble.h"

struct mosquitto;
struct mosquitto_message;

namespace korva::lab {

class Lab;

struct BrokerOptions {
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
    std::string cafile;  // empty with tls: the system's certificates
    std::string username;
    std::string password;
    std::string clientId;  // fixed, so the broker keeps the session
    int keepAliveSeconds = 30;
    // The wait before the next attempt: doubled after each failure up to
    // the last, and back to the first once the broker has accepted us.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds lastRetry{30000};
    // From the start of an attempt to the broker's CONNACK. Something that
    // accepts the connection and then says nothing (TLS to a plain listener,
    // a hung broker) would otherwise hold the attempt for ever.
    std::chrono::milliseconds answerTimeout{10000};
};

class Subscriber {
  public:
    // Starts connecting at once, on its own thread; throws std::runtime_error
    // when the options cannot be used at all (a bad CA file, no memory).
    Subscriber(const BrokerOptions& options, Lab& lab);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

  private:
    struct Destroy {
        void operator()(mosquitto* mosq) const;
    };
    struct Wake {
        Wake();
        ~Wake();
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;
        void nudge() const;
        void drain() const;
        int fd;
    };

    void run();
    // One connection from its attempt to its end; true when the broker
    // accepted it.
    bool connection();
    // Waits `delay`, or less when the subscriber is stopped.
    void pause(std::chrono::milliseconds delay) const;
    std::string noAnswer(int fd) const;
    std::string failure(bool accepted, int rc, int savedErrno) const;

    static void onConnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onLog(mosquitto*, void* self, int level, const char* line);

    const BrokerOptions options_;
    Lab& lab_;
    std::unique_ptr<mosquitto, Destroy> mosq_;
    Wake wake_;
    std::atomic<bool> stopping_{false};
    // Of the current attempt; only the client's thread touches them.
    int connack_ = -1;       // the broker's answer, -1 while none came
    int subscribeMid_ = -1;  // the SUBSCRIBE whose answer makes the lab connected
    fleet::TlsFailure tls_;
    std::thread thread_;
};

}  // namespace korva::lab
