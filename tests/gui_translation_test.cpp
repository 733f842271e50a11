// The windows in the operator's language: every caption translated and fitting
// its control, English exactly as the source under C and en_US, and no text
// of the program left without a translation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>
#include <regex>

#include "fleet/tls_trouble.h"
#include "saw_model.h"
#include "sim_port.h"
#include "support/rig.h"
#include "ui/connection_dialog.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/main_window_layout.h"
#include "ui/qt_event_loop.h"
#include "ui/status_bar.h"
#include "ui/translation.h"
#include "ui/widgets.h"

namespace korva {
namespace {

// The root of the source tree, fixed at build time; tsPath, the lupdate run and the scan of the
// logic's sources all build their paths from it.
const QString kSourceDir = QStringLiteral(KORVA_SOURCE_DIR);

// What readTs keeps of a translation file: the finished translations keyed by their English
// source, and how many entries are still open.
struct TsFile {
    std::map<QString, QString> translations;  // source -> translation
    // Counted for every translation element typed "unfinished", empty or not; the lupdate test
    // requires zero after its run.
    int unfinished = 0;
};

// Walks the file's start elements in order: each source element is remembered, and the translation
// element after it is filed under that source. A file that cannot be opened or parsed records a
// failure, yet reading goes on and whatever was gathered is returned.
TsFile readTs(const QString& path) {
    TsFile ts;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QString source;
    while (!xml.atEnd()) {
        // Text, end elements and the rest are skipped, so the pairing relies on each translation
        // element following its own source element.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"source") {
            // readElementText reads up to the matching end element, so source keeps this text
            // until the next source element replaces it.
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            // An entry without a type attribute gives an empty value and counts as finished.
            const auto type = xml.attributes().value("type");
            const bool open = type == u"unfinished";
            ts.unfinished += open ? 1 : 0;
            const QString text = xml.readElementText();
            // Unfinished, vanished and obsolete entries stay out of the map, so expected() gives
            // an empty string for them and the comparison with the control fails. A source seen
            // twice keeps its last translation.
            if (!open && type != u"vanished" && type != u"obsolete") ts.translations[source] = text;
        }
    }
    // Checked after the loop, so a malformed file fails the test instead of quietly giving fewer
    // entries.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return ts;
}

// For example, tsPath("de") gives <source dir>/translations/korva_de.ts.
QString tsPath(const QString& language) {
    return kSourceDir + "/translations/korva_" + language + ".ts";
}

// The space a control gives its text, by its own style; the text must not be
// wider.
int room(QWidget* w, const QString& text) {
    // The room is the box width less the title's left offset taken twice: a 200-pixel box whose
    // label starts at x = 8 leaves 184 pixels.
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = text;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, box);
        return box->width() - 2 * label.left();  // the same margin on both sides
    }
    // Tested before the general button case, so this kind always gets the fixed allowance: a
    // 100-pixel button leaves 94.
    if (dynamic_cast<ui::PictureButton*>(w)) return w->width() - 6;  // inside the focus frame
    if (qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(w);
        option.text = text;
        // The style measures the contents area of the matching kind, with the text set on the
        // option so the style can account for it; any other button is measured as a push button.
        const auto element = qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonContents
                             : qobject_cast<QCheckBox*>(w)  ? QStyle::SE_CheckBoxContents
                                                            : QStyle::SE_PushButtonContents;
        return w->style()->subElementRect(element, &option, w).width();
    }
    // Labels and every other widget fall back to the contents rectangle, the widget less its
    // margins and frame.
    return w->contentsRect().width();
}

// Reads the caption the way each kind of control shows it; any other widget gives an empty string,
// which must then equal expected() for its check to pass.
QString textOf(QWidget* w) {
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}

