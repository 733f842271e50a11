#pragma once
// The main window's own kinds of control: entry fields whose key filter sees
// every typed character before it lands, and picture buttons.
#include <QAbstractButton>
#include <QLineEdit>
#include <QPixmap>
#include <functional>
#include <utility>

namespace korva::ui {

class EntryField : public QLineEdit {
  public:
    // `maxTyped`: characters the operator may type or paste (0: no limit).
    // Text set by the program through setText may be longer and stays as set.
    EntryField(int maxTyped, QWidget* parent);
    // Gets the character code of each typed key; returns it to let the key
    // through or 0 to drop it.
    std::function<int(int)> keyFilter;
    // Gets what an edit by the operator inserts (a paste, a drop, an input
    // method's text); false refuses the whole edit. Never sees program texts.
    std::function<bool(const QString&)> pasteFilter;

    // The program's own setting of the text, exempt from the typed limit.
    // (Hides QLineEdit::setText on purpose: through a plain QLineEdit pointer
    // a text counts as typed.)
    void setText(const QString& text);

    // The text an edit by the operator leaves, held to `limit` characters as
    // an edit control holds them: whatever the edit removes goes, and of what
    // it inserts at `cursor` only as many leading characters as fit are kept;
    // an insertion with no room at all leaves `before` as it was.
    // `cursor` is updated to stand after the kept insertion.
    static QString limitEdit(const QString& before, const QString& after, int& cursor, int limit);

    // The character code a key press types, or -1 for keys that type none
    // (arrows, Delete, Home ...). Ctrl with a letter gives 1 to 26.
    static int characterCode(const QKeyEvent& event);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class OperatorEdit;
    // Where an edit from `before` to `after` (cursor after the insertion)
    // changed the text: the lengths of the common start and the common end.
    static std::pair<qsizetype, qsizetype> editSpan(const QString& before, const QString& after,
                                                    int cursor);
    QString accepted_;  // the text as it stood after the last change
    bool programSet_ = false;
};

class PictureButton : public QAbstractButton {
  public:
    PictureButton(QPixmap normal, QPixmap pressed, QPixmap disabled, QWidget* parent);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap normal_, pressed_, disabled_;
};

}  // namespace korva::ui
