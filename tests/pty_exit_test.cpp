// The program's end against a scripted saw on a pseudo-terminal: the Stop
// leaves first and at once, whatever the journal's file or the lab's broker
// do, the end does not wait on them for long, nothing follows
// it, Escape never lets the saw go on, and a storm of end signals ends the
// program as one signal does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fstream>
#include <thread>

#include "support/mqtt_broker.h"
#include "support/pty_peer.h"
#include "support/qt_wait.h"
#include "support/rig.h"
#include "support/stderr_capture.h"
#include "ui/shell.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::PtyPeer;
using testing::StderrCapture;
using testing::waitFor;
using Clock = PtyPeer::Clock;

constexpr std::uint8_t kGo = 15, kPause = 16, kStop = 17;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A pipe at the journal's name whose buffer is full and that nobody reads: a
// write to it would wait for ever.
class HungPipe {
  public:
    explicit HungPipe(const std::filesystem::path& path) {
        if (::mkfifo(path.c_str(), 0644) != 0) return;
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const std::string block(4096, 'x');
        while (fd_ >= 0 && ::write(fd_, block.data(), block.size()) > 0) {
        }
    }
    ~HungPipe() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// A small ext4 image, mounted on a loop device, that the test can freeze:
// every write to a file on it then blocks until it is thawed, as a disk or
// a network file system that stopped answering would hold it. Needs root
// and loop devices; why() says what failed otherwise.
class FreezableFolder {
  public:
    explicit FreezableFolder(std::filesystem::path mountPoint)
        : mountPoint_(std::move(mountPoint)), image_(mountPoint_.string() + ".img") {
        if (::geteuid() != 0) {
            why_ = "mounting a file system image needs root";
            return;
        }
        std::filesystem::create_directory(mountPoint_);
        if (!run("truncate -s 8M '" + image_.string() + "'") ||
            !run("mkfs.ext4 -q -F '" + image_.string() + "'")) {
            why_ = "mkfs.ext4 could not make an image";
            return;
        }
        if (!run("mount -o loop '" + image_.string() + "' '" + mountPoint_.string() + "'")) {
            why_ = "this machine does not allow a loop mount (no loop devices or no privilege)";
            return;
        }
        mounted_ = true;
    }
    ~FreezableFolder() {
        thaw();
        // The writer blocked in the file system finishes once thawed.
        for (int i = 0; mounted_ && i < 100; ++i) {
            if (run("umount '" + mountPoint_.string() + "'")) break;
            std::this_thread::sleep_for(50ms);
        }
        std::filesystem::remove(image_);
    }
    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    bool freeze() {
        frozen_ = run("fsfreeze -f '" + mountPoint_.string() + "'");
        if (!frozen_) why_ = "fsfreeze is refused here";
        return frozen_;
    }
    void thaw() {
        if (frozen_) run("fsfreeze -u '" + mountPoint_.string() + "'");
        frozen_ = false;
    }

