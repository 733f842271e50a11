// The programs' command lines, run as built from a folder of their own: the
// answers, the exit status, and that nothing is written on the way out.
#include "ui/command_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace korva {
namespace {

// Holds one run's result: status stays -1 when the sandbox or the copy fails or the run never
// finishes, and is -2 when the process ends abnormally, such as by a signal, so neither can pass
// for a real exit code.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
    QStringList leftBehind;  // every file or folder in the sandbox but the program
};

// Runs a copy of `program` from a fresh folder with HOME and XDG_CONFIG_HOME
// inside it, so a settings file beside the program or in the user's folder
// would be seen. No display is named unless `extraEnv` names one.
Outcome runCopy(const QString& program, const QStringList& args, const QStringList& extraEnv = {}) {
    // Removed with everything in it when the function returns, so each run starts from an empty
    // folder.
    QTemporaryDir sandbox;
    Outcome run;
    if (!sandbox.isValid()) return run;
    // The copy keeps the program's file name, and only that entry is left out of leftBehind.
    const QString copy = sandbox.filePath(QFileInfo(program).fileName());
    if (!QFile::copy(program, copy)) return run;
    // HOME must name an existing folder; only the folder itself is exempt from leftBehind, and
    // anything written inside it still counts.
    QDir(sandbox.path()).mkpath("home");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these removed, the program sees no display and, by the XDG rule, its user settings
    // folder falls back to HOME/.config inside the sandbox.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        env.remove(name);
    env.insert("HOME", sandbox.filePath("home"));
    // Each pair splits at its first '=' and keeps the rest whole, so "DISPLAY=" sets DISPLAY to an
    // empty value rather than removing it.
    for (const QString& pair : extraEnv) env.insert(pair.section('=', 0, 0), pair.section('=', 1));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(sandbox.path());
    process.start(copy, args);
    // Gives the program 15 s; on a hang it is killed and reaped, and status stays -1.
    // waitForFinished also returns false when the copy could not be started.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    // Walks every level, hidden entries included, so a settings file written at
    // home/.config/korva/Configuration.ini shows up by that relative path.
    QDirIterator files(sandbox.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = QDir(sandbox.path()).relativeFilePath(files.next());
        if (path != QFileInfo(copy).fileName() && path != "home") run.leftBehind << path;
    }
    return run;
}

struct Case {
    const char* program;
    QStringList args;
    int status;
    const char* outStarts;  // the start of the standard output, or null for none
    const char* errStarts;  // the start of the error output, or null for none
};

