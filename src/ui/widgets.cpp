#include "ui/widgets.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QValidator>

namespace korva::ui {

namespace {
// Holds typing and pasting to a number of characters, but lets the operator
// shorten a longer text that the program put there.
class LengthValidator : public QValidator {
  public:
    LengthValidator(int limit, QLineEdit* field)
        : QValidator(field), limit_(limit), field_(field) {}
    State validate(QString& input, int&) const override {
        if (input.size() <= limit_ || input.size() < field_->text().size()) return Acceptable;
        return Invalid;
    }

  private:
    int limit_;
    QLineEdit* field_;
};
}  // namespace

EntryField::EntryField(int maxTyped, QWidget* parent) : QLineEdit(parent) {
    if (maxTyped > 0) setValidator(new LengthValidator(maxTyped, this));
}

int EntryField::characterCode(const QKeyEvent& event) {
    const int key = event.key();
    if ((event.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        return key - Qt::Key_A + 1;
    }
    switch (key) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Escape:
            return 27;
        default:
            break;
    }
    const QString text = event.text();
    if (text.isEmpty() || (text.size() == 1 && text[0].unicode() == 127)) return -1;
    return text[0].unicode();
}

void EntryField::keyPressEvent(QKeyEvent* event) {
    const int code = characterCode(*event);
    if (code >= 0 && keyFilter && keyFilter(code) == 0) {
        event->accept();  // dropped: the text does not change
        return;
    }
    QLineEdit::keyPressEvent(event);
}

PictureButton::PictureButton(QPixmap normal, QPixmap pressed, QPixmap disabled, QWidget* parent)
    : QAbstractButton(parent),
      normal_(std::move(normal)),
      pressed_(std::move(pressed)),
      disabled_(std::move(disabled)) {
    setFocusPolicy(Qt::StrongFocus);
}

QSize PictureButton::sizeHint() const {
    return normal_.size() + QSize(8, 8);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    const QPixmap& picture = !isEnabled() ? disabled_ : isDown() ? pressed_ : normal_;
    const QString caption = text();
    const int captionHeight = caption.isEmpty() ? 0 : fontMetrics().height();
    const int x = (width() - picture.width()) / 2;
    const int y = (height() - picture.height() - captionHeight) / 2 + (isDown() ? 1 : 0);
    p.drawPixmap(x, y, picture);
    if (!caption.isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
        p.drawText(QRect(0, y + picture.height(), width(), captionHeight), Qt::AlignCenter,
                   caption);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}  // namespace korva::ui