  private:
    static bool run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::filesystem::path mountPoint_;
    std::filesystem::path image_;
    std::string why_;
    bool mounted_ = false;
    bool frozen_ = false;
};

// The system's end asks the application to quit, which in this process no
// loop serves: serve it, so that the modal loops of the next case run.
void serveQuitRequest() {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A broker that takes the connection and then never answers: the
// connection waits in the listening socket's queue, nobody reads it.
class HungBroker {
  public:
    HungBroker() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~HungBroker() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class PtyExit : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        dir.write("Configuration.ini", testing::Rig::runSettingsOnLink(link.string()));
    }
    // The program up to its working state, then a run under way on its
    // first move (the saw answers every Query with 0: not arrived yet).
    void startRun() {
        shell = std::make_unique<ui::Shell>(dir.file("Configuration.ini"));
        shell->catchSystemSignals();
        shell->splash().t1().setInterval(1);  // the splash is not what is tried here
        bool working = false;
        shell->onMainWindowShown = [this](ui::MainWindow& window) {
            window.messageHandler = [this](const QString& text, MessageButtons) {
                messages.push_back(text.toStdString());
                if (onQuestion) onQuestion();
                return kAnswerOk;
            };
        };
        shell->onDialogShown = [](ui::ConnectionDialog& dialog) {
            QTimer::singleShot(15000, &dialog, [&dialog] { dialog.procedure().onCancelClick(); });
        };
        shell->onWorking = [&working](ui::MainWindow&) { working = true; };
        shell->start();
        ASSERT_TRUE(waitFor([&] { return working; }, 20000));
        ASSERT_TRUE(shell->linkState().connected) << [&] {
            std::string out;
            for (const auto& f : peer.frames()) {
                for (auto b : f.bytes) out += std::to_string(b) + " ";
                out += "| ";
            }
            return out + " port " + testing::utf8(shell->linkState().portText);
        }();
        peer.answerQueries(0);
        const auto started = Clock::now();
        click("yunxing");
        ASSERT_TRUE(waitFor([&] { return peer.commandAt(18, started).has_value(); }, 3000))
            << "the run polls";
    }
    ui::MainWindow& window() { return *shell->mainWindow(); }
    void click(const char* name) {
        QTest::mouseClick(static_cast<QAbstractButton*>(window().control(name)), Qt::LeftButton);
    }
    // Ends the program by `how` ("SIGTERM" or "OK"); returns when the window
    // has gone, or after 10 s.
    void endBy(const std::string& how) {
        if (how == "OK") {
            window().close();
        } else {
            std::raise(SIGTERM);
            waitFor([&] { return !window().isVisible(); }, 10000);
            serveQuitRequest();
        }
    }

    // endBy, and the whole end (journal, lab feed, save) after it; gives
    // when the end began (the signal, or the OK on the question) and when the
    // program had ended.
    std::pair<Clock::time_point, Clock::time_point> endTimed(const std::string& how) {
        Clock::time_point asked{};
        onQuestion = [&asked] { asked = Clock::now(); };
        const auto before = Clock::now();
        endBy(how);
        onQuestion = nullptr;
        EXPECT_FALSE(window().isVisible()) << "the window never went";
        shell.reset();
        return {how == "OK" ? asked : before, Clock::now()};
    }

    testing::TempDir dir;
    std::filesystem::path link = dir.file("saw");
    PtyPeer peer{link};
    std::unique_ptr<ui::Shell> shell;
    std::vector<std::string> messages;
    std::function<void()> onQuestion;
};

TEST_F(PtyExit, StopLeavesAtOnceAndTheProgramEndsWithTheJournalAndTheBrokerHung) {
    const std::string settings = dir.read("Configuration.ini");
    const struct {
        const char* broker;
        bool frozen;  // a real broker, stopped after it took the connection
    } brokers[] = {{"never answers", false}, {"frozen after connecting", true}};
    for (const auto& b : brokers) {
        for (const std::string how : {"SIGTERM", "OK"}) {
            SCOPED_TRACE(std::string(b.broker) + ", " + how);
            HungBroker silent;
            testing::MqttBroker mosquitto;
            if (b.frozen) {
                ASSERT_TRUE(mosquitto.start());
            }
            const int port = b.frozen ? mosquitto.port() : silent.port();
            ASSERT_GT(port, 0);
            dir.write("Configuration.ini",
                      settings + "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(port) + "\n");
            std::filesystem::remove(dir.file("runs.csv"));
            HungPipe pipe(dir.file("runs.csv"));
            ASSERT_TRUE(pipe.ok());
            startRun();
            ASSERT_NE(shell->fleet(), nullptr) << "the lab feed is on";
            if (b.frozen) {
                ASSERT_TRUE(waitFor([&] { return shell->fleet()->publisher().connected(); }, 5000));
                ::kill(mosquitto.pid(), SIGSTOP);
            }
            StderrCapture err(dir.file("stderr.txt"));
            const auto [from, ended] = endTimed(how);
            const std::string log = err.text();
            if (b.frozen) ::kill(mosquitto.pid(), SIGCONT);

            const auto stop = peer.commandAt(kStop, from);
            ASSERT_TRUE(stop.has_value()) << "no Stop reached the saw";
            EXPECT_LT(msBetween(from, *stop), 50.0);
            EXPECT_LT(msBetween(from, ended), 5000.0);
            EXPECT_NE(log.find("korva: run journal: " + dir.file("runs.csv").string() +
                               ": not a regular file; row not written: "),
                      std::string::npos)
                << log;
            EXPECT_NE(dir.read("Configuration.ini").find("Quantity=2"), std::string::npos)
                << "saved after the journal";
        }
    }
}

TEST_F(PtyExit, ReportWaitingInTheLineAtTheExitSendsNothingAfterTheStop) {
    const Bytes arrival{75, 0, 200};  // the lift of 1.00 mm has arrived
    for (const std::string how : {"SIGTERM", "OK"}) {
        SCOPED_TRACE(how);
        startRun();
        const auto mark = Clock::now();
        // The report is in the line, not yet read by the program, as the
        // exit begins.
        auto putReport = [&] {
            peer.send(arrival);
            std::this_thread::sleep_for(30ms);  // lets the bytes cross the terminal
        };
        if (how == "OK") {
            onQuestion = putReport;
        } else {
            putReport();
        }
        endBy(how);
        shell.reset();
        onQuestion = nullptr;

        std::vector<Bytes> after;
        for (const auto& f : peer.frames())
            if (f.at >= mark) after.push_back(f.bytes);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.back(), (Bytes{75, kStop})) << "the Stop is the last frame";
        EXPECT_EQ(std::count(after.begin(), after.end(), Bytes{75, kStop}), 1);
    }
}

TEST_F(PtyExit, EscapeAtTheExitQuestionOrInANoticeStopsAndNeverResumes) {
    const struct {
        const char* label;
        bool notice;  // else the exit question
    } cases[] = {{"exit question", false}, {"silence notice", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        startRun();
        window().messageHandler = nullptr;  // the real boxes
        const auto mark = Clock::now();
        auto escapeIn = [](QWidget* box) {
            ASSERT_NE(box, nullptr);
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(focus, Qt::Key_Escape);
        };
        if (c.notice) {
            peer.answerQueries(std::nullopt);  // the saw falls silent
            QMessageBox* notice = nullptr;
            ASSERT_TRUE(waitFor(
                [&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                            notice = box;
                    return notice != nullptr;
                },
                5000));
            escapeIn(notice);
            EXPECT_TRUE(notice->isVisible()) << "the notice stays to be read";
        } else {
            QTimer::singleShot(100, [&] { escapeIn(QApplication::activeModalWidget()); });
            EXPECT_FALSE(window().close()) << "the program stays open";
        }
        ASSERT_TRUE(waitFor([&] { return peer.commandAt(kStop, mark).has_value(); }, 3000));
        QTest::qWait(100);  // whatever else would have gone out
        EXPECT_FALSE(peer.commandAt(kGo, mark).has_value()) << "Escape let the saw go on";
        EXPECT_EQ(peer.commandAt(kPause, mark).has_value(), !c.notice);
        EXPECT_TRUE(window().isVisible());
        EXPECT_TRUE(window().control("yunxing")->isEnabled()) << "at rest";
        EXPECT_FALSE(window().control("Command5")->isEnabled());
        window().messageHandler = [](const QString&, MessageButtons) { return kAnswerOk; };
        window().close();
        shell.reset();
    }
}

// The journal's file on a file system that holds every write (frozen): the
// Stop still leaves first and at once, and the end waits for the journal no
// longer than its limit, naming the row it could not write.
TEST_F(PtyExit, StopFirstWithAJournalThatHangs) {
    FreezableFolder frozen(dir.file("frozen"));
    if (!frozen.ok())
        GTEST_SKIP() << "cannot hang a journal write on this machine: " << frozen.why();
    const auto target = dir.file("frozen") / "runs.csv";
    std::filesystem::create_symlink(target, dir.file("runs.csv"));
    for (const std::string how : {"SIGTERM", "OK"}) {
        SCOPED_TRACE(how);
        std::filesystem::remove(target);
        startRun();
        ASSERT_TRUE(frozen.freeze()) << frozen.why();
        StderrCapture err(dir.file("stderr.txt"));
        const auto [from, ended] = endTimed(how);
        const std::string log = err.text();
        frozen.thaw();

        const auto stop = peer.commandAt(kStop, from);
        ASSERT_TRUE(stop.has_value()) << "no Stop reached the saw";
        EXPECT_LT(msBetween(from, *stop), 50.0) << "the Stop waited for the journal";
        EXPECT_GE(msBetween(from, ended), 1900.0) << "the journal really hung";
        EXPECT_LT(msBetween(from, ended), 5000.0);
        EXPECT_NE(log.find("korva: run journal: " + dir.file("runs.csv").string() +
                           ": the file did not answer within 2 s; row not written: "),
                  std::string::npos)
            << log;
        EXPECT_NE(dir.read("Configuration.ini").find("Quantity=2"), std::string::npos);
    }
}

// An end signal while a box of the settings load waits (or before the main
// window exists) ends the program without writing the settings file: it stays
// byte for byte as it was.
TEST_F(PtyExit, EndSignalDuringTheStartUpLeavesTheSettingsFileAsItWas) {
    const std::string base = dir.read("Configuration.ini");
    auto with = [&base](const std::string& key, const std::string& value) {
        std::string text = base;
        const auto at = text.find("\n" + key + "=");
        const auto end = text.find('\n', at + 1);
        return text.replace(at + 1, end - at - 1, key + "=" + value);
    };
    const struct {
        const char* label;
        std::string settings;
        const char* box;  // nullptr: the signal comes during the splash
    } cases[] = {
        {"Dicing too much", with("Quantity", "600"), "Dicing too much"},
        {"slice number not a number", with("Quantity", "x"), "input data error"},
        {"lift height over 100", with("Highly", "150"), "input data cannot be more than 100"},
        {"cut depth not a number", with("Deep", "x"), "input data must be a number"},
        {"X moving speed over its limit", with("speed1", "99"),
         "input data should be between 0.01 and 50"},
        {"the splash", base, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir.write("Configuration.ini", c.settings);
        StderrCapture err(dir.file("stderr.txt"));
        shell = std::make_unique<ui::Shell>(dir.file("Configuration.ini"));
        shell->catchSystemSignals();
        bool signalled = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!signalled && box && c.box && box->text() == c.box) {
                signalled = true;
                std::raise(SIGTERM);
            }
        });
        if (c.box) {
            shell->splash().t1().setInterval(1);
            watch.start(10);
        }
        shell->start();
        if (!c.box) {
            signalled = true;
            std::raise(SIGTERM);
        }
        ASSERT_TRUE(waitFor(
            [&] { return signalled && (!shell->mainWindow() || shell->mainWindow()->unloaded()); },
            10000))
            << "the box never came";
        waitFor([] { return false; }, 100);
        serveQuitRequest();
        EXPECT_EQ(shell->mainWindow() == nullptr, c.box == nullptr);
        if (shell->mainWindow()) {
            EXPECT_FALSE(shell->mainWindow()->isVisible()) << "no half-loaded window shown";
        }
        shell.reset();
        watch.stop();
        const std::string log = err.text();
        EXPECT_EQ(dir.read("Configuration.ini"), c.settings) << "the file was written";
        if (c.box) {
            EXPECT_NE(log.find("korva: the program ended while the settings were loading; the "
                               "settings file was left as it was"),
                      std::string::npos)
                << log;
        }
    }
}

