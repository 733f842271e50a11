#pragma once
// The operator's language. The logic speaks English; the windows translate
// what reaches them, with the English text as the key, so the wire, the
// settings file, the journal and the lab feed never see another language.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "control/text.h"

class QMessageBox;

namespace korva::ui {

// The translation context of every operator text.
inline constexpr char kTextContext[] = "Korva";

// The languages asked for, most wanted first, read as GNU gettext reads them:
// the message locale is LC_ALL, else LC_MESSAGES, else LANG; under the plain
// C or POSIX locale (or none) the program speaks English whatever LANGUAGE
// says; otherwise the colon list in LANGUAGE, when set, comes before that
// locale. Entries lose
// their codeset and modifier ("de_DE.UTF-8@euro" is "de_DE").
std::vector<std::string> wantedLanguages(const std::function<const char*(const char*)>& env);

// The folders searched for korva_<language>.qm: "translations" beside the
// program (a build tree, the demo), ../share/korva/translations from the
// program's folder, and the install's data folder.
QStringList translationDirs();

// Installs Korva's translation for the first wanted language that has one in
// `dirs` ("de_AT" finds korva_de, "zh" and "zh_SG" find korva_zh_CN); an
// English entry ends the search. Returns the loaded file's language ("de",
// "zh_CN"), empty when the program stays in English. Qt's own texts (a
// field's context menu) follow from the system's Qt translations where they
// are installed. Replaces an earlier installation.
QString installTranslations(const std::vector<std::string>& languages, const QStringList& dirs);
// The same for the process's environment and the standard folders.
QString installSystemTranslations();

// A caption or fixed text of the windows in the operator's language.
QString translated(const char* english);

// The OK and Cancel buttons of a message box in the operator's language; in
// English they keep the platform's own texts.
void translateButtons(QMessageBox& box);

// A text from the logic in the operator's language: a known text, or a known
// pattern with variable parts (a path, a reason, numbers) whose fixed part is
// translated and whose variable parts go in unchanged. Anything else, and
// everything in English, comes back exactly as given.
QString operatorText(const QString& english);
QString operatorText(TextView english);

// Every pattern's English template ("Run finished: %1 slices in %2"), for
// the checks that each has a translation.
QStringList textPatterns();

}  // namespace korva::ui
