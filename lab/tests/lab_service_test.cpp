// korva-lab against a real mosquitto on a loopback port, read over HTTP the
// way the page and the exports read it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "event_hub.h"
#include "http_get.h"
#include "lab.h"
#include "mqtt_publish.h"
#include "options.h"
#include "run_store.h"
#include "subscriber.h"
#include "support/mqtt_broker.h"
#include "web_server.h"

namespace korva::lab {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::httpGet;
using testing::publish;

// Real network and real threads: wait for a result, with a generous limit.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    // Polls every 20 ms until the deadline, so a result that comes early ends the wait early
    // rather than at the full limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last check after the deadline, so a result that arrives during the final sleep still
    // counts.
    return done();
}

// Builds the JSON a saw publishes on its runs topic, with the start also used as the end. Only
// `slices_done` varies; `kerf` is null, so the CSV test below expects an empty field for it.
std::string runPayload(const std::string& started, int done) {
    return json{{"started", started},  {"ended", started},      {"outcome", "finished"},
                {"shape", "block"},    {"length", 20},          {"width", 50},
                {"cut_width", 0.8},    {"kerf", nullptr},       {"slices_planned", 5},
                {"slices_done", done}, {"port", "/dev/ttyUSB0"}}
        .dump();
}

// A start `days` ago, as a saw in UTC would write it.
std::string isoNowMinusDays(int days) {
    // Steps back whole days of 86400 seconds each, so days = 2 gives a start 172800 seconds ago.
    // `gmtime_r` gives the UTC fields, which is why the offset is written as a fixed +00:00.
    const std::time_t at = std::time(nullptr) - days * 86400;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

// Each test gets its own data folder, broker, store, lab, web server on a free port and a
// subscriber that is already connected. A test can read the lab over HTTP through `get` and `saw`,
// or directly through the members.
class LabService : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korva-lab-svc-XXXXXX";
        // `mkdtemp` fills in the X's of `pattern` in place and creates the folder. `TearDown`
        // removes it again.
        dir_ = ::mkdtemp(pattern);
        ASSERT_TRUE(broker_.start());
        store_ = std::make_unique<RunStore>(dir_ / "runs.sqlite");
        lab_ = std::make_unique<Lab>(*store_, hub_);
        // Writing is started before the subscriber exists, so runs that arrive early already have
        // a writer.
        lab_->startWriting(std::chrono::milliseconds(50));
        web_ = std::make_unique<WebServer>(*lab_);
        // Port 0 lets the system choose a free port. `bind` returns the one it chose, and every
        // HTTP request in the tests goes to it.
        port_ = web_->bind("127.0.0.1", 0);
        ASSERT_GT(port_, 0);
        // `serve` blocks, so it runs on its own thread until `TearDown` calls `stop` and joins it.
        serving_ = std::thread([this] { web_->serve(); });
        // The subscriber comes last, so the lab and the web server exist before any message can
        // arrive.
        startSubscriber();
    }
    void TearDown() override {
        // The subscriber is dropped first so no message reaches the lab while the server is
        // stopped. The folder is removed only after the serving thread has ended.
        subscriber_.reset();
        web_->stop();
        serving_.join();
        std::filesystem::remove_all(dir_);
    }
    void startSubscriber() {
        BrokerOptions options;
        options.host = "127.0.0.1";
        options.port = broker_.port();
        // The client id depends only on the process, so a subscriber started again in the same
        // test uses the same id. The tests use that to find the session still held at the broker.
        options.clientId = "korva-lab-test-" + std::to_string(::getpid());
        // Both retry delays are 200 ms, so a reconnect after the broker restarts happens well
        // within the 15 s wait.
        options.firstRetry = 200ms;
        options.lastRetry = 200ms;
        subscriber_ = std::make_unique<Subscriber>(options, *lab_);
        // Connection is confirmed the way a page sees it, through /api/health, not through the
        // subscriber object.
        ASSERT_TRUE(brokerConnected(true));
    }
    bool brokerConnected(bool up) {
        // Polls until the health report's `broker.connected` equals `up`. A request that fails or
        // returns bad JSON simply compares unequal.
        return eventually([&] { return get("/api/health")["broker"]["connected"] == up; });
    }
    json get(const std::string& path) {
        const auto response = httpGet(port_, path);
        // A failed request, a status other than 200 and unparsable text all give a null or
        // discarded value. Checks built on it therefore fail or keep polling instead of throwing.
        if (!response || response->status != 200) return json();
        return json::parse(response->body, nullptr, false);
    }
    json saw(const std::string& machine) {
        // Iterating a null result visits nothing, so an unreachable server also ends in a null
        // return.
        for (const auto& s : get("/api/saws"))
            if (s["machine"] == machine) return s;
        return json();
    }

    std::filesystem::path dir_;
    korva::testing::MqttBroker broker_;
    EventHub hub_{8, 256};
    std::unique_ptr<RunStore> store_;
    std::unique_ptr<Lab> lab_;
    std::unique_ptr<WebServer> web_;
    std::unique_ptr<Subscriber> subscriber_;
    std::thread serving_;
    int port_ = 0;
};

