// The whole program on korva-sim over a pseudo-terminal, publishing to a real
// mosquitto: a saw at rest, which has nothing new to say, still says it is
// there every half minute, each time with the time of sending.
#include <gtest/gtest.h>

#include <QTimer>
#include <regex>

#include "fleet/fleet.h"
#include "fleet/mqtt_publisher.h"
#include "support/mqtt_broker.h"
#include "support/qt_wait.h"
#include "support/rig.h"
#include "support/sim_process.h"
#include "ui/shell.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;

std::string timeOf(const std::string& json) {
    std::smatch m;
    static const std::regex time(R"re("time":"([^"]+)")re");
    return std::regex_search(json, m, time) ? m[1].str() : "";
}

TEST(PtyLabStatus, AnIdleSawRepeatsItsRetainedStatusWithinAMinute) {
    testing::MqttBroker broker;
    ASSERT_TRUE(broker.start());
    testing::TempDir dir;
    const std::string link = dir.file("saw").string();
    testing::SimProcess sim;
    ASSERT_TRUE(sim.start(QString::fromStdString(link), {"--time-scale", "50"}));
    dir.write("Configuration.ini", testing::Rig::runSettingsOnLink(link) +
                                       "[mqtt]\nhost=127.0.0.1\nport=" +
                                       std::to_string(broker.port()) + "\nmachine=pty-saw\n");

    testing::MqttWatcher watcher(broker.port(), "korva/pty-saw/status");
    ASSERT_TRUE(watcher.subscribed(5s));
    ui::Shell shell(dir.file("Configuration.ini"));
    shell.splash().t1().setInterval(1);
    bool working = false;
    shell.onMainWindowShown = [](ui::MainWindow& window) {
        window.messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
    };
    shell.onDialogShown = [](ui::ConnectionDialog& dialog) {
        QTimer::singleShot(15000, &dialog, [&dialog] { dialog.procedure().onCancelClick(); });
    };
    shell.onWorking = [&](ui::MainWindow&) { working = true; };
    shell.start();
    ASSERT_TRUE(waitFor([&] { return working; }, 20000));
    ASSERT_TRUE(shell.linkState().connected);

    // Nothing happens at the saw for 35 s: the idle status goes out again.
    const auto idle = [&] {
        std::vector<std::string> times;
        for (const auto& m : watcher.messages())
            if (m.payload.find(R"("state":"idle","controller":"answering")") != std::string::npos)
                times.push_back(timeOf(m.payload));
        return times;
    };
    ASSERT_TRUE(waitFor([&] { return !idle().empty(); }, 5000));
    const auto first = idle().back();
    ASSERT_TRUE(waitFor([&] { return idle().back() != first; }, 35000))
        << "the status at rest was not sent again";
    const auto again = idle().back();
    const auto seconds = [](const std::string& iso) {
        return std::stoi(iso.substr(11, 2)) * 3600 + std::stoi(iso.substr(14, 2)) * 60 +
               std::stoi(iso.substr(17, 2));
    };
    const int apart = (seconds(again) - seconds(first) + 86400) % 86400;
    EXPECT_GE(apart, 29) << first << " then " << again;
    EXPECT_LE(apart, 31) << first << " then " << again;
    // The broker keeps the repeated one for whoever subscribes next.
    const auto retained =
        testing::retainedContaining(broker.port(), "korva/pty-saw/status", again, 5s);
    EXPECT_TRUE(retained);
}

}  // namespace
}  // namespace korva
