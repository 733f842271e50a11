/*
 * Chooses the operator's language from the environment, loads the program's .qm file and Qt's own
 * for it, and translates texts at run time. wantedLanguages turns the locale variables and the
 * LANGUAGE list into an ordered list. installTranslations walks that list, trying each language's
 * candidate names in each translation directory, and keeps the first file that loads. operatorText
 * translates finished texts: a fixed text by direct lookup, a composed one by matching it against
 * the kPatterns expressions, translating the pattern and putting the captured variable parts back
 * in. The installed translators live in function-local statics, so installing again first removes
 * the previous pair.
 */
#include "ui/translation.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTranslator>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace korva::ui {

namespace {

// The logic's fixed texts: its messages and notices. Listed here so that the
// translation tools find them; the logic itself stays free of Qt.
[[maybe_unused]] constexpr const char* kLogicTexts[] = {
    // Speed and sample fields
    QT_TRANSLATE_NOOP("Korva", "input data should be between 0.01 and 50"),
    QT_TRANSLATE_NOOP("Korva", "input data should be between 0.01and 50"),
    QT_TRANSLATE_NOOP("Korva", "input data should be between 0.01and 20"),
    QT_TRANSLATE_NOOP("Korva", "input data cannot be more than 200"),
    QT_TRANSLATE_NOOP("Korva", "input data cannot be more than 100"),
    QT_TRANSLATE_NOOP("Korva", "input data cannot be more than 10"),
    QT_TRANSLATE_NOOP("Korva", "input data must be a number"),
    QT_TRANSLATE_NOOP("Korva", "input data error"),
    QT_TRANSLATE_NOOP("Korva", "input data cannot be blank"),
    QT_TRANSLATE_NOOP("Korva", "Dicing too much"),
    // Run start and jogs
    QT_TRANSLATE_NOOP("Korva", "Connecting equipment fail"),
    QT_TRANSLATE_NOOP("Korva", "slice number cannot be zero"),
    QT_TRANSLATE_NOOP("Korva", "Cutting too many tablets"),
    QT_TRANSLATE_NOOP("Korva", "please confirm the X axis speed"),
    QT_TRANSLATE_NOOP("Korva", "please confirm the Y axis speed"),
    QT_TRANSLATE_NOOP("Korva", "please confirm the Z axis speed"),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Length) date "),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Length) date"),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Diameter) date "),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Diameter) date"),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Cut Width) date "),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Cut Width) date"),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Lift Height) date "),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Lift Height) date"),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Cut Depth) date "),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Cut Depth) date"),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Blade Kerf) date "),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Blade Kerf) date"),
    QT_TRANSLATE_NOOP("Korva", "please checked the (Slice No.) date"),
    // Exit, message boxes, the line to the saw
    QT_TRANSLATE_NOOP("Korva", "Are you sure to Exit"),
    QT_TRANSLATE_NOOP("Korva", "system notice"),
    QT_TRANSLATE_NOOP("Korva",
                      "The saw controller does not answer. Check the serial cable. The "
                      "saw may still be moving: stop it at the machine if needed."),
    QT_TRANSLATE_NOOP("Korva", "The lab status feed is off: [mqtt] names no host."),
    // The status line: the saw at rest, jogging, paused; the controller
    QT_TRANSLATE_NOOP("Korva", "At rest"),
    QT_TRANSLATE_NOOP("Korva", "Jogging"),
    QT_TRANSLATE_NOOP("Korva", "Jogging X left"),
    QT_TRANSLATE_NOOP("Korva", "Jogging X right"),
    QT_TRANSLATE_NOOP("Korva", "Jogging Y up"),
    QT_TRANSLATE_NOOP("Korva", "Jogging Y down"),
    QT_TRANSLATE_NOOP("Korva", "Jogging Z up"),
    QT_TRANSLATE_NOOP("Korva", "Jogging Z down"),
    QT_TRANSLATE_NOOP("Korva", "Paused"),
    QT_TRANSLATE_NOOP("Korva", "No controller"),
    QT_TRANSLATE_NOOP("Korva", "Controller connected"),
    QT_TRANSLATE_NOOP("Korva", "Controller answering"),
    QT_TRANSLATE_NOOP("Korva", "Controller silent"),
    QT_TRANSLATE_NOOP("Korva", "Serial line lost"),
};

