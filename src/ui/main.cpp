// Korva: the operator program of the precision cutting saw.
#include <QApplication>
#include <cstdlib>

#include "params/ini_file.h"
#include "ui/command_line.h"
#include "ui/shell.h"
#include "ui/translation.h"

int main(int argc, char** argv) {
    // --help, --version, a wrong option and a missing display end here,
    // before any window, port or settings file.
    if (const auto status = korva::ui::handleCommandLine(argc, argv)) return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korva");
    // The operator's language, from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
    korva::ui::installSystemTranslations();
    // Ties the windows to the installed desktop entry (icon and name in docks).
    QGuiApplication::setDesktopFileName("io.github.korva.Korva");
    const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
    // Installed, the program's folder is the system's.
    const bool systemInstall = korva::ui::isSystemInstall(programDir);
    const auto settingsPath = korva::chooseSettingsPath(programDir, std::getenv("XDG_CONFIG_HOME"),
                                                        std::getenv("HOME"), systemInstall);
    korva::ui::Shell shell(settingsPath,
                           korva::isInstalledProgramFile(settingsPath, programDir, systemInstall));
    // Shutdown, logout, a service manager or Ctrl+C: stop the saw and save.
    shell.catchSystemSignals();
    shell.start();
    return QApplication::exec();
}
