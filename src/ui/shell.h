#pragma once
// The program from start to end: the splash for three seconds, the main
// window loaded and shown, the connection dialog over it, then the main window
// kept above the others until the operator confirms the exit.
#include <QObject>
#include <filesystem>
#include <memory>

#include "fleet/fleet.h"
#include "fleet/lab_feed.h"
#include "link/device_link.h"
#include "params/ini_file.h"
#include "progress/run_sequence.h"
#include "ui/connection_dialog.h"
#include "ui/desktop_notifier.h"
#include "ui/main_window.h"
#include "ui/qt_event_loop.h"
#include "ui/qt_serial_port.h"
#include "ui/splash.h"
#include "ui/system_signals.h"

namespace korva::ui {

// Keeps a shown window above ordinary windows, where it stands and at its
// size. The hint goes to the window's existing native window: the window is
// not hidden or created anew, so it does not blink and keeps its id.
void keepAboveOthers(QWidget& window);

class Shell : public QObject {
  public:
    // `readOnlySettings`: the file is only read; every save fails and says so.
    explicit Shell(std::filesystem::path settingsPath, bool readOnlySettings = false);
    ~Shell() override;

    void start();
    // The system asks the program to end (a signal): the saw is told to stop,
    // the settings are saved and the event loop ends, whatever window is up.
    void endBySystem();
    // From now on SIGTERM, SIGINT and SIGHUP end the program through
    // endBySystem, from the event loop.
    void catchSystemSignals();
    MainWindow* mainWindow() { return mainWindow_.get(); }
    ConnectionDialog* connectionDialog() { return dialog_; }
    Splash& splash() { return splash_; }
    LinkState& linkState() { return linkState_; }
    QtSerialPort& port() { return port_; }
    // The lab status feed; null without an [mqtt] section.
    fleet::Fleet* fleet() { return fleet_.get(); }
    // Runs as each window appears (for tests and screenshots).
    std::function<void(MainWindow&)> onMainWindowShown;
    std::function<void(ConnectionDialog&)> onDialogShown;
    std::function<void(MainWindow&)> onWorking;

    static std::map<int, QString> configuredPorts(const IniFile& file);

  private:
    void onSplashTick();
    void onStartupTick();
    void finishEnd();
    // A lab-feed failure the operator must hear of, from the network thread
    // through the event queue.
    void onFleetTrouble(const std::string& notice);

    IniFile settings_;
    QtEventLoop loop_;
    QtSerialPort port_;
    LinkState linkState_;
    DeviceLink link_;
    Splash splash_;
    DesktopNotifier notifier_;
    std::unique_ptr<MainWindow> mainWindow_;
    ConnectionDialog* dialog_ = nullptr;
    std::unique_ptr<fleet::Fleet> fleet_;
    std::string fleetNotice_;  // why the [mqtt] section was refused, or the feed fails
    bool working_ = false;     // the greeting is over
    // Feeds fleet_ from the main window's logic; goes before both.
    std::unique_ptr<fleet::LabFeed> labFeed_;
    std::unique_ptr<RunSequence> runSequence_;  // the lab's numbers for the runs sent
    std::unique_ptr<SystemSignals> systemSignals_;
    bool ending_ = false;
    Text portBeforeEnd_;  // the port the greeting had when the end came
};

}  // namespace korva::ui