// Texts with variable parts: %1, %2 ... stand for them in the English and in
// every translation.
constexpr const char* kPatterns[] = {
    QT_TRANSLATE_NOOP("Korva", "The settings could not be saved to %1: %2"),
    QT_TRANSLATE_NOOP("Korva",
                      "The run journal cannot be written: %1. The saw works as before; "
                      "runs are not recorded."),
    // The line lost during a motion, with the travel the displays showed
    QT_TRANSLATE_NOOP("Korva",
                      "The serial line to the saw is lost. The saw may still be moving: "
                      "stop it at the machine if needed. Last travel shown: X %1 mm, Y %2 mm, "
                      "Z %3 mm."),
    QT_TRANSLATE_NOOP("Korva", "Run finished: %1 slice in %2"),
    QT_TRANSLATE_NOOP("Korva", "Run finished: %1 slices in %2"),
    QT_TRANSLATE_NOOP("Korva", "Run stopped after %1 of %2 slice"),
    QT_TRANSLATE_NOOP("Korva", "Run stopped after %1 of %2 slices"),
    // The window's title while the saw works
    QT_TRANSLATE_NOOP("Korva", "Korva — jog %1"),
    QT_TRANSLATE_NOOP("Korva", "Korva — slice %1 of %2"),
    QT_TRANSLATE_NOOP("Korva", "Korva — slice %1 of %2 — %3 left"),
    QT_TRANSLATE_NOOP("Korva", "Korva — paused — slice %1 of %2"),
    QT_TRANSLATE_NOOP("Korva", "Korva — paused — jog %1"),
    // The status line during and after a run
    QT_TRANSLATE_NOOP("Korva", "Running: slice %1 of %2"),
    QT_TRANSLATE_NOOP("Korva", "Running: slice %1 of %2 — %3 left"),
    QT_TRANSLATE_NOOP("Korva", "Running: slice %1 of %2 — %3 left — ends %4"),
    QT_TRANSLATE_NOOP("Korva", "Paused: slice %1 of %2 — Continue or Stop"),
    QT_TRANSLATE_NOOP("Korva", "Paused: slice %1 of %2, %3 left — Continue or Stop"),
    QT_TRANSLATE_NOOP("Korva", "Finished %1: %2 slice in %3"),
    QT_TRANSLATE_NOOP("Korva", "Finished %1: %2 slices in %3"),
    QT_TRANSLATE_NOOP("Korva", "Stopped %1 at slice %2 of %3, after %4"),
    QT_TRANSLATE_NOOP("Korva", "Line lost %1 at slice %2 of %3, after %4"),
    // Why the lab status feed is off
    QT_TRANSLATE_NOOP("Korva",
                      "The lab status feed is off: the [mqtt] port \"%1\" is not a port number."),
    QT_TRANSLATE_NOOP(
        "Korva", "The lab status feed is off: the [mqtt] tls value \"%1\" is neither 0 nor 1."),
    QT_TRANSLATE_NOOP("Korva", "The lab status feed is off: the password file %1 does not exist."),
    QT_TRANSLATE_NOOP("Korva", "The lab status feed is off: the password file %1 cannot be read."),
    QT_TRANSLATE_NOOP("Korva",
                      "The lab status feed is off: other users can read the password "
                      "file %1. Make it readable by its owner only (chmod 600)."),
    // A secure connection the lab's IT has to mend; the cause stays as the
    // network library reports it.
    QT_TRANSLATE_NOOP("Korva",
                      "The lab status feed cannot connect securely to the broker %1. Cause: %2. "
                      "Retrying will not "
                      "mend this: ask the lab's IT to check the broker's certificate and the "
                      "[mqtt] section of Configuration.ini. The saw works as before."),
};

// One entry of kPatterns: the English source, an anchored expression that captures each variable
// part, and how many characters lie outside the placeholders, which decides the order patterns are
// tried in.
struct Pattern {
    const char* english;
    QRegularExpression match;
    qsizetype fixedLength;
};

