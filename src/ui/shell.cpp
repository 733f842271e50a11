#include "ui/shell.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>
#include <csignal>

namespace korva::ui {

void keepAboveOthers(QWidget& window) {
    const Qt::WindowFlags flags = window.windowFlags() | Qt::WindowStaysOnTopHint;
    // QWidget::setWindowFlag would re-parent the widget, which hides it and
    // replaces its native window. The widget only records the flag; the
    // native window gets it directly.
    window.overrideWindowFlags(flags);
    if (QWindow* native = window.windowHandle())
        native->setFlags(native->flags() | Qt::WindowStaysOnTopHint);
}

std::map<int, QString> Shell::configuredPorts(const IniFile& file) {
    std::map<int, QString> ports;
    for (int n = 1; n <= 14; ++n) {
        if (auto path = file.readRaw("ports", "com" + std::to_string(n)); path && !path->empty()) {
            ports[n] = QString::fromStdU16String(*path);
        }
    }
    return ports;
}

Shell::Shell(std::filesystem::path settingsPath, bool readOnlySettings)
    : settings_(std::move(settingsPath)),
      port_(PortMap::fromSystem(configuredPorts(settings_))),
      link_(linkState_, port_) {
    if (readOnlySettings) settings_.refuseWrites();
    QObject::connect(&splash_.t1(), &QTimer::timeout, this, [this] { onSplashTick(); });
    const auto setup = fleet::readFleetSetup(settings_, fleet::systemHostName());
    if (const auto* broker = std::get_if<fleet::BrokerSettings>(&setup)) {
        // Told on the network thread: queued to this thread, never waited on.
        fleet_ = std::make_unique<fleet::Fleet>(loop_, *broker, [this](const std::string& notice) {
            QMetaObject::invokeMethod(
                this, [this, notice] { onFleetTrouble(notice); }, Qt::QueuedConnection);
        });
    } else if (const auto* refused = std::get_if<fleet::FleetRefused>(&setup)) {
        fleetNotice_ = refused->notice;
    }
}

Shell::~Shell() = default;

void Shell::start() {
    splash_.show();
    splash_.t1().start();
}

void Shell::onSplashTick() {
    mainWindow_ = std::make_unique<MainWindow>(link_, loop_, settings_);
    mainWindow_->logic().onStartupTick = [this] { onStartupTick(); };
    // The run journal lives beside the settings file, but never in an
    // installed program's folder.
    if (!settings_.writesRefused())
        mainWindow_->logic().progress().attachJournal(settings_.path().parent_path() / "runs.csv");
    mainWindow_->logic().progress().setNotifier(&notifier_);
    mainWindow_->load();
    if (fleet_) {
        // Numbered beside the journal, so a run the lab never got shows as a hole.
        runSequence_ = std::make_unique<RunSequence>(
            settings_.writesRefused() ? std::nullopt
                                      : std::optional(settings_.path().parent_path() / "runs.seq"));
        labFeed_ = std::make_unique<fleet::LabFeed>(
            mainWindow_->logic(), *mainWindow_,
            [fleet = fleet_.get()](const fleet::FleetStatus& status) { fleet->update(status); },
            [fleet = fleet_.get(), sequence = runSequence_.get()](const fleet::FleetRun& run) {
                auto numbered = run;
                numbered.seq = sequence->next();
                fleet->publishRun(numbered);
            });
    }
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
    if (ending_) {
        // Ended by the system during the greeting: keep the port it was on.
        linkState_.portText = portBeforeEnd_;
        return finishEnd();
    }
    keepAboveOthers(*mainWindow_);
    working_ = true;
    if (!fleetNotice_.empty()) mainWindow_->showNotice(fromUtf8(fleetNotice_));
    if (labFeed_) labFeed_->refresh();
    if (onWorking) onWorking(*mainWindow_);
}

void Shell::onFleetTrouble(const std::string& notice) {
    // Nothing that watches the saw speaks once the end has begun.
    if (ending_ || (mainWindow_ && mainWindow_->unloaded())) return;
    if (!working_) {
        // Shown when the greeting is over, as a refused [mqtt] section is.
        if (fleetNotice_.empty()) fleetNotice_ = notice;
        return;
    }
    mainWindow_->showNotice(fromUtf8(notice));
}

void Shell::catchSystemSignals() {
    systemSignals_ =
        std::make_unique<SystemSignals>(std::initializer_list<int>{SIGTERM, SIGINT, SIGHUP});
    systemSignals_->onSignal = [this](int) { endBySystem(); };
}

void Shell::endBySystem() {
    if (ending_) return;
    ending_ = true;
    if (dialog_) {
        // The greeting's loops end as on "Cancel"; the rest follows when the
        // dialog has closed.
        portBeforeEnd_ = linkState_.portText;
        dialog_->procedure().abandon();
        return;
    }
    finishEnd();
}

void Shell::finishEnd() {
    splash_.t1().stop();
    splash_.close();
    if (mainWindow_) mainWindow_->endBySystem();
    QCoreApplication::exit(0);
}

}  // namespace korva::ui