// Each family of the font is tried on its own. The family-name check turns away a substitute the
// system returns for a family it lacks, so a character counts only when one of the named faces
// itself has a glyph for it.
bool inOperatorFaces(const QFont& font, char32_t c) {
    for (const QString& family : font.families()) {
        QFont face = font;
        face.setFamilies({family});
        const QRawFont raw = QRawFont::fromFont(face);
        if (raw.familyName() == family && raw.supportsCharacter(c)) return true;
    }
    return false;
}

// Every control with a text in `root`, with the English text it stands for.
std::vector<std::pair<QWidget*, QString>> captioned(QWidget& root,
                                                    const std::map<QString, QString>& english) {
    // Controls are matched to English texts by object name across every descendant of root;
    // entries with an empty text are left out. Two widgets of one name would both be listed, which
    // the count check in checkAll then catches.
    std::vector<std::pair<QWidget*, QString>> out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        const auto it = english.find(w->objectName());
        if (it != english.end() && !it->second.isEmpty()) out.emplace_back(w, it->second);
    }
    return out;
}

// The main window's English captions come from the layout table, keyed by control name; a later
// entry with the same name overwrites an earlier one.
std::map<QString, QString> mainWindowEnglish() {
    std::map<QString, QString> out;
    for (const auto& item : ui::mainWindowLayout())
        out[item.name] = QString::fromUtf8(item.caption);
    return out;
}
// The connection dialog's four captioned controls by object name; checkAll requires exactly these
// four to be found in the dialog.
const std::map<QString, QString> kDialogEnglish = {{"Ll2", "Connecting equipment"},
                                                   {"Ll1", "Connecting equipment fail"},
                                                   {"Cd1", "Connect"},
                                                   {"Cd2", "Cancel"}};

// One run of the suite: the name used in test names and messages, the LANG value handed to the
// language lookup, and the translation that must load.
struct Language {
    const char* name;
    const char* lang;   // LANG
    const char* loads;  // the translation loaded, "" for English
};
// Lets gtest print the parameter by its name in test output instead of as raw bytes.
void PrintTo(const Language& language, std::ostream* out) {
    *out << language.name;
}

// Names, not words: the brand on the panel.
const QStringList kNames = {"VESKAR"};

// Each test runs once for every Language. SetUp installs the translations a fake environment asks
// for and reads the matching .ts file as the source of expected texts; TearDown installs none, so
// later tests see English again.
class TranslatedWindows : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        const Language& language = GetParam();
        // Every variable but LANG reads as unset, so LANGUAGE, LC_ALL or LC_MESSAGES on the
        // machine running the tests cannot change the outcome.
        const auto env = [&](const char* name) -> const char* {
            return std::string_view(name) == "LANG" ? language.lang : nullptr;
        };
        loaded = ui::installTranslations(ui::wantedLanguages(env),
                                         {QStringLiteral(KORVA_TRANSLATIONS_DIR)});
        // For the English cases nothing is read and ts stays empty; expected() never consults it
        // then.
        if (*language.loads) ts = readTs(tsPath(language.loads));
        port.attach(testing::kSawPort, &saw);
    }
    void TearDown() override { ui::installTranslations({}, {}); }

    // What the operator must read for an English text.
    QString expected(const QString& english) const {
        // English, and names in kNames, expect the text itself. Otherwise the finished translation
        // is expected; a text without one gives an empty string, so a missing translation shows up
        // as a mismatch with what the control holds.
        if (!*GetParam().loads || kNames.contains(english)) return english;
        const auto it = ts.translations.find(english);
        return it == ts.translations.end() ? QString() : it->second;
    }

    void checkAll(QWidget& root, const std::map<QString, QString>& english) {
        const auto controls = captioned(root, english);
        const auto withText = std::count_if(english.begin(), english.end(),
                                            [](const auto& e) { return !e.second.isEmpty(); });
        // ASSERT ends this root's check when a named control is missing or doubled, instead of
        // going on to check a partial set.
        ASSERT_EQ(controls.size(), static_cast<std::size_t>(withText));
        for (const auto& [w, source] : controls) {
            const std::string name = w->objectName().toStdString();
            const QString text = textOf(w);
            EXPECT_EQ(text.toStdString(), expected(source).toStdString()) << name;
            const QFontMetrics metrics(w->font());
            const int width = metrics.horizontalAdvance(text);
            // "mm" stands in a sliver of a label (8 x 1 pixels) that no text
            // fits: it may hold no wider a text than the English. Every
            // other text, the brand's included, fits its control.
            const bool sliver = name == "Label7";
            // For Label7, if its room is 8 pixels and the English is 20 pixels wide, any
            // translation up to 20 pixels passes; every other control gets only its room.
            const int allowed =
                sliver ? std::max(room(w, text), metrics.horizontalAdvance(source)) : room(w, text);
            EXPECT_LE(width, allowed) << name << " \"" << text.toStdString() << "\"";
            // The glyph check runs only for Chinese, and only on controls whose font families are
            // exactly those of operatorFont(12); other fonts are not checked.
            if (QString(GetParam().loads) == "zh_CN" &&
                w->font().families() == ui::operatorFont(12).families()) {
                // Drawn in one of the operator's faces, not a stand-in the
                // system picks.
                for (const char32_t c : text.toUcs4())
                    EXPECT_TRUE(inOperatorFaces(w->font(), c))
                        << name << " U+" << std::hex << unsigned(c);
            }
        }
    }

    // The name installTranslations reported loading, "" when the text stays English.
    QString loaded;
    TsFile ts;
    // Members are built in declaration order, so the loop exists before the port, the port and
    // linkState before link, and the temporary directory before the settings file inside it; each
    // test gets its own settings file.
    testing::TempDir dir;
    ui::QtEventLoop loop;
    sim::SawModel saw{100.0};
    sim::SimPort port{loop};
    LinkState linkState;
    DeviceLink link{linkState, port};
    IniFile settings{dir.file("Configuration.ini")};
};

