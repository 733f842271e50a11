#pragma once
// The program from start to end: the splash for three seconds, the main
// window loaded and shown, the connection dialog over it, then the main window
// kept above the others until the operator confirms the exit.
#include <QObject>
#include <filesystem>
#include <memory>

#include "link/device_link.h"
#include "params/ini_file.h"
#include "ui/connection_dialog.h"
#include "ui/desktop_notifier.h"
#include "ui/main_window.h"
#include "ui/qt_event_loop.h"
#include "ui/qt_serial_port.h"
#include "ui/splash.h"

namespace korva::ui {

class Shell : public QObject {
  public:
    explicit Shell(std::filesystem::path settingsPath);
    ~Shell() override;

    void start();
    MainWindow* mainWindow() { return mainWindow_.get(); }
    ConnectionDialog* connectionDialog() { return dialog_; }
    Splash& splash() { return splash_; }
    LinkState& linkState() { return linkState_; }
    QtSerialPort& port() { return port_; }
    // Runs as each window appears (for tests and screenshots).
    std::function<void(MainWindow&)> onMainWindowShown;
    std::function<void(ConnectionDialog&)> onDialogShown;
    std::function<void(MainWindow&)> onWorking;

    static std::map<int, QString> configuredPorts(const IniFile& file);

  private:
    void onSplashTick();
    void onStartupTick();

    IniFile settings_;
    QtEventLoop loop_;
    QtSerialPort port_;
    LinkState linkState_;
    DeviceLink link_;
    Splash splash_;
    DesktopNotifier notifier_;
    std::unique_ptr<MainWindow> mainWindow_;
    ConnectionDialog* dialog_ = nullptr;
};

}  // namespace korva::ui
