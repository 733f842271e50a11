// The status feed against a real mosquitto broker on a free loopback port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "fleet/fleet.h"
#include "support/mqtt_broker.h"
#include "support/stderr_capture.h"
#include "support/virtual_loop.h"

namespace korva::fleet {
namespace {

using namespace std::chrono_literals;
using korva::testing::localBroker;
using korva::testing::MqttBroker;
using korva::testing::MqttWatcher;
using korva::testing::retainedContaining;

// Only the controller is set here; the other fields keep their defaults, and the idle status
// published from this value is expected to carry no slice fields.
FleetStatus idleStatus() {
    FleetStatus status;
    status.controller = ControllerHealth::Answering;
    return status;
}

TEST(FleetBroker, RetainedStatusAtIdleDuringARunAndAfterAStop) {
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    testing::VirtualLoop loop;
    Fleet fleet(loop, localBroker(broker.port(), "saw1"));
    const std::string topic = "korva/saw1/status";

    fleet.update(idleStatus());
    auto retained = retainedContaining(broker.port(), topic, R"("state":"idle")", 5s);
    ASSERT_TRUE(retained);
    EXPECT_NE(retained->find(R"("controller":"answering")"), std::string::npos);
    EXPECT_EQ(retained->find("slice"), std::string::npos);

    // The fields in order are state, controller, slice, slices, seconds left and the x, y and z
    // positions, as the expected JSON below shows.
    fleet.update({MachineState::Running, ControllerHealth::Answering, 2, 5, 754, 10.5, 1.6, -0.4});
    retained = retainedContaining(broker.port(), topic, R"("state":"running")", 5s);
    ASSERT_TRUE(retained);
    EXPECT_NE(
        retained->find(R"("slice":2,"slices":5,"seconds_left":754,"x":10.5,"y":1.6,"z":-0.4)"),
        std::string::npos)
        << *retained;

    // A stop keeps a y position but returns to idle, and the retained status must again drop every
    // slice field.
    FleetStatus stopped = idleStatus();
    stopped.y = 1.6;
    fleet.update(stopped);
    retained = retainedContaining(broker.port(), topic, R"("state":"idle")", 5s);
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->find("slice"), std::string::npos) << *retained;
    // All three updates went over the one connection opened by the first.
    EXPECT_EQ(fleet.publisher().connections(), 1);
}

TEST(FleetBroker, NormalExitLeavesOfflineAndSendsRuns) {
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    // The watcher subscribes before the fleet exists, so it sees the run row at the moment it is
    // published.
    MqttWatcher runs(broker.port(), "korva/saw2/runs");
    ASSERT_TRUE(runs.subscribed(5s));
    {
        testing::VirtualLoop loop;
        Fleet fleet(loop, localBroker(broker.port(), "saw2"));
        fleet.update(idleStatus());
        FleetRun run;
        run.outcome = "finished";
        run.slicesPlanned = run.slicesDone = 5;
        fleet.publishRun(run);
        const auto row = runs.waitFor(R"("outcome":"finished")", 5s);
        ASSERT_TRUE(row);
        // Run rows are sent without the retain flag; only the status is retained.
        EXPECT_FALSE(row->retained);
        ASSERT_TRUE(retainedContaining(broker.port(), "korva/saw2/status", "idle", 5s));
    }
    // Leaving the block destroys the fleet, and after that the retained status is exactly the
    // offline message.
    const auto retained = retainedContaining(broker.port(), "korva/saw2/status", "offline", 5s);
    ASSERT_TRUE(retained);
    EXPECT_EQ(*retained, R"({"state":"offline"})");
}

TEST(FleetBroker, TheWillShowsOfflineWhenTheProgramIsKilled) {
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The helper runs in its own process so that SIGKILL can end it with no normal exit. Its
    // standard output goes into the pipe.
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        const std::string port = std::to_string(broker.port());
        ::execl(KORVA_FLEET_HELPER, "fleet_publisher_helper", port.c_str(), "saw3",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The buffer starts zeroed and the read is one byte short of its size, so the text is always
    // null-terminated for the comparison.
    char said[8] = {};
    const auto n = ::read(out[0], said, sizeof said - 1);  // "up\n" once connected
    ::close(out[0]);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(said), "up\n");
    EXPECT_TRUE(retainedContaining(broker.port(), "korva/saw3/status", R"("slice":3)", 5s));

    ::kill(helper, SIGKILL);
    int status = 0;
    ::waitpid(helper, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The helper died without a chance to send anything, so the retained offline status has to
    // come from the broker acting on the connection's will.
    const auto retained = retainedContaining(broker.port(), "korva/saw3/status", "offline", 5s);
    ASSERT_TRUE(retained);
    EXPECT_EQ(*retained, R"({"state":"offline"})");
}

TEST(FleetBroker, ABrokerThatGoesDownAndComesBackGetsTheCurrentStatus) {
    // The broker keeps its sessions on disk, so a dashboard's subscription
    // outlives the restart and the journal row sent after it arrives.
    MqttBroker broker;
    // Persistence keeps the broker's stored sessions and retained messages across the stop and
    // start below.
    broker.configure("allow_anonymous true\npersistence true\npersistence_location " +
                     broker.dir().string() + "/\n");
    ASSERT_TRUE(broker.start());
    MqttWatcher::Options dashboard{"dashboard", "", "", ""};
    auto runs = std::make_unique<MqttWatcher>(broker.port(), "korva/saw4/runs", dashboard);
    ASSERT_TRUE(runs->subscribed(5s));

    testing::VirtualLoop loop;
    Fleet fleet(loop, localBroker(broker.port(), "saw4"));
    FleetStatus run{MachineState::Running, ControllerHealth::Answering, 1, 4, 300, 0, 0, 0};
    fleet.update(run);
    ASSERT_TRUE(retainedContaining(broker.port(), "korva/saw4/status", R"("slice":1)", 5s));

    broker.stop();
    // Waits at most 500 times 10 ms, which is five seconds, for the publisher to notice that the
    // broker has gone.
    for (int i = 0; i < 500 && fleet.publisher().connected(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fleet.publisher().connected());
    run.slice = 3;
    run.secondsLeft = 120;
    fleet.update(run);  // while the broker is away
    FleetRun row;
    row.outcome = "line lost";
    fleet.publishRun(row);
    std::this_thread::sleep_for(300ms);  // a few failed attempts

    // After the restart, the retained status must be the latest update made while the broker was
    // away: slice 3 with 120 seconds left, not slice 1. At least two connections shows that the
    // publisher reconnected. The run row published during the outage must still reach the
    // dashboard.
    ASSERT_TRUE(broker.start());
    const auto retained =
        retainedContaining(broker.port(), "korva/saw4/status", R"("slice":3,"slices":4)", 10s);
    ASSERT_TRUE(retained);
    EXPECT_NE(retained->find(R"("seconds_left":120)"), std::string::npos);
    EXPECT_GE(fleet.publisher().connections(), 2);
    EXPECT_TRUE(runs->waitFor(R"("outcome":"line lost")", 10s));
}

TEST(FleetBroker, UserAndPasswordFromTheOwnersFile) {
    MqttBroker authBroker;
    const auto passwords = authBroker.dir() / "passwords";
    // mosquitto_passwd -b -c creates the password file with the user saw5. The password contains a
    // space, so it is quoted for the shell.
    const std::string make = "mosquitto_passwd -b -c " + passwords.string() + " saw5 'pass word5'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    authBroker.configure("allow_anonymous false\npassword_file " + passwords.string() + "\n");
    ASSERT_TRUE(authBroker.start());

    const auto dir = authBroker.dir();
    std::ofstream(dir / "saw5.pw") << "pass word5\n";
    ::chmod((dir / "saw5.pw").c_str(), 0600);
    // The settings give only the name saw5.pw for the password file, which was written beside the
    // configuration with mode 0600. The login check below expects the password to be taken from
    // that file.
    std::ofstream(dir / "Configuration.ini")
        << "[mqtt]\nhost=127.0.0.1\nport=" << authBroker.port()
        << "\nmachine=saw5\nusername=saw5\npassword_file=saw5.pw\n";
    auto setup = readFleetSetup(IniFile(dir / "Configuration.ini"), "pc");
    // readFleetSetup returns a variant; holding BrokerSettings means the mqtt section was
    // accepted.
    auto* settings = std::get_if<BrokerSettings>(&setup);
    ASSERT_NE(settings, nullptr);

    testing::VirtualLoop loop;
    Fleet fleet(loop, *settings);
    fleet.update(idleStatus());
    MqttWatcher::Options login{"", "saw5", "pass word5", ""};
    EXPECT_TRUE(retainedContaining(authBroker.port(), "korva/saw5/status", "idle", 5s, login));

    // A wrong password never gets in.
    settings->password = "wrong";
    // A different machine name gives the refused fleet a topic of its own, apart from saw5's.
    settings->machine = "saw5b";
    Fleet refused(loop, *settings);
    refused.update(idleStatus());
    // Half a second leaves time for attempts to be made; a rejected login must never count as a
    // connection.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(refused.publisher().connections(), 0);
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    // The search restarts one character past each match, so overlapping occurrences are counted
    // too.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(FleetBroker, ATlsFailureNamesItsCauseInTheLogAndTellsTheOperatorOnce) {
    MqttBroker broker;
    const auto certs = testing::makeCertificates(broker.dir() / "lab", "127.0.0.1");
    const auto elsewhere = testing::makeCertificates(broker.dir() / "elsewhere", "saw.example");
    ASSERT_TRUE(certs && elsewhere) << "openssl made no certificates";
    std::ofstream(broker.dir() / "junk.pem") << "not a certificate\n";
    const auto missing = broker.dir() / "missing.pem";
    const auto junk = broker.dir() / "junk.pem";

    const struct {
        const char* name;
        const testing::TestCertificates& served;
        std::filesystem::path cafile;
        std::string cause;  // "" when the connection succeeds
    } cases[] = {
        {"the lab's authority", *certs, certs->ca, ""},
        {"a wrong authority", *certs, certs->otherCa,
         "certificate not trusted: the broker's certificate does not verify against " +
             certs->otherCa.string()},
        {"a certificate made out to another host", *elsewhere, elsewhere->ca,
         "host name mismatch: the broker's certificate is not made out to 127.0.0.1"},
        {"a missing cafile", *certs, missing, "cafile " + missing.string() + " is missing"},
        {"a folder for a cafile", *certs, certs->ca.parent_path(),
         "cafile " + certs->ca.parent_path().string() + " cannot be read: it is not a file"},
        {"a cafile without a certificate", *certs, junk,
         "cafile " + junk.string() + " holds no certificate that can be read"},
    };
    // Each case reconfigures and restarts the same broker with the certificates it serves, so only
    // the listener and the cafile change from case to case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        broker.configure("allow_anonymous true\n" + c.served.listenerOptions());
        ASSERT_TRUE(broker.start());
        BrokerSettings settings = localBroker(broker.port(), "tls-saw");
        settings.tls = true;
        settings.cafile = c.cafile;

        // Standard error is captured into a file for this case, so the log line can be counted
        // afterwards.
        korva::testing::StderrCapture log(broker.dir() / "stderr.txt");
        std::mutex mutex;
        std::vector<std::string> notices;
        {
            // The notices list is only touched under the mutex, both in this callback and in the
            // checks after the block.
            MqttPublisher publisher(settings, [&](const std::string& notice) {
                std::lock_guard lock(mutex);
                notices.push_back(notice);
            });
            publisher.publishStatus("{}");
            const auto until = std::chrono::steady_clock::now() + 10s;
            // A good cafile settles at one connection. A bad one settles only after three failed
            // attempts, so repeated failures are on record before the log is read.
            const auto settled = [&] {
                return c.cause.empty() ? publisher.connections() == 1
                                       : publisher.failedAttempts() >= 3;
            };
            while (!settled() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(settled());
        }
        // The publisher is destroyed at the end of the block above, before the captured log is
        // read.
        const std::string said = log.text();
        std::lock_guard lock(mutex);
        if (c.cause.empty()) {
            EXPECT_TRUE(notices.empty());
            EXPECT_NE(said.find("connected to 127.0.0.1"), std::string::npos) << said;
            continue;
        }
        const std::string line =
            "korva: lab status feed: cannot reach 127.0.0.1:" + std::to_string(broker.port()) +
            " (" + c.cause + "), retrying\n";
        // However many attempts failed, the cause is logged once, and the operator gets one notice
        // that names the cause and the lab's IT.
        EXPECT_EQ(occurrences(said, line), 1u) << said;
        ASSERT_EQ(notices.size(), 1u) << "three attempts, one notice";
        EXPECT_NE(notices[0].find(c.cause), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find("the lab's IT"), std::string::npos) << notices[0];
    }
}

}  // namespace
}  // namespace korva::fleet