TEST_P(TranslatedWindows, EveryCaptionIsTranslatedAndFitsItsControl) {
    // The two English cases must load nothing; de and zh_CN must load their own files.
    EXPECT_EQ(loaded.toStdString(), GetParam().loads);
    ui::MainWindow window(link, loop, settings);
    // Both windows are shown before checkAll, so widths and styles are in effect when room()
    // measures them.
    window.show();
    checkAll(window, mainWindowEnglish());

    ui::ConnectionDialog dialog(link, loop, &window);
    dialog.show();
    checkAll(dialog, kDialogEnglish);
}

// Both handlers collect instead of showing anything, so the texts are compared exactly as they
// reach the operator.
TEST_P(TranslatedWindows, MessagesNoticesAndTitlesReachTheOperatorInTheLanguage) {
    ui::MainWindow window(link, loop, settings);
    std::vector<QString> shown;
    window.messageHandler = [&](const QString& text, MessageButtons) {
        shown.push_back(text);
        return kAnswerOk;
    };
    window.noticeHandler = [&](const QString& text) { shown.push_back(text); };
    // The window is handed English; any translation happens inside it.
    window.messageBox(u"input data error", MessageButtons::Ok);
    // Expected below as the pattern "...saved to %1: %2" with the path and the cause filled in,
    // even though the path itself holds ": ".
    window.showNotice(u"The settings could not be saved to /srv/a: b/Configuration.ini: Disk full");
    // The lab feed's notice is put together in the logic from narrow texts.
    const std::string tlsCause =
        "host name mismatch: the broker's certificate is not made out to b";
    // The notice is built from the broker address and the cause; it is expected below as the
    // translated pattern with both filled in.
    const std::string tls = fleet::tlsNotice("b:8883", tlsCause);
    window.showNotice(QString::fromStdString(tls).toStdU16String());
    window.setTitle(u"Korva \u2014 slice 2 of 12 \u2014 1:05 left");
    const std::vector<QString> english = {
        "input data error",
        "The settings could not be saved to /srv/a: b/Configuration.ini: Disk full",
        QString::fromStdString(tls)};
    // In English the texts arrive unchanged, in order, and the title stays as given.
    if (!*GetParam().loads) {
        EXPECT_EQ(shown, english);
        EXPECT_EQ(window.windowTitle().toStdString(),
                  "Korva \u2014 slice 2 of 12 \u2014 1:05 left");
        return;
    }
    // ASSERT, so the indexed reads below stay in range.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], expected("input data error"));
    // QString::replace works in place and returns the string, so the chained calls fill %1, then
    // %2, in the translated pattern.
    QString saved = expected("The settings could not be saved to %1: %2");
    EXPECT_EQ(shown[1],
              saved.replace("%1", "/srv/a: b/Configuration.ini").replace("%2", "Disk full"));
    QString secure = expected(
        "The lab status feed cannot connect securely to the broker %1. Cause: %2. Retrying will "
        "not mend this: ask "
        "the lab's IT to check the broker's certificate and the [mqtt] section of "
        "Configuration.ini. The saw works as before.");
    EXPECT_EQ(shown[2],
              secure.replace("%1", "b:8883").replace("%2", QString::fromStdString(tlsCause)));
    // The translated title pattern filled with 2, 12 and 1:05 must equal the window's title.
    QString title = expected("Korva \u2014 slice %1 of %2 \u2014 %3 left");
    EXPECT_EQ(window.windowTitle(),
              title.replace("%1", "2").replace("%2", "12").replace("%3", "1:05"));
}

