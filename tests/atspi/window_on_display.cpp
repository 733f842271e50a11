// The main window on a real display, loaded and at rest on the simulated saw,
// in the language of the environment, for a screen reader's view of it over
// the accessibility bus. Prints "ready" when the window is up; ends when its
// input closes.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

#include "saw_model.h"
#include "sim_port.h"
#include "support/rig.h"
#include "ui/main_window.h"
#include "ui/qt_event_loop.h"
#include "ui/translation.h"

int main(int argc, char** argv) {
    using namespace korva;
    QApplication app(argc, argv);
    ui::installTranslations(ui::wantedLanguages([](const char* name) { return std::getenv(name); }),
                            {QStringLiteral(KORVA_TRANSLATIONS_DIR)});
    testing::TempDir dir;
    dir.write("Configuration.ini", testing::Rig::runSettings("2"));
    ui::QtEventLoop loop;
    sim::SawModel saw{100.0};
    sim::SimPort port{loop};
    port.attach(testing::kSawPort, &saw);
    LinkState linkState;
    DeviceLink link{linkState, port};
    IniFile settings{dir.file("Configuration.ini")};
    ui::MainWindow window{link, loop, settings};
    window.load();
    window.logic().t1().stop();  // no connection dialog
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) app.quit();
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
