// Korva: the operator program of the precision cutting saw.
#include <QApplication>
#include <csignal>
#include <cstdlib>

#include "params/ini_file.h"
#include "ui/shell.h"
#include "ui/system_signals.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korva");
    const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
    korva::ui::Shell shell(
        korva::chooseSettingsPath(programDir, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    // Shutdown, logout, a service manager or Ctrl+C: stop the saw and save.
    korva::ui::SystemSignals endRequests({SIGTERM, SIGINT, SIGHUP});
    endRequests.onSignal = [&shell](int) { shell.endBySystem(); };
    shell.start();
    return QApplication::exec();
}
