#include "ui/shell.h"

#include <QTimer>

namespace korva::ui {

std::map<int, QString> Shell::configuredPorts(const IniFile& file) {
    std::map<int, QString> ports;
    for (int n = 1; n <= 14; ++n) {
        if (auto path = file.readRaw("ports", "com" + std::to_string(n)); path && !path->empty()) {
            ports[n] = QString::fromStdU16String(*path);
        }
    }
    return ports;
}

Shell::Shell(std::filesystem::path settingsPath)
    : settings_(std::move(settingsPath)),
      port_(PortMap::fromSystem(configuredPorts(settings_))),
      link_(linkState_, port_) {
    QObject::connect(&splash_.t1(), &QTimer::timeout, this, [this] { onSplashTick(); });
}

Shell::~Shell() = default;

void Shell::start() {
    splash_.show();
    splash_.t1().start();
}

void Shell::onSplashTick() {
    mainWindow_ = std::make_unique<MainWindow>(link_, loop_, settings_);
    mainWindow_->logic().onStartupTick = [this] { onStartupTick(); };
    // The run journal lives beside the settings file.
    mainWindow_->logic().progress().attachJournal(settings_.path().parent_path() / "runs.csv");
    mainWindow_->logic().progress().setNotifier(&notifier_);
    mainWindow_->load();
    mainWindow_->show();
    splash_.t1().stop();
    splash_.close();
    if (onMainWindowShown) onMainWindowShown(*mainWindow_);
}

void Shell::onStartupTick() {
    ConnectionDialog dialog(link_, loop_, mainWindow_.get());
    dialog_ = &dialog;
    if (onDialogShown) QTimer::singleShot(0, &dialog, [this, &dialog] { onDialogShown(dialog); });
    dialog.run();
    dialog_ = nullptr;
    // Above ordinary windows from now on, where it stands and at its size.
    mainWindow_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    mainWindow_->show();
    if (onWorking) onWorking(*mainWindow_);
}

}  // namespace korva::ui
