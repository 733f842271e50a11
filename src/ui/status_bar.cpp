/*
 * Builds the status line from three children: a stretching state label on the left, then a
 * progress bar and a fixed-width health label kept at the right. show takes a StatusLine value,
 * translates its two texts through operatorText, restyles each label for its tone, and shows the
 * progress bar only while the line carries a percent. The last line shown is kept, so an equal
 * line arriving again repaints nothing.
 */
#include "ui/status_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include "ui/fonts.h"
#include "ui/translation.h"

namespace korva::ui {

namespace {
constexpr int kHealthWidth = 170;
constexpr int kProgressWidth = 120;

// Paused reads as paused from across the room: dark text on amber. Trouble
// with the line in dark red.
void applyTone(QLabel& label, StatusTone tone) {
    // The palette starts from the parent's, so a Plain tone brings back the surrounding colours
    // instead of keeping an earlier amber or red.
    QPalette pal = label.parentWidget()->palette();
    QFont font = label.font();
    font.setBold(tone != StatusTone::Plain);
    switch (tone) {
        case StatusTone::Plain:
            break;
        case StatusTone::Paused:
            pal.setColor(QPalette::Window, QColor(255, 200, 60));
            pal.setColor(QPalette::WindowText, Qt::black);
            break;
        case StatusTone::Warning:
            pal.setColor(QPalette::Window, QColor(255, 225, 225));
            pal.setColor(QPalette::WindowText, QColor(160, 0, 0));
            break;
    }
    // The Window colour shows only on a filled background; Plain turns the fill off again.
    label.setAutoFillBackground(tone != StatusTone::Plain);
    label.setPalette(pal);
    label.setFont(font);
}

QString text(const Text& english) {
    return operatorText(TextView(english));
}
}  // namespace

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent),
      state_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      health_(new QLabel(this)) {
    setObjectName("statusLine");
    setSizeGripEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setFont(operatorFont(10.5));
    state_->setObjectName("statusState");
    health_->setObjectName("statusHealth");
    progress_->setObjectName("statusProgress");
    for (QLabel* label : {state_, health_}) {
        label->setFont(font());
        label->setContentsMargins(4, 0, 4, 0);
        label->setTextFormat(Qt::PlainText);
    }
    health_->setFixedWidth(kHealthWidth);
    progress_->setFixedWidth(kProgressWidth);
    progress_->setRange(0, 100);
    progress_->setFocusPolicy(Qt::NoFocus);
    progress_->setAccessibleName(QCoreApplication::translate("Korva", "Run progress"));
    progress_->hide();
    // Stretch 1 gives the state label whatever width the permanent widgets at the right leave
    // over.
    addWidget(state_, 1);
    addPermanentWidget(progress_);
    addPermanentWidget(health_);
}

void StatusBar::show(const StatusLine& line) {
    // shown_ starts empty, so the first call always paints.
    if (shown_ == line) return;
    state_->setText(text(line.state));
    applyTone(*state_, line.stateTone);
    health_->setText(text(line.health));
    applyTone(*health_, line.healthTone);
    progress_->setVisible(line.percent.has_value());
    if (line.percent) progress_->setValue(*line.percent);
    shown_ = line;
}

}  // namespace korva::ui
