/*
 * Gives the main window's controls their screen-reader names, descriptions and tooltips from one
 * table, and makes read-only entry fields read as read-only text. describeControls walks the table
 * and looks up each control by its layout name through the caller's function.
 * installDisplayAccessibility registers a factory once; Qt asks that factory for each object's
 * interface, and it answers with DisplayAccessible only for read-only EntryField objects.
 */
#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QWidget>
#include <array>

#include "ui/translation.h"
#include "ui/widgets.h"

namespace korva::ui {

namespace {
// clang-format off
constexpr std::array kTexts = {
    // The jog buttons show only arrows.
    AccessibleText{"xz", QT_TRANSLATE_NOOP("Korva", "Jog X left"), QT_TRANSLATE_NOOP("Korva", "Moves the X axis left at its cutting speed until the Stop beside the arrows"), true},
    AccessibleText{"xy", QT_TRANSLATE_NOOP("Korva", "Jog X right"), QT_TRANSLATE_NOOP("Korva", "Moves the X axis right at its cutting speed until the Stop beside the arrows"), true},
    AccessibleText{"yq", QT_TRANSLATE_NOOP("Korva", "Jog Y up"), QT_TRANSLATE_NOOP("Korva", "Moves the Y axis up at its cutting speed until the Stop beside the arrows"), true},
    AccessibleText{"yh", QT_TRANSLATE_NOOP("Korva", "Jog Y down"), QT_TRANSLATE_NOOP("Korva", "Moves the Y axis down at its cutting speed until the Stop beside the arrows"), true},
    AccessibleText{"zsds", QT_TRANSLATE_NOOP("Korva", "Jog Z up"), QT_TRANSLATE_NOOP("Korva", "Moves the Z axis up at its cutting speed until the Stop beside the arrows"), true},
    AccessibleText{"zsdx", QT_TRANSLATE_NOOP("Korva", "Jog Z down"), QT_TRANSLATE_NOOP("Korva", "Moves the Z axis down at its cutting speed until the Stop beside the arrows"), true},
    AccessibleText{"zzx", QT_TRANSLATE_NOOP("Korva", "Stop the jog"), QT_TRANSLATE_NOOP("Korva", "Stops the axis that is jogging"), true},
    // The two Stop buttons and the run commands.
    AccessibleText{"yunxing", QT_TRANSLATE_NOOP("Korva", "Run"), QT_TRANSLATE_NOOP("Korva", "Starts cutting every slice"), false},
    AccessibleText{"Command4", QT_TRANSLATE_NOOP("Korva", "Pause"), QT_TRANSLATE_NOOP("Korva", "Holds the run where it is"), false},
    AccessibleText{"Command2", QT_TRANSLATE_NOOP("Korva", "Continue"), QT_TRANSLATE_NOOP("Korva", "Goes on with the paused run"), false},
    AccessibleText{"Command5", QT_TRANSLATE_NOOP("Korva", "Stop the run"), QT_TRANSLATE_NOOP("Korva", "Ends the run; the axes stay where they are"), false},
    // The displays.
    AccessibleText{"xxian", QT_TRANSLATE_NOOP("Korva", "X travel (mm)"), "", false},
    AccessibleText{"yxian", QT_TRANSLATE_NOOP("Korva", "Y travel (mm)"), "", false},
    AccessibleText{"zxian", QT_TRANSLATE_NOOP("Korva", "Z travel (mm)"), "", false},
    AccessibleText{"sycs", QT_TRANSLATE_NOOP("Korva", "Unfinished slices"), "", false},
    // The entries, each with its axis and frame.
    AccessibleText{"Xsedu", QT_TRANSLATE_NOOP("Korva", "Moving speed, X axis (mm/min)"), "", false},
    AccessibleText{"Yqsudu", QT_TRANSLATE_NOOP("Korva", "Moving speed, Y axis (mm/min)"), "", false},
    AccessibleText{"Zsudu", QT_TRANSLATE_NOOP("Korva", "Moving speed, Z axis (mm/min)"), "", false},
    AccessibleText{"Xqsedu", QT_TRANSLATE_NOOP("Korva", "Cutting speed, X axis (mm/min)"), "", false},
    AccessibleText{"Ysudu", QT_TRANSLATE_NOOP("Korva", "Cutting speed, Y axis (mm/min)"), "", false},
    AccessibleText{"Zqsudu", QT_TRANSLATE_NOOP("Korva", "Cutting speed, Z axis (mm/min)"), "", false},
    AccessibleText{"chang", QT_TRANSLATE_NOOP("Korva", "Sample length (mm)"), QT_TRANSLATE_NOOP("Korva", "Block samples only"), false},
    AccessibleText{"zhi", QT_TRANSLATE_NOOP("Korva", "Sample width or diameter (mm)"), "", false},
    AccessibleText{"pk", QT_TRANSLATE_NOOP("Korva", "Cut width (mm)"), "", false},
    AccessibleText{"ps", QT_TRANSLATE_NOOP("Korva", "Slice number"), "", false},
    AccessibleText{"daog", QT_TRANSLATE_NOOP("Korva", "Lift height (mm)"), "", false},
    AccessibleText{"daos", QT_TRANSLATE_NOOP("Korva", "Cut depth (mm)"), "", false},
    AccessibleText{"hd", QT_TRANSLATE_NOOP("Korva", "Blade kerf (mm)"), "", false},
    // The shape and the polarity switches.
    AccessibleText{"Option1", QT_TRANSLATE_NOOP("Korva", "Round sample"), "", false},
    AccessibleText{"Option3", QT_TRANSLATE_NOOP("Korva", "Block sample"), "", false},
    AccessibleText{"Ck1", QT_TRANSLATE_NOOP("Korva", "Motor polarity, X axis"), QT_TRANSLATE_NOOP("Korva", "Reverses the X axis in the automatic cycle"), false},
    AccessibleText{"Ck2", QT_TRANSLATE_NOOP("Korva", "Motor polarity, Y axis"), QT_TRANSLATE_NOOP("Korva", "Reverses the Y axis in the automatic cycle"), false},
    AccessibleText{"Ck3", QT_TRANSLATE_NOOP("Korva", "Motor polarity, Z axis"), QT_TRANSLATE_NOOP("Korva", "Reverses the Z axis in the automatic cycle"), false},
};
// clang-format on

// A travel or slice display: text the program writes and the operator only
// reads. Qt's own line edit calls every field editable, read-only or not, so
// a screen reader would offer to edit it.
class DisplayAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    // The line edit keeps its EditableText role and only the state is changed, so readers still
    // treat the content as text.
    explicit DisplayAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // Starts from the widget's own state and clears editable while setting read-only; focusable
    // stays on so the operator can tab to a display and hear its value.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = false;
        state.readOnly = true;
        state.focusable = true;
        return state;
    }
    // The Value is the field's current text, read fresh on each call; every other kind of text,
    // the name among them, comes from the widget.
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? edit()->text() : QAccessibleWidget::text(t);
    }
    // Exposing the text interface lets a screen reader read the content by character or range;
    // every other interface type falls through to the widget's.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text, read only: no selection, no editing.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    // The caret stays the line edit's own, so a reader can still move through the text.
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    // Offsets are half-open: start 2 and end 5 on "12.50" give ".50".
    QString text(int start, int end) const override {
        return edit()->text().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }
    // No geometry is given: an empty rectangle, and -1 for no character at any point.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // An empty range at `offset` reports that the text carries no attributes.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

  private:
    // The widget is the QLineEdit passed to the constructor, so the downcast holds.
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
};

