// The program's shell and the [mqtt] section: without it no socket is ever
// opened; with it the shell publishes to the broker it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/mqtt_broker.h"
#include "support/qt_wait.h"
#include "support/stderr_capture.h"
#include "ui/shell.h"

namespace korva::ui {
namespace {

// Counts this process's descriptors whose link target starts with "socket:". Entries whose link
// cannot be read are skipped.
int openSockets() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        // rfind from position 0 only matches at the start, which makes it a prefix test.
        if (!ec && target.string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

class FleetShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korva-fleet-shell-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// With no [mqtt] section there must be no fleet, and no socket may appear even after a wait.
TEST_F(FleetShellTest, NoMqttSectionOpensNoSocket) {
    std::ofstream(dir / "Configuration.ini") << "[ports]\ncom1=/nonexistent\n[mbcz]\nQuantity=2\n";
    const int before = openSockets();
    Shell shell(dir / "Configuration.ini");
    // The predicate never holds, so this acts as a fixed 300 ms pause that gives any background
    // connect time to show.
    korva::testing::waitFor([] { return false; }, 300);
    EXPECT_EQ(shell.fleet(), nullptr);
    EXPECT_EQ(openSockets(), before);
}

// The named broker must receive exactly one connection, and the process must hold more sockets
// than before.
TEST_F(FleetShellTest, AnMqttSectionConnectsToItsBroker) {
    korva::testing::MqttBroker broker;
    ASSERT_TRUE(broker.start());
    std::ofstream(dir / "Configuration.ini")
        << "[mqtt]\nhost=127.0.0.1\nport=" << broker.port() << "\nmachine=shell-saw\n";
    const int before = openSockets();
    Shell shell(dir / "Configuration.ini");
    ASSERT_NE(shell.fleet(), nullptr);
    EXPECT_TRUE(korva::testing::waitFor(
        [&] { return shell.fleet()->publisher().connections() == 1; }, 5000));
    EXPECT_GT(openSockets(), before);
}

// The start-up read feeds everything. The save reads the file once more so that lines it does not
// write, such as machine=read-once, survive.
TEST_F(FleetShellTest, TheSettingsFileIsReadOnceAtTheStartAndOnceMoreForTheSave) {
    // Ports, lab feed and entries all come from the one reading.
    korva::testing::MqttBroker broker;
    ASSERT_TRUE(broker.start());
    std::ofstream(dir / "Configuration.ini")
        << "[ports]\ncom1=/nonexistent\ncom2=/nonexistent2\n[mbcz]\nDiameter=20\nQuantity=2\n"
        << "[ydtjsu]\nspeed1=20\n[mqtt]\nhost=127.0.0.1\nport=" << broker.port()
        << "\nmachine=read-once\n";
    Shell shell(dir / "Configuration.ini");
    bool working = false;
    // The handlers keep notices and questions from waiting on a person; kAnswerOk also answers the
    // exit question.
    shell.onMainWindowShown = [&](MainWindow& window) {
        window.noticeHandler = [](const QString&) {};
        window.messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
    };
    // Abandoning the connection procedure ends the greeting without a saw.
    shell.onDialogShown = [](ConnectionDialog& dialog) { dialog.procedure().abandon(); };
    shell.onWorking = [&](MainWindow&) { working = true; };
    shell.start();
    ASSERT_TRUE(korva::testing::waitFor([&] { return working; }, 20000));
    ASSERT_TRUE(korva::testing::waitFor(
        [&] { return shell.fleet()->publisher().connections() == 1; }, 5000));
    // A further 500 ms lets any late extra read show up in the count.
    korva::testing::waitFor([] { return false; }, 500);
    EXPECT_EQ(shell.settings().fileReads(), 1);
    ASSERT_TRUE(shell.mainWindow()->close()) << "OK on the exit question";
    EXPECT_EQ(shell.settings().fileReads(), 2) << "the save keeps the lines it does not write";
    std::ifstream saved(dir / "Configuration.ini");
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(text.find("machine=read-once"), std::string::npos) << text;
}

// The cafile names otherCa rather than the broker's own CA, so every TLS attempt fails on the
// certificate.
TEST_F(FleetShellTest, ATlsFailureReachesTheWindowAsOneNoticeAfterTheGreeting) {
    korva::testing::MqttBroker broker;
    const auto certs = korva::testing::makeCertificates(broker.dir() / "lab", "127.0.0.1");
    ASSERT_TRUE(certs);
    broker.configure("allow_anonymous true\n" + certs->listenerOptions());
    ASSERT_TRUE(broker.start());
    std::ofstream(dir / "Configuration.ini")
        << "[ports]\ncom1=/nonexistent\n[mqtt]\nhost=127.0.0.1\nport=" << broker.port()
        << "\nmachine=tls-shell\ntls=1\ncafile=" << certs->otherCa.string() << "\n";

    Shell shell(dir / "Configuration.ini");
    ASSERT_NE(shell.fleet(), nullptr);
    std::vector<std::string> notices;
    bool working = false;
    shell.onMainWindowShown = [&](MainWindow& window) {
        window.noticeHandler = [&](const QString& text) { notices.push_back(text.toStdString()); };
        window.messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
    };
    // No saw here: the greeting ends before it begins.
    shell.onDialogShown = [](ConnectionDialog& dialog) { dialog.procedure().abandon(); };
    shell.onWorking = [&](MainWindow&) {
        working = true;
        // When the window starts working, the early failure must already have been told, exactly
        // once.
        EXPECT_EQ(notices.size(), 1u) << "the failure before the greeting is told after it";
    };
    shell.start();
    ASSERT_TRUE(korva::testing::waitFor([&] { return working; }, 20000));
    // More failures come and go; the operator hears of them once.
    EXPECT_TRUE(korva::testing::waitFor(
        [&] { return shell.fleet()->publisher().failedAttempts() >= 3; }, 20000));
    korva::testing::waitFor([] { return false; }, 100);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("certificate not trusted"), std::string::npos) << notices[0];
}

// Before the exit, the refused connection must raise no notice. After it, the certificate failure
// reaches stderr only.
TEST_F(FleetShellTest, ATlsFailureAfterTheExitIsNeverShown) {
    // The broker is away until the operator has confirmed the exit; then it
    // answers with a certificate the cafile does not trust.
    korva::testing::MqttBroker broker;
    const auto certs = korva::testing::makeCertificates(broker.dir() / "lab", "127.0.0.1");
    ASSERT_TRUE(certs);
    broker.configure("allow_anonymous true\n" + certs->listenerOptions());
    std::ofstream(dir / "Configuration.ini")
        << "[ports]\ncom1=/nonexistent\n[mqtt]\nhost=127.0.0.1\nport=" << broker.port()
        << "\nmachine=tls-exit\ntls=1\ncafile=" << certs->otherCa.string() << "\n";

    // stderr goes to a file that peek() reads, so the failure can be seen without the window.
    korva::testing::StderrCapture log(dir / "stderr.txt");
    Shell shell(dir / "Configuration.ini");
    std::vector<std::string> notices;
    bool working = false;
    shell.onMainWindowShown = [&](MainWindow& window) {
        window.noticeHandler = [&](const QString& text) { notices.push_back(text.toStdString()); };
        window.messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
    };
    shell.onDialogShown = [](ConnectionDialog& dialog) { dialog.procedure().abandon(); };
    shell.onWorking = [&](MainWindow&) { working = true; };
    shell.start();
    ASSERT_TRUE(korva::testing::waitFor([&] { return working; }, 20000));
    // Refused until now (from the first attempt, during the greeting): a
    // broker that is away is no trouble with its certificate, whatever the
    // library calls it.
    korva::testing::waitFor([] { return false; }, 100);
    EXPECT_EQ(notices, std::vector<std::string>{}) << "a refused connection before the exit";
    ASSERT_TRUE(shell.mainWindow()->close()) << "OK on the exit question";
    // The broker starts only after the exit is confirmed, so the first certificate failure comes
    // after it.
    ASSERT_TRUE(broker.start());

    // The next attempt fails on the certificate (retries 1, 2, 4, 8 s apart).
    ASSERT_TRUE(korva::testing::waitFor(
        [&] { return log.peek().find("certificate not trusted") != std::string::npos; }, 20000))
        << log.peek();
    // One second gives any notice already queued time to arrive before the list is checked.
    korva::testing::waitFor([] { return false; }, 1000);  // the queued word, if any
    EXPECT_EQ(notices, std::vector<std::string>{}) << "nothing after the exit";
}

}  // namespace
}  // namespace korva::ui