TEST_F(LabService, StatusesAndRunsAreServedAsJsonCsvAndWithTheirPolicy) {
    const int port = broker_.port();
    ASSERT_TRUE(publish(
        port, "korva/saw-b/status",
        R"({"state":"running","controller":"silent","slice":2,"slices":5,"seconds_left":754,"x":10.5,"y":1.6,"z":-0.4,"time":"2024-05-01T12:00:00.250Z"})",
        true));
    ASSERT_TRUE(
        publish(port, "korva/saw-a/status", R"({"state":"idle","controller":"answering"})", true));
    // Waits until both saws are listed, then reads the list once more so the checks all see the
    // same snapshot.
    ASSERT_TRUE(eventually([&] { return get("/api/saws").size() == 2; }));
    const auto saws = get("/api/saws");
    // saw-a is first although it was published second.
    EXPECT_EQ(saws[0]["machine"], "saw-a");
    EXPECT_EQ(saws[1]["state"], "running");
    EXPECT_EQ(saws[1]["controller"], "silent");
    EXPECT_EQ(saws[1]["seconds_left"], 754);
    EXPECT_EQ(saws[1]["z"], -0.4);

    // A recent run (the list shows 30 days) and an old one (only in the export).
    const std::string recent = isoNowMinusDays(2);
    ASSERT_TRUE(publish(port, "korva/saw-a/runs", runPayload(recent, 3)));
    ASSERT_TRUE(publish(port, "korva/saw-a/runs", runPayload("2020-01-02T09:00:00+01:00", 5)));
    // Both runs must be stored before the list is read; otherwise the single recent row could come
    // from timing rather than from the 30-day filter.
    ASSERT_TRUE(eventually([&] { return get("/api/health")["runs_stored"] == 2; }));
    const auto runs = get("/api/runs")["runs"];
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["machine"], "saw-a");
    EXPECT_EQ(runs[0]["started"], recent);
    EXPECT_EQ(runs[0]["slices_done"], 3);
    // 3660 days reaches back far enough to include the old run.
    EXPECT_EQ(get("/api/runs?days=3660")["runs"].size(), 2u);

    const auto csv = httpGet(port_, "/runs.csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->header("content-type"), "text/csv; charset=utf-8");
    // `rfind` with position 0 can only match at the start, so this checks the header line's
    // prefix.
    EXPECT_EQ(csv->body.rfind("Machine,Start,End,Outcome,", 0), 0u);
    // Rows are separated by CRLF. After `block,20,50,0.8` the null `kerf` shows as an empty field.
    EXPECT_NE(csv->body.find("\r\nsaw-a," + recent + "," + recent + ",finished,block,20,50,0.8,,"),
              std::string::npos);
    EXPECT_NE(csv->body.find("\r\nsaw-a,2020-01-02T09:00:00+01:00,"), std::string::npos);

    // The HTML pages, the script and the API all must carry a policy that allows only same-origin
    // scripts and styles and nothing inline.
    for (const char* path : {"/", "/history", "/static/lab.js", "/api/saws"}) {
        const auto response = httpGet(port_, path);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, 200) << path;
        const auto policy = response->header("content-security-policy");
        EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << path;
        EXPECT_NE(policy.find("style-src 'self'"), std::string::npos) << path;
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << path;
    }
    // A missing static file gets 404, not the page.
    EXPECT_EQ(httpGet(port_, "/static/nothing.js")->status, 404);
}

