#pragma once
// The broker side: one libmosquitto client on its own thread, subscribed to
// every saw's status and runs at QoS 1 in a persistent session, so runs
// published while korva-lab was away arrive when it is back. It reconnects
// by itself, waiting longer after each failure.
#include <string>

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
    unsigned firstRetrySeconds = 1;
    unsigned lastRetrySeconds = 30;
};

class Subscriber {
  public:
    // Starts connecting at once; throws std::runtime_error when the options
    // cannot be used at all (a bad CA file, no memory).
    Subscriber(const BrokerOptions& options, Lab& lab);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

  private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

    Lab& lab_;
    mosquitto* mosq_ = nullptr;
    // Why the broker refused the last attempt; kept over the disconnection
    // that follows it. Only the client's thread touches it.
    std::string refusal_;
};

}  // namespace korva::lab
