#pragma once
// The main window's own kinds of control: entry fields whose key filter sees
// every typed character before it lands, and picture buttons.
#include <QAbstractButton>
#include <QLineEdit>
#include <QPixmap>
#include <functional>

namespace korva::ui {

class EntryField : public QLineEdit {
  public:
    // `maxTyped`: characters the operator may type or paste (0: no limit);
    // text set by the program may be longer.
    EntryField(int maxTyped, QWidget* parent);
    // Gets the character code of each typed key; returns it to let the key
    // through or 0 to drop it.
    std::function<int(int)> keyFilter;

    // The character code a key press types, or -1 for keys that type none
    // (arrows, Delete, Home ...). Ctrl with a letter gives 1 to 26.
    static int characterCode(const QKeyEvent& event);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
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
