// The main window on a real display, loaded and at rest on the simulated saw,
// in the language of the environment, for a screen reader's view of it over
// the accessibility bus. Prints "ready" when the window is up; ends when its
// input closes.
//
// With --screenshots DIR it cuts the two slices instead and saves the window
// running, paused and finished to DIR/main-window-{running,paused,finished}
// -LANGUAGE.png, then ends.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>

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
    window.logic().t1().stop();  // no connection dialog: greeted already
    port.setCommPort(testing::kSawPort);
    linkState.connected = true;
    linkState.expectedCount = u"3";
    port.setInputLen(1);
    window.messageHandler = [](const QString& text, MessageButtons) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return kAnswerOk;
    };
    window.show();

    if (argc == 3 && QString(argv[1]) == "--screenshots") {
        const QString language = ui::installTranslations(
            ui::wantedLanguages([](const char* name) { return std::getenv(name); }),
            {QStringLiteral(KORVA_TRANSLATIONS_DIR)});
        const QString suffix = language.isEmpty() ? "" : "-" + language;
        const QDir out(QString::fromLocal8Bit(argv[2]));
        const auto click = [&](const char* name) {
            QTest::mouseClick(static_cast<QAbstractButton*>(window.control(name)), Qt::LeftButton);
        };
        const auto shoot = [&](const char* what) {
            QApplication::processEvents();
            window.refreshStatusLine();
            const QString path = out.filePath(QString("main-window-%1%2.png").arg(what, suffix));
            std::printf("%s %s\n", qPrintable(path), window.grab().save(path) ? "saved" : "FAILED");
        };
        const auto waitFor = [](const std::function<bool()>& done, int ms) {
            QDeadlineTimer deadline(ms);
            while (!done() && !deadline.hasExpired()) QTest::qWait(20);
            return done();
        };
        click("yunxing");
        waitFor([&] { return window.logic().progress().status().slice == 2; }, 20000);
        QTest::qWait(400);
        shoot("running");
        click("Command4");
        shoot("paused");
        click("Command2");
        if (!waitFor([&] { return window.control("yunxing")->isEnabled(); }, 30000)) return 1;
        shoot("finished");
        return 0;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) app.quit();
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