// The status line in every state of the saw, in the operator's language,
// each text within its part of the bar.
TEST_P(TranslatedWindows, TheStatusLineInEveryStateFitsTheBar) {
    // A bar of the window's own, without the window's saw behind it (which
    // would show its own state four times a second).
    ui::MainWindow window(link, loop, settings);
    // A host as wide as the window and as tall as a bar; the bar inside it gets the window's
    // status-bar width, so the labels have the room they would have there.
    QWidget host;
    host.setFixedSize(window.width(), ui::StatusBar::kHeight);
    ui::StatusBar bar(&host);
    bar.setGeometry(0, 0, window.statusBar().width(), ui::StatusBar::kHeight);
    host.show();
    // One state of the saw with the English pattern and parts the state label must show, and the
    // English the health label must show.
    struct Case {
        RunStatus status;
        MotionKind motion;
        LineHealth health;
        std::optional<RunResult> lastRun;
        const char* pattern;  // the English, %1 ... for the variable parts
        QStringList parts;
        const char* health_;
    };
    const RunStatus idle{};
    // Slice 12 of 40 with 4360 seconds left, shown as 1:12:40 (3600 + 720 + 40).
    const RunStatus running{Activity::Running, {}, 12, 40, 4360};
    const RunStatus paused{Activity::Paused, {}, 12, 40, 4360};
    const RunStatus jog{Activity::Jogging, Axis::Z, 0, 0, {}};
    // Finished 40 of 40 at 14:32 after 4259 seconds, shown as 1:10:59; the two runs below end at
    // 23:59 after 36000 seconds, shown as 10:00:00.
    const RunResult finished{RunOutcome::Finished, 40, 40, 4259, {14, 32}};
    const RunResult stopped{RunOutcome::Stopped, 15, 40, 36000, {23, 59}};
    const RunResult lost{RunOutcome::LineLost, 15, 40, 36000, {23, 59}};
    const auto none = MotionKind::None;
    const auto ok = LineHealth::Answering;
    // The cases cover rest, both jogs, running, paused, and the three ways a run ends, each under
    // a line health whose wording and weight are checked.
    const Case cases[] = {
        {idle, none, LineHealth::NotConnected, {}, "At rest", {}, "No controller"},
        {idle, none, ok, {}, "At rest", {}, "Controller connected"},
        {jog, MotionKind::JogZLower, ok, {}, "Jogging Z down", {}, "Controller answering"},
        {jog,
         MotionKind::JogXRight,
         LineHealth::Silent,
         {},
         "Jogging X right",
         {},
         "Controller silent"},
        {running,
         MotionKind::CycleX,
         ok,
         {},
         "Running: slice %1 of %2 \u2014 %3 left \u2014 ends %4",
         {"12", "40", "1:12:40", "23:59"},
         "Controller answering"},
        {running,
         MotionKind::CycleX,
         LineHealth::Silent,
         {},
         "Running: slice %1 of %2 \u2014 %3 left \u2014 ends %4",
         {"12", "40", "1:12:40", "23:59"},
         "Controller silent"},
        {paused,
         MotionKind::CycleX,
         ok,
         {},
         "Paused: slice %1 of %2, %3 left \u2014 Continue or Stop",
         {"12", "40", "1:12:40"},
         "Controller answering"},
        {idle,
         none,
         ok,
         finished,
         "Finished %1: %2 slices in %3",
         {"14:32", "40", "1:10:59"},
         "Controller connected"},
        {idle,
         none,
         ok,
         stopped,
         "Stopped %1 at slice %2 of %3, after %4",
         {"23:59", "15", "40", "10:00:00"},
         "Controller connected"},
        {idle,
         none,
         LineHealth::Lost,
         lost,
         "Line lost %1 at slice %2 of %3, after %4",
         {"23:59", "15", "40", "10:00:00"},
         "Serial line lost"},
    };
    // Fills %1, %2, ... in order: "Finished %1: %2 slices in %3" with 14:32, 40 and 1:10:59 gives
    // "Finished 14:32: 40 slices in 1:10:59".
    const auto fill = [](QString text, const QStringList& parts) {
        for (int i = 0; i < parts.size(); ++i) text.replace(QString("%%1").arg(i + 1), parts[i]);
        return text;
    };
    for (const Case& c : cases) {
        StatusFacts facts;
        facts.status = c.status;
        facts.motion = c.motion;
        facts.health = c.health;
        facts.lastRun = c.lastRun;
        // A percentage only outside rest and only when there are slices; the jog has 0 slices, so
        // its progress bar must stay hidden.
        if (c.status.activity != Activity::Idle && c.status.slices > 0) facts.percent = 30;
        // The end time only while running; it is the 23:59 that fills %4.
        if (c.status.activity == Activity::Running) facts.endsAt = ClockTime{23, 59};
        // The same facts that pick the text also decide the progress bar and the bold marks
        // checked below.
        bar.show(statusLine(facts));
        // Lets the bar apply the new texts and its layout before texts and widths are read.
        QApplication::processEvents();
        const QString english = fill(QString::fromUtf8(c.pattern), c.parts);
        // The translated pattern is filled with the same parts, so a translation may place the
        // variable parts in another order.
        EXPECT_EQ(bar.stateLabel().text(), fill(expected(QString::fromUtf8(c.pattern)), c.parts))
            << english.toStdString();
        EXPECT_EQ(bar.healthLabel().text(), expected(c.health_)) << c.health_;
        EXPECT_EQ(bar.progressBar().isVisible(), facts.percent.has_value())
            << english.toStdString();
        // Both labels must show their whole text within their contents width.
        for (QLabel* label : {&bar.stateLabel(), &bar.healthLabel()}) {
            const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
            EXPECT_LE(width, label->contentsRect().width()) << label->text().toStdString();
        }
        // Paused and trouble are marked, not only worded.
        EXPECT_EQ(bar.stateLabel().font().bold(), c.status.activity == Activity::Paused)
            << english.toStdString();
        // The health label is bold only when the controller is silent or the line is lost.
        EXPECT_EQ(bar.healthLabel().font().bold(),
                  c.health == LineHealth::Silent || c.health == LineHealth::Lost);
    }
}