TEST_F(LabService, RunsSentWhileItWasAwayArriveOnceAfterItsReturn) {
    const int port = broker_.port();
    ASSERT_TRUE(publish(port, "korva/saw-a/runs", runPayload("2025-03-14T09:00:00+01:00", 1)));
    // Waits for the first run to be stored, so it counts as delivered before the subscriber goes
    // away.
    ASSERT_TRUE(eventually([&] { return store_->count() == 1; }));

    // Runs published from here on can only reach the store through what the broker holds for the
    // same client id.
    subscriber_.reset();  // korva-lab stops; the broker keeps its session
    ASSERT_TRUE(publish(port, "korva/saw-a/runs", runPayload("2025-03-14T09:30:00+01:00", 2)));
    ASSERT_TRUE(publish(port, "korva/saw-b/runs", runPayload("2025-03-14T09:30:00+01:00", 3)));
    // The saw sends one run again (its own retry): it is kept once.
    ASSERT_TRUE(publish(port, "korva/saw-a/runs", runPayload("2025-03-14T09:00:00+01:00", 1)));
    startSubscriber();
    // Three distinct runs are expected. The resent 09:00 run from saw-a matches the stored one on
    // machine and start.
    ASSERT_TRUE(eventually([&] { return store_->count() == 3; }));
    // Waiting to reach 3 is not enough: the sleep and second check catch a duplicate that arrives
    // late.
    std::this_thread::sleep_for(300ms);  // nothing more is on its way
    EXPECT_EQ(store_->count(), 3);
    EXPECT_EQ(get("/api/runs?days=3660")["runs"].size(), 3u);
}

// Of the five messages before the last, 17 × 1024 = 17408 bytes counts as oversize. The cut-off
// JSON and the run with a numeric `started` count as malformed, and "melting" counts as an unknown
// state.
TEST_F(LabService, BadMessagesAreCountedAndIgnoredAndTheServiceKeepsGoing) {
    const int port = broker_.port();
    ASSERT_TRUE(publish(port, "korva/saw-a/status", R"({"state":"idle"})"));
    ASSERT_TRUE(publish(port, "korva/saw-a/status", std::string(17 * 1024, 'x')));
    ASSERT_TRUE(publish(port, "korva/saw-a/status", "{\"state\":"));
    ASSERT_TRUE(publish(port, "korva/saw-a/status", R"({"state":"melting"})"));
    ASSERT_TRUE(publish(port, "korva/saw-a/runs", R"({"started":1})"));
    ASSERT_TRUE(publish(port, "korva/saw-a/status", R"({"state":"paused"})"));
    // The final valid status is the marker: once it shows, the bad messages before it have been
    // handled.
    ASSERT_TRUE(eventually([&] { return saw("saw-a")["state"] == "paused"; }));
    const auto health = get("/api/health");
    EXPECT_EQ(health["ignored"]["oversize"], 1);
    EXPECT_EQ(health["ignored"]["malformed"], 2);
    EXPECT_EQ(health["ignored"]["unknown_state"], 1);
    // The bad messages create no extra machine; only saw-a is known.
    EXPECT_EQ(health["machines"], 1);
}

