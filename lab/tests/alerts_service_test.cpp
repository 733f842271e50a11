// korva-lab itself with --alerts, a real mosquitto and a real receiver on
// loopback: what it queued survives a SIGKILL and goes out after the restart,
// each once; a faulty alerts file stops it at start with its line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "alerts_receivers.h"
#include "http_get.h"
#include "mqtt_publish.h"
#include "support/mqtt_broker.h"

namespace korva::lab {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Checks every 25 ms until the limit passes (20 s by default), then once more at the end, so a
// condition met right at the deadline still counts.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return done();
}

// korva-lab as a child, its first line read for the port it serves on.
struct LabProcess {
    pid_t pid = -1;
    int port = 0;
    std::string errors;  // stderr, when it ended at start
    int status = -1;

    // The child's stdout goes to a pipe and its stderr to errFile. Returns true only when the
    // first stdout line gives a positive port.
    bool start(const std::vector<std::string>& args, const std::filesystem::path& errFile) {
        int out[2];
        if (::pipe(out) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            std::FILE* err = std::fopen(errFile.c_str(), "w");
            if (err) ::dup2(::fileno(err), 2);
            ::close(out[0]);
            std::vector<char*> argv;
            static std::string program = KORVA_LAB_PROGRAM;
            argv.push_back(program.data());
            // execv takes non-const pointers, and the strings in args stay alive until the exec
            // replaces the process.
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::FILE* in = ::fdopen(out[0], "r");
        char line[512] = {};
        // fgets reads only the first line. When there is none, for instance because the child
        // exits at start, the child is reaped below, its status is kept and its stderr is read
        // back for the test.
        const bool got = in && std::fgets(line, sizeof line, in);
        if (in) std::fclose(in);
        if (got) {
            const std::string text = line;
            const auto colon = text.rfind(':', text.find("/ from"));
            port = std::atoi(text.c_str() + colon + 1);
            return port > 0;
        }
        ::waitpid(pid, &status, 0);
        pid = -1;
        std::ifstream e(errFile);
        errors.assign(std::istreambuf_iterator<char>(e), {});
        return false;
    }
    // Sends the signal, then waits so that status holds how the child ended. Setting pid to -1
    // makes later calls, and the destructor, do nothing.
    void kill(int signal) {
        if (pid <= 0) return;
        ::kill(pid, signal);
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~LabProcess() { kill(SIGTERM); }
};

class AlertsService : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korva-alerts-svc-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        ASSERT_TRUE(broker_.start());
        // The signature checks below use the key "k" without this newline.
        std::ofstream(dir_ / "hook.secret") << "k\n";
        ::chmod((dir_ / "hook.secret").c_str(), 0600);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::vector<std::string> args() const {
        // Port 0 makes korva-lab pick its own port, which start() reads from its first line. Both
        // runs of a test share the data directory.
        return {"--broker", "127.0.0.1:" + std::to_string(broker_.port()),
                "--listen", "127.0.0.1:0",
                "--data",   (dir_ / "data").string(),
                "--alerts", (dir_ / "alerts.conf").string()};
    }
    json alerts(int port) {
        const auto reply = testing::httpGet(port, "/api/alerts");
        // A failed request, a status other than 200 or an unparsable body all give a non-object
        // value, which the callers' checks reject.
        return reply && reply->status == 200 ? json::parse(reply->body, nullptr, false) : json();
    }

    std::filesystem::path dir_;
    korva::testing::MqttBroker broker_;
};

TEST_F(AlertsService, AlertsQueuedWhenKilledAreSentAfterTheRestartEachOnce) {
    testing::HookReceiver receiver;
    ASSERT_TRUE(receiver.up());  // its port, then down: nobody takes alerts yet
    // down() keeps port(), so the alerts file can name a port where nothing listens yet.
    receiver.down();
    // Short retry timings let each failed delivery be tried several times within the wait below.
    std::ofstream(dir_ / "alerts.conf")
        << "[hook desk]\nurl = http://127.0.0.1:" << receiver.port()
        << "/hook\nsecret_file = hook.secret\n"
           "[rule all]\nevents = needs-person, went-away\nhooks = desk\n"
           "[timing]\nretry_first = 100ms\nretry_max = 300ms\n";
    LabProcess lab;
    ASSERT_TRUE(lab.start(args(), dir_ / "err1.txt")) << lab.errors;
    // Saws' statuses are not retained here: publish only once korva-lab has
    // subscribed, which shows as the probe saw on its list.
    ASSERT_TRUE(eventually([&] {
        if (!testing::publish(broker_.port(), "korva/probe/status", R"({"state":"idle"})"))
            return false;
        const auto saws = testing::httpGet(lab.port, "/api/saws");
        if (!saws || saws->status != 200) return false;
        for (const auto& saw : json::parse(saws->body, nullptr, false))
            if (saw.is_object() && saw["machine"] == "probe") return true;
        return false;
    }));
    ASSERT_EQ(alerts(lab.port)["enabled"], true);
    // Three saws running, then gone mid-run: each needs a person and went away.
    for (const char* saw : {"saw-1", "saw-2", "saw-3"}) {
        const std::string topic = std::string("korva/") + saw + "/status";
        ASSERT_TRUE(testing::publish(
            broker_.port(), topic,
            R"({"state":"running","controller":"answering","slice":2,"slices":9})"));
        ASSERT_TRUE(testing::publish(broker_.port(), topic, R"({"state":"offline"})"));
    }
    ASSERT_TRUE(eventually([&] {
        const json log = alerts(lab.port);
        // Waits until all six events have had at least one delivery attempt and health counts six
        // failing, so all of them are queued before the kill.
        if (!log.is_object() || log["events"].size() < 6) return false;
        for (const auto& event : log["events"])
            if (event["deliveries"].empty() || event["deliveries"][0]["attempts"] == 0)
                return false;
        return log["health"]["failing"] == 6;
    })) << alerts(lab.port).dump();
    // SIGKILL gives korva-lab no shutdown, so any deliveries after the restart can only come from
    // what it kept under --data.
    lab.kill(SIGKILL);

    // The receiver comes back on the same port, the one the alerts file names.
    ASSERT_TRUE(receiver.up());
    LabProcess again;
    ASSERT_TRUE(again.start(args(), dir_ / "err2.txt")) << again.errors;
    ASSERT_TRUE(eventually([&] { return receiver.received().size() >= 6; }));
    // Counting only after this second passes, a late extra copy would show up as a seventh entry
    // in the multiset.
    std::this_thread::sleep_for(1s);  // time for a duplicate to show, if any
    std::multiset<std::string> got;
    for (const auto& r : receiver.received()) {
        const json body = json::parse(r.body);
        got.insert(body["saw"].get<std::string>() + " " + body["event"].get<std::string>());
        // The signature header is "sha256=" followed by the hex HMAC of the raw body, keyed with
        // "k".
        EXPECT_EQ(r.signature, "sha256=" + testing::hmacHex("k", r.body));
    }
    EXPECT_EQ(got, (std::multiset<std::string>{"saw-1 needs-person", "saw-1 went-away",
                                               "saw-2 needs-person", "saw-2 went-away",
                                               "saw-3 needs-person", "saw-3 went-away"}));
    EXPECT_TRUE(eventually([&] { return alerts(again.port)["health"]["pending"] == 0; }));
    // The page and the log show no hook address and no secret.
    const auto health = testing::httpGet(again.port, "/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(json::parse(health->body)["alerts"]["failing"], 0);
    // The receiver's port number stands for the hook address, and neither text may contain it.
    for (const auto& text : {health->body, alerts(again.port).dump()})
        EXPECT_EQ(text.find(std::to_string(receiver.port())), std::string::npos) << text;
    const auto page = testing::httpGet(again.port, "/alerts");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(AlertsService, AFaultyAlertsFileStopsTheStartWithItsLine) {
    std::ofstream(dir_ / "alerts.conf") << "[hook desk]\nurl = http://127.0.0.1:9/\n"
                                           "secret_file = hook.secret\n[rule all]\nhooks = dsek\n";
    LabProcess lab;
    EXPECT_FALSE(lab.start(args(), dir_ / "err.txt"));
    // The start must fail with exit status 2 and exactly this one stderr line, path and line
    // number included.
    EXPECT_TRUE(WIFEXITED(lab.status) && WEXITSTATUS(lab.status) == 2);
    EXPECT_EQ(lab.errors, "korva-lab: alerts: " + (dir_ / "alerts.conf").string() +
                              ":5: no [hook dsek] is defined.\n");
}

}  // namespace
}  // namespace korva::lab
