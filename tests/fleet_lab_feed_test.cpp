// The lab's status as a dashboard sees it, fed by the main window's logic on
// the test bench (virtual time, simulated saw) through a real mosquitto.
#include <gtest/gtest.h>

#include <charconv>
#include <regex>

#include "control/convert.h"
#include "fleet/fleet.h"
#include "fleet/lab_feed.h"
#include "support/mqtt_broker.h"
#include "support/rig.h"

namespace korva::fleet {
namespace {

using namespace std::chrono_literals;
using korva::testing::MqttBroker;
using korva::testing::MqttWatcher;
using korva::testing::retainedContaining;

struct LabBench {
    explicit LabBench(int port, const std::string& slices) {
        rig.load(testing::Rig::runSettings(slices));
        rig.connectLink();
        fleet = std::make_unique<Fleet>(rig.loop, testing::localBroker(port, "bench"));
        feed = std::make_unique<LabFeed>(
            rig.logic, rig.view, [this](const FleetStatus& s) { fleet->update(s); },
            [this](const FleetRun& r) { fleet->publishRun(r); });
        feed->refresh();
    }
    testing::Rig rig;
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<LabFeed> feed;  // goes first
};

int numberAfter(const std::string& json, const std::string& key) {
    std::smatch match;
    const std::regex pattern("\"" + key + "\":(-?[0-9]+)");
    return std::regex_search(json, match, pattern) ? std::stoi(match[1]) : -1;
}

TEST(LabStatus, RetainedStatusFollowsARunFromIdleToStop) {
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttWatcher runs(broker.port(), "korva/bench/runs");
    ASSERT_TRUE(runs.subscribed(5s));
    LabBench bench(broker.port(), "3");
    const std::string topic = "korva/bench/status";

    auto retained = retainedContaining(broker.port(), topic, R"("state":"idle")", 5s);
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->find("slice"), std::string::npos) << *retained;

    bench.rig.view.click(Control::yunxing);
    RunTracker& progress = bench.rig.logic.progress();
    ASSERT_TRUE(bench.rig.loop.runUntil([&] { return progress.status().slice == 2; }, 1h));
    const int leftAtSliceTwo = *progress.status().secondsLeft;
    retained = retainedContaining(broker.port(), topic, R"("slice":2)", 5s);
    ASSERT_TRUE(retained);
    EXPECT_NE(retained->find(R"("state":"running","controller":"answering","slice":2,"slices":3)"),
              std::string::npos)
        << *retained;
    // The change of slice goes out at once, with the time left of that moment.
    EXPECT_NEAR(numberAfter(*retained, "seconds_left"), leftAtSliceTwo, 1) << *retained;

    // A pause goes out at once, with the travel displays where they stopped.
    bench.rig.loop.advance(3s);
    bench.rig.view.click(Control::Command4);
    const double x = valOf(bench.rig.view.text(Control::xxian));
    ASSERT_NE(x, 0.0);
    char shortest[32];
    *std::to_chars(shortest, shortest + sizeof shortest - 1, x).ptr = '\0';
    retained = retainedContaining(broker.port(), topic, R"("state":"paused")", 5s);
    ASSERT_TRUE(retained);
    EXPECT_NE(retained->find("\"x\":" + std::string(shortest)), std::string::npos)
        << "x display " << x << ": " << *retained;

    bench.rig.view.click(Control::Command5);
    retained = retainedContaining(broker.port(), topic, R"("state":"idle")", 5s);
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->find("slice"), std::string::npos) << *retained;
    const auto row = runs.waitFor(R"("outcome":"stopped")", 5s);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->retained);
    EXPECT_NE(row->payload.find(R"("slices_planned":3)"), std::string::npos) << row->payload;
}

TEST(LabStatus, ALostLineDuringAJogShowsTheControllerLost) {
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    LabBench bench(broker.port(), "2");
    bench.rig.view.click(Control::xz);
    bench.rig.loop.advance(1s);
    ASSERT_TRUE(
        retainedContaining(broker.port(), "korva/bench/status", R"("state":"jogging")", 5s));
    bench.rig.port.unplug();
    bench.rig.loop.advance(1s);
    // The loss may first go out with the jog still named; what stays is the
    // window at rest with the controller lost.
    const auto retained =
        retainedContaining(broker.port(), "korva/bench/status", R"("state":"idle")", 5s);
    ASSERT_TRUE(retained);
    EXPECT_NE(retained->find(R"("controller":"lost")"), std::string::npos) << *retained;
}

}  // namespace
}  // namespace korva::fleet