// SIGTERM while the exit question is open ends the program once: one Stop,
// one line per problem on stderr, one save.
TEST_F(PtyExit, EndSignalDuringTheExitQuestionEndsOnce) {
    HungPipe pipe(dir.file("runs.csv"));  // refused at once: one line on stderr per telling
    ASSERT_TRUE(pipe.ok());
    startRun();
    StderrCapture err(dir.file("stderr.txt"));
    const auto mark = Clock::now();
    bool endedDuringQuestion = false;
    onQuestion = [&] {
        std::raise(SIGTERM);
        endedDuringQuestion = waitFor([&] { return window().unloaded(); }, 5000);
    };
    window().close();
    onQuestion = nullptr;
    EXPECT_TRUE(endedDuringQuestion);
    waitFor([&] { return !window().isVisible(); }, 5000);
    serveQuitRequest();
    shell.reset();
    const std::string log = err.text();
    std::size_t lines = 0;
    for (std::size_t at = log.find("korva: run journal: "); at != std::string::npos;
         at = log.find("korva: run journal: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    std::size_t stops = 0;
    for (const auto& f : peer.frames())
        if (f.at >= mark && f.bytes == Bytes{75, kStop}) ++stops;
    EXPECT_EQ(stops, 1u);
    EXPECT_NE(dir.read("Configuration.ini").find("Quantity=2"), std::string::npos);
}

// The real program, as a separate process: 200 end signals within a second,
// from the moment it works with the saw, end it with status 0 and its
// settings saved.
TEST_F(PtyExit, SignalStormEndsTheProgramWithStatusZero) {
    const auto program = dir.file("korva");
    std::filesystem::copy_file(KORVA_PROGRAM_PATH, program);
    QProcess korva;
    korva.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    korva.setProcessEnvironment(env);
    const auto start = Clock::now();
    korva.start(QString::fromStdString(program.string()), {});
    ASSERT_TRUE(korva.waitForStarted(5000));
    // Working once the greeting was echoed and the dialog has gone.
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& f : peer.frames())
                if (f.bytes.size() == kHandshakeFrameLength) return true;
            return false;
        },
        20000))
        << "the program never greeted the saw";
    QTest::qWait(300);
    // One every millisecond, until the program has gone: most of the storm
    // lands on the end under way.
    const int kinds[] = {SIGTERM, SIGINT, SIGHUP};
    const auto pid = static_cast<pid_t>(korva.processId());
    int sent = 0;
    while (sent < 200 && ::kill(pid, kinds[sent % 3]) == 0) {
        ++sent;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(korva.waitForFinished(10000));
    EXPECT_GT(sent, 1) << "a storm, not a single signal";
    EXPECT_EQ(korva.exitStatus(), QProcess::NormalExit) << "killed by a later signal";
    EXPECT_EQ(korva.exitCode(), 0);
    EXPECT_LT(msBetween(start, Clock::now()), 30000.0);
    EXPECT_NE(dir.read("Configuration.ini").find("Quantity=2"), std::string::npos);
}

}  // namespace
}  // namespace korva