// Each case runs in its own sandbox. Help and version exit 0 with output only on stdout, while
// unknown options or arguments exit 2 with the error and usage on stderr.
TEST(CommandLine, AnswersAndEndsWithoutTouchingAnything) {
    const QString version = KORVA_VERSION;
    const Case cases[] = {
        {KORVA_PROGRAM_PATH, {"--help"}, 0, "Usage: korva [options]", nullptr},
        {KORVA_PROGRAM_PATH, {"-h"}, 0, "Usage: korva [options]", nullptr},
        {KORVA_PROGRAM_PATH, {"--version"}, 0, "korva ", nullptr},
        {KORVA_PROGRAM_PATH, {"-v"}, 0, "korva ", nullptr},
        {KORVA_PROGRAM_PATH,
         {"--frobnicate"},
         2,
         nullptr,
         "korva: Unknown option 'frobnicate'.\nUsage: korva"},
        {KORVA_PROGRAM_PATH,
         {"saw.ini"},
         2,
         nullptr,
         "korva: Unexpected argument 'saw.ini'.\nUsage: korva"},
        {KORVA_SIM_PATH, {"--version"}, 0, "korva-sim ", nullptr},
        {KORVA_SIM_PATH, {"--help"}, 0, "Usage: korva-sim [options]", nullptr},
        {KORVA_SIM_PATH,
         {"--frobnicate"},
         2,
         nullptr,
         "korva-sim: unknown option --frobnicate\nUsage: korva-sim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.program, c.args.join(' ')).toStdString());
        const Outcome run = runCopy(c.program, c.args);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        if (c.outStarts) {
            EXPECT_TRUE(run.out.startsWith(c.outStarts)) << run.out.toStdString();
        } else {
            EXPECT_EQ(run.out, "");
        }
        if (c.errStarts) {
            EXPECT_TRUE(run.err.startsWith(c.errStarts)) << run.err.toStdString();
        } else {
            EXPECT_EQ(run.err, "");
        }
        // Checked for every case, including the failing ones: answering the command line must
        // write no file anywhere in the sandbox.
        EXPECT_EQ(run.leftBehind, QStringList{});
    }
    // The exact line, with its newline, which the startsWith checks in the table cannot prove.
    EXPECT_EQ(runCopy(KORVA_PROGRAM_PATH, {"--version"}).out, "korva " + version + "\n");
    EXPECT_EQ(runCopy(KORVA_SIM_PATH, {"--version"}).out, "korva-sim " + version + "\n");
    const QString help = runCopy(KORVA_PROGRAM_PATH, {"--help"}).out;
    EXPECT_TRUE(help.contains("--version")) << help.toStdString();
    // A copy in a folder of its own keeps its settings beside itself.
    EXPECT_TRUE(help.contains("Configuration.ini beside the program")) << help.toStdString();
}

// The same help text for an installed program points to the user's config folder instead of the
// program's own folder.
TEST(CommandLine, TheHelpOfAnInstalledProgramNamesTheUsersFolder) {
    EXPECT_TRUE(ui::isSystemInstall("/usr/bin"));
    EXPECT_FALSE(ui::isSystemInstall("/home/lab/korva"));
    const QString installed = ui::settingsWhereabouts(true);
    EXPECT_TRUE(installed.contains("~/.config/korva/Configuration.ini")) << installed.toStdString();
    EXPECT_FALSE(installed.contains("beside")) << installed.toStdString();
}

// Three ways of having no usable display: nothing set, an xcb platform with no DISPLAY, and a
// DISPLAY that is empty.
TEST(CommandLine, WithoutAGraphicalSessionSaysSoInOneLine) {
    // No display at all, and a platform plugin that needs one.
    for (const QStringList& env :
         {QStringList{}, QStringList{"QT_QPA_PLATFORM=xcb"}, QStringList{"DISPLAY="}}) {
        SCOPED_TRACE(env.join(' ').toStdString());
        const Outcome run = runCopy(KORVA_PROGRAM_PATH, {}, env);
        EXPECT_EQ(run.status, 1) << "Qt's own abort ends with a signal";
        EXPECT_EQ(run.out, "");
        // Exactly one newline, so the whole complaint is a single line of stderr.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("korva: needs a graphical session"))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("xvfb-run korva")) << run.err.toStdString();
        EXPECT_EQ(run.leftBehind, QStringList{});
    }
}

TEST(CommandLine, KnowsWhichPlatformsNeedADisplay) {
    struct Session {
        const char* display;
        const char* wayland;
        const char* platform;
        bool usable;
    };
    // Empty strings count as unset. A platform list is usable when any entry needs no display, so
    // "wayland;offscreen" passes while "offscreenish" does not, because a prefix is not a name. An
    // explicit xcb still works when DISPLAY is set.
    const Session sessions[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {":0", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, "offscreen", true},
        {nullptr, nullptr, "minimal", true},
        {nullptr, nullptr, "vnc:size=800x600", true},
        {nullptr, nullptr, "linuxfb", true},
        {nullptr, nullptr, "xcb", false},
        {nullptr, nullptr, "wayland", false},
        {nullptr, nullptr, "wayland;offscreen", true},
        {nullptr, nullptr, "offscreenish", false},
        {":0", nullptr, "xcb", true},
    };
    for (const Session& s : sessions) {
        EXPECT_EQ(ui::hasGraphicalSession(s.display, s.wayland, s.platform), s.usable)
            << (s.display ? s.display : "-") << " " << (s.wayland ? s.wayland : "-") << " "
            << (s.platform ? s.platform : "-");
    }
}

}  // namespace
}  // namespace korva
