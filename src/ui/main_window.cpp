#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/accessibility.h"
#include "ui/artwork.h"
#include "ui/fonts.h"
#include "ui/main_window_layout.h"
#include "ui/status_bar.h"
#include "ui/translation.h"
#include "ui/widgets.h"

namespace korva::ui {

namespace {
QString qText(TextView text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
Text fromQ(const QString& text) {
    return Text(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

PictureButton* makePictureButton(const QString& name, QWidget* parent) {
    using art::Face;
    auto faces = [&](auto draw) {
        return new PictureButton(draw(Face::Normal), draw(Face::Pressed), draw(Face::Disabled),
                                 parent);
    };
    if (name == "xz") return faces([](Face f) { return art::arrowButton(art::Arrow::Left, f); });
    if (name == "xy") return faces([](Face f) { return art::arrowButton(art::Arrow::Right, f); });
    if (name == "yq") return faces([](Face f) { return art::arrowButton(art::Arrow::Up, f); });
    if (name == "yh") return faces([](Face f) { return art::arrowButton(art::Arrow::Down, f); });
    if (name == "zsds") return faces([](Face f) { return art::zButton(true, f); });
    if (name == "zsdx") return faces([](Face f) { return art::zButton(false, f); });
    return faces([](Face f) { return art::stopButton(f); });
}

// The notices about the saw's motion: the controller silent, the line lost,
// the run journal failing. They carry the warning sign.
bool concernsMotion(TextView text) {
    constexpr std::u16string_view kJournal = u"The run journal cannot be written";
    return text == Form1Logic::kSilentNotice || text == Form1Logic::kLostNotice ||
           text.starts_with(kJournal);
}

// Windows' default colours for the scroll bar (display backgrounds) and the
// application workspace (the brand label).
const QColor kScrollBarColour(200, 200, 200);
const QColor kAppWorkspaceColour(171, 171, 171);
}  // namespace

MainWindow::MainWindow(DeviceLink& link, EventLoop& loop, SettingsFile& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("form1");
    setWindowTitle("Korva");
    setWindowIcon(art::windowIcon());
    // The panel as it always was, and the status line below it.
    setFixedSize(twipsToPixels(kClientWidthTwips),
                 twipsToPixels(kClientHeightTwips) + StatusBar::kHeight);
    build();
    logic_ = std::make_unique<Form1Logic>(*this, link, loop, settings);
    // The line's health changes without an event of the window's own: the
    // status line looks four times a second, and at once after each title.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, [this] { refreshStatusLine(); });
    follow->start(250);
    refreshStatusLine();
}

MainWindow::~MainWindow() = default;

void MainWindow::build() {
    // Before any field exists: a screen reader may ask about it at once.
    installDisplayAccessibility();
    std::vector<std::pair<int, QWidget*>> focusOrder;
    for (const ControlLayout& item : mainWindowLayout()) {
        const QString name = item.name;
        const QString caption = item.caption[0] ? translated(item.caption) : QString();
        QWidget* parent = std::string_view(item.parent) == "form1" ? this : byName_.at(item.parent);
        QWidget* w = nullptr;
        switch (item.kind) {
            case Kind::Frame:
                w = new QGroupBox(caption, parent);
                break;
            case Kind::Label: {
                auto* label = new QLabel(caption, parent);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                if (name == "Label10") {
                    QPalette pal = label->palette();
                    pal.setColor(QPalette::WindowText, kAppWorkspaceColour);
                    label->setPalette(pal);
                }
                w = label;
                break;
            }
            case Kind::TextField:
            case Kind::Display: {
                auto* entry = new EntryField(item.maxLength, parent);
                if (item.kind == Kind::Display) {
                    entry->setReadOnly(true);
                    QPalette pal = entry->palette();
                    pal.setColor(QPalette::Base, kScrollBarColour);
                    entry->setPalette(pal);
                }
                w = entry;
                break;
            }
            case Kind::PushButton:
                w = new QPushButton(caption, parent);
                break;
            case Kind::PictureButton:
                w = makePictureButton(name, parent);
                static_cast<QAbstractButton*>(w)->setText(caption);
                break;
            case Kind::Option:
                w = new QRadioButton(caption, parent);
                break;
            case Kind::CheckBox:
                w = new QCheckBox(caption, parent);
                break;
            case Kind::Picture: {
                auto* picture = new QLabel(parent);
                picture->setPixmap(name == "Image1(0)" ? art::roundSample() : art::blockSample());
                picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                w = picture;
                break;
            }
            case Kind::Line: {
                auto* line = new QWidget(parent);
                line->setAutoFillBackground(true);
                QPalette pal = line->palette();
                pal.setColor(QPalette::Window, Qt::white);
                line->setPalette(pal);
                w = line;
                break;
            }
        }
        w->setObjectName(name);
        const int height = item.kind == Kind::Line ? 1 : twipsToPixels(item.height);
        w->setGeometry(twipsToPixels(item.left), twipsToPixels(item.top), twipsToPixels(item.width),
                       height);
        if (item.fontSize > 0) {
            w->setFont(name == "Label10" ? brandFont(item.fontSize) : operatorFont(item.fontSize));
        } else if (parent != this) {
            // No size of its own: the window's default font, not its frame's.
            QFont windowFont = font();
            windowFont.setResolveMask(QFont::AllPropertiesResolved);
            w->setFont(windowFont);
        }
        byName_[name] = w;
        const bool focusable = item.kind == Kind::TextField || item.kind == Kind::Display ||
                               item.kind == Kind::PushButton || item.kind == Kind::PictureButton ||
                               item.kind == Kind::Option || item.kind == Kind::CheckBox;
        if (focusable) {
            focusOrder.emplace_back(item.tab, w);
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    std::sort(focusOrder.begin(), focusOrder.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < focusOrder.size(); ++i) {
        QWidget::setTabOrder(focusOrder[i - 1].second, focusOrder[i].second);
    }

    for (std::size_t i = 0; i < kControlCount; ++i) {
        const auto control = static_cast<Control>(i);
        const QString name = QString::fromLatin1(
            controlName(control).data(), static_cast<qsizetype>(controlName(control).size()));
        QWidget* w = byName_.at(name);
        controls_[i] = w;
        if (auto* entry = dynamic_cast<EntryField*>(w)) {
            entry->keyFilter = [this, control](int code) {
                return logic_->onKeyPress(control, code);
            };
            entry->pasteFilter = [this, control](const QString& inserted) {
                return logic_->acceptsPaste(control, fromQ(inserted));
            };
            connect(entry, &QLineEdit::textChanged, this,
                    [this, control] { logic_->onChange(control); });
        } else if (auto* option = dynamic_cast<QRadioButton*>(w)) {
            connect(option, &QRadioButton::clicked, this, [this, control](bool checked) {
                if (checked) logic_->onClick(control);
            });
        } else if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
            connect(button, &QAbstractButton::clicked, this,
                    [this, control] { logic_->onClick(control); });
        }
    }
    describeControls([this](const QString& name) { return control(name); });
    statusBar_ = new StatusBar(this);
    statusBar_->setGeometry(0, twipsToPixels(kClientHeightTwips), width(), StatusBar::kHeight);

    // Escape stops whatever moves, wherever the focus is: it is taken before
    // any control acts on it (a field's key filter still sees it first).
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // ... and in every box the window puts up.
    qApp->installEventFilter(this);

    // The design state of the polarity boxes: X ticked, Y and Z clear.
    static_cast<QCheckBox*>(widget(Control::Ck1))->setCheckState(Qt::Checked);
}

void MainWindow::refreshStatusLine() {
    if (unloaded_ || !logic_) return;
    statusBar_->show(statusLine(logic_->progress().statusFacts(logic_->lineHealth())));
}

void MainWindow::load() {
    logic_->onLoad();
}

QWidget* MainWindow::control(const QString& name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

QWidget* MainWindow::widget(Control control) const {
    return controls_[static_cast<std::size_t>(control)];
}
EntryField* MainWindow::field(Control control) const {
    return dynamic_cast<EntryField*>(widget(control));
}

void MainWindow::setEnabled(Control control, bool enabled) {
    widget(control)->setEnabled(enabled);
}
bool MainWindow::isEnabled(Control control) const {
    return !widget(control)->testAttribute(
        Qt::WA_ForceDisabled);  // its own setting, as the logic set it
}
void MainWindow::setVisible(Control control, bool visible) {
    widget(control)->setVisible(visible);
}
bool MainWindow::isVisible(Control control) const {
    return !widget(control)->isHidden();
}

Text MainWindow::text(Control control) const {
    if (auto* entry = field(control)) return fromQ(entry->text());
    return {};
}

void MainWindow::setText(Control control, TextView text) {
    EntryField* entry = field(control);
    if (!entry) return;
    const QString value = qText(text);
    if (entry->text() == value) return;  // the same text runs nothing
    entry->setText(value);               // the change handler runs inside
}

bool MainWindow::isSelected(Control option) const {
    auto* button = dynamic_cast<QRadioButton*>(widget(option));
    return button && button->isChecked();
}

void MainWindow::setSelected(Control option, bool selected) {
    auto* button = dynamic_cast<QRadioButton*>(widget(option));
    if (!button) return;
    if (!selected) {
        // Exclusive radio buttons will not clear themselves one by one.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
        return;
    }
    if (button->isChecked()) return;
    button->setChecked(true);
    logic_->onClick(option);
}

int MainWindow::checkValue(Control box) const {
    auto* check = dynamic_cast<QCheckBox*>(widget(box));
    if (!check) return 0;
    switch (check->checkState()) {
        case Qt::Unchecked:
            return 0;
        case Qt::Checked:
            return 1;
        default:
            return 2;
    }
}

void MainWindow::setCheckValue(Control box, int value) {
    auto* check = dynamic_cast<QCheckBox*>(widget(box));
    if (!check) return;
    if (value == 2) check->setTristate(true);
    check->setCheckState(value == 0   ? Qt::Unchecked
                         : value == 1 ? Qt::Checked
                                      : Qt::PartiallyChecked);
}

int MainWindow::messageBox(TextView text, MessageButtons buttons) {
    const QString message = operatorText(text);
    if (messageHandler) return messageHandler(message, buttons);
    QMessageBox box(
        QMessageBox::NoIcon, operatorText(kMessageTitle), message,
        buttons == MessageButtons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel,
        isVisible() ? this : nullptr);
    translateButtons(box);
    // The one question with OK and Cancel is the exit question.
    const QPointer<QMessageBox> previous = question_;
    if (buttons == MessageButtons::OkCancel) question_ = &box;
    // Timers and serial events go on being served while the box is open.
    const int answer = box.exec();
    question_ = previous;
    return answer == QMessageBox::Cancel ? kAnswerCancel : kAnswerOk;
}

void MainWindow::showNotice(TextView text) {
    const QString message = operatorText(text);
    if (noticeHandler) return noticeHandler(message);
    // One box of each notice at a time: a line that falls silent again and
    // again leaves the open box standing instead of stacking new ones.
    QPointer<QMessageBox>& open = notices_[message];
    if (open && open->isVisible()) return;
    // Owned by the window, deleted when the operator closes it; the handler
    // that raised it returns at once.
    auto* box = new QMessageBox(concernsMotion(text) ? QMessageBox::Warning : QMessageBox::NoIcon,
                                operatorText(kMessageTitle), message, QMessageBox::Ok, this);
    translateButtons(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    open = box;
}

void MainWindow::setTitle(TextView title) {
    setWindowTitle(operatorText(title));
    // The title changes as the progress does; the status line reads the
    // progress once the change is complete.
    QMetaObject::invokeMethod(this, &MainWindow::refreshStatusLine, Qt::QueuedConnection);
}

namespace {
bool isEscape(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Escape;
}
}  // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!isEscape(event)) return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target) return false;
    if (target->window() != this) return escapeInBox(*target->window());
    // A field sees the key as it sees any other (it keeps its text before
    // each key press); its filter drops it, and the Escape stops.
    if (auto* entry = dynamic_cast<EntryField*>(target); entry && entry->keyFilter)
        (void)entry->keyFilter(EntryField::characterCode(*static_cast<QKeyEvent*>(event)));
    logic_->onEscape();
    return true;
}

bool MainWindow::escapeInBox(QWidget& box) {
    // At rest a box keeps its own Escape (Cancel, close). While the saw
    // moves, Escape presses the lit stop, whatever box is in front.
    // Ours: a box of the window, the exit question, or a popup of one of its
    // controls (a field's context menu).
    const QWidget* owner = box.parentWidget();
    const bool ours = (owner && owner->window() == this) || &box == question_.data();
    if (!ours || !logic_->motionLive()) return false;
    logic_->onEscape();
    // A menu has nothing to read: it goes with the Escape, as it would at rest.
    if (auto* menu = qobject_cast<QMenu*>(&box)) menu->close();
    // The exit question goes as on Cancel, which now finds nothing to resume.
    if (&box == question_.data()) question_->done(QMessageBox::Cancel);
    return true;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (isEscape(event)) {
        logic_->onEscape();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::endBySystem(bool closeWindow) {
    if (unloaded_) return;
    unloaded_ = true;
    logic_->endBySystem();
    reportExitProblems();
    if (const auto failed = logic_->saveUnattended())
        std::fprintf(stderr, "korva: %s\n", qUtf8Printable(qText(*failed)));
    std::fflush(stderr);
    if (closeWindow) close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (unloaded_) return event->accept();
    if (!logic_->confirmExit()) return event->ignore();
    // The system ended the program while the question was open: that end
    // has stopped, journalled and saved already.
    if (unloaded_) return event->accept();
    unloaded_ = true;
    reportExitProblems();
    logic_->onUnload();
    event->accept();
}

void MainWindow::reportExitProblems() {
    // Nobody may be left to read a box: the program's log says it.
    for (const std::string& line : logic_->exitProblems())
        std::fprintf(stderr, "korva: %s\n", line.c_str());
    std::fflush(stderr);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    logic_->onSurfaceMouse();
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    logic_->onSurfaceMouse();
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!pinned_) {
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
        pinnedAt_ = pos();
        pinned_ = true;
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window stays where it opened: a drag on the title bar puts it back.
    if (pinned_ && pos() != pinnedAt_) {
        QTimer::singleShot(0, this, [this] {
            if (pos() != pinnedAt_) move(pinnedAt_);
        });
    }
}

}  // namespace korva::ui
