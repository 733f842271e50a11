#include "subscriber.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "lab.h"

namespace korva::lab {

namespace {
constexpr const char* kTopics[] = {"korva/+/status", "korva/+/runs"};
}

Subscriber::Subscriber(const BrokerOptions& options, Lab& lab) : lab_(lab) {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    mosq_ = mosquitto_new(options.clientId.c_str(), false, this);
    if (!mosq_) throw std::runtime_error("cannot create the MQTT client");
    mosquitto_connect_callback_set(mosq_, &Subscriber::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &Subscriber::onDisconnect);
    mosquitto_message_callback_set(mosq_, &Subscriber::onMessage);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_reconnect_delay_set(mosq_, options.firstRetrySeconds, options.lastRetrySeconds, true);
    int rc = MOSQ_ERR_SUCCESS;
    if (!options.username.empty())
        rc = mosquitto_username_pw_set(
            mosq_, options.username.c_str(),
            options.password.empty() ? nullptr : options.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && options.tls) {
        const char* capath = options.cafile.empty() ? "/etc/ssl/certs" : nullptr;
        rc = mosquitto_tls_set(mosq_, options.cafile.empty() ? nullptr : options.cafile.c_str(),
                               capath, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        const std::string why = mosquitto_strerror(rc);
        mosquitto_destroy(mosq_);
        throw std::runtime_error("the broker settings cannot be used: " + why);
    }
    // A first failure (no such host yet, nothing listening) is retried by the loop.
    rc = mosquitto_connect_async(mosq_, options.host.c_str(), options.port,
                                 options.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        lab_.setBroker(false, rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        throw std::runtime_error(std::string("cannot start the MQTT client: ") +
                                 mosquitto_strerror(rc));
    }
}

Subscriber::~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void Subscriber::onConnect(mosquitto* mosq, void* self, int rc) {
    auto& me = *static_cast<Subscriber*>(self);
    if (rc != 0) {
        me.refusal_ = mosquitto_connack_string(rc);
        me.lab_.setBroker(false, me.refusal_);
        return;
    }
    me.refusal_.clear();
    for (const char* topic : kTopics) mosquitto_subscribe(mosq, nullptr, topic, 1);
    me.lab_.setBroker(true, "connected");
}

void Subscriber::onDisconnect(mosquitto*, void* self, int rc) {
    auto& me = *static_cast<Subscriber*>(self);
    if (!me.refusal_.empty()) return;
    me.lab_.setBroker(false, rc == 0 ? "disconnected" : "connection lost");
}

void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& me = *static_cast<Subscriber*>(self);
    if (!message || !message->topic) return;
    const std::string_view payload(
        static_cast<const char*>(message->payload),
        message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0);
    me.lab_.onMessage(message->topic, payload, nowMs(), message->retain);
}

}  // namespace korva::lab