// Runs for each object Qt makes an accessible interface for. Returning nullptr leaves the object
// to the next factory or to Qt's default, so only a read-only EntryField gets a DisplayAccessible,
// and Qt then owns it.
QAccessibleInterface* displayFactory(const QString&, QObject* object) {
    auto* field = dynamic_cast<EntryField*>(object);
    return field && field->isReadOnly() ? new DisplayAccessible(field) : nullptr;
}
}  // namespace

void installDisplayAccessibility() {
    // A function-local static is initialised once, so later calls do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(displayFactory);
        return true;
    }();
    (void)installed;
}

std::span<const AccessibleText> accessibleTexts() {
    return kTexts;
}

// `control` maps a layout name to its widget or to nullptr; rows with no widget are skipped, so
// the table can name controls that a layout lacks.
void describeControls(const std::function<QWidget*(const QString&)>& control) {
    for (const AccessibleText& item : kTexts) {
        QWidget* w = control(QString::fromLatin1(item.control));
        if (!w) continue;
        // The table holds untranslated English, because QT_TRANSLATE_NOOP only marks strings;
        // translation happens here, in the language in force at the time of the call.
        const QString name = translated(item.name);
        w->setAccessibleName(name);
        // A row with an empty description leaves the control's own description untouched.
        if (*item.description) w->setAccessibleDescription(translated(item.description));
        // Only the rows flagged in the table also show the name as a tooltip.
        if (item.tooltip) w->setToolTip(name);
    }
}

}  // namespace korva::ui
