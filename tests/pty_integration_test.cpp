// The QSerialPort adapter against korva-sim on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "link/device_link.h"
#include "support/qt_wait.h"
#include "support/rig.h"
#include "support/sim_process.h"
#include "ui/qt_event_loop.h"
#include "ui/qt_serial_port.h"

namespace korva {
namespace {

using testing::waitFor;

// Runs a DeviceLink over QtSerialPort against korva-sim through the greeting, a polled move until
// it arrives, and the simulator stopping while the port is still open.
TEST(PtyIntegration, GreetingMoveReportsAndUnplug) {
    testing::TempDir dir;
    const QString link = QString::fromStdString(dir.file("saw").string());
    testing::SimProcess sim;
    ASSERT_TRUE(sim.start(link, {"--time-scale", "50"}));

    ui::PortMap map;
    map.devices[1] = link;
    ui::QtSerialPort port(map);
    LinkState state;
    DeviceLink device(state, port);
    bool greeted = false;
    device.setGreetingHandler([&] { greeted = state.rxBytes == handshakeFrame(); });
    std::vector<std::int32_t> counts;
    device.setReportHandler([&](std::int32_t count) { counts.push_back(count); });

    // Port 0 has no entry in the map, so selecting it fails, while port 1 is mapped to the
    // simulator's link.
    ASSERT_FALSE(port.setCommPort(0));
    ASSERT_TRUE(port.setCommPort(1));
    port.setInputLen(0);
    port.setRThreshold(1);
    ASSERT_TRUE(port.open());
    // Dropping stale input first means the greeting check compares rxBytes only with bytes that
    // come back after the handshake frame is sent.
    port.discardInput();
    state.expectedCount = u"4";
    state.txBytes = handshakeFrame();
    device.transmit();
    ASSERT_TRUE(waitFor([&] { return greeted; }, 3000));

    // Report mode: a move of 1.00 mm at 10 mm/min, polled every 30 ms.
    state.connected = true;
    state.expectedCount = u"3";
    port.setInputLen(1);
    device.sendMove(88, 100, 30);
    device.sendCommand(Command::Go);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { device.sendCommand(Command::Query); });
    poll.start(30);
    // 200 is the count for the 1.00 mm move having arrived, and each report before it must be no
    // smaller than the one before.
    ASSERT_TRUE(waitFor([&] { return !counts.empty() && counts.back() == 200; }, 5000));
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));

    // The far end goes away: nothing crashes and nothing blocks.
    sim.stop();
    EXPECT_FALSE(QFileInfo::exists(link)) << "korva-sim removes its link when it stops";
    QElapsedTimer clock;
    clock.start();
    // Spins the event loop for 300 ms so the port can see the hang-up before the next Query is
    // written.
    waitFor([] { return false; }, 300);
    device.sendCommand(Command::Query);
    // A write that blocked on the vanished peer would push this past 2 s.
    EXPECT_LT(clock.elapsed(), 2000);
    poll.stop();
    port.close();
    EXPECT_FALSE(port.portOpen());
    // Once closed, output reports failure instead of writing.
    EXPECT_FALSE(port.output(Bytes{75, 18}));
}

TEST(PtyIntegration, SimulatorDocumentsItsOptions) {
    QProcess help;
    help.start(KORVA_SIM_PATH, {"--help"});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = help.readAllStandardOutput();
    for (const char* option : {"--link", "--time-scale", "--line-timing", "--trace", "--silent",
                               "--stray-bytes", "--hang-up-after"}) {
        EXPECT_TRUE(text.contains(option)) << option;
    }
    QProcess wrong;
    wrong.start(KORVA_SIM_PATH, {"--time-scale", "fast"});
    ASSERT_TRUE(wrong.waitForFinished(5000));
    // A non-numeric time scale makes the simulator exit with status 2.
    EXPECT_EQ(wrong.exitCode(), 2);
}

TEST(PtyIntegration, PortNumbersMapToConfiguredDevices) {
    ui::PortMap map = ui::PortMap::fromSystem({{3, "/tmp/korva-no-such-device"}});
    EXPECT_EQ(map.deviceFor(3), "/tmp/korva-no-such-device");
    ui::QtSerialPort port(map);
    ASSERT_TRUE(port.setCommPort(3));
    EXPECT_FALSE(port.open()) << "a missing device fails to open";
    // The number at the end of the name is compared as a number (ttyS2 before ttyS10), ttyS comes
    // before ttyUSB, and a name is never before itself.
    EXPECT_TRUE(ui::PortMap::locationBefore("/dev/ttyS2", "/dev/ttyS10"));
    EXPECT_TRUE(ui::PortMap::locationBefore("/dev/ttyS31", "/dev/ttyUSB0"));
    EXPECT_FALSE(ui::PortMap::locationBefore("/dev/ttyUSB1", "/dev/ttyUSB1"));
    // An unmapped number is still accepted here, and the failure only shows when the port is
    // opened.
    ASSERT_TRUE(port.setCommPort(200));
    EXPECT_FALSE(port.open()) << "a number with no device";
}

}  // namespace
}  // namespace korva