TEST_F(LabService, TheLiveStreamSendsTheLabThenEachChangeAndTellsOfTheBroker) {
    const int port = broker_.port();
    ASSERT_TRUE(publish(port, "korva/saw-a/status", R"({"state":"idle"})", true));
    ASSERT_TRUE(eventually([&] { return saw("saw-a")["state"] == "idle"; }));

    std::mutex mutex;
    std::string received;
    std::atomic<bool> stop{false};
    // The 200 ms passed here is the receive limit mentioned in the reader below. It lets the
    // reader wake up and see `stop`.
    const int fd = testing::connectLoopback(port_, 200ms);
    ASSERT_GE(fd, 0);
    // A raw HTTP request, so the test reads the event stream exactly as sent, without a client
    // that parses it.
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::thread reader([&] {
        char chunk[4096];
        while (!stop.load()) {
            const auto got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got == 0) break;
            if (got < 0) continue;  // the receive limit: look at `stop` again
            // The reader appends under the mutex because `has` reads the same string from the test
            // thread.
            std::lock_guard lock(mutex);
            received.append(chunk, static_cast<std::size_t>(got));
        }
    });
    // Searches all text received so far, so it does not matter which read delivered an event.
    auto has = [&](const std::string& text) {
        return eventually([&] {
            std::lock_guard lock(mutex);
            return received.find(text) != std::string::npos;
        });
    };
    // The stream opens with a snapshot that starts with the broker's state, followed by the saws.
    EXPECT_TRUE(has("event: snapshot\ndata: {\"broker\":{\"connected\":true"));
    EXPECT_TRUE(has("\"state\":\"idle\""));
    ASSERT_TRUE(publish(port, "korva/saw-a/status", R"({"state":"running","slice":1,"slices":3})"));
    // A status change arrives as a `saw` event whose data starts with the attention key.
    EXPECT_TRUE(has("event: saw\ndata: {\"attention\":{\"key\":\"running\""));
    EXPECT_TRUE(has("\"state\":\"running\""));

    // The broker goes away: the page is told, the lab is kept, and it comes back.
    broker_.stop();
    EXPECT_TRUE(has("event: broker\ndata: {\"connected\":false"));
    EXPECT_EQ(saw("saw-a")["state"], "running");
    ASSERT_TRUE(broker_.start());
    // Reconnection relies on the subscriber's 200 ms retry.
    EXPECT_TRUE(brokerConnected(true));
    EXPECT_TRUE(has("event: broker\ndata: {\"connected\":true"));

    // The reader is stopped before the socket is closed. The client count of 1 then shows the
    // stream is still registered while the socket is open.
    stop = true;
    reader.join();
    EXPECT_EQ(hub_.clients(), 1u);
    // The page closes: its stream ends at once, without waiting for a change.
    ::close(fd);
    EXPECT_TRUE(eventually([&] { return hub_.clients() == 0; }));
}

// `count` runs a minute apart from three saws, each numbering its own.
std::vector<std::pair<std::string, std::string>> numberedRuns(int count) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < count; ++i) {
        const std::time_t at = 1'741'000'000 + i * 60;
        std::tm utc{};
        gmtime_r(&at, &utc);
        char started[32];
        std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
        auto run = json::parse(runPayload(started, 1));
        run["seq"] = i / 3 + 1;
        out.emplace_back("korva/saw-" + std::to_string(i % 3) + "/runs", run.dump());
    }
    return out;
}

TEST_F(LabService, RunsWaitingAtTheBrokerWithItsDocumentedSettingsAllArriveOnce) {
    // The broker as the README and the package's example set it up.
    std::ifstream example(KORVA_LAB_SOURCE_DIR "/mosquitto-korva-lab.conf");
    // Reads the whole file into one string.
    const std::string settings((std::istreambuf_iterator<char>(example)), {});
    // The file must set a queue limit, or the test would not exercise the documented settings.
    ASSERT_NE(settings.find("max_queued_messages"), std::string::npos);
    subscriber_.reset();
    broker_.stop();
    // The broker is restarted with the documented settings plus anonymous access for the test
    // clients.
    broker_.configure("allow_anonymous true\n" + settings);
    ASSERT_TRUE(broker_.start());
    // Connecting once creates the session at the broker. Dropping it right away makes every run
    // below wait in the broker's queue.
    startSubscriber();  // the session exists at the broker
    subscriber_.reset();

    const int count = 3000;
    auto runs = numberedRuns(count);
    // The first 20 runs are appended again: 3020 messages, 3000 distinct runs.
    runs.insert(runs.end(), runs.begin(), runs.begin() + 20);  // some twice
    ASSERT_TRUE(testing::publishMany(broker_.port(), runs));
    startSubscriber();
    // A larger limit for 3000 messages. On failure it prints how many arrived.
    EXPECT_TRUE(eventually([&] { return store_->count() == count; }, 60s)) << store_->count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(store_->count(), count);
    // No gaps are reported because each saw's numbers have no holes.
    EXPECT_EQ(get("/api/health")["gaps"], json::array());
}

