// The program as main runs it, with one thing added for the tests that end
// it from outside: once it works with the saw, it clicks the controls named
// in KORVA_CLICK (comma separated, e.g. "zsds" for a Z jog or "yunxing" for a
// run), as the operator would.
#include <QAbstractButton>
#include <QString>
#include <QTest>
#include <cstdlib>

#include "ui/main_window.h"
#include "ui/program.h"

int main(int argc, char** argv) {
    const char* clicks = std::getenv("KORVA_CLICK");
    return korva::ui::runProgram(
        argc, argv, [clicks](korva::ui::Shell&, korva::ui::MainWindow& window) {
            if (!clicks) return;
            for (const QString& name : QString::fromUtf8(clicks).split(',', Qt::SkipEmptyParts)) {
                if (auto* button = qobject_cast<QAbstractButton*>(window.control(name)))
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        });
}
