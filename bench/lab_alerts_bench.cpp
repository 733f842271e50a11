// korva-lab's alerts under a lab's load: 100 saws each publishing its status
// once a second to a real mosquitto, and ten times a second one of them going
// offline. Measured: from the offline status's publish to the webhook's
// arrival at a receiver on loopback (median, p99, worst). Goal: p99 under 1 s.
//   korva_lab_alerts_bench [seconds measured]   (default 30, after 3 s of warm-up)
#include <mosquitto.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "alerts_receivers.h"
#include "support/mqtt_broker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Publishes on topic korva/<name>/status use the names saw-000 up to saw-099.
constexpr int kSaws = 100;
// Ten departures a second. With 100 saws in turn, each saw leaves once every ten seconds.
constexpr auto kDepartureEvery = 100ms;

// Zero-padded to three digits, so 7 gives "saw-007". The same string builds the topic and keys the
// sent map, where it must equal the webhook body's "saw" field.
std::string sawName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "saw-%03d", i);
    return name;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    // std::atoi gives 0 for a non-numeric argument, which leaves no measured time after the
    // warm-up.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    char pattern[] = "/tmp/korva-alerts-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    korva::testing::MqttBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    korva::lab::testing::HookReceiver receiver;
    if (!receiver.up()) return 1;
    std::ofstream(dir / "hook.secret") << "bench\n";
    ::chmod((dir / "hook.secret").c_str(), 0600);
    // Points the hook at the loopback receiver's port. The rule sends went-away events to that
    // hook.
    std::ofstream(dir / "alerts.conf") << "[hook bench]\nurl = http://127.0.0.1:" << receiver.port()
                                       << "/\nsecret_file = hook.secret\n"
                                          "[rule away]\nevents = went-away\nhooks = bench\n";

    // The child runs korva-lab with the temporary broker, data directory and alerts file. It exits
    // with 127 only if execl fails.
    const pid_t lab = ::fork();
    if (lab == 0) {
        const std::string brokerArg = "127.0.0.1:" + std::to_string(broker.port());
        const std::string data = (dir / "data").string(), conf = (dir / "alerts.conf").string();
        ::execl(KORVA_LAB_PATH, "korva-lab", "--broker", brokerArg.c_str(), "--listen",
                "127.0.0.1:0", "--data", data.c_str(), "--alerts", conf.c_str(), nullptr);
        ::_exit(127);
    }

    mosquitto_lib_init();
    mosquitto* client = mosquitto_new("alerts-bench", true, nullptr);
    if (!client || mosquitto_connect(client, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "cannot publish to mosquitto\n");
        return 1;
    }
    // QoS 1, not retained. The return value of mosquitto_publish is ignored.
    auto publish = [&](int saw, const nlohmann::json& status) {
        const std::string topic = "korva/" + sawName(saw) + "/status";
        const std::string text = status.dump();
        mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(text.size()),
                          text.data(), 1, false);
    };
    // The slice field carries the saw's cycle counter, so each return after a departure reports a
    // new slice.
    auto running = [](int cycle) {
        return nlohmann::json{{"state", "running"},
                              {"controller", "answering"},
                              {"slice", cycle},
                              {"slices", 1000000}};
    };
    std::this_thread::sleep_for(1s);  // korva-lab at the broker

    // (saw, cycle) -> when its offline status was published.
    std::map<std::pair<std::string, long long>, Clock::time_point> sent;
    std::vector<int> cycle(kSaws, 0);
    const auto start = Clock::now();
    const auto warm = start + 3s;
    const auto end = warm + std::chrono::seconds(seconds);
    auto nextRound = start;
    auto nextDeparture = start;
    int turn = 0;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        // nextRound advances by whole seconds from the start, so a late wake does not shift the
        // later rounds.
        if (now >= nextRound) {  // every saw once a second
            for (int i = 0; i < kSaws; ++i) publish(i, running(cycle[i]));
            nextRound += 1s;
        }
        if (now >= nextDeparture) {  // one saw goes, and comes back at once
            const int saw = turn++ % kSaws;
            // The time is taken before the publish, so it includes the client's own publish call.
            if (now >= warm) sent[{sawName(saw), cycle[saw]}] = Clock::now();
            publish(saw, {{"state", "offline"}});
            // Incrementing the cycle gives the saw's next departure a new key. Saw 5 departs first
            // as (saw-005, 0), then as (saw-005, 1).
            publish(saw, running(++cycle[saw]));
            nextDeparture += kDepartureEvery;
        }
        // Sleeps until whichever of the round or the departure is due first.
        std::this_thread::sleep_until(std::min(nextRound, nextDeparture));
    }
    std::this_thread::sleep_for(3s);  // the last ones arrive

    std::vector<double> latency;
    const auto received = receiver.received();
    const auto arrivals = receiver.arrivals();
    // received and arrivals are read as parallel lists, entry i of one belonging to entry i of the
    // other. A body that fails to parse, or that has no numeric slice, is skipped. So is a body
    // whose key is absent, such as one from the warm-up.
    for (std::size_t i = 0; i < received.size(); ++i) {
        const auto body = nlohmann::json::parse(received[i].body, nullptr, false);
        if (!body.is_object() || !body["slice"].is_number()) continue;
        const auto it = sent.find({body["saw"].get<std::string>(), body["slice"].get<long long>()});
        if (it != sent.end()) latency.push_back(ms(arrivals[i] - it->second));
    }
    ::kill(lab, SIGTERM);
    ::waitpid(lab, nullptr, 0);
    mosquitto_loop_stop(client, true);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    std::filesystem::remove_all(dir);

    std::sort(latency.begin(), latency.end());
    // Takes the element at floor(q × n), capped at the last one. With 300 latencies, q = 0.99
    // gives index 297 and q = 0.5 gives index 150.
    auto at = [&](double q) {
        return latency.empty() ? 0.0
                               : latency[std::min(latency.size() - 1,
                                                  static_cast<std::size_t>(q * latency.size()))];
    };
    std::printf("korva-lab alerts: %d saws at 1 status/s, a departure every %lld ms, %d s\n", kSaws,
                static_cast<long long>(kDepartureEvery.count()), seconds);
    std::printf("| departures | webhooks matched | median ms | p99 ms | worst ms | goal p99 |\n");
    std::printf("|-----------:|-----------------:|----------:|-------:|---------:|---------:|\n");
    std::printf(
        "| %10zu | %16zu | %9.1f | %6.1f | %8.1f | < 1000 ms %s |\n", sent.size(), latency.size(),
        at(0.5), at(0.99), latency.empty() ? 0.0 : latency.back(),
        !latency.empty() && at(0.99) < 1000 && latency.size() == sent.size() ? "met" : "NOT met");
    // The exit status depends only on every departure being matched. The p99 goal affects only the
    // printed verdict.
    return latency.size() == sent.size() ? 0 : 1;
}