TEST_F(LabService, RunsThatFindTheDiskFullAreKeptAndStoredWhenSpaceReturns) {
    const int port = broker_.port();
    ASSERT_TRUE(publish(port, "korva/saw-a/runs", runPayload("2025-03-14T09:00:00+01:00", 1)));
    ASSERT_TRUE(eventually([&] { return store_->count() == 1; }));

    // The disk is full: no file of this process may grow past its first byte.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit full = before;
    // The limit applies to the whole test process, so every store write that grows a file fails.
    full.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    auto runs = numberedRuns(300);
    ASSERT_TRUE(testing::publishMany(port, runs));
    // All 300 runs must be held as waiting and more than one store attempt must have failed, so
    // the writer keeps retrying.
    const bool refused = eventually([&] {
        const auto health = lab_->health();
        return health["runs_waiting"] == 300 && health["store_failures"] > 1;
    });
    // Health is read before the limit is lifted, and the limit is restored before any ASSERT. That
    // way a failed assertion cannot leave the process unable to grow files.
    const auto during = lab_->health();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(refused) << during.dump();
    EXPECT_TRUE(during["store_problem"].is_string());
    EXPECT_EQ(store_->count(), 1);

    // Space again: every one is stored, none twice.
    EXPECT_TRUE(eventually([&] { return store_->count() == 301; }));
    const auto after = get("/api/health");
    EXPECT_EQ(after["runs_waiting"], 0);
    EXPECT_TRUE(after["store_problem"].is_null());
    EXPECT_EQ(after["runs_dropped"], 0);
}

TEST(LabServiceLogin, LogsInWithThePasswordFileAndSaysWhyAWrongOneIsRefused) {
    korva::testing::MqttBroker broker;
    const auto passwords = broker.dir() / "passwords";
    // Creates a password file for user lab. The quotes keep the space inside the password.
    const std::string make = "mosquitto_passwd -b -c " + passwords.string() + " lab 'pass word'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    broker.configure("allow_anonymous false\npassword_file " + passwords.string() + "\n");
    ASSERT_TRUE(broker.start());
    const auto pw = broker.dir() / "lab.pw";
    // The password file ends with a newline, yet the login below still succeeds with "pass word".
    // The file's mode is set to owner-only.
    std::ofstream(pw) << "pass word\n";
    ::chmod(pw.c_str(), 0600);

    // The options come from the same parsing the command line uses. The second argument is a
    // lookup that returns an empty string for every name.
    auto parsed =
        parseOptions({"--broker", "127.0.0.1:" + std::to_string(broker.port()), "--data",
                      broker.dir().string(), "--username", "lab", "--password-file", pw.string()},
                     [](const char*) { return std::string(); });
    // On success the result holds `Options`.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    auto options = std::get<Options>(parsed).broker;
    options.lastRetry = 200ms;

    RunStore store(broker.dir() / "runs.sqlite");
    EventHub hub(4, 64);
    // Each pass gets a fresh lab but shares the store and hub. Different client-id suffixes keep
    // the two logins apart at the broker.
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right password" : "wrong password");
        Lab lab(store, hub);
        auto login = options;
        if (!right) login.password = "wrong";
        login.clientId += right ? "-a" : "-b";
        Subscriber subscriber(login, lab);
        if (right) {
            ASSERT_TRUE(eventually([&] { return lab.health()["broker"]["connected"] == true; }));
            // Anonymous access is off, so the test publisher must log in too.
            ASSERT_TRUE(publish(broker.port(), "korva/saw-a/status", R"({"state":"idle"})", true, 1,
                                "lab", "pass word"));
            EXPECT_TRUE(eventually([&] { return lab.saws().size() == 1; }));
        } else {
            // The refusal reason from the broker must appear in the health detail, and not only as
            // a failed connection.
            EXPECT_TRUE(eventually([&] {
                return lab.health()["broker"]["detail"].get<std::string>().find("not authorised") !=
                       std::string::npos;
            }));
            EXPECT_EQ(lab.health()["broker"]["connected"], false);
            // A refused subscriber gets no messages, so no saw appears.
            EXPECT_TRUE(lab.saws().empty());
        }
    }
}

}  // namespace
}  // namespace korva::lab
