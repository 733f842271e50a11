/*
 * Reads the command line before any window exists, using a QCoreApplication that lives only for
 * the call so the caller can create its QApplication afterwards. A QCommandLineParser is given
 * help, version and the toolkit's own options, and its help text names the settings file according
 * to the folder the program runs from. The result is an exit status when the program must end
 * here, or nothing when the windows may start. The graphical-session check takes -platform and
 * -display from the command line first, and falls back to the environment.
 */
#include "ui/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#ifndef KORVA_VERSION
// Used for --version and the application version when the build defines no version.
#define KORVA_VERSION "unknown"
#endif

namespace korva::ui {

namespace {

// True only for a non-null, non-empty string, so a variable set to "" counts as unset.
bool named(const char* value) {
    return value && *value;
}

// Platform plugins that draw into memory, a VNC server or the framebuffer.
bool drawsWithoutDisplay(const QString& entry) {
    // Keeps the plugin name before any colon, so "offscreen:fontengine=x" is matched as
    // "offscreen".
    const QString name = entry.section(':', 0, 0).trimmed();
    // Built once on first use and shared by every later call.
    static const QStringList plugins = {"offscreen", "minimal", "minimalegl",  "vnc",
                                        "eglfs",     "linuxfb", "vkkhrdisplay"};
    return plugins.contains(name);
}

void print(std::FILE* stream, const QString& text) {
    // Converted to the locale's encoding and flushed at once, so the text is out before the
    // program returns its status.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The options QApplication takes out of argv for itself; they are accepted
// here so that `korva -platform offscreen` still reaches the windows.
void acceptToolkitOptions(QCommandLineParser& parser) {
    // These options take a value, so in `-platform offscreen` the word offscreen is read as the
    // option's value and not as a stray argument, which would end the program with status 2.
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin",
                             "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle",
                             "session", "display", "geometry", "style", "stylesheet"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), "value");
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // These are plain switches with no value.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

}  // namespace

// The path is compared as given, element by element, without resolving links; /usr/bin always
// counts, and so does the build's install folder when one is defined.
bool isSystemInstall(const std::filesystem::path& programDir) {
    if (programDir == "/usr/bin") return true;
#ifdef KORVA_INSTALL_BINDIR
    return programDir == KORVA_INSTALL_BINDIR;
#else
    return false;
#endif
}

// The returned text is joined into the help description.
QString settingsWhereabouts(bool systemInstall) {
    if (systemInstall) {
        return "Entries are kept in ~/.config/korva/Configuration.ini\n"
               "(in $XDG_CONFIG_HOME/korva/ when that is set).";
    }
    return "Entries are kept in Configuration.ini beside the program when its\n"
           "folder can be written, otherwise in ~/.config/korva/.";
}

// Each ';'-separated platform entry is tried first. For example, "wayland;offscreen" is accepted
// through offscreen even with no display named. When no platform is named, the answer rests on
// DISPLAY or WAYLAND_DISPLAY alone.
bool hasGraphicalSession(const char* display, const char* waylandDisplay, const char* platform) {
    if (named(platform)) {
        for (const QString& entry : QString::fromLocal8Bit(platform).split(';')) {
            if (drawsWithoutDisplay(entry)) return true;
        }
    }
    return named(display) || named(waylandDisplay);
}

std::optional<int> handleCommandLine(int argc, char** argv) {
    // QCoreApplication keeps a reference to its argc, so count is declared first and outlives
    // core.
    int count = argc;
    const QCoreApplication core(count, argv);
    QCoreApplication::setApplicationName("korva");
    QCoreApplication::setApplicationVersion(KORVA_VERSION);

    QCommandLineParser parser;
    // Long options with one dash too, as Qt's own (-platform, -style) are.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // applicationDirPath needs the core object made just above.
    const bool installed = isSystemInstall(QCoreApplication::applicationDirPath().toStdString());
    parser.setApplicationDescription(
        "Operator program of a three-axis precision cutting saw.\n"
        "\n"
        "Finds the saw's motion controller on serial ports 1 to 14, runs the cutting\n"
        "cycle and jogs each axis.\n" +
        settingsWhereabouts(installed) + "\nSee korva(1) for the [ports] and [mqtt] sections.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    acceptToolkitOptions(parser);

    // Qt names the program by the path it was started with; the usage names it
    // as the user types it.
    QString usage = parser.helpText();
    // For example, a program started as ./build/korva has help that begins "Usage: ./build/korva",
    // and this rewrites it to "Usage: korva".
    const QString startedAs = "Usage: " + QCoreApplication::arguments().constFirst();
    if (usage.startsWith(startedAs)) usage.replace(0, startedAs.size(), "Usage: korva");
    // An unknown option or a missing value prints the error and the usage on stderr.
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, "korva: " + parser.errorText() + "\n" + usage);
        return 2;
    }
    // The program takes no positional arguments, so the first one found is reported.
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, "korva: Unexpected argument '" + parser.positionalArguments().first() +
                          "'.\n" + usage);
        return 2;
    }
    // Help is checked before version, so a command line with both prints the help.
    if (parser.isSet(help) || parser.isSet("help-all")) {
        print(stdout, usage);
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("korva %1\n").arg(KORVA_VERSION));
        return 0;
    }

    // An unset variable gives an empty array, which counts as not named. WAYLAND_DISPLAY has no
    // option of its own and is read straight from the environment.
    const QByteArray platform = parser.isSet("platform") ? parser.value("platform").toLocal8Bit()
                                                         : qgetenv("QT_QPA_PLATFORM");
    const QByteArray display =
        parser.isSet("display") ? parser.value("display").toLocal8Bit() : qgetenv("DISPLAY");
    if (!hasGraphicalSession(display.constData(), std::getenv("WAYLAND_DISPLAY"),
                             platform.constData())) {
        print(stderr,
              "korva: needs a graphical session, but no DISPLAY or WAYLAND_DISPLAY is set; "
              "without a screen, run it under a virtual X server: xvfb-run korva\n");
        // Status 1 is kept apart from the 2 of a wrong option.
        return 1;
    }
    // The core object is destroyed on return.
    return std::nullopt;
}

}  // namespace korva::ui
