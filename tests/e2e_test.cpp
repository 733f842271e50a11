// The whole program, from the splash to the exit, against korva-sim on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <regex>
#include <string_view>

#include "support/qt_wait.h"
#include "support/rig.h"
#include "support/sim_process.h"
#include "ui/shell.h"
#include "ui/status_bar.h"
#include "ui/translation.h"

namespace korva {
namespace {

using testing::waitFor;

std::vector<std::string> moveFrames(const std::vector<std::string>& trace) {
    static const std::regex move(R"(move code (\d+) distance (\d+) speed (\d+))");
    std::vector<std::string> out;
    for (const auto& line : trace) {
        std::smatch m;
        if (std::regex_search(line, m, move))
            out.push_back(m[1].str() + "/" + m[2].str() + "/" + m[3].str());
    }
    return out;
}

TEST(EndToEnd, StartJogCutTwoSlicesAndExit) {
    testing::TempDir dir;
    const std::string link = dir.file("saw").string();
    testing::SimProcess sim;
    ASSERT_TRUE(sim.start(QString::fromStdString(link), {"--time-scale", "400"}));
    dir.write("Configuration.ini", testing::Rig::runSettingsOnLink(link));

    // QApplication has adopted the environment's language: run again under
    // one with a decimal comma, nothing below may change.
    const char* language = std::getenv("LC_ALL");
    const std::string_view lcAll = language ? language : "";
    if (lcAll.starts_with("de_DE")) {
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "de_DE.UTF-8 is not generated";
    }
    // The windows speak that language too, as the program's would.
    const QString translation = ui::installTranslations(
        ui::wantedLanguages([](const char* name) { return std::getenv(name); }),
        {QStringLiteral(KORVA_TRANSLATIONS_DIR)});
    if (lcAll.starts_with("de_DE")) {
        EXPECT_EQ(translation, "de");
    } else if (lcAll.starts_with("zh_CN")) {
        EXPECT_EQ(translation, "zh_CN");
    }

    ui::Shell shell(dir.file("Configuration.ini"));
    std::vector<std::string> messages;
    bool working = false;
    bool dialogSeen = false;
    shell.onMainWindowShown = [&](ui::MainWindow& window) {
        window.messageHandler = [&](const QString& text, MessageButtons) {
            messages.push_back(text.toStdString());
            return kAnswerOk;
        };
    };
    shell.onDialogShown = [&](ui::ConnectionDialog& dialog) {
        dialogSeen = dialog.isVisible();
        // Should the saw not answer, give up at the prompt instead of hanging.
        QTimer::singleShot(15000, &dialog, [&dialog] { dialog.procedure().onCancelClick(); });
    };
    shell.onWorking = [&](ui::MainWindow&) { working = true; };
    shell.start();
    ASSERT_TRUE(waitFor([&] { return working; }, 20000));
    EXPECT_TRUE(dialogSeen);
    ASSERT_TRUE(shell.linkState().connected) << "the dialog found the saw on port 2";
    EXPECT_EQ(testing::utf8(shell.linkState().portText), "2");
    ui::MainWindow& window = *shell.mainWindow();
    EXPECT_EQ(static_cast<QAbstractButton*>(window.control("yunxing"))->text(),
              ui::translated("Run"));
    if (!translation.isEmpty()) {
        EXPECT_NE(ui::translated("Run"), "Run");
    }
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(shell.splash().isVisible());

    auto click = [&](const char* name) {
        QTest::mouseClick(static_cast<QAbstractButton*>(window.control(name)), Qt::LeftButton);
    };
    // Jog X, watch it move, stop it.
    click("xz");
    ASSERT_TRUE(waitFor([&] { return window.text(Control::xxian) != u"0.00"; }, 5000));
    click("zzx");
    EXPECT_EQ(testing::utf8(window.text(Control::xxian)), "0.00");
    const std::size_t framesBeforeRun = moveFrames(sim.traceLines()).size();
    EXPECT_EQ(moveFrames(sim.traceLines()), std::vector<std::string>{"88/20000/30"});

    // Cut two slices to the end.
    click("yunxing");
    ASSERT_TRUE(messages.empty()) << messages[0];
    ASSERT_TRUE(waitFor([&] { return window.control("yunxing")->isEnabled(); }, 60000));
    const auto frames = moveFrames(sim.traceLines());
    const std::vector<std::string> run(
        frames.begin() + static_cast<std::ptrdiff_t>(framesBeforeRun), frames.end());
    EXPECT_EQ(run, (std::vector<std::string>{"122/100/30", "8/2000/30", "12/100/30", "12/50/30",
                                             "88/2000/30", "122/150/30", "8/2000/30", "89/100/30",
                                             "12/100/30", "12/50/30", "88/2000/30", "122/150/30",
                                             "7/100/30"}));
    EXPECT_EQ(testing::utf8(window.text(Control::sycs)), "2");
    // The status line tells how the run ended, in the operator's language.
    window.refreshStatusLine();
    const StatusLine line =
        statusLine(window.logic().progress().statusFacts(window.logic().lineHealth()));
    const std::string english = testing::utf8(line.state);
    EXPECT_TRUE(english.starts_with("Finished ")) << english;
    EXPECT_NE(english.find(": 2 slices in "), std::string::npos) << english;
    const QString shown = window.statusBar().stateLabel().text();
    EXPECT_EQ(shown, ui::operatorText(TextView(line.state)));
    if (!translation.isEmpty()) {
        EXPECT_NE(shown.toStdString(), english);
    }

    // Exit with OK: the settings are written and the port section kept.
    window.setText(Control::ps, u"3");
    EXPECT_TRUE(window.close());
    const std::string saved = dir.read("Configuration.ini");
    EXPECT_NE(saved.find("com2=" + link), std::string::npos);
    EXPECT_NE(saved.find("Quantity=3"), std::string::npos);
    EXPECT_NE(saved.find("com=2"), std::string::npos);
    EXPECT_NE(saved.find("Opposite1=1"), std::string::npos);
    // The whole file, the same under every language: keys, numbers with a
    // decimal point, True and False.
    std::string expected = testing::Rig::runSettings("3");
    expected.replace(expected.find("com=3"), 5, "com=2");
    EXPECT_EQ(saved, "[ports]\ncom2=" + link + "\n" + expected);
}

}  // namespace
}  // namespace korva
