// korva-lab: the lab's saws, live in a browser, from the lab's MQTT broker.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "event_hub.h"
#include "lab.h"
#include "options.h"
#include "run_store.h"
#include "subscriber.h"
#include "web_server.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

constexpr std::size_t kMaxStreams = 100;   // open pages at once
constexpr std::size_t kStreamQueue = 512;  // changes a page may fall behind

}  // namespace

int main(int argc, char** argv) {
    using namespace korva::lab;
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc), environment);
    if (const auto* show = std::get_if<ShowText>(&parsed)) {
        std::fputs(show->text.c_str(), stdout);
        return 0;
    }
    if (const auto* bad = std::get_if<BadOptions>(&parsed)) {
        std::fprintf(stderr, "korva-lab: %s\n", bad->message.c_str());
        return 2;
    }
    const Options& options = std::get<Options>(parsed);

    // Ended by SIGTERM or SIGINT, taken in order by a thread of our own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        std::error_code ec;
        std::filesystem::create_directories(options.data, ec);
        RunStore store(options.data / "runs.sqlite");
        EventHub hub(kMaxStreams, kStreamQueue);
        Lab lab(store, hub);
        WebServer web(lab);
        const int port = web.bind(options.listenAddress, options.listenPort);
        if (port < 0) {
            std::fprintf(stderr, "korva-lab: cannot listen on %s:%d: %s\n",
                         options.listenAddress.c_str(), options.listenPort,
                         web.bindError().c_str());
            return 1;
        }
        Subscriber subscriber(options.broker, lab);
        const std::string host = options.listenAddress.find(':') == std::string::npos
                                     ? options.listenAddress
                                     : "[" + options.listenAddress + "]";
        std::printf("korva-lab: serving http://%s:%d/ from broker %s:%d\n", host.c_str(), port,
                    options.broker.host.c_str(), options.broker.port);
        std::fflush(stdout);
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            web.stop();
        });
        // Attention that changes with time alone (a long pause, a run about
        // to end) is looked at every second.
        std::mutex clockMutex;
        std::condition_variable clockStop;
        bool ending = false;
        std::thread clock([&] {
            std::unique_lock lock(clockMutex);
            while (!clockStop.wait_for(lock, std::chrono::seconds(1), [&] { return ending; }))
                lab.tick(nowMs());
        });
        web.serve();
        web.stop();
        {
            std::lock_guard lock(clockMutex);
            ending = true;
        }
        clockStop.notify_all();
        ::kill(::getpid(), SIGTERM);  // ends the waiter if it is still waiting
        waiter.join();
        clock.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-lab: %s\n", e.what());
        return 1;
    }
    return 0;
}
