/*
 * Builds the Form3 panel from twip coordinates and hands the dialog to a ConnectionProcedure as
 * its view. The procedure then shows, hides, enables and disables the labels and buttons through
 * DialogControl, and ends the dialog through close(). Button clicks are forwarded to the
 * procedure's handlers. run() centres the panel, calls the procedure's onLoad, and then enters the
 * modal loop where the procedure's work is served.
 */
#include "ui/connection_dialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "ui/artwork.h"
#include "ui/fonts.h"
#include "ui/main_window_layout.h"

namespace korva::ui {

namespace {
const QColor kBackground(192, 255, 192);
const QColor kOrange(255, 128, 0);

// Each of the four values is converted separately.
QRect twips(int left, int top, int width, int height) {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

QLabel* makeLabel(const QString& name, const QString& text, QColor colour, QRect place,
                  QWidget* parent) {
    // The parent takes ownership through Qt's object tree.
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setFont(operatorFont(15, true));
    QPalette pal = label->palette();
    // WindowText sets the colour of the label's text, here orange or red.
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}
}  // namespace

ConnectionDialog::ConnectionDialog(DeviceLink& link, EventLoop& loop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("Form3");
    setWindowTitle("Form3");
    setModal(true);
    // 7215 × 2460 twips; the frame drawn in paintEvent lies inside this area.
    setFixedSize(twipsToPixels(7215), twipsToPixels(2460));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);

    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setGeometry(twips(330, 270, 1890, 1770));
    picture->setPixmap(art::dialogPicture());

    // Both labels share the top of 840 twips and overlap; which one is seen is left to the
    // procedure through setVisible.
    connecting_ = makeLabel("Ll2", QCoreApplication::translate("Korva", "Connecting equipment"),
                            kOrange, twips(3000, 840, 3495, 435), this);
    failed_ = makeLabel("Ll1", QCoreApplication::translate("Korva", "Connecting equipment fail"),
                        QColor(255, 0, 0), twips(2640, 840, 4245, 435), this);
    connect_ = new QPushButton(QCoreApplication::translate("Korva", "Connect"), this);
    connect_->setObjectName("Cd1");
    connect_->setGeometry(twips(3690, 1680, 1095, 495));
    cancel_ = new QPushButton(QCoreApplication::translate("Korva", "Cancel"), this);
    cancel_->setObjectName("Cd2");
    cancel_->setGeometry(twips(5400, 1680, 1095, 495));
    // Tab moves from Connect to Cancel.
    QWidget::setTabOrder(connect_, cancel_);

    // Created last, once every widget that widget() returns exists.
    procedure_ = std::make_unique<ConnectionProcedure>(link, loop, *this);
    // The dialog is the connection's context, so the lambdas are disconnected when the dialog is
    // destroyed.
    QObject::connect(connect_, &QPushButton::clicked, this,
                     [this] { procedure_->onConnectClick(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { procedure_->onCancelClick(); });
}

ConnectionDialog::~ConnectionDialog() = default;

void ConnectionDialog::run() {
    // With no primary screen the dialog keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // onLoad runs before exec, so anything it schedules is served by exec's event loop.
    procedure_->onLoad();
    exec();
}

// Translates the procedure's control names into this dialog's widgets; each enumerator has a case.
QWidget* ConnectionDialog::widget(DialogControl control) const {
    switch (control) {
        case DialogControl::Ll1:
            return failed_;
        case DialogControl::Ll2:
            return connecting_;
        case DialogControl::Cd1:
            return connect_;
        case DialogControl::Cd2:
            return cancel_;
    }
    return nullptr;
}

void ConnectionDialog::setEnabled(DialogControl control, bool enabled) {
    // The control is looked up through widget(), as in setVisible.
    widget(control)->setEnabled(enabled);
}
void ConnectionDialog::setVisible(DialogControl control, bool visible) {
    widget(control)->setVisible(visible);
}
void ConnectionDialog::close() {
    // Ends the modal loop of exec with Accepted; this is the view's close and not QWidget's.
    done(QDialog::Accepted);
}

void ConnectionDialog::paintEvent(QPaintEvent*) {
    // The orange frame around the borderless window.
    QPainter p(this);
    p.setPen(QPen(kOrange, 5));
    // Converts a twip point to pixels for the frame's lines.
    const auto pt = [](int x, int y) { return QPoint(twipsToPixels(x), twipsToPixels(y)); };
    p.drawLine(pt(60, 30), pt(7170, 30));
    p.drawLine(pt(60, 2400), pt(7200, 2400));
    p.drawLine(pt(7170, 60), pt(7170, 2400));
    p.drawLine(pt(30, 30), pt(30, 2370));
}

void ConnectionDialog::keyPressEvent(QKeyEvent* event) {
    // Escape must not close the dialog behind the procedure's back.
    if (event->key() == Qt::Key_Escape) return event->ignore();
    QDialog::keyPressEvent(event);
}

}  // namespace korva::ui