// The patterns as expressions, the one with the most fixed text first, so
// that "slice %1 of %2 — %3 left" wins over "slice %1 of %2".
const std::vector<Pattern>& patterns() {
    // Built once, on first use, and shared by every later call.
    static const std::vector<Pattern> all = [] {
        static const QRegularExpression placeholder(QStringLiteral("%\\d"));
        std::vector<Pattern> out;
        for (const char* english : kPatterns) {
            const QString text = QString::fromUtf8(english);
            QString expression = QStringLiteral("^");
            qsizetype fixed = 0;
            qsizetype at = 0;
            // A placeholder is % and one digit. The text before each one is escaped and followed
            // by (.+), so a variable part must be at least one character long. For example, "Run
            // finished: %1 slice in %2" becomes ^Run finished: (.+) slice in (.+)$ with 14 + 10 =
            // 24 fixed characters.
            for (auto it = placeholder.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                const QString literal = text.mid(at, m.capturedStart() - at);
                expression += QRegularExpression::escape(literal) + QStringLiteral("(.+)");
                fixed += literal.size();
                at = m.capturedEnd();
            }
            // The tail after the last placeholder, or the whole text when there is none, is closed
            // with $, so a match must cover the entire string.
            expression += QRegularExpression::escape(text.mid(at)) + QStringLiteral("$");
            fixed += text.size() - at;
            out.push_back({english, QRegularExpression(expression), fixed});
        }
        // The sort is stable, so patterns with equal fixed lengths keep their kPatterns order.
        std::stable_sort(out.begin(), out.end(), [](const Pattern& a, const Pattern& b) {
            return a.fixedLength > b.fixedLength;
        });
        return out;
    }();
    return all;
}

// Cuts off the codeset and modifier: "de_DE.UTF-8@euro" gives "de_DE", and a name with neither
// stays whole.
std::string stripCodeset(std::string language) {
    if (const auto cut = language.find_first_of(".@"); cut != std::string::npos)
        language.resize(cut);
    return language;
}

// These languages need no file, since the English texts are the source.
bool isEnglishOrC(const std::string& language) {
    return language == "C" || language == "POSIX" || language == "en" ||
           language.starts_with("en_");
}

// The files to try for one language, most exact first.
QStringList candidates(const std::string& language) {
    const QString full = QString::fromStdString(language);
    QStringList names{full};
    // For example, "de_AT" yields de_AT then de, and "zh_SG" yields zh_SG, zh, zh_CN.
    const QString base = full.section(u'_', 0, 0);
    if (base != full) names << base;
    // Simplified Chinese for Chinese without a region or for Singapore.
    if (full == "zh" || full == "zh_SG") names << QStringLiteral("zh_CN");
    return names;
}

// Holds the program's installed translator. Whether it is set also tells operatorText whether to
// translate at all.
std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
// Qt's own texts (a field's context menu), where the system has them.
std::unique_ptr<QTranslator>& installedQt() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

// LC_ALL, then LC_MESSAGES, then LANG pick the locale; an unset variable reads as empty. For
// example, LANG=fr_FR.UTF-8 with LANGUAGE=de:en gives {de, en, fr_FR}.
std::vector<std::string> wantedLanguages(const std::function<const char*(const char*)>& env) {
    const auto value = [&](const char* name) {
        const char* v = env(name);
        return std::string(v ? v : "");
    };
    std::string locale = value("LC_ALL");
    if (locale.empty()) locale = value("LC_MESSAGES");
    if (locale.empty()) locale = value("LANG");
    // As in glibc, only the plain C locale (not C.UTF-8) turns LANGUAGE off.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    locale = stripCodeset(locale);

    std::vector<std::string> out;
    const std::string list = value("LANGUAGE");
    std::size_t start = 0;
    // The list is split on ':' with each end clamped to the string's size. Empty entries, as from
    // "::" or a trailing ':', are dropped, and start = end + 1 steps past the size after the last
    // entry, which ends the loop. An empty LANGUAGE skips the loop entirely.
    while (start <= list.size() && !list.empty()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (std::string entry = stripCodeset(list.substr(start, end - start)); !entry.empty())
            out.push_back(std::move(entry));
        start = end + 1;
    }
    // The locale always comes last, after every LANGUAGE entry.
    out.push_back(locale);
    return out;
}

// The translations folder beside the program comes first, then ../share/korva/translations
// relative to it. The relative path is cleaned so that a build-time install folder naming the same
// place collapses into one entry.
QStringList translationDirs() {
    const QString program = QCoreApplication::applicationDirPath();
    QStringList dirs{program + QStringLiteral("/translations"),
                     QDir::cleanPath(program + QStringLiteral("/../share/korva/translations"))};
#ifdef KORVA_INSTALL_TRANSLATIONS_DIR
    dirs << QStringLiteral(KORVA_INSTALL_TRANSLATIONS_DIR);
#endif
    dirs.removeDuplicates();
    return dirs;
}

