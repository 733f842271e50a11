/*
 * Stands in for a saw publishing to the loopback broker. Each call makes its own libmosquitto
 * client, connects, publishes, and then drives the client's network loop by hand until the publish
 * callback reports that the broker took every message, or a time limit passes. The callback writes
 * to a flag or counter given to mosquitto_new as user data; it lives on the call's stack and is
 * only touched while the loop runs inside the call. Every client that was created is disconnected
 * and destroyed before returning.
 */
#include "mqtt_publish.h"

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace korva::lab::testing {

bool publish(int port, const std::string& topic, const std::string& payload, bool retain, int qos,
             const std::string& username, const std::string& password) {
    // mosquitto_lib_init runs once per process from this function, however many tests publish.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    std::atomic<bool> done{false};
    // A null id with a clean session lets the library make up the client id.
    mosquitto* mosq = mosquitto_new(nullptr, true, &done);
    if (!mosq) return false;
    mosquitto_publish_callback_set(mosq, [](mosquitto*, void* flag, int) {
        static_cast<std::atomic<bool>*>(flag)->store(true);
    });
    if (!username.empty()) mosquitto_username_pw_set(mosq, username.c_str(), password.c_str());
    bool ok = mosquitto_connect(mosq, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS &&
              mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass handles at most one packet and waits up to 50 ms. At QoS 1 the callback fires on
    // the broker's acknowledgement.
    while (ok && !done && std::chrono::steady_clock::now() < limit)
        ok = mosquitto_loop(mosq, 50, 1) == MOSQ_ERR_SUCCESS;
    // False if the ten seconds ran out before the callback fired.
    ok = ok && done;
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    return ok;
}

bool publishMany(int port, const std::vector<std::pair<std::string, std::string>>& messages) {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    std::atomic<std::size_t> acked{0};
    mosquitto* mosq = mosquitto_new(nullptr, true, &acked);
    if (!mosq) return false;
    mosquitto_publish_callback_set(mosq, [](mosquitto*, void* count, int) {
        ++*static_cast<std::atomic<std::size_t>*>(count);
    });
    // Caps the messages waiting for acknowledgement at 100 at a time.
    mosquitto_int_option(mosq, MOSQ_OPT_SEND_MAXIMUM, 100);
    bool ok = mosquitto_connect(mosq, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS;
    for (const auto& [topic, payload] : messages) {
        if (!ok) break;
        // A loop pass with no wait after each publish pushes the message out right away.
        ok = mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), 1, false) == MOSQ_ERR_SUCCESS &&
             mosquitto_loop(mosq, 0, 1) == MOSQ_ERR_SUCCESS;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ok && acked < messages.size() && std::chrono::steady_clock::now() < limit)
        ok = mosquitto_loop(mosq, 50, 1) == MOSQ_ERR_SUCCESS;
    // True only when every message was acknowledged within 60 s.
    ok = ok && acked == messages.size();
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    return ok;
}

}  // namespace korva::lab::testing
