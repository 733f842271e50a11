// korva-lab: the lab's saws, live in a browser, from the lab's MQTT broker.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "alerts/alert_routes.h"
#include "alerts/alert_service.h"
#include "data_lock.h"
#include "event_hub.h"
#include "lab.h"
#include "options.h"
#include "run_store.h"
#include "subscriber.h"
#include "web_server.h"

namespace {

// Gives an unset variable as the empty string; parseOptions treats an empty XDG_STATE_HOME or HOME
// as absent.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

constexpr std::size_t kStreamQueue = 512;  // changes a page may fall behind

// Old runs leave the history once an hour (and soon after the start), in
// small steps on a thread of its own: the pages never wait for it.
class Pruner {
  public:
    // The thread starts in the constructor. The first prune comes after one minute, and later ones
    // come an hour apart. wait_for returns true only once stopping_ is set, which ends the loop; a
    // timeout returns false and prunes. The lock is dropped while pruning, so the destructor can
    // set the flag meanwhile. The cutoff is in seconds: with keepDays 1096 it lies 94,694,400 s
    // before now. A failed prune is logged and tried again an hour later.
    Pruner(korva::lab::RunStore& store, int keepDays)
        : thread_([this, &store, keepDays] {
              std::unique_lock lock(mutex_);
              auto wait = std::chrono::minutes(1);
              while (!wake_.wait_for(lock, wait, [this] { return stopping_; })) {
                  lock.unlock();
                  try {
                      const auto before =
                          korva::lab::nowMs() / 1000 - std::int64_t{keepDays} * 86400;
                      if (const auto n = store.prune(before); n > 0)
                          std::fprintf(stderr, "korva-lab: %lld runs older than %d days removed\n",
                                       static_cast<long long>(n), keepDays);
                  } catch (const std::exception& e) {
                      std::fprintf(stderr, "korva-lab: old runs not removed: %s\n", e.what());
                  }
                  lock.lock();
                  wait = std::chrono::hours(1);
              }
          }) {}
    // The flag is set under the mutex, so the thread cannot miss it between checking the predicate
    // and going to sleep; join then waits out any prune in progress. main declares the Pruner
    // after the store, so the Pruner is destroyed first and its thread never outlives the store.
    ~Pruner() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

// Exit status: 0 after --help or --version, 2 for bad options, and 1 when listening fails or
// anything during setup throws.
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
    // Blocked before any thread starts: new threads inherit the mask, so SIGTERM and SIGINT reach
    // no thread asynchronously, and only the waiter's sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed connection then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    try {
        std::error_code ec;
        std::filesystem::create_directories(options.data, ec);
        if (ec)
            throw std::runtime_error("cannot make the data folder " + options.data.string() + ": " +
                                     ec.message());
        // Declared first in the block, so it is destroyed last, after every object below.
        DataLock lock(options.data);
        RunStore store(options.data / "runs.sqlite", options.repair);
        // Every connection may be a page: the hub is as big as the server.
        EventHub hub(options.maxConnections, kStreamQueue);
        Lab lab(store, hub);
        lab.startWriting();
        Pruner pruner(store, options.keepDays);
        WebOptions webOptions;
        webOptions.limits.maxConnections = options.maxConnections;
        webOptions.limits.maxPerClient = options.maxPerClient;
        webOptions.allowHosts = options.allowHosts;
        WebServer web(lab, webOptions);
        // A negative port means failure. Otherwise the returned port is used below instead of
        // listenPort, because --listen accepts port 0.
        const int port = web.bind(options.listenAddress, options.listenPort);
        if (port < 0) {
            std::fprintf(stderr, "korva-lab: cannot listen on %s:%d: %s\n",
                         options.listenAddress.c_str(), options.listenPort,
                         web.bindError().c_str());
            return 1;
        }
        const std::string host = options.listenAddress.find(':') == std::string::npos
                                     ? options.listenAddress
                                     : "[" + options.listenAddress + "]";
        // Alerts before the broker: no saw's evaluation goes unseen.
        std::unique_ptr<alerts::AlertService> alertService;
        // Without --alerts the service stays null, and alertRoutes and the routes below are given
        // that null.
        if (options.alerts) {
            alertService = std::make_unique<alerts::AlertService>(
                *options.alerts, options.data / "alerts.sqlite",
                "http://" + host + ":" + std::to_string(port) + "/");
            alertService->start();
            lab.setAlerts(alertService.get());
        }
        for (auto& route : alerts::alertRoutes(alertService.get()))
            web.get(
                route.path,
                [answer = std::move(route.answer)](const HttpRequest& request) {
                    // Query values reach the answer through request.param; its status, body and
                    // content type become the reply, marked never to be cached.
                    const auto got =
                        answer([&](const std::string& name) { return request.param(name); });
                    HttpResponse response = HttpResponse::text(got.status, got.body);
                    response.type = got.contentType;
                    response.headers.emplace_back("Cache-Control", "no-store");
                    return response;
                },
                true);
        // Made only after the alert service is attached to the lab and the routes are added.
        Subscriber subscriber(options.broker, lab);
        std::printf("korva-lab: serving http://%s:%d/ from broker %s:%d\n", host.c_str(), port,
                    options.broker.host.c_str(), options.broker.port);
        std::fflush(stdout);
        // sigwait takes the blocked SIGTERM or SIGINT; stopping the server makes serve() below
        // return.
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
        // Ticks once a second until ending is set. The wait returns as soon as it is notified, so
        // shutdown does not wait out the second.
        std::thread clock([&] {
            std::unique_lock lock(clockMutex);
            while (!clockStop.wait_for(lock, std::chrono::seconds(1), [&] { return ending; }))
                lab.tick(nowMs());
        });
        web.serve();
        // Stopping again covers serve() returning on its own, before any signal.
        web.stop();
        {
            std::lock_guard lock(clockMutex);
            ending = true;
        }
        clockStop.notify_all();
        ::kill(::getpid(), SIGTERM);  // ends the waiter if it is still waiting
        // Both threads must be joined before the block ends: destroying a joinable std::thread
        // calls std::terminate, and both threads use objects destroyed at the block's end.
        waiter.join();
        clock.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-lab: %s\n", e.what());
        return 1;
    }
    return 0;
}