QString installTranslations(const std::vector<std::string>& languages, const QStringList& dirs) {
    auto& current = installed();
    // Both earlier translators are removed before the search, so a search that finds nothing
    // leaves the texts in English rather than in the previous language.
    for (auto* translator : {&current, &installedQt()}) {
        if (!*translator) continue;
        QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
    for (const std::string& language : languages) {
        // An English or C entry ends the whole search with an empty result, even if later entries
        // have files. With LANGUAGE=en:de the program stays in English.
        if (isEnglishOrC(language)) return {};
        for (const QString& name : candidates(language)) {
            for (const QString& dir : dirs) {
                // This very file: QTranslator would fall back from korva_de_DE
                // to korva_de by itself and hide which language it found.
                const QString file = dir + QStringLiteral("/korva_") + name + QStringLiteral(".qm");
                auto translator = std::make_unique<QTranslator>();
                // If the file is missing or does not load, the next folder is tried, then the next
                // candidate name.
                if (!QFileInfo::exists(file) || !translator->load(file)) continue;
                QCoreApplication::installTranslator(translator.get());
                current = std::move(translator);
                auto qt = std::make_unique<QTranslator>();
                // Qt's own file is optional: only the program's file decides success. The returned
                // name is the candidate that loaded, e.g. "de" for a de_AT locale when only
                // korva_de.qm exists.
                if (qt->load(QStringLiteral("qtbase_") + name,
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                    QCoreApplication::installTranslator(qt.get());
                    installedQt() = std::move(qt);
                }
                return name;
            }
        }
    }
    return {};
}

QString installSystemTranslations() {
    return installTranslations(wantedLanguages([](const char* name) { return std::getenv(name); }),
                               translationDirs());
}

QString translated(const char* english) {
    return QCoreApplication::translate(kTextContext, english);
}

void translateButtons(QMessageBox& box) {
    // A button is relabelled only when its translation differs from the English word; otherwise
    // the box keeps its existing label.
    const QString ok = QCoreApplication::translate("Korva", "OK");
    const QString cancel = QCoreApplication::translate("Korva", "Cancel");
    if (QAbstractButton* button = box.button(QMessageBox::Ok); button && ok != u"OK")
        button->setText(ok);
    if (QAbstractButton* button = box.button(QMessageBox::Cancel); button && cancel != u"Cancel")
        button->setText(cancel);
}

QString operatorText(const QString& english) {
    // With no translator installed, or for an empty text, the text is returned as given and the
    // pattern search is skipped.
    if (!installed() || english.isEmpty()) return english;
    const QByteArray key = english.toUtf8();
    // Direct lookup comes first. A result equal to the English means there is no entry for it, so
    // the composed-text patterns are tried next.
    if (QString text = QCoreApplication::translate(kTextContext, key.constData()); text != english)
        return text;
    for (const Pattern& pattern : patterns()) {
        const auto m = pattern.match.match(english);
        if (!m.hasMatch()) continue;
        // Only the first pattern that matches counts. If its translation is missing, the English
        // text comes back unchanged, and no shorter pattern is tried.
        QString text = QCoreApplication::translate(kTextContext, pattern.english);
        if (text == QString::fromUtf8(pattern.english)) return english;
        // One pass over the translation: a variable part that itself holds
        // "%1" stays as it is.
        QStringList parts = m.capturedTexts().mid(1);
        QString out;
        static const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
        qsizetype at = 0;
        for (auto it = placeholder.globalMatch(text); it.hasNext();) {
            const auto p = it.next();
            // Only %1 to %9 are recognised. %0, or a number past the captured parts, gives an
            // index out of range, and the placeholder stays as written. Each part goes where its
            // number stands, so "Running: slice 3 of 12" against "Running: slice %1 of %2" fills a
            // translation's %1 with "3" and %2 with "12", whatever order they appear in.
            const int index = p.captured(1).toInt() - 1;
            out += text.mid(at, p.capturedStart() - at);
            out += index >= 0 && index < parts.size() ? parts[index] : p.captured();
            at = p.capturedEnd();
        }
        return out + text.mid(at);
    }
    return english;
}

// The UTF-16 code units of the view go into a QString, which is then handled as above.
QString operatorText(TextView english) {
    return operatorText(QString::fromUtf16(english.data(), static_cast<qsizetype>(english.size())));
}

// Returns the English patterns in kPatterns order, not in the sorted matching order.
QStringList textPatterns() {
    QStringList out;
    for (const char* english : kPatterns) out << QString::fromUtf8(english);
    return out;
}

}  // namespace korva::ui