TEST_P(TranslatedWindows, TheExitQuestionAndItsButtons) {
    // An untitled box only for reading the platform's own Ok and Cancel texts.
    QMessageBox english(QMessageBox::NoIcon, "", "", QMessageBox::Ok | QMessageBox::Cancel);
    QMessageBox box(QMessageBox::NoIcon, ui::operatorText(kMessageTitle),
                    ui::operatorText(u"Are you sure to Exit"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // translateButtons sets the button texts on the translated box.
    ui::translateButtons(box);
    EXPECT_EQ(box.windowTitle(), expected("system notice"));
    EXPECT_EQ(box.text(), expected("Are you sure to Exit"));
    for (const auto button : {QMessageBox::Ok, QMessageBox::Cancel}) {
        // In English the platform's own texts stay.
        const QString platform = english.button(button)->text();
        const QString source = button == QMessageBox::Ok ? "OK" : "Cancel";
        // When the translation of OK or Cancel is the source itself, the platform's own text is
        // expected; otherwise the translation.
        const QString wanted = expected(source) == source ? platform : expected(source);
        EXPECT_EQ(box.button(button)->text(), wanted) << source.toStdString();
    }
}

// C and en_US load nothing; de and zh_CN load their files. Each run is named after its name field.
INSTANTIATE_TEST_SUITE_P(Languages, TranslatedWindows,
                         ::testing::Values(Language{"C", "C", ""},
                                           Language{"en_US", "en_US.UTF-8", ""},
                                           Language{"de", "de_DE.UTF-8", "de"},
                                           Language{"zh_CN", "zh_CN.UTF-8", "zh_CN"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Translations, EnglishIsTheSourceTextExactlyAndPatternsKeepTheirVariableParts) {
    // Without a translation, every text comes back as it is, byte for byte.
    ui::installTranslations({}, {});
    // Each German source, looked up with no translations installed, must come back unchanged.
    const TsFile de = readTs(tsPath("de"));
    for (const auto& [source, translation] : de.translations)
        EXPECT_EQ(ui::operatorText(source), source) << source.toStdString();

    // Asking for de_DE loads the file named de.
    ASSERT_EQ(ui::installTranslations({"de_DE"}, {KORVA_TRANSLATIONS_DIR}), "de");
    struct Case {
        const char* english;
        const char* german;
    };
    // Singular and plural slices, titles, a path holding a placeholder-like %2, and texts without
    // an entry.
    const Case cases[] = {
        {"Run finished: 1 slice in 0:42", "Lauf beendet: 1 Scheibe in 0:42"},
        {"Run finished: 12 slices in 1:02:03", "Lauf beendet: 12 Scheiben in 1:02:03"},
        {"Run stopped after 3 of 5 slices", "Lauf gestoppt nach 3 von 5 Scheiben"},
        {"Korva \u2014 jog Z", "Korva \u2014 Tippen Z"},
        {"Korva \u2014 slice 3 of 10", "Korva \u2014 Scheibe 3 von 10"},
        {"Korva \u2014 paused \u2014 slice 3 of 10",
         "Korva \u2014 angehalten \u2014 Scheibe 3 von 10"},
        // A variable part that looks like a placeholder goes in unchanged.
        {"The settings could not be saved to /tmp/%2: Permission denied",
         "Die Einstellungen konnten nicht in /tmp/%2 gespeichert werden: Permission denied"},
        // Texts Korva does not know stay as they are.
        {"Korva", "Korva"},
        {"Run finished: soon", "Run finished: soon"},
    };
    // Each English text must come out as the German given, byte for byte.
    for (const Case& c : cases)
        EXPECT_EQ(ui::operatorText(QString::fromUtf8(c.english)).toStdString(), c.german)
            << c.english;
    // Back to English so later tests start without a translation.
    ui::installTranslations({}, {});
}

TEST(Translations, TheLanguageFollowsTheEnvironmentAsGettextReadsIt) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> wanted;
        const char* loads;
    };
    // Traced cases: LC_ALL wins over LC_MESSAGES, which wins over LANG; codeset and modifier go,
    // so de_AT.UTF-8@euro asks for de_AT and loads de. LANGUAGE entries come first: with fr, zh,
    // de and en_GB, fr loads nothing and zh loads zh_CN. zh_TW loads nothing. C and POSIX ask for
    // nothing, even with LANGUAGE set, as does LANGUAGE with no locale; C.UTF-8 asks for C and
    // lets LANGUAGE count.
    const Case cases[] = {
        {{}, {}, ""},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}, "de"},
        {{{"LANG", "de_AT.UTF-8@euro"}}, {"de_AT"}, "de"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, {"zh_CN"}, "zh_CN"},
        {{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, {"en_US"}, ""},
        // LANGUAGE comes first, in its order; an English entry ends the search.
        {{{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "fr:zh:de"}}, {"fr", "zh", "de", "en_GB"}, "zh_CN"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en:zh_CN"}}, {"en", "zh_CN", "de_DE"}, ""},
        {{{"LANG", "zh_TW.UTF-8"}}, {"zh_TW"}, ""},
        // Under the plain C locale no LANGUAGE changes the program's English;
        // C.UTF-8 is a locale like any other.
        {{{"LC_ALL", "C"}, {"LANGUAGE", "de"}, {"LANG", "de_DE.UTF-8"}}, {}, ""},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, {}, ""},
        {{{"LANGUAGE", "de"}}, {}, ""},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {"de", "C"}, "de"},
        {{{"LANG", "C.UTF-8"}}, {"C"}, ""},
    };
    for (const Case& c : cases) {
        // The environment is the case's map; an unset name gives nullptr.
        const auto wanted = ui::wantedLanguages([&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(wanted, c.wanted);
        // Each case installs over the one before, and the suite resets to English at the end.
        EXPECT_EQ(ui::installTranslations(wanted, {KORVA_TRANSLATIONS_DIR}).toStdString(), c.loads);
    }
    ui::installTranslations({}, {});
}

// Chinese sentences end and pause with full-width marks ("？", "，", "：").
TEST(Translations, ChinesePunctuationIsFullWidth) {
    // Only finished translations are checked.
    const TsFile zh = readTs(tsPath("zh_CN"));
    // Matches an ASCII ? ! , ; or : right before or after a CJK ideograph, or a ? or ! after one
    // at the end; an ideograph followed by an ASCII question mark fails, the full-width mark
    // passes.
    static const QRegularExpression halfWidth(QStringLiteral(
        "[\\x{4e00}-\\x{9fff}][?!,;:]|[?!,;:][\\x{4e00}-\\x{9fff}]|[\\x{4e00}-\\x{9fff}][?!]$"));
    int checked = 0;
    for (const auto& [source, translation] : zh.translations) {
        EXPECT_FALSE(halfWidth.match(translation).hasMatch())
            << source.toStdString() << " -> " << translation.toStdString();
        ++checked;
    }
    // More than 100 entries, so an empty or unreadable file cannot pass.
    EXPECT_GT(checked, 100);
    // at() throws when the entry is missing, so the exit question must have a finished
    // translation.
    EXPECT_TRUE(zh.translations.at("Are you sure to Exit").endsWith(u'？'));
}

// lupdate over the windows' sources into a copy of the translation: it must
// find nothing new and leave nothing unfinished.
TEST(Translations, LupdateFindsEveryTextTranslated) {
    // The .ts files are copied here, so lupdate changes only the copies.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    for (const QString language : {"de", "zh_CN"}) {
        const QString copy = scratch.filePath("korva_" + language + ".ts");
        ASSERT_TRUE(QFile::copy(tsPath(language), copy));
        QProcess lupdate;
        // No locations and no obsolete entries, so the count of new texts and the unfinished
        // entries reflect only the texts lupdate finds in src/ui.
        lupdate.start(KORVA_LUPDATE,
                      {"-locations", "none", "-no-obsolete", kSourceDir + "/src/ui", "-ts", copy});
        // A run taking over 60 seconds fails the test.
        ASSERT_TRUE(lupdate.waitForFinished(60000));
        const QString report = QString::fromUtf8(lupdate.readAllStandardOutput());
        // From "Found N source text(s) (M new": more than 80 texts shows the sources were read,
        // and 0 new shows every text already had an entry.
        const auto found =
            QRegularExpression(R"(Found (\d+) source text\(s\) \((\d+) new)").match(report);
        ASSERT_TRUE(found.hasMatch()) << report.toStdString();
        EXPECT_GT(found.captured(1).toInt(), 80) << "the windows' texts were not found";
        EXPECT_EQ(found.captured(2).toInt(), 0)
            << language.toStdString() << ": " << report.toStdString();
        // After the update no entry may be open, and every finished translation must hold text.
        const TsFile updated = readTs(copy);
        EXPECT_EQ(updated.unfinished, 0) << language.toStdString();
        for (const auto& [source, translation] : updated.translations)
            EXPECT_FALSE(translation.isEmpty())
                << language.toStdString() << ": " << source.toStdString();
    }
}

// The logic shows its English texts through the window; each of them, whole
// or as the fixed part of a pattern, must have its entry in the translations.
TEST(Translations, EveryTextOfTheLogicHasATranslationEntry) {
    const TsFile de = readTs(tsPath("de"));
    const TsFile zh = readTs(tsPath("zh_CN"));
    // A literal is covered when, in both files, some source contains it, so the fixed part of a
    // pattern, such as the words before %1, counts as covered.
    auto covered = [&](const QString& literal) {
        for (const auto* ts : {&de, &zh}) {
            bool found = false;
            for (const auto& [source, translation] : ts->translations)
                found = found || source.contains(literal);
            if (!found) return false;
        }
        return true;
    };
    // Values, not words for the operator: texts of numbers and of the
    // settings file, and the axis letters.
    const QStringList values = {"True", "False", "NaN", "Infinity", "-Infinity", "XYZ"};
    // UTF-16 literals are the logic's operator texts; the lab feed's notice is
    // put together from plain literals in one file.
    const std::regex wide(R"re(\bu"((?:[^"\\]|\\.)*)")re");
    // In fleet_config.cpp alone: a literal right after refused( or after a +, the pieces the
    // feed's notice is joined from.
    const std::regex narrow(R"re(refused\(\s*"((?:[^"\\]|\\.)*)"|\+\s*"((?:[^"\\]|\\.)*)")re");
    int seen = 0;
    for (const QString folder :
         {"app", "control", "cycle", "manual", "params", "progress", "fleet", "link"}) {
        QDirIterator files(kSourceDir + "/src/" + folder, {"*.cpp", "*.h"}, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const std::string code = file.readAll().toStdString();
            const bool feedNotices = path.endsWith("fleet_config.cpp");
            for (const std::regex* pattern : {&wide, &narrow}) {
                if (pattern == &narrow && !feedNotices) continue;
                for (std::sregex_iterator it(code.begin(), code.end(), *pattern), end; it != end;
                     ++it) {
                    // The narrow pattern has two groups; whichever matched holds the text.
                    const std::string raw = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
                    QString literal = QString::fromUtf8(raw);
                    // The source's escaped quote and escaped em dash become the characters the .ts
                    // sources hold.
                    literal.replace("\\\"", "\"").replace("\\u2014", "\u2014");
                    // Literals without two ASCII letters in a row, such as numbers, punctuation or
                    // a single axis letter, are skipped, as are the listed values.
                    if (!literal.contains(QRegularExpression("[A-Za-z]{2}")) ||
                        values.contains(literal))
                        continue;
                    ++seen;
                    EXPECT_TRUE(covered(literal))
                        << path.toStdString() << ": \"" << literal.toStdString()
                        << "\" has no translation";
                }
            }
        }
    }
    // More than 50 texts, so a scan that finds no files or no literals cannot pass.
    EXPECT_GT(seen, 50) << "the logic's texts were not found";
}

}  // namespace
}  // namespace korva
