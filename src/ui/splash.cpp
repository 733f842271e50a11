#include "ui/splash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "ui/artwork.h"

namespace korva::ui {

Splash::Splash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), picture_(art::splashPicture()) {
    setObjectName("Form2");
    setFixedSize(802, 530);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    t1_.setInterval(3000);
    // A coarse timer may fire up to 5 % early; the splash stays its full 3 s.
    t1_.setTimerType(Qt::PreciseTimer);
    t1_.setSingleShot(false);
}

void Splash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

}  // namespace korva::ui
