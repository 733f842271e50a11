#include "ui/widgets.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QValidator>
#include <algorithm>

namespace korva::ui {

// Sees every edit by the operator (typing, pasting, dropping, an input
// method): what it inserts must pass the field's paste filter, and the text
// is held to the field's limit. Texts the program sets pass untouched.
class OperatorEdit : public QValidator {
  public:
    OperatorEdit(int limit, EntryField* field) : QValidator(field), limit_(limit), field_(field) {}
    State validate(QString& input, int& cursor) const override {
        if (field_->programSet_) return Acceptable;
        const QString& before = field_->accepted_;
        if (field_->pasteFilter) {
            const auto [p, s] = EntryField::editSpan(before, input, cursor);
            const QString inserted = input.mid(p, input.size() - p - s);
            // Refused whole: the text stays as it was, without a change event.
            if (!inserted.isEmpty() && !field_->pasteFilter(inserted)) return Invalid;
        }
        if (limit_ <= 0 || input.size() <= limit_) return Acceptable;
        const QString kept = EntryField::limitEdit(before, input, cursor, limit_);
        // No room at all: the edit is refused likewise.
        if (kept == before && input != before) return Invalid;
        input = kept;
        return Acceptable;
    }

  private:
    int limit_;
    EntryField* field_;
};

EntryField::EntryField(int maxTyped, QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
    setValidator(new OperatorEdit(maxTyped, this));
}

void EntryField::setText(const QString& text) {
    const bool outer = !programSet_;
    programSet_ = true;
    QLineEdit::setText(text);  // the change handlers run inside
    if (outer) programSet_ = false;
}

std::pair<qsizetype, qsizetype> EntryField::editSpan(const QString& before, const QString& after,
                                                     int cursor) {
    // The edit replaced before[p, before.size() - s) with after[p, after.size() - s).
    // The cursor stands after what was inserted, which fixes s where the text
    // repeats itself; otherwise the longest common ends are taken.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype s = after.size() - cursor;
    if (s < 0 || s > shorter || before.right(s) != after.right(s)) {
        s = 0;
        while (s < shorter && before[before.size() - 1 - s] == after[after.size() - 1 - s]) ++s;
    }
    qsizetype p = 0;
    while (p < shorter - s && before[p] == after[p]) ++p;
    return {p, s};
}

QString EntryField::limitEdit(const QString& before, const QString& after, int& cursor, int limit) {
    const auto [p, s] = editSpan(before, after, cursor);
    const QString inserted = after.mid(p, after.size() - p - s);
    if (after.size() <= limit || inserted.isEmpty()) return after;
    const qsizetype room = limit - (p + s);
    if (room <= 0) {
        cursor = static_cast<int>(std::min<qsizetype>(cursor, before.size()));
        return before;
    }
    cursor = static_cast<int>(p + room);
    return after.left(p) + inserted.left(room) + after.right(s);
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
